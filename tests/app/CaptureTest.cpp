// Paginor Capture tests. Shots end to end on the rig: files, names, sides, numbers, figures.
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>

#include "Fixture.h"
#include "display/KviewCtrl.h"

namespace {
const QString kLeftView = "left";
}

// Pages land under their numbers, left page from the left camera, right page from the right.
TEST_F(MainWindowTest, DoubleShotWritesTheLeftAndRightPageInTurn) {
  Start();
  Ctl<CXTargetButton>(res::IDC_CAPTURE)->click();
  EXPECT_TRUE(m_dlg->Session().IsBusy());
  EXPECT_EQ(Text(res::IDC_TITLE), "Left Capture");
  ASSERT_TRUE(WaitFile("0002.JPG"));
  ASSERT_TRUE(WaitReady());
  EXPECT_EQ(CameraOf(PagePath("0001.JPG")), "A");
  EXPECT_EQ(CameraOf(PagePath("0002.JPG")), "B");
  EXPECT_EQ(Text(res::IDC_START), "3");
  EXPECT_EQ(Text(res::IDC_SAMPLE), "0003.JPG");
  EXPECT_EQ(Text(res::IDC_PAGE_LEFT), "Page 1");
  EXPECT_EQ(Text(res::IDC_PAGE_RIGHT), "Page 2");
  EXPECT_EQ(Text(res::IDC_TOTAL_PAGES), "2");
  EXPECT_EQ(Text(res::IDC_STATUS), "Completed.");
  EXPECT_EQ(Text(res::IDC_TITLE), "Ready");
  EXPECT_FALSE(m_dlg->Control(res::IDC_PROGRESS)->isVisible());
  EXPECT_EQ(Ctl<CKviewctrl1>(res::IDC_LEFT_VIEW)->ImageFile(), PagePath("0001.JPG"));
  EXPECT_EQ(Ctl<CKviewctrl1>(res::IDC_RIGHT_VIEW)->ImageFile(), PagePath("0002.JPG"));
  EXPECT_TRUE(m_messages.isEmpty());
  // Every reference the window was given went back, but the camera the session is open on.
  EXPECT_EQ(m_rig->OutstandingReferences(), 1);
  EXPECT_EQ(FilesInDir(), QStringList({"0001.JPG", "0002.JPG"}));
}

TEST_F(MainWindowTest, InvertSwapsTheCameras) {
  Start();
  Ctl<QCheckBox>(res::IDC_INVERT)->setChecked(true);
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0002.JPG"));
  ASSERT_TRUE(WaitReady());
  EXPECT_EQ(CameraOf(PagePath("0001.JPG")), "B");
  EXPECT_EQ(CameraOf(PagePath("0002.JPG")), "A");
}

TEST_F(MainWindowTest, EnterDuringAShotStartsNothing) {
  Start();
  Press(Qt::Key_Return);
  ASSERT_TRUE(m_dlg->Session().IsBusy());
  m_rig->ClearCalls();
  Press(Qt::Key_Return);
  Press(Qt::Key_Enter, Qt::KeypadModifier);
  for (const std::string& call : m_rig->Calls()) EXPECT_NE(call, "GetCameraList") << call;
  ASSERT_TRUE(WaitReady());
  EXPECT_EQ(Text(res::IDC_START), "3");
  EXPECT_EQ(FilesInDir(), QStringList({"0001.JPG", "0002.JPG"}));
}

