// Paginor Capture tests. Start-up, camera listing, sessions, and how the window ends.
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <sstream>

#include "Fixture.h"
#include "app/CaptureApp.h"
#include "settings/CamSetting.h"

namespace {

// Reads the row texts from top to bottom, so a comparison with the result checks order and count
// as well as names.
QStringList Rows(QListWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
  return rows;
}

// The calls that open a camera, without the releases around them.
std::vector<std::string> SessionCalls(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  // Only names beginning with "Release" are dropped. "Retain" calls stay in, because the expected
  // sequence has them as part of the transfer.
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
               [](const std::string& c) { return !c.starts_with("Release"); });
  return out;
}

}  // namespace

// The rig is told to fail its initialisation with code 0x2, which must appear in the message as
// eight hex digits. The failure ends neither the window nor the listing: both cameras are still
// shown.
TEST_F(MainWindowTest, FailedSdkStartIsShownAndTheListingStillRuns) {
  sim::Options options = FastRig();
  options.failInit = 0x2;
  Start(options);
  ASSERT_EQ(m_messages.size(), 1);
  EXPECT_EQ(m_messages[0], "Internal error.\n\nError code : 0x00000002");
  EXPECT_TRUE(m_dlg->isVisible());
  EXPECT_EQ(Rows(Ctl<QListWidget>(res::IDC_CAMERA_LIST)),
            QStringList({"Virtual Camera A", "Virtual Camera B"}));
}

