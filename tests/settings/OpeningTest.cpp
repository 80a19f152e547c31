// Paginor Capture tests. The camera settings window opened from the main window: its two ways
// in, its three ways out, and the main window's shots around it.
#include <QMenu>

#include "tests/app/Fixture.h"
#include "tests/settings/SettingFixture.h"

namespace {

using settingtest::ModalDriver;
using settingtest::PressKey;

struct Ending {
  const char* way;
  std::function<void(CCamSetting*)> end;
};

const Ending kEndings[] = {
    {"OK", [](CCamSetting* w) { QTest::mouseClick(w->Control(res::IDC_CS_OK), Qt::LeftButton); }},
    {"close box", [](CCamSetting* w) { w->close(); }},
    {"Escape", [](CCamSetting* w) { PressKey(w, Qt::Key_Escape); }},
};

// Both ways in, each way out: the main window's next double shot opens its own session again
// and lands a pair, left camera first.
TEST_F(MainWindowTest, AfterTheSettingsWindowEndsTheNextPairLands) {
  Start();
  int pages = 0;
  for (const bool settingsMenu : {true, false}) {
    for (const Ending& ending : kEndings) {
      SCOPED_TRACE(testing::Message()
                   << (settingsMenu ? "Settings menu, " : "window menu, ") << ending.way);
      Press(Qt::Key_Return);
      pages += 2;
      ASSERT_TRUE(WaitFile(QString::asprintf("%04d.JPG", pages)) && WaitReady());
      ASSERT_TRUE(m_dlg->Session().IsSessionOpen());

      bool mainSessionFlag = false;
      int listed = -1;
      bool windowSession = false;
      ModalDriver driver([&](CCamSetting* w) {
        mainSessionFlag = m_dlg->Session().IsSessionOpen();
        listed = w->CameraCount();
        windowSession = w->IsSessionOpen();
        ending.end(w);
      });
      if (settingsMenu) {
        Command(res::ID_CAMERA_SETTING);
      } else {
        std::unique_ptr<QMenu> menu = m_dlg->CreateWindowMenu();
        ASSERT_NE(menu, nullptr);
        menu->actions()[1]->trigger();
      }
      ASSERT_TRUE(driver.Ran());
      EXPECT_EQ(listed, 2);
      EXPECT_TRUE(windowSession);
      // The Settings menu closes the main window's session first; the window menu leaves it.
      EXPECT_EQ(mainSessionFlag, !settingsMenu);
      // The window closed its own; the main window's (on the right camera) stays open or not.
      EXPECT_EQ(m_rig->OpenSessions(), settingsMenu ? 0 : 1);

      Press(Qt::Key_Return);
      pages += 2;
      ASSERT_TRUE(WaitFile(QString::asprintf("%04d.JPG", pages)) && WaitReady());
      EXPECT_EQ(CameraOf(PagePath(QString::asprintf("%04d.JPG", pages - 1))), "A");
      EXPECT_EQ(CameraOf(PagePath(QString::asprintf("%04d.JPG", pages))), "B");
      EXPECT_TRUE(m_dlg->Session().IsSessionOpen());
    }
  }
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

TEST_F(MainWindowTest, TheSettingsWindowDoesNotOpenWhenTheMainSessionFailsToClose) {
  Start();
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0002.JPG") && WaitReady());
  m_rig->FailNext(sim::Op::kCloseSession, sdk::kErrDeviceBusy);
  ModalDriver driver([](CCamSetting* w) { w->reject(); }, 500);
  Command(res::ID_CAMERA_SETTING);
  EXPECT_FALSE(driver.Ran());
  EXPECT_EQ(m_messages, QStringList({"Device busy.\n\nError code : 0x00000081"}));
  EXPECT_FALSE(m_dlg->Session().IsSessionOpen());
}

// A page on its way must not be lost to the window's session: both entries refuse to open it
// until the running shot is saved, and the pair lands whole.
TEST_F(MainWindowTest, TheSettingsWindowWaitsForTheRunningShot) {
  sim::Options options = FastRig();
  options.shutterMs = 300;
  Start(options);
  for (const bool settingsMenu : {true, false}) {
    SCOPED_TRACE(settingsMenu ? "Settings menu" : "window menu");
    const int first = FilesInDir().size() + 1;
    Press(Qt::Key_Return);
    ASSERT_TRUE(m_dlg->Session().IsBusy());
    ModalDriver driver([](CCamSetting* w) { w->reject(); }, 500);
    if (settingsMenu) {
      Command(res::ID_CAMERA_SETTING);
    } else {
      m_dlg->OnSysCommand(res::IDM_CAMERA_SETTING);
    }
    EXPECT_FALSE(driver.Ran());
    EXPECT_EQ(Text(res::IDC_STATUS), "Camera settings open when the running shot is saved.");
    const QString left = QString::asprintf("%04d.JPG", first);
    const QString right = QString::asprintf("%04d.JPG", first + 1);
    ASSERT_TRUE(WaitFile(right) && WaitReady());
    EXPECT_EQ(CameraOf(PagePath(left)), "A");
    EXPECT_EQ(CameraOf(PagePath(right)), "B");
  }
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

// Timed capture's countdown holds while the window is open, so no shot fires into its session,
// and goes on afterwards.
TEST_F(MainWindowTest, TimedCaptureHoldsWhileTheSettingsWindowIsOpen) {
  Start();
  for (int i = 0; i < 4; ++i) Ctl<CXTargetButton>(res::IDC_INTERVAL_DOWN)->click();
  Ctl<QCheckBox>(res::IDC_TIMED_CAPTURE)->setChecked(true);
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0002.JPG") && WaitReady());
  ASSERT_TRUE(m_dlg->Session().IsTimerRunning(1));

  bool countdownWhileOpen = true;
  QStringList filesWhileOpen;
  QString statusWhileOpen;
  ModalDriver driver([&](CCamSetting* w) {
    countdownWhileOpen = m_dlg->Session().IsTimerRunning(1);
    // Longer than the interval of 1 second.
    QTest::qWait(1500);
    filesWhileOpen = FilesInDir();
    statusWhileOpen = qobject_cast<QLabel*>(w->Control(res::IDC_CS_STATUS))->text();
    w->reject();
  });
  Command(res::ID_CAMERA_SETTING);
  ASSERT_TRUE(driver.Ran());
  EXPECT_FALSE(countdownWhileOpen);
  EXPECT_EQ(filesWhileOpen, QStringList({"0001.JPG", "0002.JPG"}));
  EXPECT_EQ(statusWhileOpen, "Ready...");
  EXPECT_TRUE(m_dlg->Session().IsTimerRunning(1));
  // The next pair comes by itself.
  ASSERT_TRUE(WaitFile("0004.JPG", 10000));
  Press(Qt::Key_End);
  ASSERT_TRUE(WaitReady());
  EXPECT_EQ(CameraOf(PagePath("0003.JPG")), "A");
  EXPECT_EQ(CameraOf(PagePath("0004.JPG")), "B");
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

}  // namespace
