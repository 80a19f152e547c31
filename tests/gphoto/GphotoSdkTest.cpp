// Paginor Capture tests. The libgphoto2 backend through the SDK interface, against virtual PTP
// cameras inside the real libgphoto2 and its PTP driver.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Vcam.h"
#include "camera/PropertyTables.h"
#include "camera/gphoto/GphotoSdk.h"

namespace {

constexpr int kWaitMs = 8000;  // the longest any wait below may take

class GphotoSdkTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (sdk::BaseRef ref : cameras_) sdk_->SdkRelease(ref);
    if (sdk_) sdk_->SdkTerminate();
    sdk_.reset();
  }

  void Start(const std::vector<std::string>& serials, gphoto::Options options = FastOptions(),
             int width = 640, int height = 480) {
    vcam_.Start(serials, width, height);
    ASSERT_TRUE(out_.isValid());
    sdk_ = std::make_unique<gphoto::GphotoSdk>(options);
    ASSERT_EQ(sdk_->SdkInitialize(), sdk::kOk);
  }
  static gphoto::Options FastOptions() {
    gphoto::Options options;
    options.captureDeadlineMs = 1500;
    options.callDeadlineMs = 5000;
    options.chunkBytes = 16 * 1024;
    options.pollIntervalMs = 50;
    return options;
  }

  // The cameras listed now, by port, in list order.
  std::vector<std::string> ListedPorts() {
    std::vector<std::string> ports;
    sdk::CameraListRef list = nullptr;
    EXPECT_EQ(sdk_->SdkGetCameraList(&list), sdk::kOk);
    std::uint32_t count = 0;
    EXPECT_EQ(sdk_->SdkGetChildCount(list, &count), sdk::kOk);
    for (std::uint32_t i = 0; i < count; ++i) {
      sdk::BaseRef camera = nullptr;
      EXPECT_EQ(sdk_->SdkGetChildAtIndex(list, static_cast<std::int32_t>(i), &camera), sdk::kOk);
      sdk::DeviceInfo info{};
      EXPECT_EQ(sdk_->SdkGetDeviceInfo(camera, &info), sdk::kOk);
      ports.emplace_back(info.szPortName);
      sdk_->SdkRelease(camera);
    }
    sdk_->SdkRelease(list);
    return ports;
  }

  // Camera `index` of the list now, opened as the main window opens one: handlers, session,
  // pictures to the computer.
  sdk::CameraRef Open(int index) {
    sdk::CameraListRef list = nullptr;
    sdk::BaseRef camera = nullptr;
    EXPECT_EQ(sdk_->SdkGetCameraList(&list), sdk::kOk);
    EXPECT_EQ(sdk_->SdkGetChildAtIndex(list, index, &camera), sdk::kOk);
    sdk_->SdkRelease(list);
    if (!camera) return nullptr;
    cameras_.push_back(camera);
    EXPECT_EQ(sdk_->SdkSetPropertyEventHandler(camera, sdk::kPropertyEventAll, &OnProperty, this),
              sdk::kOk);
    EXPECT_EQ(sdk_->SdkSetObjectEventHandler(camera, sdk::kObjectEventAll, &OnObject, this),
              sdk::kOk);
    EXPECT_EQ(sdk_->SdkSetCameraStateEventHandler(camera, sdk::kStateEventAll, &OnState, this),
              sdk::kOk);
    EXPECT_EQ(sdk_->SdkOpenSession(camera), sdk::kOk);
    const std::uint32_t saveTo = sdk::kSaveToHost;
    EXPECT_EQ(sdk_->SdkSetPropertyData(camera, sdk::kPropSaveTo, 0, 4, &saveTo), sdk::kOk);
    return camera;
  }

  // Takes a picture and waits for its transfer into `name` (in the output folder) to end;
  // answers the transfer's result.
  sdk::Error Shoot(sdk::CameraRef camera, const QString& name) {
    target_ = out_.filePath(name).toStdString();
    const int before = pictures_;
    const sdk::Error sent = sdk_->SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0);
    if (sent != sdk::kOk) return sent;
    if (!QTest::qWaitFor([&] { return pictures_ > before; }, kWaitMs)) return sdk::kErrTimeout;
    return transfer_;
  }

  QByteArray Bytes(const QString& name) const {
    QFile f(out_.filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QStringList OutFiles() const {
    return QDir(out_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }

  // The window's transfer, step by step.
  static sdk::Error OnObject(sdk::Event event, sdk::BaseRef item, void* context) {
    auto* self = static_cast<GphotoSdkTest*>(context);
    if (event != sdk::kObjectEventDirItemRequestTransfer) return sdk::kOk;
    sdk::ICameraSdk& sdk = *self->sdk_;
    sdk::DirectoryItemInfo info{};
    sdk::StreamRef stream = nullptr;
    sdk::Error err = sdk.SdkGetDirectoryItemInfo(item, &info);
    if (err == sdk::kOk)
      err =
          sdk.SdkCreateFileStream(self->target_.c_str(), sdk::FileCreateDisposition::kCreateAlways,
                                  sdk::Access::kReadWrite, &stream);
    if (err == sdk::kOk)
      err =
          sdk.SdkSetProgressCallback(stream, &OnProgress, sdk::ProgressOption::kPeriodically, self);
    self->progress_.clear();
    if (err == sdk::kOk) err = sdk.SdkDownload(item, info.size, stream);
    if (err == sdk::kOk) err = sdk.SdkDownloadComplete(item);
    if (stream) sdk.SdkRelease(stream);
    self->transfer_ = err;
    ++self->pictures_;
    return err;
  }
  static sdk::Error OnProgress(std::uint32_t percent, void* context, bool*) {
    auto* self = static_cast<GphotoSdkTest*>(context);
    self->progress_.push_back(percent);
    if (self->onProgress_) self->onProgress_(percent);
    return sdk::kOk;
  }
  static sdk::Error OnState(sdk::Event event, std::uint32_t param, void* context) {
    static_cast<GphotoSdkTest*>(context)->states_.push_back({event, param});
    return sdk::kOk;
  }
  static sdk::Error OnProperty(sdk::Event event, sdk::PropertyId property, std::uint32_t,
                               void* context) {
    if (event == sdk::kPropertyEventPropertyChanged)
      static_cast<GphotoSdkTest*>(context)->changed_.push_back(property);
    return sdk::kOk;
  }

  // A picture's transfer as the main window runs it off the GUI thread: the object handler keeps
  // the item; the stream is made and its progress handler set on the GUI thread; SdkDownload and
  // SdkDownloadComplete run on a thread of their own.
  struct Threaded {
    GphotoSdkTest* self = nullptr;
    QString name;        // the file in the output folder
    bool launch = true;  // the handler starts the transfer (else the test does, later)
    std::function<void(std::uint32_t)> onProgress;  // runs on the transfer's thread
    sdk::BaseRef item = nullptr;
    sdk::StreamRef stream = nullptr;
    std::thread thread;
    std::atomic<bool> done{false};
    // Written by the thread, read once it is joined.
    sdk::Error result = sdk::kErrInternal;
    std::vector<std::uint32_t> progress;
    // A test that stopped early still waits for its transfer, which the backend ends in time.
    ~Threaded() {
      if (thread.joinable()) thread.join();
    }
  };
  // The object handler of a camera whose pictures travel on threads; context: its Threaded.
  static sdk::Error OnThreadedObject(sdk::Event event, sdk::BaseRef item, void* context) {
    auto* t = static_cast<Threaded*>(context);
    if (event != sdk::kObjectEventDirItemRequestTransfer || t->item) return sdk::kOk;
    EXPECT_EQ(t->self->sdk_->SdkRetain(item), sdk::kOk);
    t->item = item;
    if (t->launch) t->self->Launch(*t);
    return sdk::kOk;
  }
  // GUI thread.
  void Launch(Threaded& t) {
    sdk::DirectoryItemInfo info{};
    ASSERT_EQ(sdk_->SdkGetDirectoryItemInfo(t.item, &info), sdk::kOk);
    const std::string path = out_.filePath(t.name).toStdString();
    ASSERT_EQ(sdk_->SdkCreateFileStream(path.c_str(), sdk::FileCreateDisposition::kCreateAlways,
                                        sdk::Access::kReadWrite, &t.stream),
              sdk::kOk);
    ASSERT_EQ(sdk_->SdkSetProgressCallback(t.stream, &OnThreadedProgress,
                                           sdk::ProgressOption::kPeriodically, &t),
              sdk::kOk);
    t.thread = std::thread([this, &t, size = info.size] {
      sdk::Error e = sdk_->SdkDownload(t.item, size, t.stream);
      if (e == sdk::kOk) e = sdk_->SdkDownloadComplete(t.item);
      t.result = e;
      t.done = true;
    });
  }
  static sdk::Error OnThreadedProgress(std::uint32_t percent, void* context, bool*) {
    auto* t = static_cast<Threaded*>(context);
    t->progress.push_back(percent);
    if (t->onProgress) t->onProgress(percent);
    return sdk::kOk;
  }
  // GUI thread: joins the transfer and gives back its stream and its item.
  void Finish(Threaded& t) {
    if (t.thread.joinable()) t.thread.join();
    if (t.stream) {
      EXPECT_EQ(sdk_->SdkRelease(t.stream), sdk::kOk);
    }
    if (t.item) {
      EXPECT_EQ(sdk_->SdkRelease(t.item), sdk::kOk);
    }
    t.stream = t.item = nullptr;
  }
  // Waits for the transfers with the event loop running; a transfer that hangs past the deadline
  // still ends by the backend's own deadline, so the join cannot hang the test for good.
  bool WaitDone(std::vector<Threaded*> transfers) {
    const bool done = QTest::qWaitFor(
        [&] {
          return std::all_of(transfers.begin(), transfers.end(),
                             [](const Threaded* t) { return t->done.load(); });
        },
        kWaitMs);
    for (Threaded* t : transfers) Finish(*t);
    return done;
  }

  Vcam vcam_;
  QTemporaryDir out_;
  std::unique_ptr<gphoto::GphotoSdk> sdk_;
  std::vector<sdk::BaseRef> cameras_;
  std::string target_;
  int pictures_ = 0;
  sdk::Error transfer_ = sdk::kOk;
  std::vector<std::uint32_t> progress_;
  std::function<void(std::uint32_t)> onProgress_;
  std::vector<std::pair<sdk::Event, std::uint32_t>> states_;
  std::vector<sdk::PropertyId> changed_;
};

// The list follows the serial numbers, not the ports the cameras sit on, and keeps its order when
// a camera goes and comes back.
TEST_F(GphotoSdkTest, ListsCamerasBySerialWhicheverPortTheyAppearOn) {
  struct Case {
    std::vector<std::string> serials;  // by port 1, 2, 3
    std::vector<std::string> ports;    // expected list order
  };
  const Case cases[] = {
      {{"SER-A", "SER-B"}, {Vcam::Port(1), Vcam::Port(2)}},
      {{"SER-B", "SER-A"}, {Vcam::Port(2), Vcam::Port(1)}},
      {{"K2", "K3", "K1"}, {Vcam::Port(3), Vcam::Port(1), Vcam::Port(2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serials.front());
    Start(c.serials);
    EXPECT_EQ(ListedPorts(), c.ports);
    EXPECT_EQ(ListedPorts(), c.ports) << "a second listing";
    // The first camera of the list goes and comes back: it is first again.
    const int first = c.ports.front().back() - '0';
    vcam_.Unplug(first);
    std::vector<std::string> rest(c.ports.begin() + 1, c.ports.end());
    EXPECT_EQ(ListedPorts(), rest);
    vcam_.Replug(first);
    EXPECT_EQ(ListedPorts(), c.ports);
    sdk_->SdkTerminate();
    sdk_.reset();
  }
}

TEST_F(GphotoSdkTest, DescribesEachCameraByItsModelName) {
  Start({"SER-A"});
  sdk::CameraListRef list = nullptr;
  sdk::BaseRef camera = nullptr;
  ASSERT_EQ(sdk_->SdkGetCameraList(&list), sdk::kOk);
  ASSERT_EQ(sdk_->SdkGetChildAtIndex(list, 0, &camera), sdk::kOk);
  sdk::DeviceInfo info{};
  ASSERT_EQ(sdk_->SdkGetDeviceInfo(camera, &info), sdk::kOk);
  EXPECT_STRNE(info.szDeviceDescription, "");
  EXPECT_STREQ(info.szPortName, "usb:001,001");
  EXPECT_EQ(info.deviceSubType, 0u) << "the virtual camera has no controls to lock";
  sdk::BaseRef none = nullptr;
  EXPECT_EQ(sdk_->SdkGetChildAtIndex(list, 1, &none), sdk::kErrInvalidIndex);
  sdk_->SdkRelease(camera);
  sdk_->SdkRelease(list);
  EXPECT_EQ(sdk_->OutstandingReferences(), 0);
}

// Each camera is opened once; sessions and many shots cost no new connection, and every
// picture arrives whole, from the camera it was asked of, with progress up to 100.
TEST_F(GphotoSdkTest, OpensEachCameraOnceAcrossManyShots) {
  Start({"SER-A", "SER-B"});
  for (int round = 0; round < 4; ++round) {
    for (int index = 0; index < 2; ++index) {
      SCOPED_TRACE("round " + std::to_string(round) + " camera " + std::to_string(index));
      const sdk::CameraRef camera = Open(index);
      const QString name = QStringLiteral("%1-%2.JPG").arg(round).arg(index);
      ASSERT_EQ(Shoot(camera, name), sdk::kOk);
      EXPECT_EQ(Bytes(name), vcam_.Picture(index + 1));
      ASSERT_FALSE(progress_.empty());
      EXPECT_EQ(progress_.front(), 0u);
      EXPECT_EQ(progress_.back(), 100u);
      EXPECT_GT(progress_.size(), 3u) << "progress rises chunk by chunk";
      EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
      EXPECT_EQ(sdk_->SdkCloseSession(camera), sdk::kOk);
    }
  }
  EXPECT_EQ(sdk_->CameraOpens(), 2);
  EXPECT_EQ(OutFiles().size(), 8) << OutFiles().join(' ').toStdString();
}

// A shot the camera refuses is answered at once with the camera's reason; the next shot works.
TEST_F(GphotoSdkTest, RefusedShotAnswersWithTheCamerasReason) {
  struct Case {
    const char* fault;
    sdk::Error code;
  };
  const Case cases[] = {
      {"busy", sdk::kErrDeviceBusy},
      {"error", sdk::kErrDevice},
      {"0x2005", sdk::kErrNotSupported},
  };
  Start({"SER-A"});
  const sdk::CameraRef camera = Open(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    vcam_.Fault(1, "capture.once", c.fault);
    const int before = pictures_;
    EXPECT_EQ(sdk_->SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), c.code);
    QTest::qWait(100);
    EXPECT_EQ(pictures_, before) << "no picture follows a refused shot";
    EXPECT_EQ(Shoot(camera, QStringLiteral("after.JPG")), sdk::kOk);
    EXPECT_EQ(Bytes(QStringLiteral("after.JPG")), vcam_.Picture(1));
  }
}

// A camera that takes the command but sends no picture: within the deadline the picture is
// announced as failed ("Timeout."), nothing is written, and the camera goes on working.
TEST_F(GphotoSdkTest, MissingPictureEndsInTimeoutWithinTheDeadline) {
  Start({"SER-A"});
  const sdk::CameraRef camera = Open(0);
  vcam_.Fault(1, "capture.once", "noevent");
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(Shoot(camera, QStringLiteral("lost.JPG")), sdk::kErrTimeout);
  EXPECT_GE(clock.elapsed(), FastOptions().captureDeadlineMs - 100);
  EXPECT_LT(clock.elapsed(), kWaitMs);
  EXPECT_TRUE(OutFiles().isEmpty()) << OutFiles().join(' ').toStdString();
  EXPECT_EQ(Shoot(camera, QStringLiteral("next.JPG")), sdk::kOk);
  EXPECT_EQ(Bytes(QStringLiteral("next.JPG")), vcam_.Picture(1));
}

// One shot at a time per camera; a picture nobody waits for any more (its session closed before
// it came) is not announced in the next session as that session's picture.
TEST_F(GphotoSdkTest, OnlyPicturesWaitedForAreAnnounced) {
  Start({"SER-A"});
  const sdk::CameraRef camera = Open(0);
  target_ = out_.filePath(QStringLiteral("first.JPG")).toStdString();
  ASSERT_EQ(sdk_->SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), sdk::kOk);
  EXPECT_EQ(sdk_->SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), sdk::kErrDeviceBusy);
  QTRY_COMPARE_WITH_TIMEOUT(pictures_, 1, kWaitMs);
  EXPECT_EQ(transfer_, sdk::kOk);

  // Shot, then the session closes at once and a new one opens.
  ASSERT_EQ(sdk_->SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), sdk::kOk);
  ASSERT_EQ(sdk_->SdkCloseSession(camera), sdk::kOk);
  ASSERT_EQ(sdk_->SdkOpenSession(camera), sdk::kOk);
  QTest::qWait(1000);
  EXPECT_EQ(pictures_, 1) << "the closed session's picture was announced";
  EXPECT_EQ(Shoot(camera, QStringLiteral("second.JPG")), sdk::kOk);
  EXPECT_EQ(pictures_, 2);
  QTest::qWait(300);
  EXPECT_EQ(pictures_, 2);
  EXPECT_EQ(Bytes(QStringLiteral("second.JPG")), vcam_.Picture(1));
}

