// Paginor Capture tests. The libgphoto2 backend through the SDK interface, against virtual PTP
// cameras inside the real libgphoto2 and its PTP driver.
#include <gphoto2/gphoto2-port-result.h>
#include <gphoto2/gphoto2-result.h>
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
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Vcam.h"
#include "camera/ErrorDetail.h"
#include "camera/PropertyTables.h"
#include "camera/gphoto/GphotoHabits.h"
#include "camera/gphoto/GphotoSdk.h"
#include "tests/WaitFor.h"

namespace {

constexpr int kWaitMs = 8000;  // the longest a wait below takes, unless it says otherwise
// What Shoot answers when neither a picture nor a refusal came within its wait.
constexpr sdk::Error kNoAnswer = sdk::kErrInternal;

// The port a virtual camera is listed at when it sits on USB device number `device`.
std::string PortOf(int device) {
  char port[32];
  std::snprintf(port, sizeof port, "usb:001,%03d", device);
  return port;
}

class GphotoSdkTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (sdk::BaseRef ref : cameras_) sdk_->SdkRelease(ref);
    if (sdk_) sdk_->SdkTerminate();
    sdk_.reset();
  }

  // `before` runs once the cameras exist and before the SDK looks for them (faults at start).
  void Start(const std::vector<std::string>& serials, gphoto::Options options = FastOptions(),
             int width = 640, int height = 480, const std::function<void()>& before = {}) {
    vcam_.Start(serials, width, height);
    ASSERT_TRUE(out_.isValid());
    if (before) before();
    sdk_ = std::make_unique<gphoto::GphotoSdk>(options);
    ASSERT_EQ(sdk_->SdkInitialize(), sdk::kOk);
  }
  static gphoto::Options FastOptions() {
    gphoto::Options options;
    options.captureDeadlineMs = 1500;
    options.callDeadlineMs = 5000;
    options.chunkBytes = 16 * 1024;
    options.pollIntervalMs = 50;
    options.busyRetryMs = 800;
    return options;
  }

  // A camera as the list shows it.
  struct Listed {
    std::string port;
    std::string serial;
    std::string owner;
    std::uint32_t openError = 0;
    sdk::BaseRef ref = nullptr;  // the reference the list handed out (already given back)
  };
  // The list once the detection a listing asks for has been taken in (detection runs on a
  // thread of the SDK's own), or, with `now`, the list at once.
  std::vector<Listed> List(bool now = false) {
    std::vector<Listed> cameras;
    sdk::CameraListRef list = nullptr;
    if (!now) {
      EXPECT_EQ(sdk_->SdkGetCameraList(&list), sdk::kOk);
      sdk_->SdkRelease(list);
      list = nullptr;
      EXPECT_TRUE(QTest::qWaitFor([&] { return !sdk_->DetectionPending(); }, kWaitMs))
          << "the detection was not taken in";
    }
    EXPECT_EQ(sdk_->SdkGetCameraList(&list), sdk::kOk);
    std::uint32_t count = 0;
    EXPECT_EQ(sdk_->SdkGetChildCount(list, &count), sdk::kOk);
    for (std::uint32_t i = 0; i < count; ++i) {
      sdk::BaseRef camera = nullptr;
      EXPECT_EQ(sdk_->SdkGetChildAtIndex(list, static_cast<std::int32_t>(i), &camera), sdk::kOk);
      sdk::DeviceInfo info{};
      EXPECT_EQ(sdk_->SdkGetDeviceInfo(camera, &info), sdk::kOk);
      cameras.push_back(
          {info.szPortName, info.szSerialNumber, info.szOwnerName, info.openError, camera});
      sdk_->SdkRelease(camera);
    }
    sdk_->SdkRelease(list);
    return cameras;
  }
  // The list once no camera in it is still being opened, as the program has it after the
  // device changes that follow the opens.
  std::vector<Listed> ListOpened() {
    std::vector<Listed> cameras;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          cameras = List();
          return std::none_of(cameras.begin(), cameras.end(), [](const Listed& c) {
            return c.openError == sdk::kErrCameraOpening;
          });
        },
        kWaitMs))
        << "still opening";
    return cameras;
  }

  // The cameras listed now, by port, in list order.
  std::vector<std::string> ListedPorts() {
    std::vector<std::string> ports;
    for (const Listed& c : List()) ports.push_back(c.port);
    return ports;
  }
  std::vector<std::string> OpenedPorts() {
    std::vector<std::string> ports;
    for (const Listed& c : ListOpened()) ports.push_back(c.port);
    return ports;
  }

  // Camera `index` of the list now, kept until the test ends.
  sdk::CameraRef Take(int index) {
    sdk::CameraListRef list = nullptr;
    sdk::BaseRef camera = nullptr;
    EXPECT_EQ(sdk_->SdkGetCameraList(&list), sdk::kOk);
    EXPECT_EQ(sdk_->SdkGetChildAtIndex(list, index, &camera), sdk::kOk);
    sdk_->SdkRelease(list);
    if (camera) cameras_.push_back(camera);
    return camera;
  }
  // Camera `index` of the list now, opened as the main window opens one: handlers, session,
  // pictures to the computer.
  sdk::CameraRef Open(int index) {
    const sdk::CameraRef camera = Take(index);
    if (!camera) return nullptr;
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

  // Takes a picture and waits for its outcome: the result of its transfer into `name` (in the
  // output folder) when a picture came, the code of state event 0x305 when the shot ended
  // without one (then refused_ is set), 0x80 when the camera went (0x301), kNoAnswer when none
  // of these came within waitMs.
  sdk::Error Shoot(sdk::CameraRef camera, const QString& name, int waitMs = kWaitMs) {
    target_ = out_.filePath(name).toStdString();
    const int before = pictures_;
    const std::size_t errors = CaptureErrors().size();
    refused_ = false;
    const sdk::Error sent = sdk_->SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0);
    if (sent != sdk::kOk) return sent;
    const int lost = StateEvents(sdk::kStateEventShutdown, 0);
    if (!QTest::qWaitFor(
            [&] {
              return pictures_ > before || CaptureErrors().size() > errors ||
                     StateEvents(sdk::kStateEventShutdown, 0) > lost;
            },
            waitMs))
      return kNoAnswer;
    if (pictures_ > before) return transfer_;
    if (CaptureErrors().size() == errors) return sdk::kErrDeviceNotFound;  // the camera went
    refused_ = true;
    return CaptureErrors().back();
  }
  // The parameters of the state events 0x305 so far.
  std::vector<std::uint32_t> CaptureErrors() const {
    std::vector<std::uint32_t> codes;
    for (const auto& [event, param] : states_)
      if (event == sdk::kStateEventCaptureError) codes.push_back(param);
    return codes;
  }
  int StateEvents(sdk::Event event, std::uint32_t param) const {
    return static_cast<int>(std::count(states_.begin(), states_.end(), std::pair{event, param}));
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
    self->order_.push_back(event);
    sdk::Error err = sdk.SdkGetDirectoryItemInfo(item, &info);
    if (err == sdk::kOk) self->names_.emplace_back(info.szFileName);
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
    if (self->afterTransfer_) self->afterTransfer_();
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
    static_cast<GphotoSdkTest*>(context)->order_.push_back(event);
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
  std::function<void()> afterTransfer_;  // runs in the object handler once a transfer ended
  std::vector<std::pair<sdk::Event, std::uint32_t>> states_;
  std::vector<sdk::Event> order_;   // state and object events in the order they came
  std::vector<std::string> names_;  // the file names of the items announced
  bool refused_ = false;
  std::vector<sdk::PropertyId> changed_;
};

