// Paginor Capture tests. What guards the pages against keys, names, numbers and folders.
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include <QCryptographicHash>

#include "Fixture.h"
#include "display/KviewCtrl.h"

namespace {

// Waits until no shot is in flight.
bool Settled(CCaptureDlg& dlg, int timeoutMs = 5000) {
  return QTest::qWaitFor([&] { return !dlg.Session().Shot().InFlight() && !dlg.Session().IsTimerRunning(2); },
                         timeoutMs);
}

}  // namespace

// The focus in a text field with its text selected (the operator clicked into it): a keypad
// command key acts, and its character never reaches the field.
TEST_F(MainWindowTest, KeypadCommandKeysNeverTypeIntoAField) {
  Start();
  const QString folder = Text(res::IDC_TARGET_FOLDER);
  for (const int id : {res::IDC_TARGET_FOLDER, res::IDC_PREFIX, res::IDC_START}) {
    SCOPED_TRACE(id);
    const QString before = Text(id);
    Edit(id)->setFocus();
    Edit(id)->selectAll();
    for (const Qt::Key key : {Qt::Key_Slash, Qt::Key_Asterisk, Qt::Key_Minus, Qt::Key_Plus}) {
      Press(key, Qt::KeypadModifier);
      ASSERT_TRUE(Settled(*m_dlg));
    }
    EXPECT_EQ(Text(id), before);
  }
  EXPECT_EQ(Text(res::IDC_TARGET_FOLDER), folder);
}

// A held keypad key repeats its press; the command acts once.
TEST_F(MainWindowTest, AHeldReplaceKeyActsOnce) {
  Start();
  for (int pair = 0; pair < 3; ++pair) {
    Press(Qt::Key_Return);
    ASSERT_TRUE(Settled(*m_dlg));
  }
  ASSERT_EQ(Text(res::IDC_START), "7");
  const QByteArray page3 = Bytes(PagePath("0003.JPG"));
  Press(Qt::Key_Minus, Qt::KeypadModifier);
  for (int repeat = 0; repeat < 20; ++repeat) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Minus, Qt::KeypadModifier, QStringLiteral("-"),
                    /*autorep=*/true);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : m_dlg.get(),
                            &press);
    QTest::qWait(15);
  }
  ASSERT_TRUE(Settled(*m_dlg));
  EXPECT_EQ(Text(res::IDC_START), "7");
  EXPECT_EQ(Bytes(PagePath("0003.JPG")), page3);
  EXPECT_EQ(FilesInDir().size(), 6);
}

