// Paginor Capture. The simulated camera rig: the SDK operations.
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

#include "camera/FileStream.h"
#include "camera/sim/SimInternal.h"
#include "camera/sim/SimPicture.h"

namespace sim {
namespace {

// Bytes per write of a download; the progress callback follows each of them.
constexpr std::uint64_t kChunkBytes = 128 * 1024;

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// "A" to "Z", then "AA", "AB", ...
std::string CameraLetters(int number) {
  std::string letters;
  for (int n = number; n >= 0; n = n / 26 - 1)
    letters.insert(letters.begin(), static_cast<char>('A' + n % 26));
  return letters;
}

// Whether a handler registered for `mask` (a kind's "all" code or one event) takes `event`.
bool Takes(sdk::Event mask, sdk::Event all, sdk::Event event) {
  return mask == all ? (event & 0xF00) == all : mask == event;
}

}  // namespace

SimRig::SimRig(const Options& options, QObject* parent) : QObject(parent), options_(options) {
  for (int i = 0; i < options_.cameras; ++i) cameras_.push_back(MakeCamera());
}

SimRig::~SimRig() {
  delete controlTimer_;
  if (controlFd_ >= 0) ::close(controlFd_);
  if (controlDummyWriter_ >= 0) ::close(controlDummyWriter_);
  // Streams abandon their temporary files; picture makers finish their work first.
  {
    const std::lock_guard lock(mutex_);
    objects_.clear();
  }
  cameras_.clear();
}

// ---- Bookkeeping

void SimRig::Log(std::string call) {
  const std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

std::vector<std::string> SimRig::Calls() const {
  const std::lock_guard lock(mutex_);
  return calls_;
}

void SimRig::ClearCalls() {
  const std::lock_guard lock(mutex_);
  calls_.clear();
}

void SimRig::FailNext(Op op, sdk::Error code, int count) {
  const std::lock_guard lock(mutex_);
  for (int i = 0; i < count; ++i) failures_[op].push_back(code);
}

bool SimRig::Failing(Op op, sdk::Error* code) {
  const std::lock_guard lock(mutex_);
  auto it = failures_.find(op);
  if (it == failures_.end() || it->second.empty()) return false;
  *code = it->second.front();
  it->second.pop_front();
  return true;
}

int SimRig::OutstandingReferences() const {
  int count = 0;
  const std::lock_guard lock(mutex_);
  for (const auto& [key, object] : objects_) count += object->refs;
  return count;
}

int SimRig::OpenSessions() const {
  return static_cast<int>(
      std::count_if(cameras_.begin(), cameras_.end(), [](const auto& c) { return c->session; }));
}

RigObject* SimRig::Find(sdk::BaseRef ref) const {
  const std::lock_guard lock(mutex_);
  const auto it = objects_.find(reinterpret_cast<const RigObject*>(ref));
  return it == objects_.end() ? nullptr : it->second.get();
}

void SimRig::Erase(const RigObject* object) {
  std::unique_ptr<RigObject> gone;
  {
    const std::lock_guard lock(mutex_);
    const auto it = objects_.find(object);
    if (it == objects_.end()) return;
    gone = std::move(it->second);
    objects_.erase(it);
  }
  // A stream abandons its temporary file as it goes: outside the lock.
}

sdk::BaseRef SimRig::Hand(RigObject* object) {
  const std::lock_guard lock(mutex_);
  objects_.emplace(object, std::unique_ptr<RigObject>(object));
  return reinterpret_cast<sdk::BaseRef>(object);
}

std::shared_ptr<Camera> SimRig::CameraOf(sdk::BaseRef ref, sdk::Error* code) const {
  RigObject* object = Find(ref);
  if (!object || object->kind != RigObject::Kind::kCamera) {
    *code = sdk::kErrInvalidHandle;
    return nullptr;
  }
  if (!object->camera->plugged) {
    *code = sdk::kErrDeviceNotFound;
    return nullptr;
  }
  return object->camera;
}

std::string SimRig::CameraTag(sdk::BaseRef ref) const {
  const RigObject* object = Find(ref);
  if (!object || !object->camera) return "?";
  return std::to_string(object->camera->number);
}

std::shared_ptr<Camera> SimRig::MakeCamera() {
  auto camera = std::make_shared<Camera>();
  camera->number = nextCameraNumber_++;
  camera->name = "Virtual Camera " + CameraLetters(camera->number);
  camera->subType = camera->number == 0 ? 0 : 1;
  camera->leftPage = camera->number % 2 == 0;
  camera->properties = DefaultProperties(options_.battery);
  return camera;
}

std::vector<std::shared_ptr<Camera>> SimRig::Plugged() const { return cameras_; }

// ---- Events

void SimRig::Post(std::function<void()> fn) {
  const std::uint64_t generation = generation_;
  QMetaObject::invokeMethod(
      this,
      [this, generation, fn = std::move(fn)] {
        if (generation == generation_ && !terminated_) fn();
      },
      Qt::QueuedConnection);
}

void SimRig::RaiseProperty(const std::shared_ptr<Camera>& camera, sdk::PropertyId property) {
  Post([weak = std::weak_ptr<Camera>(camera), property] {
    const auto c = weak.lock();
    if (!c || !c->plugged || !c->session || !c->propertyHandler) return;
    if (!Takes(c->propertyMask, sdk::kPropertyEventAll, sdk::kPropertyEventPropertyChanged)) return;
    c->propertyHandler(sdk::kPropertyEventPropertyChanged, property, 0, c->propertyContext);
  });
}

void SimRig::RaiseState(const std::shared_ptr<Camera>& camera, sdk::Event event,
                        std::uint32_t param) {
  Post([weak = std::weak_ptr<Camera>(camera), event, param] {
    const auto c = weak.lock();
    if (!c || !c->stateHandler || !Takes(c->stateMask, sdk::kStateEventAll, event)) return;
    c->stateHandler(event, param, c->stateContext);
  });
}

void SimRig::CancelShots(Camera& camera) {
  if (QTimer* shot = std::exchange(camera.shot, nullptr)) {
    shot->stop();
    shot->deleteLater();
  }
}

// The shutter delay is over: the camera makes its picture and offers it to the computer.
void SimRig::DeliverPicture(const std::shared_ptr<Camera>& camera) {
  if (QTimer* shot = std::exchange(camera->shot, nullptr)) shot->deleteLater();
  if (terminated_ || !camera->plugged || !camera->session) return;
  if (camera->focusFails > 0) {
    --camera->focusFails;
    if (camera->stateHandler &&
        Takes(camera->stateMask, sdk::kStateEventAll, sdk::kStateEventCaptureError))
      camera->stateHandler(sdk::kStateEventCaptureError, sdk::kErrFocusFailed,
                           camera->stateContext);
    return;
  }
  if (!camera->pictures)
    camera->pictures = std::make_shared<PictureMaker>(
        camera->name, camera->leftPage, options_.width, options_.height, options_.stampEachPicture);
  const std::uint32_t serial = ++camera->serial;
  auto bytes = camera->pictures->Take(serial);
  camera->pictures->Prepare(serial + 1);

  // A camera that saves to its card alone keeps the picture to itself.
  if (camera->Find(sdk::kPropSaveTo)->value == static_cast<std::int32_t>(sdk::kSaveToCamera))
    return;
  if (!camera->objectHandler ||
      !Takes(camera->objectMask, sdk::kObjectEventAll, sdk::kObjectEventDirItemRequestTransfer))
    return;
  auto* item = new RigObject(RigObject::Kind::kItem);
  item->camera = camera;
  item->bytes = std::move(bytes);
  item->serial = serial;
  char name[32];
  std::snprintf(name, sizeof name, "IMG_%04u.JPG", serial % 10000);
  item->fileName = name;
  const sdk::BaseRef ref = Hand(item);
  // The handler borrows the rig's reference for the call; one it gave back is gone already.
  camera->objectHandler(sdk::kObjectEventDirItemRequestTransfer, ref, camera->objectContext);
  if (RigObject* left = Find(ref); left && --left->refs <= 0) Erase(left);
}

// ---- Start and end

sdk::Error SimRig::SdkInitialize() {
  Log("Initialize");
  sdk::Error code;
  if (Failing(Op::kInitialize, &code)) return code;
  if (options_.failInit) return options_.failInit;
  terminated_ = false;
  return sdk::kOk;
}

sdk::Error SimRig::SdkTerminate() {
  Log("Terminate");
  sdk::Error code;
  if (Failing(Op::kTerminate, &code)) return code;
  std::vector<std::shared_ptr<Camera>> referenced;
  {
    const std::lock_guard lock(mutex_);
    for (const auto& [key, object] : objects_)
      if (object->kind == RigObject::Kind::kCamera) referenced.push_back(object->camera);
  }
  for (const auto& camera : referenced) {
    Camera& c = *camera;
    c.session = false;
    c.uiLocked = false;
    CancelShots(c);
    c.propertyHandler = nullptr;
    c.objectHandler = nullptr;
    c.stateHandler = nullptr;
  }
  for (const auto& c : cameras_) {
    c->session = false;
    c->uiLocked = false;
    CancelShots(*c);
    c->propertyHandler = nullptr;
    c->objectHandler = nullptr;
    c->stateHandler = nullptr;
  }
  ++generation_;
  terminated_ = true;
  return sdk::kOk;
}

sdk::Error SimRig::SdkRelease(sdk::BaseRef ref) {
  RigObject* object = Find(ref);
  static const char* const kKinds[] = {"list", "camera", "item", "stream"};
  std::string call = "Release";
  if (object) {
    call += ' ';
    call += kKinds[static_cast<int>(object->kind)];
    if (object->camera) call += ' ' + std::to_string(object->camera->number);
  } else {
    call += " ?";
  }
  Log(std::move(call));
  sdk::Error code;
  if (Failing(Op::kRelease, &code)) return code;
  if (!object || object->refs <= 0) return sdk::kErrInvalidHandle;
  if (--object->refs > 0) return sdk::kOk;
  // A camera's reference object lives on while the camera is plugged in; the others go.
  if (object->kind == RigObject::Kind::kCamera) {
    if (object->camera->plugged) return sdk::kOk;
    object->camera->handle = nullptr;
  }
  Erase(object);
  return sdk::kOk;
}

sdk::Error SimRig::SdkRetain(sdk::BaseRef ref) {
  Log("Retain " + CameraTag(ref));
  RigObject* object = Find(ref);
  if (!object || object->refs <= 0) return sdk::kErrInvalidHandle;
  ++object->refs;
  return sdk::kOk;
}

sdk::Error SimRig::SdkGetCameraList(sdk::CameraListRef* outList) {
  Log("GetCameraList");
  sdk::Error code;
  if (Failing(Op::kGetCameraList, &code)) return code;
  if (!outList) return sdk::kErrInvalidPointer;
  auto* list = new RigObject(RigObject::Kind::kList);
  list->cameras = Plugged();
  *outList = Hand(list);
  return sdk::kOk;
}

sdk::Error SimRig::SdkGetChildCount(sdk::BaseRef list, std::uint32_t* outCount) {
  Log("GetChildCount");
  sdk::Error code;
  if (Failing(Op::kGetChildCount, &code)) return code;
  RigObject* object = Find(list);
  if (!object) return sdk::kErrInvalidHandle;
  if (!outCount) return sdk::kErrInvalidPointer;
  switch (object->kind) {
    case RigObject::Kind::kList:
      *outCount = static_cast<std::uint32_t>(object->cameras.size());
      return sdk::kOk;
    case RigObject::Kind::kCamera:
      *outCount = 0;  // the rig shows no memory cards
      return sdk::kOk;
    default:
      return sdk::kErrInvalidHandle;
  }
}

sdk::Error SimRig::SdkGetChildAtIndex(sdk::BaseRef list, std::int32_t index,
                                      sdk::BaseRef* outChild) {
  Log("GetChildAtIndex " + std::to_string(index));
  sdk::Error code;
  if (Failing(Op::kGetChildAtIndex, &code)) return code;
  RigObject* object = Find(list);
  if (!object || object->kind != RigObject::Kind::kList) return sdk::kErrInvalidHandle;
  if (!outChild) return sdk::kErrInvalidPointer;
  if (index < 0 || static_cast<std::size_t>(index) >= object->cameras.size())
    return sdk::kErrInvalidIndex;
  const std::shared_ptr<Camera>& camera = object->cameras[static_cast<std::size_t>(index)];
  if (!camera->handle) {
    camera->handle = new RigObject(RigObject::Kind::kCamera);
    camera->handle->camera = camera;
    camera->handle->refs = 0;
    Hand(camera->handle);
  }
  ++camera->handle->refs;
  *outChild = reinterpret_cast<sdk::BaseRef>(camera->handle);
  return sdk::kOk;
}

sdk::Error SimRig::SdkGetDeviceInfo(sdk::CameraRef camera, sdk::DeviceInfo* outInfo) {
  Log("GetDeviceInfo " + CameraTag(camera));
  sdk::Error code;
  if (Failing(Op::kGetDeviceInfo, &code)) return code;
  const auto c = CameraOf(camera, &code);
  if (!c) return code;
  if (!outInfo) return sdk::kErrInvalidPointer;
  std::memset(outInfo, 0, sizeof *outInfo);
  std::snprintf(outInfo->szPortName, sizeof outInfo->szPortName, "usb:sim,%03d", c->number + 1);
  std::snprintf(outInfo->szDeviceDescription, sizeof outInfo->szDeviceDescription, "%s",
                c->name.c_str());
  outInfo->deviceSubType = c->subType;
  return sdk::kOk;
}

sdk::Error SimRig::SdkOpenSession(sdk::CameraRef camera) {
  Log("OpenSession " + CameraTag(camera));
  sdk::Error code;
  if (Failing(Op::kOpenSession, &code)) return code;
  const auto c = CameraOf(camera, &code);
  if (!c) return code;
  c->session = true;
  // The first picture is encoded while the operator gets ready.
  if (!c->pictures)
    c->pictures =
        std::make_shared<PictureMaker>(c->name, c->leftPage, options_.width, options_.height,
                                       options_.stampEachPicture);
  c->pictures->Prepare(c->serial + 1);
  return sdk::kOk;
}

sdk::Error SimRig::SdkCloseSession(sdk::CameraRef camera) {
  Log("CloseSession " + CameraTag(camera));
  sdk::Error code;
  if (Failing(Op::kCloseSession, &code)) return code;
  const auto c = CameraOf(camera, &code);
  // The session of a camera that was unplugged ended with it: there is nothing left to close.
  if (!c) return code == sdk::kErrDeviceNotFound ? sdk::kOk : code;
  c->session = false;
  c->uiLocked = false;
  CancelShots(*c);
  return sdk::kOk;
}

// ---- Properties

sdk::Error SimRig::SdkGetPropertySize(sdk::CameraRef camera, sdk::PropertyId property,
                                      std::int32_t /*param*/, sdk::DataType* outType,
                                      std::uint32_t* outSize) {
  Log("GetPropertySize " + CameraTag(camera) + ' ' + Hex(property));
  sdk::Error code;
  if (Failing(Op::kGetPropertySize, &code)) return code;
  const auto c = CameraOf(camera, &code);
  if (!c) return code;
  if (!c->session) return sdk::kErrSessionOpen;
  if (!c->Find(property)) return sdk::kErrPropertyUnavailable;
  if (!outSize) return sdk::kErrInvalidPointer;
  if (outType) *outType = sdk::DataType::kUInt32;
  *outSize = 4;
  return sdk::kOk;
}

sdk::Error SimRig::SdkGetPropertyData(sdk::CameraRef camera, sdk::PropertyId property,
                                      std::int32_t /*param*/, std::uint32_t size, void* outData) {
  Log("GetPropertyData " + CameraTag(camera) + ' ' + Hex(property) + ' ' + std::to_string(size));
  sdk::Error code;
  if (Failing(Op::kGetPropertyData, &code)) return code;
  const auto c = CameraOf(camera, &code);
  if (!c) return code;
  if (!c->session) return sdk::kErrSessionOpen;
  const Property* p = c->Find(property);
  if (!p) return sdk::kErrPropertyUnavailable;
  if (!outData) return sdk::kErrInvalidPointer;
  if (size < 4) return sdk::kErrInvalidLength;
  std::memcpy(outData, &p->value, 4);
  return sdk::kOk;
}

sdk::Error SimRig::SdkSetPropertyData(sdk::CameraRef camera, sdk::PropertyId property,
                                      std::int32_t /*param*/, std::uint32_t size,
                                      const void* data) {
  std::string call =
      "SetPropertyData " + CameraTag(camera) + ' ' + Hex(property) + ' ' + std::to_string(size);
  std::uint32_t value = 0;
  if (data && size == 4) {
    std::memcpy(&value, data, 4);
    call += ' ' + std::to_string(value);
  }
  Log(std::move(call));
  sdk::Error code;
  if (Failing(Op::kSetPropertyData, &code)) return code;
  const auto c = CameraOf(camera, &code);
  if (!c) return code;
  if (!c->session) return sdk::kErrSessionOpen;
  Property* p = c->Find(property);
  if (!p) return sdk::kErrPropertyUnavailable;
  if (!data) return sdk::kErrInvalidPointer;
  if (size != 4) return sdk::kErrInvalidLength;
  if (p->allowed.empty()) return sdk::kErrOperationRefused;
  const auto v = static_cast<std::int32_t>(value);
  if (std::find(p->allowed.begin(), p->allowed.end(), v) == p->allowed.end())
    return sdk::kErrInvalidPropertyValue;
  if (p->value != v) {
    p->value = v;
    RaiseProperty(c, property);
  }
  return sdk::kOk;
}

sdk::Error SimRig::SdkGetPropertyDesc(sdk::CameraRef camera, sdk::PropertyId property,
                                      sdk::PropertyDesc* outDesc) {
  Log("GetPropertyDesc " + CameraTag(camera) + ' ' + Hex(property));
  sdk::Error code;
  if (Failing(Op::kGetPropertyDesc, &code)) return code;
  const auto c = CameraOf(camera, &code);
  if (!c) return code;
  if (!c->session) return sdk::kErrSessionOpen;
  const Property* p = c->Find(property);
  if (!p) return sdk::kErrPropertyUnavailable;
  if (!outDesc) return sdk::kErrInvalidPointer;
  std::memset(outDesc, 0, sizeof *outDesc);
  outDesc->access = p->allowed.empty() ? 0 : 1;
  if (p->listed) {
    const std::size_t n = std::min<std::size_t>(p->allowed.size(), 128);
    outDesc->numElements = static_cast<std::int32_t>(n);
    std::copy_n(p->allowed.begin(), n, outDesc->propDesc);
  }
  return sdk::kOk;
}

// ---- Commands

sdk::Error SimRig::SdkSendCommand(sdk::CameraRef camera, sdk::CameraCommand command,
                                  std::int32_t /*param*/) {
  Log("SendCommand " + CameraTag(camera) + ' ' + std::to_string(command));
  sdk::Error code;
  if (Failing(Op::kSendCommand, &code)) return code;
  const auto c = CameraOf(camera, &code);
  if (!c) return code;
  if (!c->session) return sdk::kErrSessionOpen;
  if (!c->refusedShots.empty()) {
    code = c->refusedShots.front();
    c->refusedShots.pop_front();
    return code;
  }
  if (command != sdk::kCameraCommandTakePicture) return sdk::kErrUnknownCommand;
  if (c->shot) return sdk::kErrDeviceBusy;
  c->shot = new QTimer(this);
  c->shot->setSingleShot(true);
  c->shot->setTimerType(Qt::PreciseTimer);
  connect(c->shot, &QTimer::timeout, this, [this, weak = std::weak_ptr<Camera>(c)] {
    if (const auto camera = weak.lock()) DeliverPicture(camera);
  });
  c->shot->start(options_.shutterMs);
  return sdk::kOk;
}

sdk::Error SimRig::SdkSendStatusCommand(sdk::CameraRef camera, sdk::CameraStatusCommand command,
                                        std::int32_t /*param*/) {
  Log("SendStatusCommand " + CameraTag(camera) + ' ' + std::to_string(command));
  sdk::Error code;
  if (Failing(Op::kSendStatusCommand, &code)) return code;
  const auto c = CameraOf(camera, &code);
  if (!c) return code;
  if (!c->session) return sdk::kErrSessionOpen;
  switch (command) {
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

sdk::Error SimRig::SdkGetDirectoryItemInfo(sdk::DirectoryItemRef item,
                                           sdk::DirectoryItemInfo* outInfo) {
  Log("GetDirectoryItemInfo " + CameraTag(item));
  sdk::Error code;
  if (Failing(Op::kGetDirectoryItemInfo, &code)) return code;
  const RigObject* object = Find(item);
  if (!object || object->kind != RigObject::Kind::kItem) return sdk::kErrInvalidHandle;
  if (!object->camera->plugged) return sdk::kErrDeviceNotFound;
  if (!outInfo) return sdk::kErrInvalidPointer;
  std::memset(outInfo, 0, sizeof *outInfo);
  outInfo->size = static_cast<std::uint32_t>(object->bytes->size());
  std::snprintf(outInfo->szFileName, sizeof outInfo->szFileName, "%s", object->fileName.c_str());
  return sdk::kOk;
}

sdk::Error SimRig::SdkDownload(sdk::DirectoryItemRef item, std::uint32_t size,
                               sdk::StreamRef stream) {
  Log("Download " + CameraTag(item) + ' ' + std::to_string(size));
  sdk::Error code;
  if (Failing(Op::kDownload, &code)) return code;
  RigObject* object = Find(item);
  if (!object || object->kind != RigObject::Kind::kItem) return sdk::kErrInvalidHandle;
  Camera& camera = *object->camera;
  if (!camera.plugged) return sdk::kErrDeviceNotFound;
  RigObject* target = Find(stream);
  if (!target || target->kind != RigObject::Kind::kStream) return sdk::kErrInvalidHandle;
  if (size > object->bytes->size()) return sdk::kErrInvalidLength;
  object->downloadedInto = nullptr;

  // A broken transfer still delivers what came before the break.
  std::uint64_t limit = size;
  bool breaks = false;
  std::optional<std::uint64_t> stallAt;
  {
    const std::lock_guard lock(mutex_);
    if (!camera.failedDownloads.empty()) {
      limit = static_cast<std::uint64_t>(size) * camera.failedDownloads.front() / 100;
      camera.failedDownloads.pop_front();
      breaks = true;
    }
    if (!camera.stalledDownloads.empty()) {
      stallAt = static_cast<std::uint64_t>(size) * camera.stalledDownloads.front() / 100;
      camera.stalledDownloads.pop_front();
    }
  }
  const bool periodic = target->progressOption == sdk::ProgressOption::kPeriodically;
  const bool reports = target->progress != nullptr;

  // Whatever ends the transfer early also drops the stream's temporary file: the stream can
  // no longer take its name, and a caller that keeps it must not leave a stray file behind.
  struct Breaker {
    RigObject* stream;
    bool whole = false;
    ~Breaker() {
      if (!whole && stream) stream->file->Abandon();
    }
  } breaker{target};
  // False when the callback cancels, or gave back the item or the stream.
  auto report = [&](std::uint32_t percent) {
    bool cancel = false;
    target->progress(percent, target->progressContext, &cancel);
    if (Find(stream) != target) breaker.stream = nullptr;
    return !cancel && breaker.stream && Find(item) == object;
  };
  if (reports && periodic && !report(0)) return sdk::kErrOperationCancelled;
  const char* data = object->bytes->data();
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t done = 0;
  std::uint32_t reported = 0;
  while (done < limit) {
    const std::uint64_t chunk = std::min(kChunkBytes, limit - done);
    if (const sdk::Error e = target->file->Write(data + done, chunk)) return e;
    done += chunk;
    if (options_.bandwidthMBps > 0) {
      // Sleeping to a deadline from the start keeps the rate exact over many short sleeps.
      const std::chrono::duration<double> due(static_cast<double>(done) /
                                              (options_.bandwidthMBps * 1e6));
      std::this_thread::sleep_until(
          start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(due));
    }
    if (stallAt && done >= *stallAt) {
      // The camera stops answering: nothing comes, not even a chance to cancel, until it is
      // resumed or unplugged.
      std::unique_lock lock(mutex_);
      camera.stalled = true;
      stallEnded_.wait(lock, [&] { return !camera.stalled || !camera.plugged; });
      camera.stalled = false;
      stallAt.reset();
    }
    // A camera unplugged while its picture travels breaks the transfer where it stands.
    if (!camera.plugged) return sdk::kErrDeviceNotFound;
    const auto percent = static_cast<std::uint32_t>(done * 100 / size);
    if (reports && periodic && percent > reported) {
      reported = percent;
      if (!report(percent)) return sdk::kErrOperationCancelled;
    }
  }
  if (breaks) return sdk::kErrTransferProblem;
  if (reports && periodic && reported < 100 && !report(100)) return sdk::kErrOperationCancelled;
  if (reports && target->progressOption == sdk::ProgressOption::kDone && !report(100))
    return sdk::kErrOperationCancelled;
  breaker.whole = true;
  object->downloadedInto = target;
  object->downloadedBytes = done;
  return sdk::kOk;
}

sdk::Error SimRig::SdkDownloadComplete(sdk::DirectoryItemRef item) {
  Log("DownloadComplete " + CameraTag(item));
  sdk::Error code;
  if (Failing(Op::kDownloadComplete, &code)) return code;
  RigObject* object = Find(item);
  if (!object || object->kind != RigObject::Kind::kItem) return sdk::kErrInvalidHandle;
  if (!object->camera->plugged) return sdk::kErrDeviceNotFound;
  // Only a whole download into a stream that is still open can end.
  RigObject* stream = Find(reinterpret_cast<sdk::BaseRef>(
      const_cast<RigObject*>(std::exchange(object->downloadedInto, nullptr))));
  if (!stream || stream->kind != RigObject::Kind::kStream) return sdk::kErrTransferProblem;
  if (const sdk::Error e = stream->file->Commit()) return e;
  if (!logPath_.empty()) {
    const QByteArray digest =
        QCryptographicHash::hash(
            QByteArrayView(object->bytes->data(), static_cast<qsizetype>(object->downloadedBytes)),
            QCryptographicHash::Sha256)
            .toHex();
    AppendLog(object->camera->name + '\t' + std::to_string(object->serial) + '\t' +
              std::to_string(object->downloadedBytes) + '\t' + digest.toStdString());
  }
  return sdk::kOk;
}

void SimRig::AppendLog(const std::string& line) {
  const std::lock_guard lock(logMutex_);
  std::ofstream log(logPath_, std::ios::app | std::ios::binary);
  log << line << '\n';
  log.flush();
  if (!log) std::fprintf(stderr, "sim-log: cannot append to %s\n", logPath_.c_str());
}

// ---- Streams

sdk::Error SimRig::SdkCreateFileStream(const char* path, sdk::FileCreateDisposition disposition,
                                       sdk::Access access, sdk::StreamRef* outStream) {
  Log(std::string("CreateFileStream ") + (path ? path : "(null)"));
  sdk::Error code;
  if (Failing(Op::kCreateFileStream, &code)) return code;
  if (!path || !outStream) return sdk::kErrInvalidPointer;
  if (disposition != sdk::FileCreateDisposition::kCreateAlways || access == sdk::Access::kRead)
    return sdk::kErrNotSupported;
  std::unique_ptr<camera::FileStream> file;
  if (const sdk::Error e = camera::FileStream::Create(path, &file)) return e;
  auto* stream = new RigObject(RigObject::Kind::kStream);
  stream->file = std::move(file);
  *outStream = Hand(stream);
  return sdk::kOk;
}

sdk::Error SimRig::SdkWrite(sdk::StreamRef stream, std::uint64_t size, const void* data,
                            std::uint64_t* outWritten) {
  Log("Write " + std::to_string(size));
  RigObject* object = Find(stream);
  if (!object || object->kind != RigObject::Kind::kStream) return sdk::kErrInvalidHandle;
  if (!data && size > 0) return sdk::kErrInvalidPointer;
  return object->file->Write(data, size, outWritten);
}

sdk::Error SimRig::SdkGetLength(sdk::StreamRef stream, std::uint64_t* outLength) {
  Log("GetLength");
  RigObject* object = Find(stream);
  if (!object || object->kind != RigObject::Kind::kStream) return sdk::kErrInvalidHandle;
  if (!outLength) return sdk::kErrInvalidPointer;
  *outLength = object->file->Length();
  return sdk::kOk;
}

sdk::Error SimRig::SdkSetProgressCallback(sdk::BaseRef ref, sdk::ProgressCallback callback,
                                          sdk::ProgressOption option, void* context) {
  Log("SetProgressCallback " + std::to_string(static_cast<std::uint32_t>(option)));
  sdk::Error code;
  if (Failing(Op::kSetProgressCallback, &code)) return code;
  RigObject* object = Find(ref);
  if (!object || object->kind != RigObject::Kind::kStream) return sdk::kErrInvalidHandle;
  object->progress = callback;
  object->progressOption = option;
  object->progressContext = context;
  return sdk::kOk;
}

// ---- Handlers

sdk::Error SimRig::SdkSetPropertyEventHandler(sdk::CameraRef camera, sdk::Event event,
                                              sdk::PropertyEventHandler handler, void* context) {
  Log("SetPropertyEventHandler " + CameraTag(camera) + ' ' + Hex(event));
  sdk::Error code;
  if (Failing(Op::kSetPropertyEventHandler, &code)) return code;
  const auto c = CameraOf(camera, &code);
  if (!c) return code;
  if ((event & 0xF00) != sdk::kPropertyEventAll) return sdk::kErrInvalidParameter;
  c->propertyMask = event;
  c->propertyHandler = handler;
  c->propertyContext = context;
  return sdk::kOk;
}

sdk::Error SimRig::SdkSetObjectEventHandler(sdk::CameraRef camera, sdk::Event event,
                                            sdk::ObjectEventHandler handler, void* context) {
  Log("SetObjectEventHandler " + CameraTag(camera) + ' ' + Hex(event));
  sdk::Error code;
  if (Failing(Op::kSetObjectEventHandler, &code)) return code;
  const auto c = CameraOf(camera, &code);
  if (!c) return code;
  if ((event & 0xF00) != sdk::kObjectEventAll) return sdk::kErrInvalidParameter;
  c->objectMask = event;
  c->objectHandler = handler;
  c->objectContext = context;
  return sdk::kOk;
}

sdk::Error SimRig::SdkSetCameraStateEventHandler(sdk::CameraRef camera, sdk::Event event,
                                                 sdk::StateEventHandler handler, void* context) {
  Log("SetCameraStateEventHandler " + CameraTag(camera) + ' ' + Hex(event));
  sdk::Error code;
  if (Failing(Op::kSetCameraStateEventHandler, &code)) return code;
  const auto c = CameraOf(camera, &code);
  if (!c) return code;
  if ((event & 0xF00) != sdk::kStateEventAll) return sdk::kErrInvalidParameter;
  c->stateMask = event;
  c->stateHandler = handler;
  c->stateContext = context;
  return sdk::kOk;
}

}  // namespace sim