// The list keeps the cameras in the order they were first seen, whatever their serial numbers:
// a camera that goes and comes back takes its old place again, and in the meantime, while it is
// opened again, it is listed at the end by its port alone, as opening.
TEST_F(GphotoSdkTest, ListKeepsTheOrderCamerasWereFirstSeenIn) {
  const std::vector<std::string> serials[] = {{"SER-A", "SER-B"}, {"K2", "K3", "K1"}};
  for (const std::vector<std::string>& c : serials) {
    SCOPED_TRACE(c.front());
    Start(c);
    std::vector<std::string> ports;
    for (std::size_t i = 0; i < c.size(); ++i) ports.push_back(PortOf(static_cast<int>(i) + 1));
    const std::vector<Listed> first = List();
    ASSERT_EQ(first.size(), c.size());
    for (std::size_t i = 0; i < c.size(); ++i) {
      EXPECT_EQ(first[i].port, ports[i]);
      EXPECT_EQ(first[i].serial, c[i]) << "opened before the first listing";
      EXPECT_EQ(first[i].openError, 0u);
    }
    EXPECT_EQ(ListedPorts(), ports) << "a second listing";

    QSignalSpy changes(sdk_.get(), &gphoto::GphotoSdk::devicesChanged);
    vcam_.Unplug(1);
    const std::vector<std::string> rest(ports.begin() + 1, ports.end());
    EXPECT_EQ(ListedPorts(), rest);
    // Back, it does not answer its open at first: it stays listed as opening meanwhile.
    vcam_.Fault(1, "openhang", "1");
    vcam_.Replug(1);
    const std::vector<Listed> opening = List();
    ASSERT_EQ(opening.size(), c.size());
    EXPECT_EQ(opening.back().port, ports[0]);
    EXPECT_EQ(opening.back().serial, "");
    EXPECT_EQ(opening.back().openError, sdk::kErrCameraOpening);
    EXPECT_EQ(sdk_->SdkOpenSession(Take(static_cast<int>(c.size()) - 1)), sdk::kErrCameraOpening);
    vcam_.ClearFault(1, "openhang");
    // The loss, the camera back (opening), then its open.
    EXPECT_EVENTUALLY_TRUE(changes.count() >= 3, kWaitMs);
    EXPECT_EQ(OpenedPorts(), ports);
    for (const sdk::BaseRef ref : std::exchange(cameras_, {})) sdk_->SdkRelease(ref);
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
  EXPECT_STREQ(info.szSerialNumber, "SER-A");
  EXPECT_STREQ(info.szOwnerName, "") << "the virtual camera has no owner set";
  EXPECT_EQ(info.openError, 0u);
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

// The take-picture command answers at once; what the camera makes of it comes by event: a
// refusal as 0x305 with the camera's reason, after a busy camera has been asked again for a
// while; a camera busy only for a moment takes the shot. The next shot works.
TEST_F(GphotoSdkTest, CamerasAnswerToAShotComesByEvent) {
  struct Case {
    const char* file;
    const char* fault;
    sdk::Error code;  // 0: the picture comes
  };
  const Case cases[] = {
      {"capture.once", "busy", sdk::kOk},
      {"capture", "busy", sdk::kErrDeviceBusy},
      {"capture.once", "error", sdk::kErrDevice},
      {"capture.once", "0x2005", sdk::kErrNotSupported},
      {"capture.once", "storefull", sdk::kErrDeviceMemoryFull},
      {"capture.once", "ioerror", sdk::kOk},  // lost on the bus once: triggered again
  };
  Start({"SER-A"});
  const sdk::CameraRef camera = Open(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.fault);
    vcam_.Fault(1, c.file, c.fault);
    const int before = pictures_;
    EXPECT_EQ(Shoot(camera, QStringLiteral("shot.JPG")), c.code);
    vcam_.ClearFault(1, c.file);
    EXPECT_EQ(refused_, c.code != sdk::kOk);
    EXPECT_EQ(pictures_, before + (c.code == sdk::kOk ? 1 : 0)) << "no picture after a refusal";
    if (c.code == sdk::kOk) {
      EXPECT_EQ(Bytes(QStringLiteral("shot.JPG")), vcam_.Picture(1));
    }
    QFile::remove(out_.filePath(QStringLiteral("shot.JPG")));
    EXPECT_EQ(Shoot(camera, QStringLiteral("after.JPG")), sdk::kOk);
    EXPECT_EQ(Bytes(QStringLiteral("after.JPG")), vcam_.Picture(1));
  }
  EXPECT_EQ(StateEvents(sdk::kStateEventShutdown, 0), 0);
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
  EXPECT_EVENTUALLY_EQ(pictures_, 1, kWaitMs);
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
  EXPECT_EVENTUALLY_EQ(changes.count(), 1, kWaitMs);
  ASSERT_EQ(states_.size(), 1u);
  EXPECT_EQ(states_[0].first, sdk::kStateEventShutdown);
  EXPECT_EQ(sdk_->SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0),
            sdk::kErrDeviceNotFound);
  EXPECT_EQ(sdk_->SdkCloseSession(camera), sdk::kOk) << "nothing left to close";
  EXPECT_EQ(ListedPorts(), std::vector<std::string>{Vcam::Port(2)});

  vcam_.Replug(1);
  EXPECT_EQ(OpenedPorts(), (std::vector<std::string>{Vcam::Port(1), Vcam::Port(2)}));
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
  EXPECT_EVENTUALLY_EQ(changes.count(), 1, kWaitMs);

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
  EXPECT_EVENTUALLY_TRUE(reported(sdk::kPropTv) && reported(sdk::kPropAv) &&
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

// What libgphoto2's answers say about the camera, by table.
TEST(GphotoHabitsTest, AnswersTellWhatTheCameraMeant) {
  struct Refusal {
    int result;
    const char* text;
    sdk::Error code;
  };
  const Refusal refusals[] = {
      {GP_ERROR, "PTP Store Full", sdk::kErrDeviceMemoryFull},
      {GP_ERROR_NO_MEMORY, "Camera memorycard ran full during capture.", sdk::kErrDeviceMemoryFull},
      {GP_ERROR, "Canon EOS Capture failed to release: Perhaps no focus?", sdk::kErrFocusFailed},
      {GP_ERROR_CAMERA_BUSY, "PTP Device Busy", sdk::kErrDeviceBusy},
      {GP_ERROR, "PTP General Error", sdk::kErrDevice},
      {GP_ERROR_NO_MEMORY, "", sdk::kErrMemoryAllocation},
      {GP_ERROR_IO_USB_FIND, "PTP Store Full", sdk::kErrDeviceNotFound},
      {GP_OK, "PTP Store Full", sdk::kOk},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(std::to_string(r.result) + " " + r.text);
    EXPECT_EQ(gphoto::RefusalCode(r.result, r.text), r.code);
  }

  for (const int result : {GP_ERROR_IO, GP_ERROR_IO_READ, GP_ERROR_IO_WRITE, GP_ERROR_TIMEOUT})
    EXPECT_TRUE(gphoto::MeansTransientIo(result)) << result;
  for (const int result : {GP_OK, GP_ERROR, GP_ERROR_IO_USB_FIND, GP_ERROR_CAMERA_BUSY,
                           GP_ERROR_MODEL_NOT_FOUND, GP_ERROR_IO_USB_CLAIM})
    EXPECT_FALSE(gphoto::MeansTransientIo(result)) << result;

  struct Text {
    const char* text;
    bool yes;
  };
  const Text events[] = {
      {"PTP Event 400a, Param1 0000002a", true},  {"PTP Event 400A, Param1 00000000", true},
      {"PTP Event 4002, Param1 0000400a", false}, {"PTP Event 400ab", false},
      {"PTP Property 500e changed", false},       {"", false},
  };
  for (const Text& t : events) EXPECT_EQ(gphoto::MeansStoreFullEvent(t.text), t.yes) << t.text;
  const Text names[] = {
      {"IMG_0001.JPG", true},  {"capt0000.jpg", true},
      {"PAGE.JpEg", true},     {"IMG_0001.CR2", false},
      {"capt0000.nef", false}, {"JPG", false},
      {"IMG.JPG.CR2", false},  {"", false},
  };
  for (const Text& t : names) EXPECT_EQ(gphoto::IsJpegName(t.text), t.yes) << t.text;
  using namespace std::string_view_literals;
  EXPECT_TRUE(gphoto::StartsAsJpeg("\xFF\xD8\xFF\xE0"sv));
  EXPECT_TRUE(gphoto::StartsAsJpeg("\xFF\xD8\xFF"sv));
  EXPECT_FALSE(gphoto::StartsAsJpeg("\xFF\xD8"sv));
  EXPECT_FALSE(gphoto::StartsAsJpeg("II*\0\x10\0\0\0CR"sv)) << "a RAW file's header";
  EXPECT_FALSE(gphoto::StartsAsJpeg(""sv));
}

// A camera that takes 25 s to answer the trigger: the command answers at once, the GUI thread
// goes on, and the picture still comes.
TEST_F(GphotoSdkTest, SlowTriggerLeavesTheCommandFreeAndThePictureComes) {
  constexpr int kSlowMs = 25000;
  Start({"SER-A"});
  const sdk::CameraRef camera = Open(0);
  vcam_.Fault(1, "capture.once", "slow:" + std::to_string(kSlowMs));
  target_ = out_.filePath(QStringLiteral("0001.JPG")).toStdString();
  QElapsedTimer clock;
  clock.start();
  ASSERT_EQ(sdk_->SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), sdk::kOk);
  EXPECT_LT(clock.elapsed(), kSlowMs / 2) << "the command waited for the camera";
  // Meanwhile the shot's other calls answer too, without the camera.
  const std::uint32_t saveTo = sdk::kSaveToHost;
  EXPECT_EQ(sdk_->SdkSetPropertyData(camera, sdk::kPropSaveTo, 0, 4, &saveTo), sdk::kOk);
  EXPECT_EQ(sdk_->SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), sdk::kErrDeviceBusy);
  EXPECT_LT(clock.elapsed(), kSlowMs / 2);
  EXPECT_EVENTUALLY_EQ(pictures_, 1, kSlowMs + 4 * kWaitMs);
  EXPECT_EQ(transfer_, sdk::kOk);
  EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), vcam_.Picture(1));
  EXPECT_TRUE(CaptureErrors().empty());
}

