// Paginor Capture tests. Timed capture: the countdown, its shots, and stopping it.
#include "Fixture.h"

TEST_F(MainWindowTest, TimedCaptureRunsPairsByItselfUntilEnd) {
  Start();
  for (int i = 0; i < 4; ++i) Ctl<CXTargetButton>(res::IDC_INTERVAL_DOWN)->click();
  ASSERT_EQ(Text(res::IDC_INTERVAL_VALUE), "1");
  Ctl<QCheckBox>(res::IDC_TIMED_CAPTURE)->setChecked(true);
  Press(Qt::Key_Return);
  EXPECT_TRUE(m_dlg->Control(res::IDC_STOP)->isVisible());
  // The first pair, then two more by themselves, a second apart.
  ASSERT_TRUE(WaitFile("0006.JPG", 10000));
  Press(Qt::Key_End);
  EXPECT_EQ(Text(res::IDC_TITLE), "Stop");
  EXPECT_FALSE(m_dlg->Control(res::IDC_STOP)->isVisible());
  EXPECT_FALSE(Ctl<QCheckBox>(res::IDC_TIMED_CAPTURE)->isChecked());
  ASSERT_TRUE(WaitReady());
  // The countdown running at End runs out without a shot.
  QTest::qWait(1500);
  EXPECT_FALSE(m_dlg->Session().IsTimerRunning(1));
  const QStringList files = FilesInDir();
  EXPECT_GE(files.size(), 6);
  EXPECT_LE(files.size(), 8);  // End may come while a fourth pair is on its way
  for (const QString& f : files) {
    const int page = f.left(4).toInt();
    EXPECT_EQ(CameraOf(PagePath(f)), page % 2 ? "A" : "B") << f.toStdString();
  }
  EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(MainWindowTest, TheStopMenuEntryDoesWhatEndDoes) {
  Start(FastRig(1));
  for (int i = 0; i < 4; ++i) Ctl<CXTargetButton>(res::IDC_INTERVAL_DOWN)->click();
  Ctl<QCheckBox>(res::IDC_TIMED_CAPTURE)->setChecked(true);
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0001.JPG") && WaitReady());
  EXPECT_TRUE(m_dlg->Session().IsTimerRunning(1));
  Command(res::ID_STOP_TIMED_CAPTURE);
  EXPECT_FALSE(Ctl<QCheckBox>(res::IDC_TIMED_CAPTURE)->isChecked());
  EXPECT_EQ(Text(res::IDC_TITLE), "Stop");
  // The interval of 1 second runs out without a shot.
  QTest::qWait(1500);
  EXPECT_FALSE(m_dlg->Session().IsTimerRunning(1));
  EXPECT_EQ(FilesInDir(), QStringList({"0001.JPG"}));
}