// Unplugged in the middle of a download: the earlier file of that name stays as it was, no
// partial file is left, the session hears 0x301 and the program a device change; plugged in
// again, the same camera is listed and shoots.
TEST_F(GphotoSdkTest, UnplugMidDownloadKeepsTheEarlierFileAndReplugWorks) {
  Start({"SER-A", "SER-B"});
  QSignalSpy changes(sdk_.get(), &gphoto::GphotoSdk::devicesChanged);
  const sdk::CameraRef camera = Open(0);
  ASSERT_EQ(Shoot(camera, QStringLiteral("0001.JPG")), sdk::kOk);
  const QByteArray earlier = Bytes(QStringLiteral("0001.JPG"));
  ASSERT_EQ(earlier, vcam_.Picture(1));

  onProgress_ = [this](std::uint32_t percent) {
    if (percent >= 30 && percent < 100) vcam_.Unplug(1);
  };
  EXPECT_EQ(Shoot(camera, QStringLiteral("0001.JPG")), sdk::kErrDeviceNotFound);
  onProgress_ = nullptr;
  EXPECT_LT(progress_.back(), 100u);
  EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), earlier);
  EXPECT_EQ(OutFiles(), QStringList{QStringLiteral("0001.JPG")}) << "no partial file";
  QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, kWaitMs);
  ASSERT_EQ(states_.size(), 1u);
  EXPECT_EQ(states_[0].first, sdk::kStateEventShutdown);
  EXPECT_EQ(sdk_->SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0),
            sdk::kErrDeviceNotFound);
  EXPECT_EQ(sdk_->SdkCloseSession(camera), sdk::kOk) << "nothing left to close";
  EXPECT_EQ(ListedPorts(), std::vector<std::string>{Vcam::Port(2)});

  vcam_.Replug(1);
  EXPECT_EQ(ListedPorts(), (std::vector<std::string>{Vcam::Port(1), Vcam::Port(2)}));
  // The old reference names the same camera again.
  EXPECT_EQ(sdk_->SdkOpenSession(camera), sdk::kOk);
  const std::uint32_t saveTo = sdk::kSaveToHost;
  EXPECT_EQ(sdk_->SdkSetPropertyData(camera, sdk::kPropSaveTo, 0, 4, &saveTo), sdk::kOk);
  EXPECT_EQ(Shoot(camera, QStringLiteral("0001.JPG")), sdk::kOk);
  EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), vcam_.Picture(1));
  EXPECT_EQ(sdk_->CameraOpens(), 3);
}