// The figures the window shows between shots are what the camera told last: asked for while its
// worker is inside a slow shot, the battery answers at once, and the camera is asked again when
// the worker comes to it.
TEST_F(GphotoSdkTest, StatusFiguresAnswerWhatTheCameraToldLastWithoutWaitingForIt) {
  constexpr int kSlowMs = 10000;
  Start({"SER-A"});
  const sdk::CameraRef camera = Open(0);
  std::int32_t battery = -2;
  // Nothing told yet: the read asks for it and answers at once.
  EXPECT_EQ(
      sdk_->SdkGetPropertyData(camera, sdk::kPropBatteryLevel, sdk::kParamLastKnown, 4, &battery),
      sdk::kErrPropertyUnavailable);
  EXPECT_EVENTUALLY_TRUE(sdk_->SdkGetPropertyData(camera, sdk::kPropBatteryLevel,
                                                  sdk::kParamLastKnown, 4, &battery) == sdk::kOk,
                         kWaitMs);
  EXPECT_EQ(battery, 50);

  vcam_.Fault(1, "capture.once", "slow:" + std::to_string(kSlowMs));
  target_ = out_.filePath(QStringLiteral("0001.JPG")).toStdString();
  ASSERT_EQ(sdk_->SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), sdk::kOk);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !QFile::exists(vcam_.Path() + QStringLiteral("/ctl/cam1.capture.once")); },
      kWaitMs));
  QElapsedTimer clock;
  clock.start();
  battery = -2;
  EXPECT_EQ(
      sdk_->SdkGetPropertyData(camera, sdk::kPropBatteryLevel, sdk::kParamLastKnown, 4, &battery),
      sdk::kOk);
  EXPECT_EQ(battery, 50);
  EXPECT_LT(clock.elapsed(), kSlowMs / 2) << "the read waited for the camera";
  EXPECT_EVENTUALLY_EQ(pictures_, 1, kSlowMs + 4 * kWaitMs);
}

