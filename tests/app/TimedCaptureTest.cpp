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

// After End the countdown runs out with no shot after it: the heading counts no seconds towards
// a shot that will not come, and reads Ready once the countdown is over.
TEST_F(MainWindowTest, AfterEndTheHeadingCountsNoSecondsAndEndsReady) {
  Start();
  for (int i = 0; i < 2; ++i) Ctl<CXTargetButton>(res::IDC_INTERVAL_DOWN)->click();
  ASSERT_EQ(Text(res::IDC_INTERVAL_VALUE), "3");
  Ctl<QCheckBox>(res::IDC_TIMED_CAPTURE)->setChecked(true);
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0002.JPG") && WaitReady());
  ASSERT_TRUE(m_dlg->Session().IsTimerRunning(1));
  Press(Qt::Key_End);
  EXPECT_EQ(Text(res::IDC_TITLE), "Stop");
  QStringList headings;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (headings.isEmpty() || headings.last() != Text(res::IDC_TITLE))
          headings << Text(res::IDC_TITLE);
        return !m_dlg->Session().IsTimerRunning(1);
      },
      10000));
  QApplication::processEvents();
  EXPECT_EQ(Text(res::IDC_TITLE), "Ready") << headings.join(" | ").toStdString();
  for (const QString& heading : headings) {
    bool number = false;
    heading.toInt(&number);
    EXPECT_FALSE(number) << heading.toStdString();
  }
  EXPECT_EQ(FilesInDir(), QStringList({"0001.JPG", "0002.JPG"}));
}