// Both cameras' pictures travel at the same time, each on a thread of its own, while the GUI
// thread goes on listing the cameras, taking and giving back references (streams made and
// dropped, a third camera taken and given back, which makes and drops its reference object
// each time) and reading a setting, as the window does meanwhile, only much more often. Both
// transfers wait for each other halfway, so they surely overlap each other and the GUI thread's
// work on the same registry of references. Each file is its camera's picture byte for byte,
// each progress reaches 100, and every reference comes back.
TEST_F(GphotoSdkTest, PicturesOfBothCamerasTravelTogetherOnThreadsOfTheirOwn) {
  Start({"SER-A", "SER-B", "SER-C"}, FastOptions(), 1024, 768);
  const sdk::CameraRef cameras[2] = {Open(0), Open(1)};
  // Before the transfers: a transfer left running by a failed check is joined before these go.
  std::atomic<int> halfway{0};
  std::atomic<bool> together[2] = {false, false};
  Threaded transfers[2];
  for (int i = 0; i < 2; ++i) {
    Threaded& t = transfers[i];
    t.self = this;
    t.name = QStringLiteral("%1.JPG").arg(i + 1, 4, 10, QChar('0'));
    t.onProgress = [&halfway, &met = together[i], passed = false](std::uint32_t percent) mutable {
      // A progress handler that paints takes its time; the registry meanwhile keeps changing.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      if (percent < 50 || std::exchange(passed, true)) return;
      ++halfway;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
      while (halfway.load() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      met = halfway.load() == 2;
    };
    ASSERT_EQ(
        sdk_->SdkSetObjectEventHandler(cameras[i], sdk::kObjectEventAll, &OnThreadedObject, &t),
        sdk::kOk);
  }
  const int before = sdk_->OutstandingReferences();
  for (const sdk::CameraRef camera : cameras)
    ASSERT_EQ(sdk_->SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), sdk::kOk);

  // Streams made and given back in a ring keep the registry large and changing under the
  // transfers' look-ups.
  const std::string scratch = out_.filePath(QStringLiteral("scratch.JPG")).toStdString();
  const auto makeStream = [&scratch, this] {
    sdk::StreamRef stream = nullptr;
    EXPECT_EQ(sdk_->SdkCreateFileStream(scratch.c_str(), sdk::FileCreateDisposition::kCreateAlways,
                                        sdk::Access::kReadWrite, &stream),
              sdk::kOk);
    return stream;
  };
  std::vector<sdk::StreamRef> ring(96);
  for (sdk::StreamRef& stream : ring) stream = makeStream();
  sdk::CameraListRef held = nullptr;
  ASSERT_EQ(sdk_->SdkGetCameraList(&held), sdk::kOk);
  const int withRing = before + static_cast<int>(ring.size()) + 1;
  int rounds = 0;
  int roundsInFlight = 0;  // rounds while a transfer ran
  QElapsedTimer clock;
  clock.start();
  while (!(transfers[0].done && transfers[1].done) && clock.elapsed() < kWaitMs) {
    // The pictures are announced from here; their handlers start the transfers.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const bool inFlight = (transfers[0].thread.joinable() && !transfers[0].done) ||
                          (transfers[1].thread.joinable() && !transfers[1].done);
    if (rounds % 8 == 0) {
      sdk::CameraListRef list = nullptr;
      ASSERT_EQ(sdk_->SdkGetCameraList(&list), sdk::kOk);
      std::uint32_t count = 0;
      ASSERT_EQ(sdk_->SdkGetChildCount(list, &count), sdk::kOk);
      ASSERT_EQ(count, 3u);
      for (int k = 0; k < 2; ++k) {
        sdk::BaseRef camera = nullptr;
        ASSERT_EQ(sdk_->SdkGetChildAtIndex(list, k, &camera), sdk::kOk);
        ASSERT_EQ(sdk_->SdkRetain(camera), sdk::kOk);
        ASSERT_EQ(sdk_->SdkRelease(camera), sdk::kOk);
        ASSERT_EQ(sdk_->SdkRelease(camera), sdk::kOk);
      }
      ASSERT_EQ(sdk_->SdkRelease(list), sdk::kOk);
      std::int32_t saveTo = 0;
      ASSERT_EQ(sdk_->SdkGetPropertyData(cameras[rounds % 2], sdk::kPropSaveTo, 0, 4, &saveTo),
                sdk::kOk);
      EXPECT_EQ(saveTo, static_cast<std::int32_t>(sdk::kSaveToHost));
    }
    // The third camera is held by nobody: each time it is taken, its reference object is made
    // and entered, and each time it is given back, removed.
    for (int k = 0; k < 500; ++k) {
      sdk::BaseRef third = nullptr;
      ASSERT_EQ(sdk_->SdkGetChildAtIndex(held, 2, &third), sdk::kOk);
      ASSERT_EQ(sdk_->SdkRelease(third), sdk::kOk);
    }
    for (int k = 0; k < 5; ++k) {
      sdk::StreamRef& slot = ring[static_cast<std::size_t>(k * 37 + rounds) % ring.size()];
      ASSERT_EQ(sdk_->SdkRelease(slot), sdk::kOk);
      slot = makeStream();
    }
    EXPECT_GE(sdk_->OutstandingReferences(), withRing);
    ++rounds;
    if (inFlight) ++roundsInFlight;
  }
  for (sdk::StreamRef stream : ring) EXPECT_EQ(sdk_->SdkRelease(stream), sdk::kOk);
  EXPECT_EQ(sdk_->SdkRelease(held), sdk::kOk);
  const bool done = transfers[0].done && transfers[1].done;
  for (Threaded& t : transfers) Finish(t);
  ASSERT_TRUE(done) << "transfers still running after " << kWaitMs << " ms";
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Threaded& t = transfers[i];
    EXPECT_EQ(t.result, sdk::kOk);
    EXPECT_TRUE(together[i]) << "the other transfer never reached its half";
    EXPECT_EQ(Bytes(t.name), vcam_.Picture(i + 1));
    ASSERT_FALSE(t.progress.empty());
    EXPECT_EQ(t.progress.front(), 0u);
    EXPECT_EQ(t.progress.back(), 100u);
    EXPECT_TRUE(std::is_sorted(t.progress.begin(), t.progress.end()));
  }
  EXPECT_GT(roundsInFlight, 0) << "the GUI thread did nothing while the pictures travelled";
  EXPECT_EQ(sdk_->OutstandingReferences(), before);
  EXPECT_EQ(OutFiles(), (QStringList{QStringLiteral("0001.JPG"), QStringLiteral("0002.JPG")}));
}