TEST_F(MainWindowTest, ReplaceShotsRewriteTheSameFilesAndEndWhereTheyStarted) {
  Start();
  Command(res::ID_DOUBLE_SHOOT);
  ASSERT_TRUE(WaitFile("0002.JPG") && WaitReady());
  const QByteArray left = Bytes(PagePath("0001.JPG"));
  const QByteArray right = Bytes(PagePath("0002.JPG"));

  struct Case {
    Qt::Key key;
    bool rewritesLeft, rewritesRight;
    const char* leftLabel;
    const char* rightLabel;
  } cases[] = {
      {Qt::Key_Minus, true, true, "Page 1", "Page 2"},      // Double Replace
      {Qt::Key_Slash, true, false, "Page 2", "Page 2"},     // Left Replace
      {Qt::Key_Asterisk, false, true, "Page 2", "Page 2"},  // Right Replace
  };
  QByteArray lastLeft = left, lastRight = right;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Edit(res::IDC_PREFIX)->setFocus();
    Press(c.key, Qt::KeypadModifier);
    // The keypad character reached the focused edit and was removed again.
    EXPECT_EQ(Text(res::IDC_PREFIX), "");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return (!c.rewritesLeft || Bytes(PagePath("0001.JPG")) != lastLeft) &&
                 (!c.rewritesRight || Bytes(PagePath("0002.JPG")) != lastRight);
        },
        5000));
    ASSERT_TRUE(WaitReady());
    const QByteArray nowLeft = Bytes(PagePath("0001.JPG"));
    const QByteArray nowRight = Bytes(PagePath("0002.JPG"));
    EXPECT_EQ(nowLeft != lastLeft, c.rewritesLeft);
    EXPECT_EQ(nowRight != lastRight, c.rewritesRight);
    EXPECT_EQ(CameraOf(PagePath("0001.JPG")), "A");
    EXPECT_EQ(CameraOf(PagePath("0002.JPG")), "B");
    EXPECT_EQ(Text(res::IDC_START), "3");
    EXPECT_EQ(Text(res::IDC_TOTAL_PAGES), "2");
    EXPECT_EQ(Text(res::IDC_PAGE_LEFT), c.leftLabel);
    EXPECT_EQ(Text(res::IDC_PAGE_RIGHT), c.rightLabel);
    EXPECT_EQ(FilesInDir(), QStringList({"0001.JPG", "0002.JPG"}));
    lastLeft = nowLeft;
    lastRight = nowRight;
  }
  EXPECT_TRUE(m_messages.isEmpty());
}

// A replace rewrites pages saved before. With none there it would write a page out of turn (a
// left page followed by a gap, the right camera's picture as page 1, a page 0000): it says so
// and changes nothing.
TEST_F(MainWindowTest, ReplacesWithNothingToReplaceAreRefused) {
  struct Case {
    const char* start;
    int command;
    const char* message;
  } cases[] = {
      {"1", res::ID_LEFT_REPLACE, "Nothing to replace: 0001.JPG is not in the target folder."},
      {"1", res::ID_RIGHT_REPLACE, "Nothing to replace: 0001.JPG is not in the target folder."},
      {"1", res::ID_DOUBLE_REPLACE, "Nothing to replace: 0001.JPG is not in the target folder."},
      {"2", res::ID_DOUBLE_REPLACE, "Nothing to replace: 0000.JPG is not in the target folder."},
      {"3", res::ID_DOUBLE_REPLACE, "Nothing to replace: 0001.JPG is not in the target folder."},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Edit(res::IDC_START)->setText(c.start);
    m_messages.clear();
    m_rig->ClearCalls();
    Command(c.command);
    EXPECT_EQ(m_messages, QStringList({c.message}));
    EXPECT_EQ(Text(res::IDC_START), c.start);
    for (const std::string& call : m_rig->Calls()) EXPECT_NE(call.rfind("SendCommand", 0), 0u);
    EXPECT_FALSE(m_dlg->Session().IsBusy());
  }
  EXPECT_EQ(m_dlg->Session().Statistics().TotalPages(), 0);
  EXPECT_TRUE(FilesInDir().isEmpty());
}

TEST_F(MainWindowTest, TestShotChangesNoNumberLabelOrFigure) {
  Start();
  Command(res::ID_TEST);
  ASSERT_TRUE(QTest::qWaitFor([] { return QFile::exists("test_cam2.jpg"); }, 5000));
  ASSERT_TRUE(WaitReady());
  // Both cameras fired in turn, each into a file of its own.
  EXPECT_EQ(CameraOf(PagePath("test_cam.jpg")), "A");
  EXPECT_EQ(CameraOf(PagePath("test_cam2.jpg")), "B");
  EXPECT_EQ(Text(res::IDC_START), "1");
  EXPECT_EQ(Text(res::IDC_PAGE_LEFT), "Page  Left");
  EXPECT_EQ(Text(res::IDC_PAGE_RIGHT), "Page Right");
  EXPECT_EQ(Text(res::IDC_TOTAL_PAGES), "-");
  EXPECT_EQ(FilesInDir(), QStringList({"test_cam.jpg", "test_cam2.jpg"}));
  EXPECT_EQ(Ctl<CKviewctrl1>(res::IDC_LEFT_VIEW)->ImageFile(), "test_cam.jpg");
  EXPECT_EQ(Ctl<CKviewctrl1>(res::IDC_RIGHT_VIEW)->ImageFile(), "test_cam2.jpg");
}