// Each row gets a rig and a window of its own. With no cameras the list still has one row,
// "(None)", while CameraCount() is 0, so the row count must not be taken for the camera count.
TEST_F(MainWindowTest, CamerasAreListedInTheRigsOrder) {
  struct Case {
    int cameras;
    QStringList rows;
    bool captureEnabled;
  } cases[] = {
      {0, {"(None)"}, false},
      {1, {"Virtual Camera A"}, true},
      {3, {"Virtual Camera A", "Virtual Camera B", "Virtual Camera C"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cameras);
    Start(FastRig(c.cameras));
    EXPECT_EQ(Rows(Ctl<QListWidget>(res::IDC_CAMERA_LIST)), c.rows);
    EXPECT_EQ(Ctl<CXTargetButton>(res::IDC_CAPTURE)->isEnabled(), c.captureEnabled);
    // A session without a camera counts as busy, which goes with the disabled Capture button.
    EXPECT_EQ(m_dlg->Session().IsBusy(), !c.captureEnabled);
    EXPECT_EQ(m_dlg->Session().CameraCount(), static_cast<unsigned>(c.cameras));
    EXPECT_TRUE(m_messages.isEmpty());
    // The window is destroyed before the rig whose cameras it uses, and the next round's Start
    // begins with neither.
    m_dlg.reset();
    m_rig.reset();
  }
}

// Pins the exact order of SDK calls for one pair, the left page from camera 0 and the right from
// camera 1. One session is open at a time, so CloseSession 0 has to come before OpenSession 1.
TEST_F(MainWindowTest, OpeningACameraLocksOnlyCamerasWithControls) {
  Start();
  m_rig->ClearCalls();
  Command(res::ID_DOUBLE_SHOOT);
  // Both waits come before the log is read: while the second page still travels, its last calls
  // would be missing from the log.
  ASSERT_TRUE(WaitFile("0002.JPG"));
  ASSERT_TRUE(WaitReady());
  // Each open lists the cameras anew and asks them for their details in order until the wanted one
  // is found. Camera 0 is met at the first index; camera 1 takes two steps, index 0 and then index
  // 1.
  const std::vector<std::string> expected = {
      // Camera A has no controls to lock.
      "GetCameraList", "GetChildCount", "GetChildAtIndex 0", "GetDeviceInfo 0",
      "SetPropertyEventHandler 0 0x100", "SetObjectEventHandler 0 0x200",
      "SetCameraStateEventHandler 0 0x300", "OpenSession 0", "SetPropertyData 0 0xb 4 2",
      "SendCommand 0 0", "GetDirectoryItemInfo 0", "CreateFileStream", "SetProgressCallback",
      // The transfer keeps the item it was lent, and runs on a thread of its own.
      "Retain 0", "Download 0", "DownloadComplete 0",
      // Camera B, looked for by its serial number: the open session is closed first, the
      // save-destination write is locked.
      "CloseSession 0", "GetCameraList", "GetChildCount", "GetChildAtIndex 0", "GetDeviceInfo 0",
      "GetChildAtIndex 1", "GetDeviceInfo 1", "SetPropertyEventHandler 1 0x100",
      "SetObjectEventHandler 1 0x200", "SetCameraStateEventHandler 1 0x300", "OpenSession 1",
      "SendStatusCommand 1 0", "SetPropertyData 1 0xb 4 2", "SendStatusCommand 1 1",
      "SendCommand 1 0", "GetDirectoryItemInfo 1", "CreateFileStream", "SetProgressCallback",
      "Retain 1", "Download 1", "DownloadComplete 1"};
  std::vector<std::string> calls = SessionCalls(m_rig->Calls());
  // Stream calls name their path or arguments differently; compare by operation name there.
  for (std::string& c : calls) {
    if (c.starts_with("CreateFileStream")) c = "CreateFileStream";
    if (c.starts_with("SetProgressCallback")) c = "SetProgressCallback";
    // The space after "Download" keeps this prefix from matching "DownloadComplete". The cut keeps
    // the name, the space and one character, the camera's index: in "Download 1 ..." the space is
    // at 8, so the first 10 characters stay, "Download 1".
    if (c.starts_with("Download ") || c.starts_with("DownloadComplete ") ||
        c.starts_with("GetDirectoryItemInfo "))
      c = c.substr(0, c.find(' ') + 2);
  }
  EXPECT_EQ(calls, expected);
  EXPECT_TRUE(m_messages.isEmpty());
}

// With Invert checked the first page is asked of the second camera, which a rig of one camera does
// not have. The command must end in one message that names the page not taken.
TEST_F(MainWindowTest, ACameraIndexPastTheEndShowsTheSdkError) {
  Start(FastRig(1));
  Ctl<QCheckBox>(res::IDC_INVERT)->setChecked(true);
  Command(res::ID_DOUBLE_SHOOT);
  ASSERT_EQ(m_messages.size(), 1);
  EXPECT_TRUE(m_messages[0].endsWith("\n\nError code : 0x00000063")) << m_messages[0].toStdString();
  EXPECT_TRUE(m_messages[0].contains("Index error. 0001.JPG was not taken."))
      << m_messages[0].toStdString();
  // The shot did not start, and the window is ready for the next command at once.
  EXPECT_FALSE(m_dlg->Session().IsBusy());
  EXPECT_TRUE(m_dlg->Control(res::IDC_CAPTURE)->isEnabled());
}

TEST_F(MainWindowTest, ASessionThatFailsToOpenIsReportedWithItsCode) {
  Start();
  // The fault is set after Start and just before the command, so that it meets the OpenSession of
  // this shot.
  m_rig->FailNext(sim::Op::kOpenSession, 0x2003);
  Command(res::ID_DOUBLE_SHOOT);
  ASSERT_EQ(m_messages.size(), 1);
  EXPECT_EQ(m_messages[0],
            "Virtual Camera A: Session open error. 0001.JPG was not taken.\n\nError code : "
            "0x00002003");
  // The open itself failed here, so no session is left. A failure after the open leaves the
  // session open, as WhatAFailedOpenDidBeforeItFailedStaysDone shows.
  EXPECT_FALSE(m_dlg->Session().IsSessionOpen());
  EXPECT_FALSE(m_dlg->Session().IsBusy());
}

// Close, Exit and the end of the window take one way out: the camera's session closes and no
// timer runs on.
TEST_F(MainWindowTest, ClosingTheWindowAndExitBothCloseTheSession) {
  for (const bool byClose : {true, false}) {
    SCOPED_TRACE(byClose ? "close" : "exit");
    Start();
    Command(res::ID_DOUBLE_SHOOT);
    ASSERT_TRUE(WaitFile("0002.JPG"));
    ASSERT_TRUE(WaitReady());
    // One session, not two, since opening the second camera closed the first. Without this check
    // the zero expected below could hold even if nothing had been closed.
    ASSERT_EQ(m_rig->OpenSessions(), 1);
    if (byClose) {
      m_dlg->close();
    } else {
      Command(res::ID_EXIT);
    }
    // No event loop runs between the command and these checks, so the session and the timers must
    // be finished with by the time close or Exit returns.
    EXPECT_FALSE(m_dlg->isVisible());
    EXPECT_EQ(m_rig->OpenSessions(), 0);
    for (int timer = 1; timer <= 4; ++timer) EXPECT_FALSE(m_dlg->Session().IsTimerRunning(timer));
    m_dlg.reset();
    m_rig.reset();
    // The pages must go before the second round: Start would otherwise number on from 3, and the
    // wait for 0002.JPG would be met at once by the old file.
    QFile::remove(PagePath("0001.JPG"));
    QFile::remove(PagePath("0002.JPG"));
  }
}

// Qt dialogs close on Escape by default. The key is tried through Press and also sent straight to
// a text field, and neither may close the window.
TEST_F(MainWindowTest, EscapeLeavesTheWindowOpen) {
  Start();
  Press(Qt::Key_Escape);
  QTest::keyClick(Edit(res::IDC_PREFIX), Qt::Key_Escape);
  EXPECT_TRUE(m_dlg->isVisible());
}

TEST_F(MainWindowTest, ADeviceChangeListsTheCamerasNowAnd100msLater) {
  Start();
  // Drops the listing made at start-up, so that the counts below begin at zero.
  m_rig->ClearCalls();
  ASSERT_TRUE(m_rig->ApplyControlLine("unplug 1").empty());
  const auto listings = [this] {
    const auto calls = m_rig->Calls();
    return std::count(calls.begin(), calls.end(), "GetCameraList");
  };
  // The rig tells of the change from its event loop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return listings() >= 1; }, 2000));
  // The first listing comes with the change itself; the second is still due, held by timer 3.
  EXPECT_EQ(listings(), 1);
  EXPECT_EQ(Rows(Ctl<QListWidget>(res::IDC_CAMERA_LIST)), QStringList({"Virtual Camera A"}));
  EXPECT_TRUE(m_dlg->Session().IsTimerRunning(3));
  ASSERT_TRUE(QTest::qWaitFor([&] { return listings() == 2; }, 2000));
  EXPECT_FALSE(m_dlg->Session().IsTimerRunning(3));
  // Waits well past another 100 ms, so a timer 3 that repeated instead of firing once would show
  // up as a third listing.
  QTest::qWait(250);
  EXPECT_EQ(listings(), 2);
}

TEST_F(MainWindowTest, TheWindowMenuOffersCameraSettingAndAbout) {
  Start();
  // The comparison is exact, and the title ends in a space.
  EXPECT_EQ(m_dlg->windowTitle(), "Paginor Capture ");
  EXPECT_FALSE(m_dlg->windowIcon().isNull());
  QStringList menus;
  for (QAction* a : m_dlg->MenuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, QStringList({"&File", "&Settings", "&Capture", "&View", "&Help"}));
  // The action is found by its object name, "cmd" followed by the command's number, so renaming
  // these objects breaks the lookup.
  auto* stop = m_dlg->findChild<QAction*>("cmd32787");
  ASSERT_NE(stop, nullptr);
  // Qt menus show the text after the tab in the shortcut column.
  EXPECT_EQ(stop->text(), "Stop Timed &Capture\tEnd");
}

TEST(CommandLine, AcceptsTheRigOptionsAndRejectsAnythingElse) {
  struct Case {
    QStringList args;
    bool ok;
    std::string mentions;  // a part of the message when it fails
  } cases[] = {
      {{"--simulate"}, true, ""},
      {{"--simulate=cameras=3,bandwidth=0", "--sim-log=/tmp/x.log"}, true, ""},
      {{"--simulate=lens=5"}, false, "lens"},
      {{"--simulate=cameras=many"}, false, "many"},
      {{"--frobnicate"}, false, "--frobnicate"},
      {{"--sim-control=/tmp/fifo"}, false, "--simulate"},
      {{"--book=/tmp/a book", "--simulate"}, true, ""},
      {{"--verify=/tmp/a book"}, true, ""},
      {{"--book="}, false, "--book="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    // Fresh options for each case, so that nothing accepted in one row carries over to the next.
    LaunchOptions options;
    const std::string error = CCaptureApp::ParseCommandLine(c.args, &options);
    EXPECT_EQ(error.empty(), c.ok) << error;
    // Holds for accepted rows too: their error and their expected part are both empty, and an
    // empty string is found at position 0.
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
  }
}

TEST(CommandLine, TakesOursBeforeQtAndEachFormAsItWasMeant) {
  struct Case {
    QStringList argv;      // as main is given them, without the program's name
    std::string mentions;  // a part of the message; empty: accepted
    // Accepts whatever was parsed, so rows that expect a refusal can leave this field out.
    std::function<bool(const LaunchOptions&)> chose = [](const LaunchOptions&) { return true; };
  } cases[] = {
      // Qt's options and their values are left for Qt.
      {{"-platform", "offscreen", "--simulate", "-style", "fusion"},
       "",
       [](const LaunchOptions& o) { return o.simulate && o.rig.cameras == 2; }},
      {{"--verify", "/tmp/a book"},
       "",
       [](const LaunchOptions& o) { return o.verify == "/tmp/a book"; }},
      {{"--verify=/tmp/b"}, "", [](const LaunchOptions& o) { return o.verify == "/tmp/b"; }},
      {{"--verify"}, "--verify needs a book's folder"},
      {{"-h"}, "", [](const LaunchOptions& o) { return o.help && !o.version; }},
      {{"--version"}, "", [](const LaunchOptions& o) { return o.version && !o.help; }},
      // Only --verify takes its value as the next argument.
      {{"--book", "/tmp/x"}, "unknown argument \"--book\""},
      {{"--sim-log", "/tmp/x", "--simulate"}, "unknown argument \"--sim-log\""},
      {{"--help=1"}, "unknown argument \"--help=1\""},
      {{"--"}, "unknown argument \"--\""},
      {{"--simulate="}, "", [](const LaunchOptions& o) { return o.simulate; }},
      // Given twice, the last one counts.
      {{"--book=/a", "--book=/b"}, "", [](const LaunchOptions& o) { return o.book == "/b"; }},
      {{"--simulate=cameras=3", "--simulate=cameras=1"},
       "",
       [](const LaunchOptions& o) { return o.rig.cameras == 1; }},
      {{"--simulate=cameras=1", "--simulate=cameras=9"}, "cameras=9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.join(' ').toStdString());
    LaunchOptions options;
    // Two steps, in this order: OwnArguments takes out what belongs to Qt, such as "-platform
    // offscreen", and ParseCommandLine judges the rest. Without the first step Qt's options would
    // be up for refusal as unknown arguments.
    const std::string error =
        CCaptureApp::ParseCommandLine(CCaptureApp::OwnArguments(c.argv), &options);
    if (c.mentions.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_TRUE(c.chose(options));
    } else {
      EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
  }
}

TEST(CommandLine, TheHelpListsEveryOptionAndWhatTheRigTakes) {
  const std::string help = CCaptureApp::Usage();
  EXPECT_TRUE(help.starts_with("Usage: paginor-capture ")) << help;
  // An option counts as listed only where it begins an indented line or follows a comma, as a long
  // form after its short one. A mention in running text is not enough.
  for (const char* option : {"--book=FOLDER", "--verify FOLDER", "--simulate[=",
                             "--sim-control=PATH", "--sim-log=PATH", "--help", "--version"})
    EXPECT_TRUE(help.find(std::string("\n  ") + option) != std::string::npos ||
                help.find(std::string(", ") + option) != std::string::npos)
        << option;
  // The names the rig itself says it knows, each listed as an item of its own.
  const auto known = [](const std::string& message) {
    const auto from = message.find("(known: ");
    // Not ASSERT_NE, which needs a function returning void; this lambda returns the names.
    EXPECT_NE(from, std::string::npos) << message;
    std::vector<std::string> names;
    // The mark "(known: " is 8 characters long. For "(known: a, b)" from is 0 and the last
    // parenthesis is at 12, so 4 characters from position 8 are taken, "a, b". The split at commas
    // gives "a" and " b", and the leading blank is then cut.
    std::istringstream list(message.substr(from + 8, message.rfind(')') - from - 8));
    for (std::string name; std::getline(list, name, ',');)
      names.push_back(name.substr(name.find_first_not_of(' ')));
    return names;
  };
  sim::Options rig;
  // An unknown key is given on purpose: the refusal lists the keys the rig knows, so a key added
  // to the rig is looked for in the help without a change here.
  const std::vector<std::string> keys = known(sim::ParseOptions("no-such-key=1", &rig));
  // A lower bound, so that a list read wrongly, with few names or none, cannot pass the loop below
  // with hardly anything checked.
  EXPECT_GE(keys.size(), 7u);
  for (const std::string& key : keys)
    EXPECT_NE(help.find("  " + key + '='), std::string::npos) << key;
  sim::SimRig cameras(sim::Options{});
  const std::vector<std::string> commands = known(cameras.ApplyControlLine("no-such-command"));
  EXPECT_GE(commands.size(), 17u);
  for (const std::string& command : commands) {
    // The two blanks before and the one after make the whole name count: the entry for "unplug"
    // cannot stand in for "plug".
    const auto at = help.find("  " + command + ' ');
    EXPECT_NE(at, std::string::npos) << command;
  }
}

TEST_F(MainWindowTest, TheWindowMenuHasItsTwoEntries) {
  Start();
  const std::unique_ptr<QMenu> menu = m_dlg->CreateWindowMenu();
  ASSERT_NE(menu, nullptr);
  QStringList entries;
  for (QAction* a : menu->actions()) entries << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(entries, QStringList({"-", "Camera Setting", "&About Paginor Capture"}));
  // Its Camera Setting entry opens the camera settings window and leaves the session open.
  Command(res::ID_DOUBLE_SHOOT);
  ASSERT_TRUE(WaitFile("0002.JPG") && WaitReady());
  bool opened = false;
  QTimer poll;
  poll.setInterval(10);
  // The settings window is modal, so trigger() below returns only after it closes. This handler
  // runs from the window's own event loop, checks the session while the window is up, and closes
  // it. The timer therefore has to be started before the trigger.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* window = qobject_cast<CCamSetting*>(QApplication::activeModalWidget());
    // Nothing modal yet, another kind of window, or one not shown so far: try again at the next
    // tick.
    if (!window || !window->isVisible()) return;
    poll.stop();
    opened = true;
    EXPECT_TRUE(m_dlg->Session().IsSessionOpen());
    window->reject();
  });
  poll.start();
  QTimer::singleShot(10000, &poll, &QTimer::stop);  // a window that never opens fails below
  // Index 0 is the separator, so index 1 is Camera Setting.
  menu->actions()[1]->trigger();
  EXPECT_TRUE(opened);
  EXPECT_TRUE(m_dlg->Session().IsSessionOpen());
  EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(MainWindowTest, WhatAFailedOpenDidBeforeItFailedStaysDone) {
  Start();
  // Camera A opens its session, then refuses the save-destination write.
  m_rig->FailNext(sim::Op::kSetPropertyData, 0x81);
  Command(res::ID_DOUBLE_SHOOT);
  ASSERT_EQ(m_messages, QStringList({"Virtual Camera A: Device busy. 0001.JPG was not taken.\n\n"
                                     "Error code : 0x00000081"}));
  EXPECT_TRUE(m_dlg->Session().IsSessionOpen());
  EXPECT_EQ(m_rig->OpenSessions(), 1);
  EXPECT_FALSE(m_dlg->Session().IsBusy());
  // The next open closes that session first.
  m_rig->ClearCalls();
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0002.JPG") && WaitReady());
  const auto& calls = m_rig->Calls();
  // The first of each call is what counts. If the leftover session were not closed, the first
  // "CloseSession 0" would be the one made when camera B takes over, after "OpenSession 0", and
  // the comparison would fail. It also fails if no close is found, since find then gives the end.
  const auto close = std::find(calls.begin(), calls.end(), "CloseSession 0");
  const auto open = std::find(calls.begin(), calls.end(), "OpenSession 0");
  EXPECT_LT(close, open);
}