// Pages go only into a folder given as a full path that exists: anything else is refused before
// a camera fires.
TEST_F(MainWindowTest, ATargetFolderThatIsNotAFullPathIsRefused) {
  Start();
  const struct {
    QString folder;
    QString message;
  } cases[] = {
      {"", "Choose a target folder first: no page was taken."},
      {"  ", "Choose a target folder first: no page was taken."},
      {"scans",
       "The target folder \"scans\" is not a full path (one that starts with /): no "
       "page was taken."},
      {m_dir.filePath("missing"), "The target folder \"" + m_dir.filePath("missing") +
                                      "\" does not exist: no page was taken."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    Edit(res::IDC_TARGET_FOLDER)->setText(c.folder);
    m_messages.clear();
    m_rig->ClearCalls();
    Press(Qt::Key_Return);
    EXPECT_EQ(m_messages, QStringList({c.message}));
    for (const std::string& call : m_rig->Calls()) EXPECT_NE(call.rfind("SendCommand", 0), 0u);
    EXPECT_FALSE(m_dlg->Session().IsBusy());
  }
  EXPECT_TRUE(FilesInDir().isEmpty());
  // A folder given with a trailing slash is the same folder.
  Edit(res::IDC_TARGET_FOLDER)->setText(m_dir.path() + "/");
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0002.JPG") && Settled(*m_dlg));
}

// A new run in a folder that holds pages already goes on after them; the status line says so.
TEST_F(MainWindowTest, PagesAlreadyInTheFolderAreNeverOverwritten) {
  for (const char* name : {"0001.JPG", "0002.JPG", "book_0005.JPG"}) {
    QFile f(PagePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(name);
  }
  // Choosing the folder (as at start-up) looks at what it holds.
  Start();
  EXPECT_EQ(Text(res::IDC_START), "3");
  EXPECT_EQ(Text(res::IDC_STATUS), "Folder holds pages up to 0002.JPG");
  EXPECT_EQ(Text(res::IDC_SAMPLE), "0003.JPG");
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0004.JPG") && Settled(*m_dlg));
  EXPECT_EQ(Bytes(PagePath("0001.JPG")), "0001.JPG");
  EXPECT_EQ(Bytes(PagePath("0002.JPG")), "0002.JPG");

  // Another pattern in the same folder: its own pages count.
  Edit(res::IDC_START)->setText("1");
  Edit(res::IDC_PREFIX)->setText("book_");
  EXPECT_EQ(Text(res::IDC_START), "6");
  // Lowering the start number by hand afterwards is how a page is reshot, and stays, once the
  // operator agrees to shoot over the page there.
  Edit(res::IDC_START)->setText("5");
  m_answer = true;
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("book_0006.JPG") && Settled(*m_dlg));
  EXPECT_EQ(m_questions, QStringList({"book_0005.JPG is already in the folder: the pair writes "
                                      "book_0005.JPG and book_0006.JPG. Shoot over it?"}));
  EXPECT_NE(Bytes(PagePath("book_0005.JPG")), "book_0005.JPG");
}

// Pages with hidden names, left by a run whose prefix began with a dot, count like any other; such
// a prefix is refused now, and Digit takes no more places than a name can hold.
TEST_F(MainWindowTest, HiddenPagesCountAndNamesStayWithinTheFileSystem) {
  for (const char* name : {".0001.JPG", ".0002.JPG"}) {
    QFile f(PagePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(name);
  }
  Start();
  Edit(res::IDC_PREFIX)->setText(".");
  EXPECT_EQ(Text(res::IDC_START), "3");
  Press(Qt::Key_Return);
  ASSERT_EQ(m_messages.size(), 1);
  EXPECT_TRUE(m_messages[0].startsWith("The page name \".0003.JPG\" starts with a dot"));
  EXPECT_EQ(FilesInDir(), QStringList({".0001.JPG", ".0002.JPG"}));

  Edit(res::IDC_DIGIT)->selectAll();
  Edit(res::IDC_DIGIT)->setFocus();
  QTest::keyClicks(Edit(res::IDC_DIGIT), "255");
  EXPECT_EQ(Text(res::IDC_DIGIT), "25");
}

// A page that cannot be retaken is given up from the menu, after a question; the pair it belongs
// to is stepped over once a page of it was saved.
TEST_F(MainWindowTest, APendingPageIsGivenUpFromTheMenu) {
  Start();
  Command(res::ID_GIVE_UP_PENDING);
  EXPECT_EQ(Text(res::IDC_STATUS), "No page waits to be retaken.");
  ASSERT_TRUE(m_rig->ApplyControlLine("fail-download 1 50").empty());
  Press(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([this] { return m_dlg->Session().Shot().Pending(); }, 8000));
  EXPECT_EQ(Text(res::IDC_TITLE), "Retake 0002");
  EXPECT_FALSE(Ctl<QLabel>(res::IDC_TITLE)->styleSheet().isEmpty());
  EXPECT_TRUE(Ctl<CKviewctrl1>(res::IDC_RIGHT_VIEW)->CaptionWarns());
  Command(res::ID_GIVE_UP_PENDING);
  EXPECT_EQ(m_questions, QStringList({"Give up 0002.JPG? It will not be taken."}));
  EXPECT_TRUE(m_dlg->Session().Shot().Pending()) << "No keeps the page";
  m_answer = true;
  Command(res::ID_GIVE_UP_PENDING);
  EXPECT_FALSE(m_dlg->Session().Shot().Pending());
  EXPECT_EQ(Text(res::IDC_START), "3");
  EXPECT_EQ(Text(res::IDC_STATUS), "0002.JPG given up: the next page is 0003.JPG");
  EXPECT_TRUE(Ctl<QLabel>(res::IDC_TITLE)->styleSheet().isEmpty());
  EXPECT_FALSE(Ctl<CKviewctrl1>(res::IDC_RIGHT_VIEW)->CaptionWarns());
}

// A first run, with nothing remembered, in a pictures folder that holds pages already: the start
// number goes on after them.
TEST_F(MainWindowTest, AFirstRunInAFolderOfPagesGoesOnAfterThem) {
  for (const char* name : {"0001.JPG", "0002.JPG"}) {
    QFile f(PagePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(name);
  }
  // The pictures folder is the test's own folder.
  QFile dirs(qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs");
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  dirs.write(QStringLiteral("XDG_PICTURES_DIR=\"%1\"\n").arg(m_dir.path()).toUtf8());
  dirs.close();
  Open();
  dirs.remove();
  EXPECT_EQ(Text(res::IDC_TARGET_FOLDER), m_dir.path());
  EXPECT_EQ(Text(res::IDC_START), "3");
  EXPECT_EQ(Text(res::IDC_SAMPLE), "0003.JPG");
}

// Another folder is another book: its pages, or none, say where its numbering starts; the start
// number of the folder before does not carry over.
TEST_F(MainWindowTest, ChoosingAnotherFolderStartsAfterItsOwnPages) {
  QTemporaryDir empty, other;
  ASSERT_TRUE(empty.isValid() && other.isValid());
  for (int n = 1; n <= 22; ++n) {
    QFile f(PagePath(QString::asprintf("%04d.JPG", n)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QFile page(other.filePath("0004.JPG"));
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.close();
  Start();
  EXPECT_EQ(Text(res::IDC_START), "23");
  Edit(res::IDC_TARGET_FOLDER)->setText(empty.path());
  EXPECT_EQ(Text(res::IDC_START), "1");
  EXPECT_EQ(Text(res::IDC_STATUS), "No pages in this folder yet: the next page is 0001.JPG");
  Edit(res::IDC_TARGET_FOLDER)->setText(other.path());
  EXPECT_EQ(Text(res::IDC_START), "5");
  EXPECT_EQ(Text(res::IDC_STATUS), "Folder holds pages up to 0004.JPG");
  // Back to the first folder: on after its 22 pages, no gap.
  Edit(res::IDC_TARGET_FOLDER)->setText(m_dir.path());
  EXPECT_EQ(Text(res::IDC_START), "23");
}

// Two pages never share a name: a start number that cannot move on past the pair is refused.
TEST_F(MainWindowTest, AStartNumberAtTheTopOfTheRangeIsRefused) {
  Start();
  for (const char* start : {"2147483646", "2147483647", "99999999999"}) {
    SCOPED_TRACE(start);
    Edit(res::IDC_START)->setText(start);
    const QString shown = Text(res::IDC_START);
    m_messages.clear();
    Press(Qt::Key_Return);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].startsWith("The start number cannot go on past "))
        << m_messages[0].toStdString();
    EXPECT_EQ(Text(res::IDC_START), shown);
  }
  EXPECT_TRUE(FilesInDir().isEmpty());
  // The last pair that fits is taken.
  Edit(res::IDC_START)->setText("2147483645");
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("2147483646.JPG") && Settled(*m_dlg));
  EXPECT_EQ(Text(res::IDC_START), "2147483647");
}

// Control characters pasted into a name field never reach a file name.
TEST_F(MainWindowTest, ControlCharactersAreRemovedFromTheNameFields) {
  Start();
  Edit(res::IDC_PREFIX)->setText("book\n1\t");
  Edit(res::IDC_SUFFIX)->setText("_a\r");
  EXPECT_EQ(Text(res::IDC_PREFIX), "book1");
  EXPECT_EQ(Text(res::IDC_SUFFIX), "_a");
  EXPECT_EQ(Text(res::IDC_SAMPLE), "book10001_a.JPG");
}

// A camera of the pair that goes away between pairs is named at once, and no shot goes on with
// one camera until the operator chooses so with Refresh.
TEST_F(MainWindowTest, ALostCameraHoldsEveryShotUntilTheOperatorChooses) {
  Start();
  Ctl<QCheckBox>(res::IDC_TIMED_CAPTURE)->setChecked(true);
  for (int i = 0; i < 4; ++i) Ctl<CXTargetButton>(res::IDC_INTERVAL_DOWN)->click();
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0002.JPG") && Settled(*m_dlg));
  m_rig->ClearCalls();
  ASSERT_TRUE(m_rig->ApplyControlLine("unplug 1").empty());
  const QString lost =
      "Virtual Camera B is not connected. Connect it again, or choose Refresh in the Settings "
      "menu to go on with the cameras connected now.";
  ASSERT_TRUE(QTest::qWaitFor([&] { return Text(res::IDC_STATUS).startsWith(lost); }, 3000));
  // The countdown ends and timed capture stops there, saying why; Enter does the same.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m_messages.isEmpty(); }, 3000));
  EXPECT_EQ(m_messages, QStringList({lost}));
  Press(Qt::Key_Return);
  EXPECT_EQ(m_messages, QStringList({lost, lost}));
  // Nothing is left to shoot later: no countdown runs, no right camera is due, no shot is in
  // flight.
  EXPECT_FALSE(m_dlg->Session().IsTimerRunning(1));
  EXPECT_FALSE(m_dlg->Session().IsTimerRunning(2));
  EXPECT_FALSE(m_dlg->Session().IsBusy());
  EXPECT_EQ(FilesInDir(), QStringList({"0001.JPG", "0002.JPG"}));

  // Plugging in another camera does not stand in for the lost one, once the window has listed
  // it (at once, and again when the second listing after a device change is done).
  ASSERT_TRUE(m_rig->ApplyControlLine("plug").empty());
  auto* list = Ctl<QListWidget>(res::IDC_CAMERA_LIST);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !list->findItems("Virtual Camera C", Qt::MatchExactly).isEmpty() &&
               !m_dlg->Session().IsTimerRunning(3);
      },
      5000));
  Press(Qt::Key_Return);
  EXPECT_EQ(m_messages.size(), 3);
  // No camera fired from the loss on, with the events of the keys and the countdown all handled.
  for (const std::string& call : m_rig->Calls())
    EXPECT_NE(call.rfind("SendCommand", 0), 0u) << call;

  Ctl<QCheckBox>(res::IDC_TIMED_CAPTURE)->setChecked(false);
  Command(res::ID_REFRESH);
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0004.JPG") && Settled(*m_dlg));
  EXPECT_EQ(CameraOf(PagePath("0003.JPG")), "A");
  EXPECT_EQ(CameraOf(PagePath("0004.JPG")), "C");
}

// Cameras without serial numbers are known by their ports only, which tells nothing of which
// body stands where: after Refresh binds both afresh, the window asks which shoots the left
// page, with a button naming each camera, and shoots nothing until it is answered.
TEST_F(MainWindowTest, TheWindowAsksWhichCameraWithoutASerialShootsTheLeftPage) {
  Start();
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0002.JPG") && Settled(*m_dlg));
  ASSERT_TRUE(m_rig->ApplyControlLine("no-serial 0").empty());
  ASSERT_TRUE(m_rig->ApplyControlLine("no-serial 1").empty());
  m_dlg->OnDeviceChange();
  EXPECT_TRUE(Text(res::IDC_STATUS).contains("are not connected"))
      << Text(res::IDC_STATUS).toStdString();
  Command(res::ID_REFRESH);
  ASSERT_EQ(m_choiceQuestions.size(), 1);
  EXPECT_EQ(m_choices,
            QStringList({"Virtual Camera A on usb:sim,001", "Virtual Camera B on usb:sim,002"}));
  EXPECT_TRUE(Text(res::IDC_STATUS).contains("No page is taken until then."))
      << Text(res::IDC_STATUS).toStdString();
  // The box went without an answer: Enter asks again and shoots nothing.
  Press(Qt::Key_Return);
  EXPECT_EQ(m_choiceQuestions.size(), 2);
  EXPECT_FALSE(m_dlg->Session().Shot().InFlight());
  m_choice = "Virtual Camera B on usb:sim,002";
  Press(Qt::Key_Return);
  EXPECT_EQ(m_choiceQuestions.size(), 3);
  EXPECT_FALSE(m_dlg->Session().Shot().InFlight()) << "the answer is no shot command";
  EXPECT_TRUE(Text(res::IDC_STATUS).startsWith("Left page: Virtual Camera B"))
      << Text(res::IDC_STATUS).toStdString();
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0004.JPG") && Settled(*m_dlg));
  EXPECT_EQ(CameraOf(PagePath("0003.JPG")), "B");
  EXPECT_EQ(CameraOf(PagePath("0004.JPG")), "A");
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

// The pair's names are fixed when it starts: Page Up during the pair moves the next pair.
TEST_F(MainWindowTest, PageUpDuringAPairMovesOnlyTheNextPair) {
  Start(FastRig());
  // The right page's picture stops half way, so the pair is surely under way at the key; the
  // left page has counted by then, moving the start number on.
  ASSERT_TRUE(m_rig->ApplyControlLine("stall-download 1 50").empty());
  Press(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return m_dlg->Session().Shot().Exposing() &&
               m_dlg->Session().Shot().Current()->fileName == "0002.JPG" &&
               m_dlg->Session().Side(shot::Side::kRight).RunningTransfers() == 1 &&
               Text(res::IDC_START) == "2";
      },
      10000));
  Press(Qt::Key_PageUp);
  EXPECT_EQ(Text(res::IDC_START), "3");
  ASSERT_TRUE(m_rig->ApplyControlLine("resume 1").empty());
  ASSERT_TRUE(Settled(*m_dlg));
  EXPECT_EQ(FilesInDir(), QStringList({"0001.JPG", "0002.JPG"}));
  EXPECT_EQ(CameraOf(PagePath("0002.JPG")), "B");
  EXPECT_EQ(Text(res::IDC_START), "4");
}