TEST_F(MainWindowTest, ARightFocusFailureRetakesOnlyTheRightPage) {
  Start();
  Ctl<QCheckBox>(res::IDC_TIMED_CAPTURE)->setChecked(true);
  ASSERT_TRUE(m_rig->ApplyControlLine("focus-fail 1").empty());
  Command(res::ID_DOUBLE_SHOOT);
  // The right camera fires as the left picture arrives: its failure may come before the left
  // page is saved and counted.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Text(res::IDC_PAGE_RIGHT) == "Focus failure." && !m_dlg->Session().IsBusy(); },
      10000));
  EXPECT_EQ(Text(res::IDC_STATUS), "Focus failure. Enter retakes 0002.JPG");
  EXPECT_EQ(Text(res::IDC_PAGE_LEFT), "Page 1");
  EXPECT_FALSE(m_dlg->Session().IsBusy());
  EXPECT_EQ(Text(res::IDC_START), "2");
  EXPECT_EQ(FilesInDir(), QStringList({"0001.JPG"}));
  const QByteArray left = Bytes(PagePath("0001.JPG"));

  // Timed capture waits for the operator.
  EXPECT_EQ(Text(res::IDC_TITLE), "Paused");
  QTest::qWait(1200);
  EXPECT_FALSE(m_dlg->Session().IsTimerRunning(1));
  EXPECT_EQ(FilesInDir(), QStringList({"0001.JPG"}));

  m_rig->ClearCalls();
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0002.JPG") && WaitReady());
  EXPECT_EQ(CameraOf(PagePath("0002.JPG")), "B");
  EXPECT_EQ(Bytes(PagePath("0001.JPG")), left);
  for (const std::string& call : m_rig->Calls()) EXPECT_NE(call, "OpenSession 0");
  EXPECT_EQ(Text(res::IDC_START), "3");
  EXPECT_EQ(Text(res::IDC_PAGE_RIGHT), "Page 2");
  // The retake completed the pair, and timed capture goes on from there.
  EXPECT_TRUE(m_dlg->Session().IsTimerRunning(1));
}

TEST_F(MainWindowTest, OneCameraNumbersEveryPageOnTheLeft) {
  Start(FastRig(1));
  for (int shot = 1; shot <= 3; ++shot) {
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitFile(QString::asprintf("%04d.JPG", shot)) && WaitReady());
  }
  EXPECT_EQ(FilesInDir(), QStringList({"0001.JPG", "0002.JPG", "0003.JPG"}));
  for (const QString& f : FilesInDir()) EXPECT_EQ(CameraOf(PagePath(f)), "A");
  EXPECT_EQ(Text(res::IDC_PAGE_LEFT), "Page 3");
  EXPECT_EQ(Text(res::IDC_PAGE_RIGHT), "Page Right");
  EXPECT_EQ(Ctl<CKviewctrl1>(res::IDC_LEFT_VIEW)->ImageFile(), PagePath("0003.JPG"));
}