// A body that is busy for a moment after each shot (writing its card) takes every next one
// once it is free.
TEST_F(GphotoSdkTest, CameraBusyAfterEachShotTakesTheNext) {
  Start({"SER-A"});
  const sdk::CameraRef camera = Open(0);
  vcam_.Fault(1, "busyafter", "3");
  for (int shot = 1; shot <= 3; ++shot) {
    SCOPED_TRACE(shot);
    const QString name = QStringLiteral("%1.JPG").arg(shot, 4, 10, QChar('0'));
    ASSERT_EQ(Shoot(camera, name), sdk::kOk);
    EXPECT_EQ(Bytes(name), vcam_.Picture(1));
  }
  EXPECT_TRUE(CaptureErrors().empty());
}

// The camera takes the shot, then says its memory ran full: the shot ends at once with 0x84,
// long before the capture deadline, and not as a missing picture ("Timeout.").
TEST_F(GphotoSdkTest, MemoryFullDuringTheShotEndsItAtOnce) {
  gphoto::Options options = FastOptions();
  options.captureDeadlineMs = 60000;
  Start({"SER-A"}, options);
  const sdk::CameraRef camera = Open(0);
  vcam_.Fault(1, "capture.once", "fullevent");
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(Shoot(camera, QStringLiteral("0001.JPG"), options.captureDeadlineMs),
            sdk::kErrDeviceMemoryFull);
  EXPECT_TRUE(refused_);
  EXPECT_LT(clock.elapsed(), options.captureDeadlineMs / 4) << "ended by the deadline";
  EXPECT_EQ(pictures_, 0) << "announced as a picture";
  EXPECT_TRUE(OutFiles().isEmpty()) << OutFiles().join(' ').toStdString();
  EXPECT_EQ(Shoot(camera, QStringLiteral("0001.JPG")), sdk::kOk);
  EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), vcam_.Picture(1));
}