// A device change during a shot lists the cameras but leaves the shot as it was: Enter then does
// not fire the left camera under the right page's number.
TEST_F(MainWindowTest, ADeviceChangeDuringAShotKeepsItInFlight) {
  sim::Options options = FastRig(3);
  options.shutterMs = 150;
  Start(options);
  // Whether the shot was still in flight each time the window had just taken in a device change
  // (this handler runs after the window's own, which was connected first).
  std::vector<bool> busyAfterChange;
  const QMetaObject::Connection watch =
      QObject::connect(m_rig.get(), &sim::SimRig::devicesChanged, m_dlg.get(),
                       [&] { busyAfterChange.push_back(m_dlg->Session().IsBusy()); });
  Press(Qt::Key_Return);
  ASSERT_TRUE(m_rig->ApplyControlLine("plug").empty());
  ASSERT_TRUE(m_rig->ApplyControlLine("unplug 2").empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return busyAfterChange.size() == 2; }, 5000));
  QObject::disconnect(watch);
  EXPECT_EQ(busyAfterChange, std::vector<bool>({true, true}));
  auto* list = Ctl<QListWidget>(res::IDC_CAMERA_LIST);
  EXPECT_FALSE(list->findItems("Virtual Camera D", Qt::MatchExactly).isEmpty());
  EXPECT_TRUE(list->findItems("Virtual Camera C", Qt::MatchExactly).isEmpty());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return m_dlg->Session().Shot().phase() == shot::Phase::kNextDue ||
               (m_dlg->Session().Shot().Exposing() && m_dlg->Session().Shot().Current()->fileName == "0002.JPG");
      },
      5000));
  Press(Qt::Key_Return);
  Press(Qt::Key_Slash, Qt::KeypadModifier);
  ASSERT_TRUE(Settled(*m_dlg));
  for (int pair = 0; pair < 2; ++pair) {
    Press(Qt::Key_Return);
    ASSERT_TRUE(Settled(*m_dlg));
  }
  EXPECT_EQ(FilesInDir(),
            QStringList({"0001.JPG", "0002.JPG", "0003.JPG", "0004.JPG", "0005.JPG", "0006.JPG"}));
  for (const char* page : {"0001.JPG", "0003.JPG", "0005.JPG"})
    EXPECT_EQ(CameraOf(PagePath(page)), "A");
  for (const char* page : {"0002.JPG", "0004.JPG", "0006.JPG"})
    EXPECT_EQ(CameraOf(PagePath(page)), "B");
  EXPECT_FALSE(m_dlg->Session().IsTimerRunning(3));
  EXPECT_TRUE(m_messages.isEmpty());
}