TEST_F(MainWindowTest, MissingCamerasAreReported) {
  struct Case {
    int cameras;
    int command;
    const char* message;
  } cases[] = {
      {0, res::ID_DOUBLE_SHOOT, "Not found cameras."},
      {0, res::ID_TEST, "Not found cameras."},
      {0, res::ID_LEFT_REPLACE, "Not found camera to connect."},
      {1, res::ID_RIGHT_REPLACE, "Not found secound camera to connect."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Start(FastRig(c.cameras));
    Edit(res::IDC_START)->setText("5");
    m_messages.clear();
    Command(c.command);
    EXPECT_EQ(m_messages, QStringList({c.message}));
    EXPECT_EQ(Text(res::IDC_START), "5");
    m_dlg.reset();
    m_rig.reset();
  }
  EXPECT_TRUE(FilesInDir().isEmpty());
}

TEST_F(MainWindowTest, AFailedTransferLeavesNoPartialFileAndItsPagePending) {
  Start();
  Command(res::ID_DOUBLE_SHOOT);
  ASSERT_TRUE(WaitFile("0002.JPG") && WaitReady());
  const QByteArray left = Bytes(PagePath("0001.JPG"));
  const QByteArray right = Bytes(PagePath("0002.JPG"));

  // A Double Replace whose left picture breaks off halfway.
  ASSERT_TRUE(m_rig->ApplyControlLine("fail-download 0 50").empty());
  Command(res::ID_DOUBLE_REPLACE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m_messages.isEmpty(); }, 5000));
  EXPECT_TRUE(m_messages[0].contains("Error code : 0x")) << m_messages[0].toStdString();
  EXPECT_EQ(Bytes(PagePath("0001.JPG")), left);
  EXPECT_EQ(FilesInDir(), QStringList({"0001.JPG", "0002.JPG"}));
  // The window is ready again with page 1 pending; the right camera was not fired.
  QTest::qWait(100);
  EXPECT_FALSE(m_dlg->Session().IsBusy());
  EXPECT_FALSE(m_dlg->Control(res::IDC_PROGRESS)->isVisible());
  EXPECT_FALSE(m_dlg->Session().IsTimerRunning(2));
  EXPECT_EQ(Text(res::IDC_START), "1");
  EXPECT_EQ(Text(res::IDC_STATUS), "Enter retakes 0001.JPG");
  // Enter retakes the pair from its failed left page, under the same names.
  Press(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Bytes(PagePath("0002.JPG")) != right; }, 5000));
  ASSERT_TRUE(WaitReady());
  EXPECT_NE(Bytes(PagePath("0001.JPG")), left);
  EXPECT_EQ(CameraOf(PagePath("0001.JPG")), "A");
  EXPECT_EQ(CameraOf(PagePath("0002.JPG")), "B");
  EXPECT_EQ(Text(res::IDC_START), "3");
  EXPECT_EQ(m_messages.size(), 1);
  EXPECT_EQ(FilesInDir(), QStringList({"0001.JPG", "0002.JPG"}));
}

TEST_F(MainWindowTest, ARefusedShotIsReported) {
  Start();
  ASSERT_TRUE(m_rig->ApplyControlLine("refuse-shot 0 0x81").empty());
  Command(res::ID_DOUBLE_SHOOT);
  ASSERT_EQ(m_messages.size(), 1);
  // The box names the camera and the page, around the camera layer's own text.
  EXPECT_EQ(m_messages[0],
            "Virtual Camera A: Device busy. 0001.JPG was not taken.\n\nError code : 0x00000081");
  EXPECT_FALSE(m_dlg->Session().IsBusy());
  EXPECT_TRUE(m_dlg->Session().Shot().Pending());
}

// A picture travels on a thread of its own: the window goes on answering meanwhile, and the
// transfer's widgets are painted as it moves.
TEST_F(MainWindowTest, TheWindowStaysLiveWhileAPictureTravels) {
  sim::Options options = FastRig(1);
  options.width = 6000;
  options.height = 4000;
  options.bandwidthMBps = 20;  // several tenths of a second per picture
  Start(options);
  auto* status = Ctl<QLabel>(res::IDC_STATUS);
  auto* bar = Ctl<QProgressBar>(res::IDC_PROGRESS);
  QList<int> values;
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { values << v; });
  struct PaintLog : QObject {
    QLabel* status = nullptr;
    int painted = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint && status->text().startsWith("Downloading")) ++painted;
      return false;
    }
  } log;
  log.status = status;
  bar->installEventFilter(&log);
  // A timer of the GUI thread ticks on while the status says the transfer runs.
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ticks += status->text().startsWith("Downl"); });
  tick.start(5);
  Command(res::ID_DOUBLE_SHOOT);
  ASSERT_TRUE(WaitFile("0001.JPG", 20000) && WaitReady(20000));
  bar->removeEventFilter(&log);
  EXPECT_GE(ticks, 10) << "the GUI thread was held during the transfer";
  EXPECT_GE(log.painted, 3) << "the operator must see the transfer move";
  ASSERT_FALSE(values.isEmpty());
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end() - 1));  // the last is the reset to 0
  EXPECT_EQ(values.last(), 0);
}