// A body set to RAW+JPEG: each shot's JPEG is its picture, byte for byte; the RAW file is never
// announced; the program hears once, before the first picture, that the camera sends more.
TEST_F(GphotoSdkTest, RawAndJpegCameraGivesItsJpegAsThePicture) {
  Start({"SER-A"});
  const sdk::CameraRef camera = Open(0);
  vcam_.Fault(1, "rawjpeg", "1");
  for (int shot = 1; shot <= 2; ++shot) {
    SCOPED_TRACE(shot);
    const QString name = QStringLiteral("%1.JPG").arg(shot, 4, 10, QChar('0'));
    ASSERT_EQ(Shoot(camera, name), sdk::kOk);
    EXPECT_EQ(Bytes(name), vcam_.Picture(1));
  }
  QTest::qWait(300);  // a RAW file announced late would come now
  EXPECT_EQ(pictures_, 2);
  ASSERT_EQ(names_.size(), 2u);
  for (const std::string& name : names_) EXPECT_TRUE(gphoto::IsJpegName(name)) << name;
  EXPECT_EQ(StateEvents(sdk::kStateEventJobStatusChanged, sdk::kErrInvalidObjectFormat), 1);
  const auto told = std::find(order_.begin(), order_.end(), sdk::kStateEventJobStatusChanged);
  const auto picture =
      std::find(order_.begin(), order_.end(), sdk::kObjectEventDirItemRequestTransfer);
  EXPECT_LT(told, picture) << "told after the first picture";
  EXPECT_TRUE(CaptureErrors().empty());
  EXPECT_EQ(OutFiles(), (QStringList{QStringLiteral("0001.JPG"), QStringLiteral("0002.JPG")}));
}