// A transfer cut off by a kill leaves a hidden temporary file; the next run in that folder
// removes it, and no page.
TEST_F(MainWindowTest, StaleTemporaryFilesGoWhenTheFolderIsChosen) {
  const pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  QDir(m_dir.path()).mkdir("book");
  const QString stale =
      m_dir.filePath(QStringLiteral("book/.0003.JPG.paginor-%1-x1y2z3").arg(ended));
  for (const QString& path : {stale, m_dir.filePath("book/0001.JPG")}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  Start();
  Edit(res::IDC_TARGET_FOLDER)->setText(m_dir.filePath("book"));
  EXPECT_FALSE(QFile::exists(stale));
  EXPECT_TRUE(QFile::exists(m_dir.filePath("book/0001.JPG")));
  EXPECT_EQ(Text(res::IDC_START), "2");
}

// A camera that shuts down while the other one's picture is awaited closes only its own session:
// the pair goes on.
TEST_F(MainWindowTest, AnIdleCameraShuttingDownLeavesTheOtherOneShooting) {
  sim::Options options = FastRig();
  options.shutterMs = 150;
  Start(options);
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0002.JPG") && Settled(*m_dlg));
  Press(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return m_dlg->Session().Shot().Exposing() && m_dlg->Session().Shot().Current()->fileName == "0003.JPG"; },
      5000));
  ASSERT_TRUE(m_rig->ApplyControlLine("shutdown 1").empty());
  ASSERT_TRUE(WaitFile("0004.JPG") && Settled(*m_dlg));
  EXPECT_EQ(CameraOf(PagePath("0003.JPG")), "A");
  EXPECT_EQ(CameraOf(PagePath("0004.JPG")), "B");
  EXPECT_TRUE(m_messages.isEmpty());
  EXPECT_FALSE(m_dlg->Session().Shot().Pending());
}

// The window closed while a picture travels waits for it: the page is saved whole, and nothing
// is left half-written beside it.
TEST_F(MainWindowTest, ClosingTheWindowWhileAPictureTravelsSavesItWhole) {
  sim::Options options = FastRig();
  options.width = 1600;
  options.height = 1200;
  options.bandwidthMBps = 3;
  Start(options);
  QTemporaryDir logDir;
  m_rig->SetLogPath(logDir.filePath("rig.log").toStdString());
  Press(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Text(res::IDC_STATUS).startsWith("Downloading"); },
                              5000));
  ASSERT_FALSE(QFile::exists(PagePath("0001.JPG")));
  m_dlg->close();
  // Saved by the time the window has closed, before any event loop runs again.
  ASSERT_TRUE(QFile::exists(PagePath("0001.JPG")));
  QFile log(logDir.filePath("rig.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QList<QByteArray> fields = log.readAll().trimmed().split('\t');
  ASSERT_EQ(fields.size(), 4);
  EXPECT_EQ(QCryptographicHash::hash(Bytes(PagePath("0001.JPG")), QCryptographicHash::Sha256)
                .toHex(),
            fields[3]);
  EXPECT_EQ(FilesInDir(), QStringList({"0001.JPG"}));
}
