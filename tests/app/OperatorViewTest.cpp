// Paginor Capture tests. What the operator sees: the viewers' captions, the settings remembered
// between runs, the focus check, cameras coming and going, the hints of the status line, message
// boxes and the folder chooser.
#include <QComboBox>
#include <QMessageBox>
#include <QScrollArea>
#include <QStandardPaths>

#include "display/KviewCtrl.h"
#include "tests/app/Fixture.h"

namespace {

const QString kNoCamera = QStringLiteral(
    "No camera found: connect and switch on the cameras, or start the program with --simulate "
    "to try it. The README's section \"Real cameras\" has the details.");

class OperatorViewTest : public MainWindowTest {
 protected:
  CKviewctrl1* Viewer(bool right) const {
    return Ctl<CKviewctrl1>(right ? res::IDC_RIGHT_VIEW : res::IDC_LEFT_VIEW);
  }
  QString Caption(bool right) const { return Viewer(right)->Caption(); }
  // Lets the window finish what a shot left queued (the last caption, the start number).
  bool Settled() {
    return WaitReady() && QTest::qWaitFor([this] { return !m_dlg->Session().IsTimerRunning(2); }, 5000);
  }
};

// Every text a caption showed while it was painted: the transfer repaints as it runs.
class CaptionRecorder : public QObject {
 public:
  explicit CaptionRecorder(CKviewctrl1* viewer)
      : m_label(viewer->findChild<QLabel*>(QStringLiteral("caption"))) {
    if (m_label) m_label->installEventFilter(this);
  }
  QStringList seen;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && (seen.isEmpty() || seen.last() != m_label->text())) {
      seen << m_label->text();
    }
    return false;
  }

 private:
  QLabel* m_label;
};

TEST_F(OperatorViewTest, CaptionsNameTheFileAndCameraAfterShotsReplacesAndPageUp) {
  Start();
  EXPECT_EQ(Caption(false), "No picture yet");
  EXPECT_EQ(Caption(true), "No picture yet");
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* waitFor;  // the file the step writes last
    const char* left;
    const char* right;
  } steps[] = {
      {"first pair", [&] { Press(Qt::Key_Return); }, "0002.JPG",
       "0001.JPG \u00b7 Virtual Camera A\nSaved", "0002.JPG \u00b7 Virtual Camera B\nSaved"},
      {"second pair", [&] { Press(Qt::Key_Return); }, "0004.JPG",
       "0003.JPG \u00b7 Virtual Camera A\nSaved", "0004.JPG \u00b7 Virtual Camera B\nSaved"},
      // Page Up moves the start number on: the captions name the files, not the run's count.
      {"Page Up twice, then a pair",
       [&] {
         Press(Qt::Key_PageUp);
         Press(Qt::Key_PageUp);
         Press(Qt::Key_Return);
       },
       "0008.JPG", "0007.JPG \u00b7 Virtual Camera A\nSaved",
       "0008.JPG \u00b7 Virtual Camera B\nSaved"},
      {"right replace", [&] { Command(res::ID_RIGHT_REPLACE); }, nullptr,
       "0007.JPG \u00b7 Virtual Camera A\nSaved", "0008.JPG \u00b7 Virtual Camera B\nSaved"},
      {"double replace", [&] { Command(res::ID_DOUBLE_REPLACE); }, nullptr,
       "0007.JPG \u00b7 Virtual Camera A\nSaved", "0008.JPG \u00b7 Virtual Camera B\nSaved"},
      // "Invert" swaps the cameras: the caption says which camera took which page.
      {"inverted pair",
       [&] {
         Ctl<QCheckBox>(res::IDC_INVERT)->setChecked(true);
         Press(Qt::Key_Return);
       },
       "0010.JPG", "0009.JPG \u00b7 Virtual Camera B\nSaved",
       "0010.JPG \u00b7 Virtual Camera A\nSaved"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const QByteArray before = Bytes(PagePath("0008.JPG"));
    step.act();
    if (step.waitFor) {
      ASSERT_TRUE(WaitFile(step.waitFor));
    } else {
      ASSERT_TRUE(QTest::qWaitFor([&] { return Bytes(PagePath("0008.JPG")) != before; }, 5000));
    }
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Caption(false), step.left);
    EXPECT_EQ(Caption(true), step.right);
    // The captions name what the viewers show.
    EXPECT_TRUE(Caption(false).startsWith(QFileInfo(Viewer(false)->ImageFile()).fileName()));
    EXPECT_TRUE(Caption(true).startsWith(QFileInfo(Viewer(true)->ImageFile()).fileName()));
  }
  EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(OperatorViewTest, AFailedDownloadShowsTheFailedSideAndWhatEnterRetakes) {
  sim::Options options = FastRig();
  options.width = 1200;
  options.height = 800;
  options.bandwidthMBps = 20;
  Start(options);
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0002.JPG") && Settled());

  CaptionRecorder right(Viewer(true));
  ASSERT_TRUE(m_rig->ApplyControlLine("fail-download 1 50").empty());
  Press(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_dlg->Session().Shot().Pending(); }, 5000));
  EXPECT_EQ(Caption(false), "0003.JPG \u00b7 Virtual Camera A\nSaved");
  EXPECT_EQ(Caption(true),
            "0004.JPG failed: Enter retakes it\nOn show: 0002.JPG \u00b7 Virtual Camera B");
  EXPECT_EQ(m_messages.size(), 1);
  // On its way the side said it was shooting, then downloading with the percentage.
  EXPECT_TRUE(right.seen.contains("0002.JPG \u00b7 Virtual Camera B\nShooting 0004.JPG\u2026"))
      << right.seen.join(" | ").toStdString();
  EXPECT_TRUE(std::any_of(right.seen.begin(), right.seen.end(), [](const QString& text) {
    return text.startsWith("0002.JPG \u00b7 Virtual Camera B\nDownloading 0004.JPG: ") &&
           text != "0002.JPG \u00b7 Virtual Camera B\nDownloading 0004.JPG: 0%";
  })) << right.seen.join(" | ").toStdString();

  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0004.JPG") && Settled());
  EXPECT_EQ(Caption(true), "0004.JPG \u00b7 Virtual Camera B\nSaved");
  EXPECT_EQ(CameraOf(PagePath("0004.JPG")), "B");
}