// An item kept by its handler (SdkRetain) is still the picture after the handler returned and
// after the camera's session closed: it travels whole on a thread of its own, and is given back.
TEST_F(GphotoSdkTest, KeptItemStaysGoodAfterItsHandlerAndItsSessionEnded) {
  Start({"SER-A"});
  const sdk::CameraRef camera = Open(0);
  Threaded t;
  t.self = this;
  t.name = QStringLiteral("0001.JPG");
  t.launch = false;
  ASSERT_EQ(sdk_->SdkSetObjectEventHandler(camera, sdk::kObjectEventAll, &OnThreadedObject, &t),
            sdk::kOk);
  const int before = sdk_->OutstandingReferences();
  ASSERT_EQ(sdk_->SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), sdk::kOk);
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.item != nullptr; }, kWaitMs));
  EXPECT_EQ(sdk_->OutstandingReferences(), before + 1) << "the kept item is one reference";
  ASSERT_EQ(sdk_->SdkCloseSession(camera), sdk::kOk);
  QTest::qWait(300);  // the camera is no longer asked for events
  Launch(t);
  ASSERT_TRUE(WaitDone({&t}));
  EXPECT_EQ(t.result, sdk::kOk);
  EXPECT_EQ(Bytes(t.name), vcam_.Picture(1));
  ASSERT_FALSE(t.progress.empty());
  EXPECT_EQ(t.progress.back(), 100u);
  EXPECT_EQ(sdk_->OutstandingReferences(), before);
  EXPECT_EQ(OutFiles(), QStringList{t.name});
}

