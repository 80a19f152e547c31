// Paginor Capture tests. File > Export Book through its window's real widgets, on a book shot on
// the rig with a page replaced and a target pair: each format written under its name, an export
// cancelled or its window or the program closed mid-way (nothing left), and a refused export
// whose problems are listed.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <atomic>

#include "Fixture.h"
#include "app/ExportDlg.h"
#include "capture/Book.h"
#include "capture/BookJournal.h"
#include "display/PageStrip.h"

namespace {

class ExportWindow : public MainWindowTest {
 protected:
  void TearDown() override {
    ExportDlg::SetFileHook({});
    MainWindowTest::TearDown();
  }
  void OpenBook() {
    m_rig = std::make_unique<sim::SimRig>(FastRig());
    m_dlg = std::make_unique<CCaptureDlg>(*m_rig);
    m_dlg->SetStartBook(m_dir.path());
    m_dlg->OnInitDialog();
    m_dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
  }
  // Three pairs, the last right page replaced, and a target pair.
  void ShootBook() {
    OpenBook();
    for (int pair = 0; pair < 3; ++pair) {
      const int start = Text(res::IDC_START).toInt();
      Press(Qt::Key_Return);
      ASSERT_TRUE(WaitFile(QString::asprintf("%04d.JPG", start + 1)) && WaitReady());
    }
    const QByteArray before = Bytes(PagePath("0006.JPG"));
    Press(Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Bytes(PagePath("0006.JPG")) != before; }, 8000));
    ASSERT_TRUE(WaitReady());
    Press(Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_dlg->Strip()->TargetCount() == 1; }, 8000));
    ASSERT_TRUE(WaitReady());
    ASSERT_TRUE(book::Whole(book::Verify(m_dir.path())));
  }
  // File > Export Book, the format chosen, the destination typed.
  ExportDlg* OpenExport(exports::Format format, const QString& destination) {
    Command(res::ID_EXPORT_BOOK);
    auto* dialog = m_dlg->findChild<ExportDlg*>();
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return nullptr;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    auto* formats = dialog->findChild<QComboBox*>("exportFormat");
    formats->setCurrentIndex(format == exports::Format::kBag          ? 0
                             : format == exports::Format::kScanTailor ? 1
                                                                      : 2);
    dialog->findChild<QLineEdit*>("exportDestination")->setText(destination);
    return dialog;
  }
  static void Click(ExportDlg* dialog, const char* button) {
    auto* b = dialog->findChild<QPushButton*>(button);
    ASSERT_TRUE(b && b->isEnabled()) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  static QString Result(ExportDlg* dialog) {
    return dialog->findChild<QLabel*>("exportResult")->text();
  }
  static bool WaitEnded(ExportDlg* dialog) {
    return QTest::qWaitFor([&] { return !dialog->Running(); }, 20000);
  }
  // Everything in a folder, hidden files too.
  static QStringList Everything(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  // The export holds after its first file until it is cancelled, as on a slow disk.
  void HoldExports() {
    ExportDlg::SetFileHook([this](const tasks::CancelToken& cancel) {
      m_held = true;
      cancel.SleepFor(30000);
    });
  }
  QTemporaryDir m_out;
  std::atomic<bool> m_held{false};
};

struct FormatCase {
  const char* name;
  exports::Format format;
  bool beside;       // the project beside the pages
  const char* made;  // the export's name
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class ExportFormats : public ExportWindow, public ::testing::WithParamInterface<FormatCase> {};

// Each format through the window: it ends with the export's name, and the export holds the
// replaced page's latest bytes; the choices are remembered for the next time (the organisation
// in the setting the command line reads).
TEST_P(ExportFormats, TheWindowWritesTheFormatUnderItsName) {
  const FormatCase& c = GetParam();
  ShootBook();
  ExportDlg* dialog = OpenExport(c.format, m_out.path());
  ASSERT_NE(dialog, nullptr);
  auto* beside = dialog->findChild<QCheckBox*>("exportBeside");
  EXPECT_EQ(beside->isVisible(), c.format == exports::Format::kScanTailor);
  if (beside->isVisible()) beside->setChecked(c.beside);
  auto* organization = dialog->findChild<QLineEdit*>("exportOrganization");
  EXPECT_EQ(organization->isEnabled(), c.format == exports::Format::kBag);
  organization->setText("The Library");
  Click(dialog, "exportStart");
  ASSERT_TRUE(WaitEnded(dialog));
  const QString where = c.beside ? m_dir.path() : m_out.path();
  const QString made =
      QDir(where).filePath(QString::fromUtf8(c.made).arg(m_dir.path().section('/', -1)));
  EXPECT_EQ(Result(dialog), QStringLiteral("The book was exported to %1.").arg(made));
  ASSERT_TRUE(QFileInfo::exists(made)) << made.toStdString();
  EXPECT_EQ(dialog->findChild<QProgressBar*>("exportProgress")->value(), 100);
  const QByteArray replaced = Bytes(PagePath("0006.JPG"));
  switch (c.format) {
    case exports::Format::kBag:
      EXPECT_EQ(Bytes(made + "/data/0006.JPG"), replaced);
      EXPECT_EQ(Bytes(made + "/data/T001-L.JPG"), Bytes(PagePath("T001-L.JPG")));
      EXPECT_TRUE(Bytes(made + "/bag-info.txt").contains("Source-Organization: The Library"));
      break;
    case exports::Format::kPdf:
      EXPECT_TRUE(Bytes(made).startsWith("%PDF"));
      EXPECT_TRUE(Bytes(made).contains(replaced));
      break;
    case exports::Format::kScanTailor:
      EXPECT_TRUE(Bytes(made).contains("0006.JPG"));
      EXPECT_FALSE(Bytes(made).contains("T001-L.JPG"));
      break;
  }
  EXPECT_TRUE(book::Whole(book::Verify(m_dir.path())));

  Click(dialog, "exportClose");
  EXPECT_FALSE(dialog->isVisible());
  const std::unique_ptr<QSettings> settings = prefs::OpenSettings();
  EXPECT_EQ(settings->value("Export/sourceOrganization").toString(), "The Library");
  EXPECT_EQ(settings->value("Export/destination").toString(), m_out.path());
  EXPECT_EQ(settings->value("Export/format").toString(), exports::FormatName(c.format));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ExportFormats,
    ::testing::Values(
        FormatCase{"Bag", exports::Format::kBag, false, "%1-bag"},
        FormatCase{"Pdf", exports::Format::kPdf, false, "%1.pdf"},
        FormatCase{"ProjectElsewhere", exports::Format::kScanTailor, false, "%1.ScanTailor"},
        FormatCase{"ProjectBesideThePages", exports::Format::kScanTailor, true, "%1.ScanTailor"}),
    [](const auto& info) { return std::string(info.param.name); });

// The window remembers what it was given, for the next program too.
TEST_F(ExportWindow, TheChoicesAreRememberedForTheNextRun) {
  ShootBook();
  ExportDlg* dialog = OpenExport(exports::Format::kPdf, m_out.path());
  Click(dialog, "exportStart");
  ASSERT_TRUE(WaitEnded(dialog));
  m_dlg.reset();
  m_rig.reset();
  OpenBook();
  Command(res::ID_EXPORT_BOOK);
  dialog = m_dlg->findChild<ExportDlg*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QComboBox*>("exportFormat")->currentIndex(), 2);
  EXPECT_EQ(dialog->findChild<QLineEdit*>("exportDestination")->text(), m_out.path());
}

// Cancel stops the export: nothing is left in the destination, not even its aside, and the
// window says so; Export then writes it whole.
TEST_F(ExportWindow, CancelStopsTheExportAndLeavesNothing) {
  ShootBook();
  HoldExports();
  ExportDlg* dialog = OpenExport(exports::Format::kBag, m_out.path());
  Click(dialog, "exportStart");
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_held.load(); }, 10000));
  EXPECT_TRUE(dialog->Running());
  EXPECT_FALSE(dialog->findChild<QPushButton*>("exportStart")->isEnabled());
  Click(dialog, "exportCancel");
  ASSERT_TRUE(WaitEnded(dialog));
  EXPECT_EQ(Result(dialog), "The export was cancelled; nothing was written.");
  EXPECT_EQ(Everything(m_out.path()), QStringList());

  ExportDlg::SetFileHook({});
  Click(dialog, "exportStart");
  ASSERT_TRUE(WaitEnded(dialog));
  EXPECT_TRUE(Result(dialog).startsWith("The book was exported to"))
      << Result(dialog).toStdString();
}