// A body set to RAW only: the shot fails with 0x200B and nothing is written; set back to JPEG,
// it shoots.
TEST_F(GphotoSdkTest, RawOnlyShotFailsAndWritesNothing) {
  Start({"SER-A"});
  const sdk::CameraRef camera = Open(0);
  vcam_.Fault(1, "rawonly", "1");
  EXPECT_EQ(Shoot(camera, QStringLiteral("0001.JPG")), sdk::kErrInvalidObjectFormat);
  EXPECT_TRUE(refused_);
  QTest::qWait(300);
  EXPECT_EQ(pictures_, 0);
  EXPECT_TRUE(OutFiles().isEmpty()) << OutFiles().join(' ').toStdString();
  vcam_.ClearFault(1, "rawonly");
  EXPECT_EQ(Shoot(camera, QStringLiteral("0001.JPG")), sdk::kOk);
  EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), vcam_.Picture(1));
}

// A picture named as a JPEG whose bytes are not one (a body that mislabels its RAW files) is
// never written as a page: its download fails with 0x200B and leaves no file.
TEST_F(GphotoSdkTest, PictureThatIsNoJpegIsNeverWritten) {
  Start({"SER-A"}, FastOptions(), 640, 480, [this] {
    QFile served(vcam_.Path() + QStringLiteral("/cam1/DCIM/100TEST/PAGE0001.JPG"));
    ASSERT_TRUE(served.open(QIODevice::WriteOnly | QIODevice::Truncate));
    served.write(QByteArray("II*\0\x08\0\0\0", 8) + QByteArray(64 * 1024, 'R'));
  });
  const sdk::CameraRef camera = Open(0);
  EXPECT_EQ(Shoot(camera, QStringLiteral("0001.JPG")), sdk::kErrInvalidObjectFormat);
  EXPECT_FALSE(refused_);
  EXPECT_TRUE(OutFiles().isEmpty()) << OutFiles().join(' ').toStdString();
}

// One I/O error while a picture is read, on its first chunk or in its middle, is read again:
// the file is whole, byte for byte, and the camera was not taken for gone.
TEST_F(GphotoSdkTest, OneIoErrorOfAChunkIsReadAgain) {
  Start({"SER-A"}, FastOptions(), 1024, 768);
  QSignalSpy changes(sdk_.get(), &gphoto::GphotoSdk::devicesChanged);
  const sdk::CameraRef camera = Open(0);
  const int atPercent[] = {-1, 40};  // -1: before the first chunk
  for (const int at : atPercent) {
    SCOPED_TRACE(at);
    if (at < 0) {
      vcam_.Fault(1, "getobject.once", "ioerror");
    } else {
      onProgress_ = [this, at, armed = false](std::uint32_t percent) mutable {
        if (static_cast<int>(percent) >= at && !std::exchange(armed, true))
          vcam_.Fault(1, "getobject.once", "ioerror");
      };
    }
    const QString name = QStringLiteral("%1.JPG").arg(at + 1);
    EXPECT_EQ(Shoot(camera, name), sdk::kOk);
    onProgress_ = nullptr;
    EXPECT_EQ(Bytes(name), vcam_.Picture(1));
    EXPECT_FALSE(QFile::exists(vcam_.Path() + QStringLiteral("/ctl/cam1.getobject.once")))
        << "the fault was never met";
  }
  EXPECT_EQ(StateEvents(sdk::kStateEventShutdown, 0), 0);
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(sdk_->CameraOpens(), 1);
}

// A camera that fails twice in a row on the bus while it stays plugged (every trigger, every
// read lost) is taken for gone: its session hears 0x301. Listed again at once, it is opened
// anew only after its old connection has closed (a second open of a camera held open would
// fail), and it is the same camera, which shoots.
TEST_F(GphotoSdkTest, CameraLostToRepeatedIoErrorsOpensAgainWhenListed) {
  const char* const files[] = {"capture", "getobject"};
  Start({"SER-A", "SER-B"});
  const sdk::CameraRef camera = Open(0);
  int opens = sdk_->CameraOpens();
  for (const char* file : files) {
    SCOPED_TRACE(file);
    states_.clear();
    vcam_.Fault(1, file, "ioerror");
    // A broken transfer is known to its handler before the program hears of the loss: a
    // listing from there has the camera found again while its old connection is still open.
    // The GUI thread then stays away from the event loop for a while, as a busy program may:
    // the new connection's open, on its own worker, meets the old one still open.
    afterTransfer_ = [this] {
      EXPECT_EQ(List().size(), 2u);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    };
    EXPECT_NE(Shoot(camera, QStringLiteral("0001.JPG")), sdk::kOk);
    afterTransfer_ = nullptr;
    EXPECT_EVENTUALLY_EQ(StateEvents(sdk::kStateEventShutdown, 0), 1, kWaitMs);
    EXPECT_TRUE(OutFiles().isEmpty()) << OutFiles().join(' ').toStdString();
    vcam_.ClearFault(1, file);
    const std::vector<Listed> listed = ListOpened();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].serial, "SER-A");
    EXPECT_EQ(listed[0].openError, 0u);
    EXPECT_EQ(listed[0].ref, camera);
    EXPECT_EQ(sdk_->CameraOpens(), ++opens);
    EXPECT_EQ(sdk_->SdkOpenSession(camera), sdk::kOk);
    const std::uint32_t saveTo = sdk::kSaveToHost;
    EXPECT_EQ(sdk_->SdkSetPropertyData(camera, sdk::kPropSaveTo, 0, 4, &saveTo), sdk::kOk);
    EXPECT_EQ(Shoot(camera, QStringLiteral("0001.JPG")), sdk::kOk);
    EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), vcam_.Picture(1));
    QFile::remove(out_.filePath(QStringLiteral("0001.JPG")));
  }
}