// Unplugged in the middle of a transfer on a thread of its own: the transfer ends with the
// camera's loss, not a hang; no file is left; the kept item answers the loss at once from then
// on; every reference comes back.
TEST_F(GphotoSdkTest, UnplugCutsAThreadedTransferWithAnError) {
  Start({"SER-A", "SER-B"});
  QSignalSpy changes(sdk_.get(), &gphoto::GphotoSdk::devicesChanged);
  const sdk::CameraRef camera = Open(0);
  Threaded t;
  t.self = this;
  t.name = QStringLiteral("0001.JPG");
  t.onProgress = [this](std::uint32_t percent) {
    if (percent >= 30 && percent < 100) vcam_.Unplug(1);
  };
  ASSERT_EQ(sdk_->SdkSetObjectEventHandler(camera, sdk::kObjectEventAll, &OnThreadedObject, &t),
            sdk::kOk);
  const int before = sdk_->OutstandingReferences();
  ASSERT_EQ(sdk_->SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), sdk::kOk);
  const bool done = QTest::qWaitFor([&] { return t.done.load(); }, kWaitMs);
  if (t.thread.joinable()) t.thread.join();
  ASSERT_TRUE(done) << "the cut transfer did not end";
  EXPECT_EQ(t.result, sdk::kErrDeviceNotFound);
  ASSERT_FALSE(t.progress.empty());
  EXPECT_LT(t.progress.back(), 100u);
  EXPECT_TRUE(OutFiles().isEmpty()) << OutFiles().join(' ').toStdString();
  QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, kWaitMs);

  // The same item again, now that its camera is gone.
  sdk::StreamRef again = nullptr;
  const std::string path = out_.filePath(QStringLiteral("again.JPG")).toStdString();
  ASSERT_EQ(sdk_->SdkCreateFileStream(path.c_str(), sdk::FileCreateDisposition::kCreateAlways,
                                      sdk::Access::kReadWrite, &again),
            sdk::kOk);
  sdk::DirectoryItemInfo info{};
  ASSERT_EQ(sdk_->SdkGetDirectoryItemInfo(t.item, &info), sdk::kOk);
  EXPECT_EQ(sdk_->SdkDownload(t.item, info.size, again), sdk::kErrDeviceNotFound);
  EXPECT_EQ(sdk_->SdkDownloadComplete(t.item), sdk::kErrTransferProblem);
  EXPECT_EQ(sdk_->SdkRelease(again), sdk::kOk);
  Finish(t);
  EXPECT_EQ(sdk_->OutstandingReferences(), before);
  EXPECT_TRUE(OutFiles().isEmpty()) << OutFiles().join(' ').toStdString();
}

