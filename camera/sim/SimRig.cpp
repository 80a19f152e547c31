// Paginor Capture. The simulated camera rig: the SDK operations of its cameras.
#include "camera/sim/SimRig.h"

#include <unistd.h>

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include "camera/ErrorDetail.h"
#include "camera/sim/SimCameras.h"
#include "camera/sim/SimInternal.h"
#include "camera/sim/SimPicture.h"

namespace sim {
namespace {

// Bytes per write of a download; the progress callback follows each of them.
constexpr std::uint64_t kChunkBytes = 128 * 1024;
// The longest a transfer kept to a slow bandwidth waits for its next chunk without asking its
// progress callback whether it is still wanted.
constexpr std::chrono::milliseconds kPollEvery{100};

// "A" to "Z", then "AA", "AB", ...
std::string CameraLetters(int number) {
  // Letters count without a zero digit: after each one, n / 26 - 1 moves on to the next place. 25
  // gives "Z" and then -1, which ends the loop; 26 gives "A" and then 0, which puts another "A" in
  // front, so "AA"; 27 gives "AB". A negative number gives an empty string.
  std::string letters;
  for (int n = number; n >= 0; n = n / 26 - 1)
    letters.insert(letters.begin(), static_cast<char>('A' + n % 26));
  return letters;
}

// The cast is unchecked, so a record passed here must be a Camera, as those built by MakeCamera
// are.
const Camera& CameraOfRecord(const camera::CameraRecord& camera) {
  return static_cast<const Camera&>(camera);
}

}  // namespace

// Delegating lets the RigCameras exist before the base classes are built, since FaultInjector
// needs a reference to it.
SimRig::SimRig(const Options& options, QObject* parent)
    : SimRig(std::make_unique<RigCameras>(options), parent) {}

// Bases are built before members, so the tag callbacks capture the raw pointer from the parameter;
// cameras_ is still empty at that point. The pointer stays good after the move because only
// ownership changes hands, not the object's address.
SimRig::SimRig(std::unique_ptr<RigCameras> cameras, QObject* parent)
    : QObject(parent),
      FaultInjector(
          *cameras, [c = cameras.get()](sdk::BaseRef ref) { return c->CameraTag(ref); },
          [c = cameras.get()](sdk::BaseRef ref) { return c->ReleaseTag(ref); }),
      cameras_(std::move(cameras)) {
  connect(cameras_.get(), &RigCameras::devicesChanged, this, &SimRig::devicesChanged);
}

SimRig::~SimRig() = default;

void SimRig::SetControlPath(const std::string& path) { cameras_->SetControlPath(path); }
void SimRig::SetLogPath(const std::string& path) { cameras_->SetLogPath(path); }
std::string SimRig::ApplyControlLine(const std::string& line) {
  return cameras_->ApplyControlLine(line);
}
int SimRig::OutstandingReferences() const { return cameras_->OutstandingReferences(); }
int SimRig::OpenSessions() const { return cameras_->OpenSessions(); }
int SimRig::UnpluggedCameras() const { return cameras_->UnpluggedCameras(); }
std::size_t SimRig::PictureBytes() const { return cameras_->PictureBytes(); }

RigCameras::RigCameras(const Options& options) : options_(options) {
  for (int i = 0; i < options_.cameras; ++i) cameras_.push_back(MakeCamera());
}

RigCameras::~RigCameras() {
  // Deleting a null timer does nothing, so a rig that has none needs no test; the descriptors
  // below use a negative value for "not open".
  delete controlTimer_;
  if (controlFd_ >= 0) ::close(controlFd_);
  if (controlDummyWriter_ >= 0) ::close(controlDummyWriter_);
  // Streams abandon their temporary files; picture makers finish their work first.
  ClearReferences();
  cameras_.clear();
}

// ---- Bookkeeping

std::size_t RigCameras::PictureBytes() const {
  std::size_t bytes = 0;
  // Unplugged cameras count too, as their makers may still hold pictures. A camera has no maker
  // until its first session or delivered picture, hence the null check.
  for (const auto* cameras : {&cameras_, &unplugged_}) {
    for (const auto& c : *cameras)
      if (c->pictures) bytes += c->pictures->HeldBytes();
  }
  return bytes;
}

int RigCameras::OpenSessions() const {
  return static_cast<int>(
      std::count_if(cameras_.begin(), cameras_.end(), [](const auto& c) { return c->session; }));
}

// Callers leave `code` uninitialised and read it only when the result is null, so
// FindPresentCamera has to set it whenever it finds no camera.
std::shared_ptr<Camera> RigCameras::CameraOf(sdk::BaseRef ref, sdk::Error* code) const {
  return std::static_pointer_cast<Camera>(FindPresentCamera(ref, code));
}

bool RigCameras::Present(const camera::CameraRecord& camera) const {
  return CameraOfRecord(camera).plugged;
}

bool RigCameras::KeepsIdleHandle(const camera::CameraRecord& camera) const {
  return CameraOfRecord(camera).plugged;
}

std::string RigCameras::CameraTag(sdk::BaseRef ref) const {
  const std::shared_ptr<camera::RefObject> object = Find(ref);
  if (!object || !object->camera) return "?";
  return std::to_string(CameraOfRecord(*object->camera).number);
}

std::string RigCameras::ReleaseTag(sdk::BaseRef ref) const {
  const std::shared_ptr<camera::RefObject> object = Find(ref);
  if (!object) return "?";
  // Indexed by the numeric value of the object's kind: the four words must stay in the order of
  // that enumeration. A picture of the second camera gives "item 1"; an object without a camera
  // gives its kind alone.
  static const char* const kKinds[] = {"list", "camera", "item", "stream"};
  std::string tag = kKinds[static_cast<int>(object->kind)];
  if (object->camera) tag += ' ' + std::to_string(CameraOfRecord(*object->camera).number);
  return tag;
}

// Builds a camera but does not add it to cameras_; that is left to the caller. Numbers and ports
// are counted up, not reused. Even numbers photograph left pages: number 0 is "Virtual Camera A"
// with subtype 0 at the left page, number 1 is "Virtual Camera B" with subtype 1 at the right
// page.
std::shared_ptr<Camera> RigCameras::MakeCamera() {
  auto camera = std::make_shared<Camera>();
  camera->number = nextCameraNumber_++;
  camera->port = nextPort_++;
  camera->name = "Virtual Camera " + CameraLetters(camera->number);
  camera->subType = camera->number == 0 ? 0 : 1;
  camera->leftPage = camera->number % 2 == 0;
  camera->properties = DefaultProperties(options_.battery, options_.card);
  return camera;
}

// ---- Events

void RigCameras::Post(std::function<void()> fn) {
  // The generation at posting time travels with the event. SdkTerminate raises generation_, so an
  // event queued under generation 3 is dropped once it stands at 4, even if the SDK has been
  // initialised again before the event loop reaches it.
  const std::uint64_t generation = generation_;
  QMetaObject::invokeMethod(
      this,
      [this, generation, fn = std::move(fn)] {
        // The second test catches what the first lets through: an event posted after SdkTerminate
        // already carries the new generation.
        if (generation == generation_ && !terminated_) fn();
      },
      Qt::QueuedConnection);
}

void RigCameras::RaiseProperty(const std::shared_ptr<Camera>& camera, sdk::PropertyId property) {
  // The weak pointer keeps a queued event from prolonging the camera's life. Plug and session are
  // tested when the event runs, not when it is posted, because either may have ended in between.
  Post([weak = std::weak_ptr<Camera>(camera), property] {
    const auto c = weak.lock();
    if (c && c->plugged && c->session)
      c->handlers.RaiseProperty(sdk::kPropertyEventPropertyChanged, property, 0);
  });
}

void RigCameras::RaiseState(const std::shared_ptr<Camera>& camera, sdk::Event event,
                            std::uint32_t param) {
  // Unlike RaiseProperty, this asks for neither plug nor session: the event goes to the handlers
  // as long as the camera object still exists.
  Post([weak = std::weak_ptr<Camera>(camera), event, param] {
    if (const auto c = weak.lock()) c->handlers.RaiseState(event, param);
  });
}

void RigCameras::CancelShots(Camera& camera) {
  // Clearing camera.shot also ends the busy state that SdkSendCommand tests. A shot already taken
  // off the card's count is not given back.
  if (QTimer* shot = std::exchange(camera.shot, nullptr)) {
    shot->stop();
    shot->deleteLater();
  }
}

// The shutter delay is over: the camera makes its picture and offers it to the computer.
void RigCameras::DeliverPicture(const std::shared_ptr<Camera>& camera) {
  // Runs inside the timer's own timeout signal, so the timer may only be deleted later. The
  // pointer is cleared before any early return; otherwise the camera would stay busy for good.
  if (QTimer* shot = std::exchange(camera->shot, nullptr)) shot->deleteLater();
  if (terminated_ || !camera->plugged || !camera->session) return;
  // Failures are used up one per shot, focus before memory. With one of each pending, the first
  // shot reports the focus error, the second the full memory, and the third makes a picture.
  // Failed shots return before the serial is raised, so they leave no gap in the numbering and
  // turn no page.
  if (camera->focusFails > 0) {
    --camera->focusFails;
    camera->handlers.RaiseState(sdk::kStateEventCaptureError, sdk::kErrFocusFailed);
    return;
  }
  if (camera->fullShots > 0) {
    // The shot was taken in the camera, but there is no room for its picture.
    --camera->fullShots;
    camera->handlers.RaiseState(sdk::kStateEventCaptureError, sdk::kErrDeviceMemoryFull);
    return;
  }
  // Whether pictures are hashed is fixed when the maker is created. A log path set later does not
  // change an existing maker, which is why Delivered can still hash for itself.
  if (!camera->pictures)
    camera->pictures = std::make_shared<PictureMaker>(camera->name, camera->leftPage,
                                                      options_.width, options_.height,
                                                      options_.stampEachPicture, !logPath_.empty());
  // This is the serial that SdkOpenSession, or the previous delivery, passed to Prepare, so Take
  // normally finds the picture ready.
  const std::uint32_t serial = ++camera->serial;
  // Each pending fault is taken and reset in one step, so it spoils exactly one picture, even one
  // that is not offered to the computer afterwards.
  PictureFault fault;
  fault.blurRadius = std::exchange(camera->blurRadius, 0);
  fault.darkFactor = std::exchange(camera->darkFactor, 1.0);
  fault.samePage = std::exchange(camera->samePage, false);
  // The log's hash is made with the picture (ahead, on the maker's thread), not on the way from
  // the committed file to the counted page.
  std::string sha256;
  auto bytes = camera->pictures->Take(serial, fault, logPath_.empty() ? nullptr : &sha256);
  // Must follow Take: preparing the next serial first would discard the picture made ahead for
  // this one. Take may also count a repeated page, which decides the page the next picture shows.
  camera->pictures->Prepare(serial + 1);

  // A camera that saves to its card alone keeps the picture to itself.
  if (camera->Find(sdk::kPropSaveTo)->value == static_cast<std::int32_t>(sdk::kSaveToCamera))
    return;
  if (!camera->handlers.Takes(sdk::kObjectEventDirItemRequestTransfer)) return;
  auto item = std::make_shared<RigPicture>();
  item->camera = camera;
  // The size is read before the next line moves `bytes` away.
  item->size = bytes->size();
  item->bytes = std::move(bytes);
  item->serial = serial;
  item->sha256 = std::move(sha256);
  char name[32];
  // File names wrap after 9999: serial 10000 becomes IMG_0000.JPG and 10001 IMG_0001.JPG. Only
  // item->serial and the picture's comment tell such pictures apart.
  std::snprintf(name, sizeof name, "IMG_%04u.JPG", serial % 10000);
  item->fileName = name;
  LendItem(std::move(item));
}

// ---- Start and end

sdk::Error RigCameras::SdkInitialize() {
  // A set failInit is returned as the error, and terminated_ keeps its value, so after a
  // termination events stay off.
  if (options_.failInit) return options_.failInit;
  terminated_ = false;
  return sdk::kOk;
}

sdk::Error RigCameras::SdkTerminate() {
  // The cameras plugged in, and those unplugged that references still point to.
  std::vector<std::shared_ptr<camera::CameraRecord>> cameras = ReferencedCameras();
  // A camera found in both lists is simply reset twice; the steps below can be repeated without
  // further effect.
  cameras.insert(cameras.end(), cameras_.begin(), cameras_.end());
  for (const auto& record : cameras) {
    auto& c = static_cast<Camera&>(*record);
    c.session = false;
    c.uiLocked = false;
    CancelShots(c);
    c.handlers.Clear();
  }
  ++generation_;
  terminated_ = true;
  return sdk::kOk;
}

sdk::Error RigCameras::ListCameras(std::vector<std::shared_ptr<camera::CameraRecord>>* out) {
  // Cameras held elsewhere are listed like the others; the hold shows only in SdkGetDeviceInfo and
  // SdkOpenSession.
  out->assign(cameras_.begin(), cameras_.end());
  return sdk::kOk;
}

sdk::Error RigCameras::SdkGetDeviceInfo(sdk::CameraRef camera, sdk::DeviceInfo* outInfo) {
  sdk::Error code;
  const auto c = CameraOf(camera, &code);
  if (!c) return code;
  if (!outInfo) return sdk::kErrInvalidPointer;
  // Zeroing first gives meaning to the fields skipped below: openError stays 0 for a camera that
  // can be opened, and the serial number stays empty for one that is held or has none.
  std::memset(outInfo, 0, sizeof *outInfo);
  std::snprintf(outInfo->szPortName, sizeof outInfo->szPortName, "usb:sim,%03d", c->port);
  std::snprintf(outInfo->szDeviceDescription, sizeof outInfo->szDeviceDescription, "%s",
                c->name.c_str());
  // A camera that cannot be opened tells nothing of itself beyond its model and port.
  if (c->held) {
    outInfo->openError = sdk::kErrCameraHeldElsewhere;
  } else if (!c->noSerial) {
    // Serial numbers count from one while cameras count from zero: camera 0 reports SIM00001.
    std::snprintf(outInfo->szSerialNumber, sizeof outInfo->szSerialNumber, "SIM%05d",
                  c->number + 1);
  }
  outInfo->deviceSubType = c->subType;
  return sdk::kOk;
}

sdk::Error RigCameras::SdkOpenSession(sdk::CameraRef camera) {
  sdk::Error code;
  const auto c = CameraOf(camera, &code);
  if (!c) return code;
  if (c->held) return sdk::kErrCameraHeldElsewhere;
  // Opening an already open session succeeds as well; Prepare then returns at once if the same
  // picture is made or under way.
  c->session = true;
  // The first picture is encoded while the operator gets ready.
  if (!c->pictures)
    c->pictures =
        std::make_shared<PictureMaker>(c->name, c->leftPage, options_.width, options_.height,
                                       options_.stampEachPicture, !logPath_.empty());
  c->pictures->Prepare(c->serial + 1);
  return sdk::kOk;
}

sdk::Error RigCameras::SdkCloseSession(sdk::CameraRef camera) {
  sdk::Error code;
  const auto c = CameraOf(camera, &code);
  // The session of a camera that was unplugged ended with it: there is nothing left to close.
  if (!c) return code == sdk::kErrDeviceNotFound ? sdk::kOk : code;
  c->session = false;
  c->uiLocked = false;
  // Without this, a shot still in its shutter delay could be delivered into a session opened again
  // before the delay ran out. The picture made ahead is kept for that next session.
  CancelShots(*c);
  return sdk::kOk;
}

// ---- Properties

sdk::Error RigCameras::SdkGetPropertySize(sdk::CameraRef camera, sdk::PropertyId property,
                                          std::int32_t /*param*/, sdk::DataType* outType,
                                          std::uint32_t* outSize) {
  sdk::Error code;
  const auto c = CameraOf(camera, &code);
  if (!c) return code;
  // In this file kErrSessionOpen is the answer when the camera has no open session. The property
  // calls check in a fixed order: reference, session, property, then the caller's pointers and
  // sizes.
  if (!c->session) return sdk::kErrSessionOpen;
  if (!c->Find(property)) return sdk::kErrPropertyUnavailable;
  if (!outSize) return sdk::kErrInvalidPointer;
  // Values are stored as signed 32-bit numbers but reported as unsigned; the four bytes are the
  // same. outType may be null, outSize may not.
  if (outType) *outType = sdk::DataType::kUInt32;
  *outSize = 4;
  return sdk::kOk;
}

sdk::Error RigCameras::SdkGetPropertyData(sdk::CameraRef camera, sdk::PropertyId property,
                                          std::int32_t /*param*/, std::uint32_t size,
                                          void* outData) {
  sdk::Error code;
  const auto c = CameraOf(camera, &code);
  if (!c) return code;
  if (!c->session) return sdk::kErrSessionOpen;
  const Property* p = c->Find(property);
  if (!p) return sdk::kErrPropertyUnavailable;
  if (!outData) return sdk::kErrInvalidPointer;
  // A larger buffer is accepted and only its first four bytes are written, whereas
  // SdkSetPropertyData insists on exactly four.
  if (size < 4) return sdk::kErrInvalidLength;
  std::memcpy(outData, &p->value, 4);
  return sdk::kOk;
}

sdk::Error RigCameras::SdkSetPropertyData(sdk::CameraRef camera, sdk::PropertyId property,
                                          std::int32_t /*param*/, std::uint32_t size,
                                          const void* data) {
  std::uint32_t value = 0;
  // Copies only when pointer and length are right. A wrong one is reported further down, so errors
  // of camera, session and property still come first.
  if (data && size == 4) std::memcpy(&value, data, 4);
  sdk::Error code;
  const auto c = CameraOf(camera, &code);
  if (!c) return code;
  if (!c->session) return sdk::kErrSessionOpen;
  Property* p = c->Find(property);
  if (!p) return sdk::kErrPropertyUnavailable;
  if (!data) return sdk::kErrInvalidPointer;
  if (size != 4) return sdk::kErrInvalidLength;
  // An empty list marks a read-only property, so this must come before the search, which would
  // call any value invalid instead.
  if (p->allowed.empty()) return sdk::kErrOperationRefused;
  const auto v = static_cast<std::int32_t>(value);
  if (std::find(p->allowed.begin(), p->allowed.end(), v) == p->allowed.end())
    return sdk::kErrInvalidPropertyValue;
  // Writing the current value succeeds without an event. A real change is announced through the
  // event queue, so this call returns before the handler hears of it.
  if (p->value != v) {
    p->value = v;
    RaiseProperty(c, property);
  }
  return sdk::kOk;
}

sdk::Error RigCameras::SdkGetPropertyDesc(sdk::CameraRef camera, sdk::PropertyId property,
                                          sdk::PropertyDesc* outDesc) {
  sdk::Error code;
  const auto c = CameraOf(camera, &code);
  if (!c) return code;
  if (!c->session) return sdk::kErrSessionOpen;
  const Property* p = c->Find(property);
  if (!p) return sdk::kErrPropertyUnavailable;
  if (!outDesc) return sdk::kErrInvalidPointer;
  std::memset(outDesc, 0, sizeof *outDesc);
  outDesc->access = p->allowed.empty() ? 0 : 1;
  // An unlisted property can still be writable: it then reports access 1 with zero elements, left
  // from the memset. Listed values are cut off at 128.
  if (p->listed) {
    const std::size_t n = std::min<std::size_t>(p->allowed.size(), 128);
    outDesc->numElements = static_cast<std::int32_t>(n);
    std::copy_n(p->allowed.begin(), n, outDesc->propDesc);
  }
  return sdk::kOk;
}

// ---- Commands

sdk::Error RigCameras::SdkSendCommand(sdk::CameraRef camera, sdk::CameraCommand command,
                                      std::int32_t /*param*/) {
  sdk::Error code;
  const auto c = CameraOf(camera, &code);
  if (!c) return code;
  if (!c->session) return sdk::kErrSessionOpen;
  // Each pending refusal answers one command of whatever kind, because the command is looked at
  // only afterwards. A refused shot costs nothing from the card.
  if (!c->refusedShots.empty()) {
    code = c->refusedShots.front();
    c->refusedShots.pop_front();
    return code;
  }
  if (command != sdk::kCameraCommandTakePicture) return sdk::kErrUnknownCommand;
  // c->shot is set from an accepted command until its delivery or cancellation. Testing it before
  // the card keeps a busy answer from using up a shot.
  if (c->shot) return sdk::kErrDeviceBusy;
  // A full card takes no picture; each picture taken leaves one shot fewer.
  if (Property* card = c->Find(sdk::kPropAvailableShots)) {
    // With one shot left, this command brings the figure to 0 and the next is refused. The value
    // is changed directly because SdkSetPropertyData refuses read-only properties. A camera
    // without this property has no limit.
    if (card->value <= 0) return sdk::kErrDeviceMemoryFull;
    --card->value;
    RaiseProperty(c, sdk::kPropAvailableShots);
  }
  c->shot = new QTimer(this);
  c->shot->setSingleShot(true);
  // Qt's default coarse timers may be off by about five percent, which would blur the configured
  // shutter delay.
  c->shot->setTimerType(Qt::PreciseTimer);
  // A weak pointer, so that a pending shot does not keep its camera alive.
  connect(c->shot, &QTimer::timeout, this, [this, weak = std::weak_ptr<Camera>(c)] {
    if (const auto camera = weak.lock()) DeliverPicture(camera);
  });
  c->shot->start(options_.shutterMs);
  return sdk::kOk;
}

sdk::Error RigCameras::SdkSendStatusCommand(sdk::CameraRef camera, sdk::CameraStatusCommand command,
                                            std::int32_t /*param*/) {
  sdk::Error code;
  const auto c = CameraOf(camera, &code);
  if (!c) return code;
  if (!c->session) return sdk::kErrSessionOpen;
  switch (command) {
    // The lock is a flag, not a count: one unlock ends any number of locks.
    case sdk::kCameraStatusUiLock:
      c->uiLocked = true;
      return sdk::kOk;
    case sdk::kCameraStatusUiUnlock:
      c->uiLocked = false;
      return sdk::kOk;
    default:
      return sdk::kErrUnknownCommand;
  }
}

// ---- Pictures

sdk::Error RigCameras::ItemProblem(const camera::RefObject& item) const {
  return CameraOfRecord(*item.camera).plugged ? sdk::kOk : sdk::kErrDeviceNotFound;
}

// Sends the first `size` bytes of the picture through `writer`, chunk by chunk, and may sleep or
// block on the calling thread. A pending break and stall are taken once at the start under mutex_,
// so they are spent even if the transfer then ends early for another reason.
sdk::Error RigCameras::ReadItem(camera::RefObject& item, std::uint32_t size,
                                DownloadWriter& writer) {
  auto& picture = static_cast<RigPicture&>(item);
  auto& camera = static_cast<Camera&>(*item.camera);
  // A broken transfer still delivers what came before the break.
  std::uint64_t limit = size;
  bool breaks = false;
  std::optional<std::uint64_t> stallAt;
  std::uint64_t resumes = 0;
  {
    const std::lock_guard lock(mutex_);
    resumes = camera.resumes;
    if (!camera.failedDownloads.empty()) {
      // The pending entry is a percentage of the size: 50 of 6,000,000 bytes stops after
      // 3,000,000. The cast makes the product 64 bits wide; 50,000,000 * 90 would not fit in 32.
      limit = static_cast<std::uint64_t>(size) * camera.failedDownloads.front() / 100;
      camera.failedDownloads.pop_front();
      breaks = true;
    }
    if (!camera.stalledDownloads.empty()) {
      stallAt = static_cast<std::uint64_t>(size) * camera.stalledDownloads.front() / 100;
      camera.stalledDownloads.pop_front();
    }
  }
  if (const sdk::Error e = writer.Begin()) return e;
  const char* data = picture.bytes->data();
  const auto start = std::chrono::steady_clock::now();
  // The last chunk is cut to the limit: 300,000 bytes go as 131,072, 131,072 and 37,856. With a
  // limit of 0 nothing is written, and neither pacing nor a stall takes place.
  while (writer.Written() < limit) {
    const std::uint64_t done = writer.Written();
    if (const sdk::Error e = writer.Write(data + done, std::min(kChunkBytes, limit - done)))
      return e;
    if (options_.bandwidthMBps > 0) {
      // Sleeping to a deadline from the start keeps the rate exact over many short sleeps.
      const std::chrono::duration<double> elapsed(static_cast<double>(writer.Written()) /
                                                  (options_.bandwidthMBps * 1e6));
      // At 4 MB/s the first chunk of 131,072 bytes is due 32.768 ms after the start and the second
      // at 65.536 ms. Time lost in a stall counts as elapsed, so later chunks go without sleeping
      // until the rate has caught up.
      const auto due =
          start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(elapsed);
      // A crawling transfer may wait seconds for one chunk: it is cancelled, or broken off by an
      // unplug, within a poll of the moment rather than at its next chunk.
      while (std::chrono::steady_clock::now() + kPollEvery < due) {
        std::this_thread::sleep_for(kPollEvery);
        if (!camera.plugged) return sdk::kErrDeviceNotFound;
        if (const sdk::Error e = writer.Poll()) return e;
      }
      std::this_thread::sleep_until(due);
    }
    // Tested after a chunk is written, so a stall at 0 percent comes after the first chunk. A
    // stall point beyond the limit of a broken transfer is not reached.
    if (stallAt && writer.Written() >= *stallAt) {
      // The camera stops answering: nothing comes, not even a chance to cancel, until it is
      // resumed or unplugged.
      std::unique_lock lock(mutex_);
      // A different count means a resume arrived since the transfer began; waiting now would miss
      // it and block until another one came.
      if (camera.resumes == resumes) {
        camera.stalled = true;
        // The wait gives up mutex_ while it sleeps, so another thread can clear the stall or
        // unplug the camera. The condition is tested again on each wake-up, as a wait may also end
        // without cause.
        stallEnded_.wait(lock, [&] { return !camera.stalled || !camera.plugged; });
        camera.stalled = false;
      }
      // Otherwise every following chunk would also lie past the stall point and stall again.
      stallAt.reset();
    }
    // A camera unplugged while its picture travels breaks the transfer where it stands.
    if (!camera.plugged) return sdk::kErrDeviceNotFound;
    if (const sdk::Error e = writer.Report()) return e;
  }
  // Reported only once the bytes up to the limit are out, and without Finish. A break at 100
  // percent therefore delivers everything and still fails.
  if (breaks) return sdk::kErrTransferProblem;
  if (const sdk::Error e = writer.Finish()) return e;
  // Set only after a successful Finish; Delivered relies on it for the logged length and for how
  // many bytes to hash.
  picture.downloadedBytes = writer.Written();
  return sdk::kOk;
}

void RigCameras::Delivered(const camera::RefObject& item) {
  if (logPath_.empty()) return;
  const auto& picture = static_cast<const RigPicture&>(item);
  // Delivered whole: the hash made with the picture is the delivered bytes' (a picture of a
  // camera that began making pictures before the log was asked for has none, and is hashed
  // now).
  std::string digest = picture.sha256;
  // If only the first 1,000 bytes of a larger picture were requested, the ready-made hash does not
  // fit, so just those 1,000 are hashed.
  if (digest.empty() || picture.downloadedBytes != picture.bytes->size())
    digest =
        QCryptographicHash::hash(
            QByteArrayView(picture.bytes->data(), static_cast<qsizetype>(picture.downloadedBytes)),
            QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
  AppendLog(CameraOfRecord(*item.camera).name + '\t' + std::to_string(picture.serial) + '\t' +
            std::to_string(picture.downloadedBytes) + '\t' + digest);
}

void RigCameras::AppendLog(const std::string& line) {
  // Keeps lines from different threads from mixing. The file is opened anew for each line, in
  // append mode, so earlier lines stay.
  const std::lock_guard lock(logMutex_);
  std::ofstream log(logPath_, std::ios::app | std::ios::binary);
  log << line << '\n';
  // Flushing before the test matters: a failed write may show only when the buffer is emptied. A
  // failure is printed to stderr and does not affect the delivery.
  log.flush();
  if (!log) std::fprintf(stderr, "sim-log: cannot append to %s\n", logPath_.c_str());
}

}  // namespace sim
