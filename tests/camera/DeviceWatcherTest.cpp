// Paginor Capture. Tests of the device watcher.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "RigTestSupport.h"
#include "camera/DeviceWatcher.h"

namespace {

// Feeds a DeviceWatcher from two sources and checks what it reports. Follow ties the rig's signal
// to the watcher's own, which a spy counts, so control lines given to the rig come out as counted
// changes. The udev test starts and stops the other source without plugging anything.
TEST(DeviceWatcher, EachPlugOrUnplugOfTheRigIsOneChange) {
  sim::SimRig rig(rigtest::FastOptions());
  DeviceWatcher watcher;
  watcher.Follow(&rig, &sim::SimRig::devicesChanged);
  QSignalSpy changes(&watcher, &DeviceWatcher::devicesChanged);
  ASSERT_EQ(rig.ApplyControlLine("plug"), "");
  ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() == 1; }, 2000));
  ASSERT_EQ(rig.ApplyControlLine("unplug 0"), "");
  ASSERT_EQ(rig.ApplyControlLine("unplug 0"), "");
  ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() == 3; }, 2000));
  // qWaitFor returns at the third signal, so this pause gives a surplus fourth one time to show
  // up.
  QTest::qWait(50);
  EXPECT_EQ(changes.count(), 3);
  // Faults that leave the list alone are no device change.
  ASSERT_EQ(rig.ApplyControlLine("focus-fail 0"), "");
  QTest::qWait(50);
  EXPECT_EQ(changes.count(), 3);
}

TEST(DeviceWatcher, UdevWatchingStartsAndStopsCleanly) {
  DeviceWatcher watcher;
  EXPECT_FALSE(watcher.WatchingUdev());
  const bool started = watcher.StartUdev();
  EXPECT_EQ(watcher.WatchingUdev(), started);
  EXPECT_EQ(watcher.StartUdev(), started) << "a second start changes nothing";
  QTest::qWait(20);
  watcher.StopUdev();
  EXPECT_FALSE(watcher.WatchingUdev());
  watcher.StopUdev();
  // Skipped last, so the start and stop checks above run without udev too.
  if (!started) GTEST_SKIP() << "udev is not available here";
}

}  // namespace