// A download the camera keeps refusing leaves no file and reports the camera's reason; one
// refusal of the first chunk is overcome by reading the picture whole.
TEST_F(GphotoSdkTest, RefusedDownloadLeavesNoFileAndSaysWhy) {
  struct Case {
    const char* file;
    const char* fault;
    sdk::Error code;
  };
  const Case cases[] = {
      {"getobject", "error", sdk::kErrDevice},
      {"getobject", "busy", sdk::kErrDeviceBusy},
      {"getobject.once", "error", sdk::kOk},
  };
  Start({"SER-A"});
  const sdk::CameraRef camera = Open(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.fault);
    vcam_.Fault(1, c.file, c.fault);
    EXPECT_EQ(Shoot(camera, QStringLiteral("0001.JPG")), c.code);
    vcam_.ClearFault(1, c.file);
    if (c.code == sdk::kOk) {
      EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), vcam_.Picture(1));
      QFile::remove(out_.filePath(QStringLiteral("0001.JPG")));
    }
    EXPECT_TRUE(OutFiles().isEmpty()) << OutFiles().join(' ').toStdString();
  }
  EXPECT_EQ(Shoot(camera, QStringLiteral("0001.JPG")), sdk::kOk);
  EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), vcam_.Picture(1));
}

// Every listed value of every setting is written by the code the settings window gets from the
// value tables (text of the code, back to a code) and reads back as that code; the camera's
// change report reaches the property handler.
TEST_F(GphotoSdkTest, SettingsWriteAndReadBackThroughTheValueTables) {
  struct Case {
    sdk::PropertyId property;
    std::string (*toText)(std::int32_t);
    std::int32_t (*toCode)(std::string_view);
    std::size_t atLeast;  // choices the virtual camera offers that the tables know
  };
  const Case cases[] = {
      {sdk::kPropTv, &settings::TvToText, &settings::TextToTv, 8},
      {sdk::kPropAv, &settings::AvToText, &settings::TextToAv, 18},
      {sdk::kPropISOSpeed, &settings::IsoToText, &settings::TextToIso, 5},
      {sdk::kPropMeteringMode, &settings::MeterModeToText, &settings::TextToMeterMode, 3},
      {sdk::kPropExposureCompensation, &settings::ExposureToText, &settings::TextToExposure, 13},
  };
  Start({"SER-A"});
  const sdk::CameraRef camera = Open(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    sdk::DataType type{};
    std::uint32_t size = 0;
    ASSERT_EQ(sdk_->SdkGetPropertySize(camera, c.property, 0, &type, &size), sdk::kOk);
    ASSERT_EQ(size, 4u);
    sdk::PropertyDesc desc{};
    ASSERT_EQ(sdk_->SdkGetPropertyDesc(camera, c.property, &desc), sdk::kOk);
    EXPECT_GE(static_cast<std::size_t>(desc.numElements), c.atLeast);
    for (int i = 0; i < desc.numElements; ++i) {
      const std::string text = c.toText(desc.propDesc[i]);
      ASSERT_FALSE(text.empty()) << "code " << desc.propDesc[i] << " has no table text";
      const std::int32_t code = c.toCode(text);
      SCOPED_TRACE(text);
      ASSERT_EQ(sdk_->SdkSetPropertyData(camera, c.property, 0, 4, &code), sdk::kOk);
      std::int32_t back = -2;
      ASSERT_EQ(sdk_->SdkGetPropertyData(camera, c.property, 0, 4, &back), sdk::kOk);
      EXPECT_EQ(c.toText(back), text);
    }
  }
  // A value the camera does not offer is refused.
  const std::int32_t iso6400 = 0x78;
  EXPECT_EQ(sdk_->SdkSetPropertyData(camera, sdk::kPropISOSpeed, 0, 4, &iso6400),
            sdk::kErrInvalidPropertyValue);
  // Read-only values: the AE mode the camera shows, the battery level.
  std::int32_t ae = -2, battery = -2;
  EXPECT_EQ(sdk_->SdkGetPropertyData(camera, sdk::kPropAEMode, 0, 4, &ae), sdk::kOk);
  EXPECT_EQ(settings::AEModeToText(ae), "Program AE");
  EXPECT_EQ(sdk_->SdkGetPropertyData(camera, sdk::kPropBatteryLevel, 0, 4, &battery), sdk::kOk);
  EXPECT_EQ(battery, 50);
  EXPECT_EQ(sdk_->SdkSetPropertyData(camera, sdk::kPropBatteryLevel, 0, 4, &battery),
            sdk::kErrOperationRefused);
  // The camera reports each change on its event stream, named by its own widget.
  const auto reported = [this](sdk::PropertyId property) {
    return std::count(changed_.begin(), changed_.end(), property) > 0;
  };
  QTRY_VERIFY_WITH_TIMEOUT(reported(sdk::kPropTv) && reported(sdk::kPropAv) &&
                               reported(sdk::kPropISOSpeed) && reported(sdk::kPropMeteringMode) &&
                               reported(sdk::kPropExposureCompensation),
                           kWaitMs);
}