TEST_F(OperatorViewTest, CamerasThatGoAndComeAreNamedUntilTheyAreBack) {
  Start(FastRig(3));
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0002.JPG") && Settled());
  const auto statusIs = [&](const QString& text) {
    return QTest::qWaitFor([&] { return Text(res::IDC_STATUS) == text; }, 3000);
  };
  // A camera outside the pair.
  ASSERT_TRUE(m_rig->ApplyControlLine("unplug 2").empty());
  EXPECT_TRUE(statusIs("Virtual Camera C was disconnected."))
      << Text(res::IDC_STATUS).toStdString();
  ASSERT_TRUE(m_rig->ApplyControlLine("plug").empty());
  EXPECT_TRUE(statusIs("Virtual Camera D was connected.")) << Text(res::IDC_STATUS).toStdString();
  EXPECT_EQ(Caption(true), "0002.JPG \u00b7 Virtual Camera B\nSaved");

  // A camera of the pair: its side says so until the operator goes on without it.
  const QString lost =
      "Virtual Camera B is not connected. Connect it again, or choose Refresh in the Settings "
      "menu to go on with the cameras connected now.";
  ASSERT_TRUE(m_rig->ApplyControlLine("unplug 1").empty());
  EXPECT_TRUE(statusIs(lost)) << Text(res::IDC_STATUS).toStdString();
  EXPECT_EQ(Caption(true), "0002.JPG \u00b7 Virtual Camera B\nVirtual Camera B is not connected");
  EXPECT_EQ(Caption(false), "0001.JPG \u00b7 Virtual Camera A\nSaved");
  ASSERT_TRUE(m_rig->ApplyControlLine("plug").empty());
  EXPECT_TRUE(statusIs(lost + " Virtual Camera E was connected."))
      << Text(res::IDC_STATUS).toStdString();
  // The second listing a moment later keeps what was said.
  QTest::qWait(300);
  EXPECT_EQ(Text(res::IDC_STATUS), lost + " Virtual Camera E was connected.");
  EXPECT_EQ(Caption(true), "0002.JPG \u00b7 Virtual Camera B\nVirtual Camera B is not connected");

  Command(res::ID_REFRESH);
  EXPECT_EQ(Caption(true), "0002.JPG \u00b7 Virtual Camera B\nSaved");
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0004.JPG") && Settled());
  EXPECT_EQ(Caption(true), "0004.JPG \u00b7 Virtual Camera D\nSaved");
}

