// Paginor Capture tests. A book in the main window: started from the command line's folder, its
// pages journaled as they are shot and shown in the strip, a spread chosen in the strip taken
// again by Double Replace under its own names, and the book resumed by the next run.
#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "Fixture.h"
#include "capture/Book.h"
#include "display/PageStrip.h"
#include "ui/MessageBox.h"

namespace {

class BookWindow : public MainWindowTest {
 protected:
  // The window with the book in the test's folder, opened as --book=FOLDER does.
  void OpenBook(const sim::Options& options = FastRig()) {
    m_rig = std::make_unique<sim::SimRig>(options);
    m_dlg = std::make_unique<CCaptureDlg>(*m_rig);
    m_dlg->Session().SetClock([this] { return m_now; });
    m_dlg->SetStartBook(m_dir.path());
    m_dlg->OnInitDialog();
    m_dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
  }
  QString m_error;
  void Pair() {
    const int start = Text(res::IDC_START).toInt();
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitFile(QString::asprintf("%04d.JPG", start + 1)) && WaitReady())
        << Text(res::IDC_STATUS).toStdString();
  }
  static QByteArray Sha(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
  }
  // The journal's page lines, in order.
  std::vector<QJsonObject> PageLines() const {
    std::vector<QJsonObject> lines;
    QFile f(PagePath(book::kJournalName));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    for (const QByteArray& line : f.readAll().split('\n')) {
      const QJsonObject o = QJsonDocument::fromJson(line).object();
      if (o.contains("file") && o.contains("sha256")) lines.push_back(o);
    }
    return lines;
  }
};

// Every page shot gets its journal line (with the bytes' own hash) and its place in the strip;
// the manifest is one the system's own sha256sum accepts.
TEST_F(BookWindow, PagesAreJournaledAndShownInTheStrip) {
  OpenBook();
  for (int pair = 0; pair < 3; ++pair) Pair();
  const std::vector<QJsonObject> lines = PageLines();
  ASSERT_EQ(lines.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    const QString file = QString::asprintf("%04d.JPG", i + 1);
    EXPECT_EQ(lines[i]["file"].toString(), file);
    EXPECT_EQ(lines[i]["side"].toString(), i % 2 ? "right" : "left");
    EXPECT_EQ(lines[i]["kind"].toString(), "pair");
    EXPECT_EQ(lines[i]["sha256"].toString().toLatin1(), Sha(PagePath(file)));
    EXPECT_EQ(lines[i]["serial"].toString(), i % 2 ? "SIM00002" : "SIM00001");
  }
  // The manifest follows within a moment, written by the book's own thread.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Bytes(PagePath(book::kManifestName)).count('\n') == 6; }, 5000));
  QProcess sum;
  sum.setWorkingDirectory(m_dir.path());
  sum.start("sha256sum", {"-c", "--quiet", book::kManifestName});
  ASSERT_TRUE(sum.waitForFinished(10000));
  EXPECT_EQ(sum.exitCode(), 0) << sum.readAllStandardOutput().toStdString();

  PageStrip* strip = m_dlg->Strip();
  EXPECT_TRUE(strip->isVisible());
  EXPECT_EQ(strip->SpreadCount(), 3);
  EXPECT_TRUE(m_dlg->windowTitle().contains("6 pages")) << m_dlg->windowTitle().toStdString();
  EXPECT_TRUE(book::Whole(book::Verify(m_dir.path())));
}

// Spread 3 of 10 chosen in the strip and Double Replace pressed: exactly pages 5 and 6 are
// written again, journaled as replaces with their earlier hashes; the next Enter goes on at 21.
TEST_F(BookWindow, AChosenSpreadIsReshotUnderItsOwnNames) {
  OpenBook();
  for (int pair = 0; pair < 10; ++pair) Pair();
  std::map<QString, QByteArray> before;
  for (int page = 1; page <= 20; ++page) {
    const QString file = QString::asprintf("%04d.JPG", page);
    before[file] = Sha(PagePath(file));
  }
  PageStrip* strip = m_dlg->Strip();
  ASSERT_EQ(strip->SpreadCount(), 10);
  strip->ChooseSpread(2);
  QTest::mouseClick(strip, Qt::LeftButton, {}, strip->SpreadRect(2).center());
  ASSERT_EQ(strip->ChosenSpread(), 2);

  Press(Qt::Key_Minus, Qt::KeypadModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Sha(PagePath("0006.JPG")) != before["0006.JPG"]; },
                              8000));
  ASSERT_TRUE(WaitReady());
  for (int page = 1; page <= 20; ++page) {
    const QString file = QString::asprintf("%04d.JPG", page);
    if (page == 5 || page == 6) {
      EXPECT_NE(Sha(PagePath(file)), before[file]) << file.toStdString();
    } else {
      EXPECT_EQ(Sha(PagePath(file)), before[file]) << file.toStdString();
    }
  }
  const std::vector<QJsonObject> lines = PageLines();
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[20]["file"].toString(), "0005.JPG");
  EXPECT_EQ(lines[21]["file"].toString(), "0006.JPG");
  for (const QJsonObject& line : {lines[20], lines[21]}) {
    EXPECT_EQ(line["kind"].toString(), "replace");
    EXPECT_EQ(line["previous_sha256"].toString().toLatin1(), before[line["file"].toString()]);
  }
  EXPECT_EQ(Text(res::IDC_START), "21");

  // Escape returns to the newest pair; Enter goes on with the next new pages.
  Press(Qt::Key_Escape);
  EXPECT_EQ(strip->ChosenSpread(), -1);
  Pair();
  EXPECT_TRUE(QFileInfo::exists(PagePath("0022.JPG")));
  EXPECT_EQ(Sha(PagePath("0020.JPG")), before["0020.JPG"]);
  EXPECT_TRUE(book::Whole(book::Verify(m_dir.path())));
}