// Unplugged and plugged in on another port, a camera is the same camera: the reference held
// across names it again, in its old place in the list, and it shoots.
TEST_F(GphotoSdkTest, CameraBackOnAnotherPortIsTheSameCamera) {
  Start({"SER-A", "SER-B"});
  const sdk::CameraRef camera = Open(0);
  ASSERT_EQ(Shoot(camera, QStringLiteral("0001.JPG")), sdk::kOk);
  vcam_.Unplug(1);
  EXPECT_EQ(ListedPorts(), std::vector<std::string>{PortOf(2)});
  vcam_.Fault(1, "port", "7");
  vcam_.Replug(1);
  const std::vector<Listed> listed = ListOpened();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].port, PortOf(7));
  EXPECT_EQ(listed[0].serial, "SER-A");
  EXPECT_EQ(listed[0].openError, 0u) << "opened while its old connection was still open";
  EXPECT_EQ(listed[0].ref, camera) << "not the same camera reference";
  EXPECT_EQ(listed[1].serial, "SER-B");
  EXPECT_EQ(StateEvents(sdk::kStateEventShutdown, 0), 1);

  EXPECT_EQ(sdk_->SdkOpenSession(camera), sdk::kOk);
  const std::uint32_t saveTo = sdk::kSaveToHost;
  EXPECT_EQ(sdk_->SdkSetPropertyData(camera, sdk::kPropSaveTo, 0, 4, &saveTo), sdk::kOk);
  EXPECT_EQ(Shoot(camera, QStringLiteral("0002.JPG")), sdk::kOk);
  EXPECT_EQ(Bytes(QStringLiteral("0002.JPG")), vcam_.Picture(1));
  EXPECT_EQ(sdk_->CameraOpens(), 3);
}

// A camera's worker stuck inside a libgphoto2 call (a shot command the camera answers half a
// minute late) does not hold the end: SdkTerminate gives the workers a short wait, then leaves
// the stuck one behind and says so, without taking down what it still uses. Once the call
// returns, the worker closes its camera and ends on its own.
TEST_F(GphotoSdkTest, AWorkerStuckInACameraCallIsLeftBehindAtTheEnd) {
  Start({"SER-A", "SER-B"});
  const sdk::CameraRef stuck = Open(0);
  Open(1);
  vcam_.Fault(1, "capture.once", "slow:30000");
  ASSERT_EQ(sdk_->SdkSendCommand(stuck, sdk::kCameraCommandTakePicture, 0), sdk::kOk);
  // The camera takes the fault away when the command reaches it, and then answers late.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !QFile::exists(vcam_.Path() + QStringLiteral("/ctl/cam1.capture.once")); },
      kWaitMs));
  QElapsedTimer ending;
  ending.start();
  EXPECT_EQ(sdk_->SdkTerminate(), sdk::kOk);
  // The wait is half a second; a loaded machine may take longer to run the other worker out.
  EXPECT_LT(ending.elapsed(), 10000) << "the end waited for the camera's answer";
  EXPECT_EQ(sdk_->WorkersLeftBehind(), 1);
  // Unplugged, the camera's late answer comes at once, as an I/O error.
  vcam_.Unplug(1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return sdk_->WorkersLeftBehind() == 0; }, kWaitMs));
}