TEST_F(OperatorViewTest, WithNoCameraTheStatusLineSaysWhatToDoAndIsReadWhole) {
  Start(FastRig(0));
  EXPECT_EQ(Text(res::IDC_STATUS), kNoCamera);
  EXPECT_EQ(Caption(false), "No picture yet\nNo camera for this page");
  EXPECT_EQ(Caption(true), "No picture yet\nNo camera for this page");
  auto* status = Ctl<QLabel>(res::IDC_STATUS);
  QWidget* client = status->parentWidget();
  const int bottom = client->height() - 30 + 18;
  // The long text wraps; the line grows upwards and keeps its foot and width.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return status->height() >= status->heightForWidth(status->width()); }, 5000))
      << status->height();
  EXPECT_EQ(status->geometry().bottom() + 1, bottom);
  EXPECT_EQ(status->width(), 165);
  EXPECT_GT(status->y(), Ctl<CXTargetButton>(res::IDC_CAPTURE)->geometry().bottom());
  // A short text stands on its one line again.
  status->setText("Ready.");
  const QRect oneLine(10, client->height() - 30, 165, 18);
  EXPECT_TRUE(QTest::qWaitFor([&] { return status->geometry() == oneLine; }, 5000))
      << status->geometry().height();

  // A camera plugged in later is named, with the side it takes.
  ASSERT_TRUE(m_rig->ApplyControlLine("plug").empty());
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Text(res::IDC_STATUS) ==
               "Virtual Camera A was connected. Virtual Camera A shoots the left page.";
      },
      3000))
      << Text(res::IDC_STATUS).toStdString();
}

TEST_F(OperatorViewTest, AClickOnAViewerChecksFocusAndTheKeysStayWithTheWindow) {
  Start();
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0002.JPG") && Settled());
  CKviewctrl1* left = Viewer(false);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !left->IsDecoding() && !left->DisplayedFile().isEmpty(); }, 5000));
  QWidget* focusBefore = QApplication::focusWidget();
  QWidget* canvas = left->findChild<QScrollArea*>()->widget();
  const QSize fitted = left->DisplayedImageSize();
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(fitted.width() / 2, fitted.height() / 3));
  EXPECT_TRUE(left->IsFocusCheck());
  // The rig's pictures are 480x320, turned upright: 320x480 at actual size.
  EXPECT_EQ(left->DisplayedImageSize(), QSize(320, 480));
  EXPECT_EQ(Ctl<QComboBox>(res::IDC_LEFT_VIEW_MODE)->currentIndex(), 0);
  EXPECT_FALSE(Viewer(true)->IsFocusCheck());
  EXPECT_EQ(QApplication::focusWidget(), focusBefore);
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(left->IsFocusCheck());
  EXPECT_EQ(left->DisplayedImageSize(), fitted);

  // Checking focus and pressing Enter: the next pair is shot and shown in the side's mode.
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_TRUE(left->IsFocusCheck());
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0004.JPG") && Settled());
  EXPECT_FALSE(left->IsFocusCheck());
  EXPECT_EQ(Caption(false), "0003.JPG \u00b7 Virtual Camera A\nSaved");
}