TEST_F(MainWindowTest, ProgressIsShownDuringTheDownload) {
  sim::Options options = FastRig(1);
  options.width = 1600;
  options.height = 1200;
  options.bandwidthMBps = 2;  // a few tenths of a second per picture
  Start(options);
  QStringList statuses;
  QList<int> values;
  auto* status = Ctl<QLabel>(res::IDC_STATUS);
  auto* bar = Ctl<QProgressBar>(res::IDC_PROGRESS);
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) {
    values << v;
    statuses << status->text();
  });
  Command(res::ID_DOUBLE_SHOOT);
  ASSERT_TRUE(WaitFile("0001.JPG") && WaitReady());
  ASSERT_GE(values.size(), 3);
  EXPECT_EQ(values.last(), 0);  // reset when the transfer completed
  values.removeLast();
  EXPECT_EQ(values.last(), 100);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_TRUE(statuses.contains("Downloading.. 100%"));
}

TEST_F(MainWindowTest, StatisticsFollowTheShotsWithTheirTimes) {
  Start();
  m_now = 1'700'000'000;
  for (int pair = 0; pair < 2; ++pair) {
    Press(Qt::Key_Return);
    m_now += 30;
    ASSERT_TRUE(WaitReady());
  }
  EXPECT_EQ(Text(res::IDC_TOTAL_PAGES), "4");
  EXPECT_EQ(Text(res::IDC_PAGE_LEFT), "Page 3");
  EXPECT_EQ(Text(res::IDC_PAGE_RIGHT), "Page 4");
  EXPECT_EQ(Text(res::IDC_PAGES_PER_HOUR), "4");
  // From the start of the first shot to the last saved page.
  EXPECT_EQ(Text(res::IDC_TOTAL_TIME), "00:01:00");

  // Reset leaves the figures on show; the next page counts from 1 again.
  Ctl<CXTargetButton>(res::IDC_RESET)->click();
  EXPECT_EQ(Text(res::IDC_TOTAL_PAGES), "4");
  Press(Qt::Key_Return);
  m_now += 90'000;  // the pictures arrive 25 hours after the shot began
  ASSERT_TRUE(WaitReady());
  EXPECT_EQ(Text(res::IDC_TOTAL_PAGES), "2");
  EXPECT_EQ(Text(res::IDC_PAGE_LEFT), "Page 1");
  EXPECT_EQ(Text(res::IDC_TOTAL_TIME), "25:00:00");
}

TEST_F(MainWindowTest, AReplaceAsTheFirstShotCountsItsTimeFromItself) {
  // The start time is set by double shots only; a replace shot first after a reset must not
  // make Total Time show the time of day.
  Start();
  Command(res::ID_DOUBLE_SHOOT);
  ASSERT_TRUE(WaitFile("0002.JPG") && WaitReady());
  Ctl<CXTargetButton>(res::IDC_RESET)->click();
  m_now = 1'700'000'000 + 13 * 3600;  // 13:00 UTC
  Command(res::ID_RIGHT_REPLACE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Text(res::IDC_PAGE_RIGHT) == "Page 1"; }, 5000));
  ASSERT_TRUE(WaitReady());
  // The replace took back a page counted before the reset: the count does not go below 0.
  EXPECT_EQ(Text(res::IDC_TOTAL_PAGES), "1");
  EXPECT_EQ(Text(res::IDC_TOTAL_TIME), "00:00:00");
  m_now += 75;
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0003.JPG") && WaitReady());
  EXPECT_EQ(Text(res::IDC_TOTAL_TIME), "00:01:15");
}