// A camera whose open does not return (a body that does not answer its OpenSession) holds the
// library for as long, as every open does: the calls the window makes on the GUI thread meanwhile
// still answer at once, the camera is listed as opening, and the other camera shoots. Released,
// the camera opens and is the same camera as before.
TEST_F(GphotoSdkTest, AnOpenThatDoesNotReturnHoldsNoCallOfTheGuiThread) {
  Start({"SER-A", "SER-B"});
  const sdk::CameraRef camera = Take(0);
  const sdk::CameraRef other = Open(1);
  vcam_.Unplug(1);
  EXPECT_EQ(ListedPorts(), std::vector<std::string>{PortOf(2)});
  vcam_.Fault(1, "openhang", "1");
  vcam_.Replug(1);
  // Released from here at the latest, so that a call that waits for the open fails the test
  // rather than hangs it.
  std::atomic<bool> done{false};
  std::thread release([&] {
    for (int i = 0; i < 400 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    vcam_.ClearFault(1, "openhang");
  });
  // The first detection after the replug finds it and begins its open, which does not return.
  // Until it is open, it is listed after the others by its port.
  std::vector<Listed> listed = List();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].openError, sdk::kErrCameraOpening);
  const sdk::CameraRef opening = Take(1);

  QElapsedTimer calls;
  calls.start();
  for (int i = 0; i < 5; ++i) {
    listed = List(true);
    QTest::qWait(100);  // the detections asked for meanwhile wait for the library
  }
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].serial, "SER-B");
  EXPECT_EQ(listed[1].port, PortOf(1));
  EXPECT_EQ(listed[1].openError, sdk::kErrCameraOpening);
  sdk::DeviceInfo info{};
  EXPECT_EQ(sdk_->SdkGetDeviceInfo(opening, &info), sdk::kOk);
  EXPECT_EQ(info.openError, sdk::kErrCameraOpening);
  EXPECT_EQ(sdk_->SdkOpenSession(opening), sdk::kErrCameraOpening);
  EXPECT_EQ(sdk_->SdkOpenSession(camera), sdk::kErrDeviceNotFound) << "away until it is open";
  std::int32_t value = 0;
  EXPECT_EQ(sdk_->SdkGetPropertyData(opening, sdk::kPropTv, 0, 4, &value), sdk::kErrCameraOpening);
  EXPECT_EQ(sdk_->SdkSendCommand(opening, sdk::kCameraCommandTakePicture, 0),
            sdk::kErrCameraOpening);
  // Each answers at once; the open would hold them until the release, 20 s after the replug.
  EXPECT_LT(calls.elapsed(), 10000) << "a call waited for the open";
  EXPECT_EQ(Shoot(other, QStringLiteral("0001.JPG")), sdk::kOk);
  EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), vcam_.Picture(2));
  EXPECT_FALSE(done) << "released before the calls were made";

  done = true;
  release.join();
  listed = ListOpened();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].serial, "SER-A") << "back in its old place";
  EXPECT_EQ(listed[0].ref, camera) << "not the same camera reference";
  EXPECT_EQ(sdk_->SdkOpenSession(camera), sdk::kOk);
}

// A camera another program holds is listed in its place with the reason, and its session says
// so; once it is free and the cameras are listed again, it opens and shoots.
TEST_F(GphotoSdkTest, HeldCameraIsListedWithItsReasonAndOpensOnceFreed) {
  Start({"SER-A", "SER-B"}, FastOptions(), 640, 480, [this] { vcam_.Fault(1, "held", "1"); });
  std::vector<Listed> listed = List();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].port, PortOf(1));
  EXPECT_EQ(listed[0].serial, "");
  EXPECT_EQ(listed[0].openError, sdk::kErrCameraHeldElsewhere);
  EXPECT_NE(sdk::ErrorDetail(sdk::kErrCameraHeldElsewhere).find(PortOf(1)), std::string::npos)
      << sdk::ErrorDetail(sdk::kErrCameraHeldElsewhere);
  EXPECT_EQ(listed[1].serial, "SER-B");
  EXPECT_EQ(listed[1].openError, 0u);
  EXPECT_EQ(sdk_->SdkOpenSession(Take(0)), sdk::kErrCameraHeldElsewhere);
  EXPECT_EQ(sdk_->CameraOpens(), 1);

  // Each listing tries it again; it keeps its reason meanwhile, the same failure again is no
  // news, and the program hears when it is open.
  QSignalSpy changes(sdk_.get(), &gphoto::GphotoSdk::devicesChanged);
  EXPECT_EQ(List()[0].openError, sdk::kErrCameraHeldElsewhere) << "its reason while tried again";
  QTest::qWait(500);  // the second try fails meanwhile
  EXPECT_EQ(List()[0].openError, sdk::kErrCameraHeldElsewhere);
  EXPECT_EQ(changes.count(), 0) << "the same failure was announced";
  vcam_.ClearFault(1, "held");
  EXPECT_TRUE(QTest::qWaitFor([&] { return List()[0].openError == 0; }, kWaitMs));
  EXPECT_EQ(changes.count(), 1) << "the open was not announced";
  listed = List();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].serial, "SER-A");
  EXPECT_EQ(listed[0].openError, 0u);
  EXPECT_EQ(listed[1].serial, "SER-B");
  const sdk::CameraRef camera = Open(0);
  EXPECT_EQ(Shoot(camera, QStringLiteral("0001.JPG")), sdk::kOk);
  EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), vcam_.Picture(1));
  EXPECT_EQ(sdk_->CameraOpens(), 2);
}

}  // namespace