TEST_F(OperatorViewTest, SettingsComeBackAfterARestartAndTheStartNumberFollowsTheFolder) {
  Start();
  for (const char* name : {"book_001_a.JPG", "book_002_a.JPG"}) {
    QFile file(PagePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  Edit(res::IDC_PREFIX)->setText("book_");
  Edit(res::IDC_DIGIT)->setText("3");
  Edit(res::IDC_SUFFIX)->setText("_a");
  Edit(res::IDC_START)->setText("40");
  Ctl<CXTargetButton>(res::IDC_INTERVAL_UP)->click();
  Ctl<CXTargetButton>(res::IDC_INTERVAL_UP)->click();
  Ctl<QCheckBox>(res::IDC_INVERT)->setChecked(true);
  auto* leftMode = Ctl<QComboBox>(res::IDC_LEFT_VIEW_MODE);
  auto* rightMode = Ctl<QComboBox>(res::IDC_RIGHT_VIEW_MODE);
  leftMode->setCurrentIndex(2);
  emit leftMode->activated(2);  // as the operator chooses it
  rightMode->setCurrentIndex(6);
  emit rightMode->activated(6);
  m_dlg->showNormal();
  m_dlg->setGeometry(40, 50, 1000, 700);
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_dlg->size() == QSize(1000, 700); }, 5000));
  m_dlg->close();
  m_dlg.reset();
  m_rig.reset();

  Open();
  EXPECT_EQ(Text(res::IDC_TARGET_FOLDER), m_dir.path());
  EXPECT_EQ(Text(res::IDC_PREFIX), "book_");
  EXPECT_EQ(Text(res::IDC_DIGIT), "3");
  EXPECT_EQ(Text(res::IDC_SUFFIX), "_a");
  // Not remembered: it follows the pages in the folder.
  EXPECT_EQ(Text(res::IDC_START), "3");
  EXPECT_EQ(Text(res::IDC_SAMPLE), "book_003_a.JPG");
  EXPECT_EQ(Text(res::IDC_INTERVAL_VALUE), "7");
  EXPECT_TRUE(Ctl<QCheckBox>(res::IDC_INVERT)->isChecked());
  EXPECT_EQ(Ctl<QComboBox>(res::IDC_LEFT_VIEW_MODE)->currentIndex(), 2);
  EXPECT_EQ(Ctl<QComboBox>(res::IDC_RIGHT_VIEW_MODE)->currentIndex(), 6);
  // The modes are in force on the viewers, not only in the lists.
  EXPECT_FALSE(Viewer(false)->FitWidth());
  EXPECT_TRUE(Viewer(false)->FitHeight());
  EXPECT_FALSE(Viewer(true)->FitWidth() || Viewer(true)->FitHeight());
  EXPECT_EQ(Viewer(true)->ZoomIn(), 2);
  EXPECT_EQ(Viewer(true)->ZoomOut(), 1);
  EXPECT_FALSE(m_dlg->isMaximized());
  EXPECT_EQ(m_dlg->size(), QSize(1000, 700));

  // The next pair goes where the remembered settings say, with the inverted cameras.
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("book_004_a.JPG") && Settled());
  EXPECT_EQ(CameraOf(PagePath("book_003_a.JPG")), "B");
}

TEST_F(OperatorViewTest, ARememberedFolderThatIsGoneFallsBackToThePicturesFolder) {
  const QString gone = m_dir.filePath("gone");
  {
    prefs::WindowSettings s;
    s.targetFolder = gone;
    s.prefix = "p";
    prefs::Write(*prefs::OpenSettings(), s);
  }
  Open();
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  EXPECT_EQ(Text(res::IDC_TARGET_FOLDER), pictures);
  EXPECT_EQ(Text(res::IDC_PREFIX), "p");
  EXPECT_EQ(Text(res::IDC_STATUS),
            QStringLiteral("The folder \"%1\" is gone: pages go to %2.").arg(gone, pictures));
  // A first run remembers nothing and says nothing about it.
  m_dlg.reset();
  m_rig.reset();
  {
    const std::unique_ptr<QSettings> store = prefs::OpenSettings();
    store->clear();
    store->sync();
  }
  Open();
  EXPECT_EQ(Text(res::IDC_TARGET_FOLDER), pictures);
  EXPECT_TRUE(m_dlg->isMaximized());
  EXPECT_FALSE(Text(res::IDC_STATUS).contains("gone"));
}