// No session, no camera: the codes the window expects.
TEST_F(GphotoSdkTest, OperationsWithoutSessionOrCameraAnswerTheirCodes) {
  Start({});
  EXPECT_TRUE(ListedPorts().empty());
  sdk::BaseRef bogus = reinterpret_cast<sdk::BaseRef>(0x10);
  EXPECT_EQ(sdk_->SdkOpenSession(bogus), sdk::kErrInvalidHandle);
  EXPECT_EQ(sdk_->SdkRelease(bogus), sdk::kErrInvalidHandle);
  EXPECT_EQ(sdk_->OutstandingReferences(), 0);
}

// libgphoto2 without its camera drivers can drive nothing: start-up says so, and the list is
// empty rather than broken.
TEST_F(GphotoSdkTest, StartWithoutCameraDriversSaysSo) {
  vcam_.Start({"SER-A"});
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  ::setenv("CAMLIBS", empty.path().toUtf8().constData(), 1);
  sdk_ = std::make_unique<gphoto::GphotoSdk>(FastOptions());
  EXPECT_EQ(sdk_->SdkInitialize(), sdk::kErrInternal);
  EXPECT_TRUE(ListedPorts().empty());
  ::unsetenv("CAMLIBS");
}

TEST_F(GphotoSdkTest, PropertiesNeedASession) {
  Start({"SER-A"});
  const sdk::CameraRef camera = Open(0);
  ASSERT_EQ(sdk_->SdkCloseSession(camera), sdk::kOk);
  std::int32_t value = 0;
  EXPECT_EQ(sdk_->SdkGetPropertyData(camera, sdk::kPropAv, 0, 4, &value), sdk::kErrSessionOpen);
  EXPECT_EQ(sdk_->SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), sdk::kErrSessionOpen);
}

}  // namespace