// The next run opens the book it ended with, and goes on where the book stands.
TEST_F(BookWindow, TheNextRunResumesTheBook) {
  OpenBook();
  for (int pair = 0; pair < 2; ++pair) Pair();
  m_dlg.reset();
  m_rig.reset();

  Open();  // no --book: the book remembered from the last run
  EXPECT_EQ(QDir::cleanPath(Text(res::IDC_TARGET_FOLDER)), QDir::cleanPath(m_dir.path()));
  EXPECT_EQ(Text(res::IDC_START), "5");
  EXPECT_EQ(m_dlg->Strip()->SpreadCount(), 2);
  EXPECT_TRUE(m_dlg->windowTitle().contains("4 pages")) << m_dlg->windowTitle().toStdString();
  Pair();
  EXPECT_EQ(PageLines().size(), 6u);
  EXPECT_TRUE(book::Whole(book::Verify(m_dir.path())));
}

// A second window on the same book is refused while the first holds it.
TEST_F(BookWindow, ABookOpenElsewhereIsRefused) {
  std::shared_ptr<book::Book> other(
      book::Book::Open(m_dir.path(), true, "held", book::Naming{}, &m_error));
  ASSERT_TRUE(other);
  OpenBook();
  EXPECT_FALSE(m_dlg->Session().CurrentBook());
  ASSERT_FALSE(m_messages.isEmpty());
  EXPECT_TRUE(m_messages.last().contains("open in another")) << m_messages.last().toStdString();
}

// File > New Book makes the book's folder in the target folder under the name typed; a name that
// cannot be a folder's is refused. File > Open Book on a folder of pages without a book makes it
// one once the operator agrees, its pages taken into the journal as they are.
TEST_F(BookWindow, NewBookAndOpenBookFromTheMenu) {
  Start();
  std::optional<QString> typed = QStringLiteral("../elsewhere");
  ui::SetTextHook([&](QWidget*, const QString&, const QString&) { return typed; });
  Command(res::ID_NEW_BOOK);
  EXPECT_FALSE(m_dlg->Session().CurrentBook());
  ASSERT_FALSE(m_messages.isEmpty());
  EXPECT_TRUE(m_messages.last().contains("cannot be a folder's name")) << m_messages.last().toStdString();

  typed = QStringLiteral("Vol 1");
  Command(res::ID_NEW_BOOK);
  ASSERT_TRUE(m_dlg->Session().CurrentBook());
  const QString vol1 = m_dir.filePath("Vol 1");
  EXPECT_EQ(m_dlg->Session().CurrentBook()->Name(), "Vol 1");
  EXPECT_EQ(QDir::cleanPath(Text(res::IDC_TARGET_FOLDER)), QDir::cleanPath(vol1));
  Press(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(vol1 + "/0002.JPG"); }, 8000));
  ASSERT_TRUE(WaitReady());
  EXPECT_TRUE(QFileInfo::exists(vol1 + "/" + book::kJournalName));

  // A folder of two pages shot without a book.
  const QString plain = m_dir.filePath("plain");
  ASSERT_TRUE(QDir().mkpath(plain));
  ASSERT_TRUE(QFile::copy(vol1 + "/0001.JPG", plain + "/0001.JPG"));
  ASSERT_TRUE(QFile::copy(vol1 + "/0002.JPG", plain + "/0002.JPG"));
  ui::SetFolderHook([&](QWidget*, const QString&, const QString&) { return QUrl::fromLocalFile(plain); });
  m_answer = false;
  Command(res::ID_OPEN_BOOK);
  ASSERT_FALSE(m_questions.isEmpty());
  EXPECT_TRUE(m_questions.last().contains("holds no book. Make it a book?"));
  EXPECT_EQ(m_dlg->Session().CurrentBook()->Name(), "Vol 1");  // No: the book open stays
  m_answer = true;
  Command(res::ID_OPEN_BOOK);
  ASSERT_TRUE(m_dlg->Session().CurrentBook());
  EXPECT_EQ(QDir::cleanPath(m_dlg->Session().CurrentBook()->Folder()), QDir::cleanPath(plain));
  EXPECT_EQ(m_dlg->Session().CurrentBook()->Pages().size(), 2u);
  EXPECT_EQ(Text(res::IDC_START), "3");
  EXPECT_EQ(m_dlg->Strip()->SpreadCount(), 1);
  ui::SetTextHook({});
  ui::SetFolderHook({});
}

}  // namespace