// Values written by hand or by another version fall back to their defaults one by one.
TEST(WindowSettings, ValuesOutOfRangeFallBackToTheirDefaults) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    const char* key;
    QVariant stored;
    int interval, left, right;
    bool invert;
  } cases[] = {
      {"interval", 3, 3, 0, 0, false},      {"interval", 0, 5, 0, 0, false},
      {"interval", 8, 5, 0, 0, false},      {"interval", "x", 5, 0, 0, false},
      {"leftViewMode", 7, 5, 7, 0, false},  {"leftViewMode", -1, 5, 0, 0, false},
      {"rightViewMode", 8, 5, 0, 0, false}, {"invert", "true", 5, 0, 0, true},
      {"invert", "yes", 5, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.stored.toString().toStdString());
    QSettings store(dir.filePath("s.ini"), QSettings::IniFormat);
    store.clear();
    EXPECT_FALSE(prefs::Read(store).has_value());
    store.setValue(QStringLiteral("MainWindow/%1").arg(c.key), c.stored);
    const std::optional<prefs::WindowSettings> s = prefs::Read(store);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->interval, c.interval);
    EXPECT_EQ(s->leftViewMode, c.left);
    EXPECT_EQ(s->rightViewMode, c.right);
    EXPECT_EQ(s->invert, c.invert);
    EXPECT_EQ(s->digits, "4");
  }
}

// Every field comes back as it was written, under its key and in the form the file keeps.
TEST(WindowSettings, EachFieldComesBackUnderItsKey) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  prefs::WindowSettings s;
  s.targetFolder = "/books/a";
  s.prefix = "p_";
  s.digits = "3";
  s.suffix = "_s";
  s.interval = 2;
  s.invert = true;
  s.cameras = QStringList({"Model A#1", "Model B#2"});
  s.leftViewMode = prefs::kZoom200;
  s.rightViewMode = prefs::kFitHeight;
  s.geometry = QByteArray("\x01\x02\x00\xff", 4);
  s.book = "/books/b";
  s.stripShown = false;
  checks::Thresholds t;
  t.checkLight = false;
  t.minHistory = 9;
  t.sparseBlurRatio = 0.25;
  t.sameDifference = 4.5;
  {
    QSettings store(dir.filePath("s.ini"), QSettings::IniFormat);
    prefs::Write(store, s);
    prefs::WriteChecks(store, t);
  }
  QSettings store(dir.filePath("s.ini"), QSettings::IniFormat);
  EXPECT_EQ(store.value("MainWindow/invert").toString(), "true");
  EXPECT_EQ(store.value("MainWindow/stripShown").toString(), "false");
  EXPECT_EQ(store.value("MainWindow/leftViewMode").toString(), "7");
  EXPECT_EQ(store.value("MainWindow/cameras").toStringList(), s.cameras);
  EXPECT_EQ(store.value("PageChecks/checkLight").toString(), "false");
  EXPECT_EQ(store.value("PageChecks/sparseBlurRatio").toString(), "0.25");
  const std::optional<prefs::WindowSettings> r = prefs::Read(store);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->targetFolder, s.targetFolder);
  EXPECT_EQ(r->prefix, s.prefix);
  EXPECT_EQ(r->digits, s.digits);
  EXPECT_EQ(r->suffix, s.suffix);
  EXPECT_EQ(r->interval, s.interval);
  EXPECT_EQ(r->invert, s.invert);
  EXPECT_EQ(r->cameras, s.cameras);
  EXPECT_EQ(r->leftViewMode, s.leftViewMode);
  EXPECT_EQ(r->rightViewMode, s.rightViewMode);
  EXPECT_EQ(r->geometry, s.geometry);
  EXPECT_EQ(r->book, s.book);
  EXPECT_EQ(r->stripShown, s.stripShown);
  const checks::Thresholds back = prefs::ReadChecks(store);
  EXPECT_FALSE(back.checkLight);
  EXPECT_TRUE(back.checkBlur);
  EXPECT_EQ(back.minHistory, 9);
  EXPECT_DOUBLE_EQ(back.sparseBlurRatio, 0.25);
  EXPECT_DOUBLE_EQ(back.sameDifference, 4.5);
  EXPECT_DOUBLE_EQ(back.blurRatio, checks::Thresholds().blurRatio);
}