// A page changed on the disk since it was journaled: the book does not verify, the window says so
// and lists the problems, and nothing is written.
TEST_F(ExportWindow, ABookThatDoesNotVerifyIsRefusedWithItsProblemsListed) {
  ShootBook();
  QByteArray page = Bytes(PagePath("0003.JPG"));
  page[page.size() / 2] = char(page[page.size() / 2] ^ 0x55);
  QFile file(PagePath("0003.JPG"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(page);
  file.close();
  // A manifest that lags the journal is a note, which leaves a book whole: not a problem listed.
  ASSERT_TRUE(QFile::remove(PagePath("manifest-sha256.txt")));
  for (const exports::Format format : {exports::Format::kBag, exports::Format::kPdf}) {
    ExportDlg* dialog = OpenExport(format, m_out.path());
    Click(dialog, "exportStart");
    ASSERT_TRUE(WaitEnded(dialog));
    EXPECT_TRUE(Result(dialog).contains("does not verify")) << Result(dialog).toStdString();
    auto* problems = dialog->findChild<QListWidget*>("exportProblems");
    ASSERT_TRUE(problems->isVisible());
    ASSERT_GE(problems->count(), 1);
    EXPECT_EQ(problems->count(), 1);
    EXPECT_TRUE(problems->item(0)->text().contains("0003.JPG"))
        << problems->item(0)->text().toStdString();
    EXPECT_EQ(Everything(m_out.path()), QStringList());
  }
}

// The export window closed during an export cancels it, and goes within the bound; so does the
// program's window with an export running. Nothing is left either time.
TEST_F(ExportWindow, ClosingTheWindowOrTheProgramMidExportCancelsIt) {
  ShootBook();
  HoldExports();
  ExportDlg* dialog = OpenExport(exports::Format::kPdf, m_out.path());
  Click(dialog, "exportStart");
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_held.load(); }, 10000));
  QElapsedTimer closing;
  closing.start();
  dialog->close();
  EXPECT_FALSE(dialog->isVisible());
  // The export watches its flag: the close waits for it far less than the bound (generous here).
  EXPECT_LT(closing.elapsed(), ExportDlg::kCancelBoundMs + 3000);
  ASSERT_TRUE(WaitEnded(dialog));
  EXPECT_EQ(Everything(m_out.path()), QStringList());

  m_held = false;
  Command(res::ID_EXPORT_BOOK);
  Click(dialog, "exportStart");
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_held.load(); }, 10000));
  closing.restart();
  m_dlg.reset();
  m_rig.reset();
  EXPECT_LT(closing.elapsed(), ExportDlg::kCancelBoundMs + 10000);
  EXPECT_EQ(Everything(m_out.path()), QStringList());
}

}  // namespace
