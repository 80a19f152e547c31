// Paginor Capture. Tests of the rig's control channel: a plain file or a FIFO, read while the
// program runs, bad lines reported on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSignalSpy>
#include <chrono>
#include <cstdio>

#include "RigTestSupport.h"

namespace {

using rigtest::FastOptions;

// Standard error goes to a file while it lives.
class StderrCapture {
 public:
  explicit StderrCapture(const QString& path) : path_(path) {
    std::fflush(stderr);
    saved_ = dup(2);
    const int fd = open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrCapture() { Restore(); }
  std::string Text() {
    Restore();
    return rigtest::ReadFile(path_);
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  QString path_;
  int saved_ = -1;
};

void Append(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::Append));
  file.write(text);
}

std::uint32_t CameraCount(sdk::ICameraSdk& sdk) {
  sdk::CameraListRef list = nullptr;
  EXPECT_EQ(sdk.SdkGetCameraList(&list), 0u);
  std::uint32_t count = 0;
  EXPECT_EQ(sdk.SdkGetChildCount(list, &count), 0u);
  EXPECT_EQ(sdk.SdkRelease(list), 0u);
  return count;
}

TEST(SimControl, LinesAppendedToAFileAreAppliedAndBadOnesReportedOnStandardError) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString control = dir.filePath("control");
  sim::SimRig rig(FastOptions());
  QSignalSpy changes(&rig, &sim::SimRig::devicesChanged);
  StderrCapture errors(dir.filePath("stderr"));
  // The file does not exist yet when the rig starts to watch it.
  rig.SetControlPath(control.toStdString());
  QTest::qWait(60);
  Append(control, "plug\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() == 1; }, 3000));
  EXPECT_EQ(CameraCount(rig), 3u);

  Append(control, "launch 1\nunplug 7\nbattery 0 lots\nunplug 2\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() == 2; }, 3000));
  EXPECT_EQ(CameraCount(rig), 2u);
  // A line still being written is applied once it is whole.
  Append(control, "unp");
  QTest::qWait(120);
  EXPECT_EQ(changes.count(), 2);
  Append(control, "lug 0\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() == 3; }, 3000));
  EXPECT_EQ(CameraCount(rig), 1u);

  const std::string text = errors.Text();
  for (const char* line : {"launch 1", "unplug 7", "battery 0 lots"})
    EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
}

TEST(SimControl, AFifoIsReadWithoutBlockingTheEventLoop) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray fifo = dir.filePath("control").toLocal8Bit();
  ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
  sim::SimRig rig(FastOptions("cameras=1"));
  QSignalSpy changes(&rig, &sim::SimRig::devicesChanged);

  const auto start = std::chrono::steady_clock::now();
  rig.SetControlPath(fifo.toStdString());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  // No writer yet: the event loop keeps running and nothing happens.
  QTest::qWait(100);
  EXPECT_EQ(changes.count(), 0);

  for (int round = 1; round <= 2; ++round) {
    // A writer comes, writes, and goes; the next one is read as well.
    const int writer = open(fifo.constData(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "plug\n", 5), 5);
    close(writer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() == round; }, 3000));
  }
  EXPECT_EQ(CameraCount(rig), 3u);
}

}  // namespace