// The remembered view mode is a place in the viewers' list: the list has as many.
TEST(WindowSettings, TheViewModesAreThoseOfTheViewersList) {
  EXPECT_EQ(res::ViewModeEntries().size(), static_cast<std::size_t>(prefs::kViewModes));
  EXPECT_STREQ(res::ViewModeEntries()[prefs::kZoom200], "200%");
  EXPECT_STREQ(res::ViewModeEntries()[prefs::kFitHeight], "Fit Height");
}

TEST_F(OperatorViewTest, AMessageBoxIsWideEnoughForItsTitle) {
  Start(FastRig(0));
  for (const QString& text : {QStringLiteral("Not found cameras."), QStringLiteral("OK")}) {
    const std::unique_ptr<QMessageBox> box = ui::CreateMessageBox(m_dlg.get(), text);
    EXPECT_EQ(box->windowTitle(), "Paginor Capture");
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    const int room = ui::TitleRoom(box->windowTitle(), box->font());
    EXPECT_GT(room, QFontMetrics(box->font()).horizontalAdvance(box->windowTitle()));
    EXPECT_GE(box->width(), room);
    box->close();
  }
}

}  // namespace

namespace {

// Whether a caption's whole text is on show: every line it breaks into at its width lies inside
// the label, in the label's own font (the warning's bold one included).
::testing::AssertionResult CaptionFits(CKviewctrl1* viewer) {
  auto* label = viewer->findChild<QLabel*>(QStringLiteral("caption"));
  if (!label) return ::testing::AssertionFailure() << "no caption";
  const QRect inner = label->contentsRect();
  const QFontMetrics metrics(label->font());
  const QRect text =
      metrics.boundingRect(QRect(0, 0, inner.width(), 100000), Qt::TextWordWrap, label->text());
  if (label->heightForWidth(label->width()) > label->height() || text.height() > inner.height() ||
      text.width() > inner.width())
    return ::testing::AssertionFailure()
           << "\"" << label->text().toStdString() << "\" needs " << text.width() << "x"
           << text.height() << " (" << label->heightForWidth(label->width()) << " high) in "
           << inner.width() << "x" << inner.height();
  return ::testing::AssertionSuccess();
}

}  // namespace

// At both screen sizes the operator meets, a failed page's caption is read whole, names the page
// that failed first, and says what Enter does.
TEST_F(OperatorViewTest, AFailedCaptionNamesTheFailedPageAndIsNeverCut) {
  for (const QSize screen : {QSize(1920, 1080), QSize(1366, 768)}) {
    SCOPED_TRACE(screen.width());
    m_dlg.reset();
    m_rig.reset();
    sim::Options options = FastRig();
    options.width = 1200;
    options.height = 800;
    options.bandwidthMBps = 20;
    Start(options);
    m_dlg->setWindowState(Qt::WindowNoState);
    m_dlg->resize(screen.width(), screen.height() - 60);
    QApplication::processEvents();
    // Each size shoots pages of its own.
    const int start = screen.width() == 1920 ? 79 : 179;
    const auto name = [](int page) {
      return QStringLiteral("%1.JPG").arg(page, 4, 10, QLatin1Char('0'));
    };
    Edit(res::IDC_START)->setText(QString::number(start));
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitFile(name(start + 1)) && Settled());
    ASSERT_TRUE(m_rig->ApplyControlLine("fail-download 1 50").empty());
    Press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_dlg->Session().Shot().Pending(); }, 5000));
    ASSERT_TRUE(Settled() || m_dlg->Session().Shot().Pending());
    QApplication::processEvents();
    EXPECT_TRUE(Caption(true).startsWith(name(start + 3) + " failed"))
        << Caption(true).toStdString();
    EXPECT_TRUE(Caption(true).contains("Enter retakes")) << Caption(true).toStdString();
    EXPECT_TRUE(Viewer(true)->CaptionWarns());
    EXPECT_TRUE(CaptionFits(Viewer(false)));
    EXPECT_TRUE(CaptionFits(Viewer(true)));
    m_messages.clear();
  }
}
