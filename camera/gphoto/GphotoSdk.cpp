// Paginor Capture. The camera backend for real cameras, on libgphoto2: the SDK operations.
#include "camera/gphoto/GphotoSdk.h"

#include <unistd.h>

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "camera/ErrorDetail.h"
#include "camera/gphoto/GphotoLink.h"
#include "camera/gphoto/GphotoMapping.h"

namespace gphoto {

// A camera as the program knows it, by its serial number; what a camera reference stands for.
// GUI thread only, except what a transfer on a thread of its own reads (session, saveTo: atomics)
// and the registry's handle (under the registry's mutex).
struct Device : camera::CameraRecord {
  std::string serial;
  std::string model;
  std::string port;
  std::shared_ptr<Link> link;  // null while the camera is away
  sdk::Error openError = 0;    // the camera is on the bus but could not be opened
  std::atomic<bool> session{false};
  // Pictures asked for in this session and not yet announced. A picture nobody waits for (a
  // shot of the camera's own button, a shot of a session closed since) is not announced.
  int awaiting = 0;
  std::atomic<std::uint32_t> saveTo{sdk::kSaveToCamera};

  bool Plugged() const { return link && !link->lost; }
};

namespace {

// An item: the picture waiting in the camera. link and picture are fixed once it is handed out.
struct PictureItem : camera::RefObject {
  PictureItem() : RefObject(Kind::kItem) {}
  std::shared_ptr<Link> link;
  PictureFound picture;
};

const PictureItem& PictureOf(const camera::RefObject& item) {
  return static_cast<const PictureItem&>(item);
}

// Whether the user may not open the camera's device node (it exists, but not for them).
bool PermissionDenied(const std::string& port) {
  const std::string node = DeviceNode(port);
  return !node.empty() && ::access(node.c_str(), F_OK) == 0 &&
         ::access(node.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
}

}  // namespace

GphotoSdk::GphotoSdk(const Options& options, QObject* parent)
    : QObject(parent), options_(options), library_(std::make_unique<Library>()) {}

GphotoSdk::~GphotoSdk() {
  // Workers end before anything they could post to goes.
  for (const auto& device : devices_) device->link.reset();
  retired_.clear();
  ClearReferences();
  devices_.clear();
}

// ---- Bookkeeping

std::shared_ptr<Device> GphotoSdk::DeviceOf(sdk::BaseRef ref, sdk::Error* code) const {
  return std::static_pointer_cast<Device>(FindCamera(ref, code));
}

bool GphotoSdk::Present(const camera::CameraRecord& camera) const {
  const auto& device = static_cast<const Device&>(camera);
  return device.Plugged() || device.openError;
}

std::shared_ptr<Link> GphotoSdk::LinkOf(Device& device, sdk::Error* code) const {
  if (!device.Plugged()) {
    *code = device.openError ? device.openError : sdk::kErrDeviceNotFound;
    return nullptr;
  }
  return device.link;
}

std::shared_ptr<Device> GphotoSdk::DeviceOfLink(const Link* link) const {
  for (const auto& device : devices_)
    if (device->link.get() == link) return device;
  return nullptr;
}

// ---- Links

bool GphotoSdk::OnBus(const std::string& port) {
  std::vector<Library::Found> found;
  if (library_->Detect(&found) < GP_OK) return false;
  return std::any_of(found.begin(), found.end(),
                     [&port](const Library::Found& f) { return f.port == port; });
}

void GphotoSdk::Detect() {
  std::erase_if(retired_, [](const std::shared_ptr<Link>& link) { return link->Finished(); });
  std::vector<Library::Found> found;
  // A detection that fails tells nothing about the cameras: they stay as they are.
  if (library_->Detect(&found) < GP_OK) return;
  const auto onBus = [&found](const std::string& port) {
    return std::any_of(found.begin(), found.end(),
                       [&port](const Library::Found& f) { return f.port == port; });
  };

  // Cameras gone from the bus.
  for (const auto& device : devices_) {
    if (device->Plugged() && !onBus(device->link->port)) device->link->MarkLost();
    if (device->openError && !onBus(device->port)) device->openError = 0;
  }

  for (const Library::Found& f : found) {
    const bool known = std::any_of(devices_.begin(), devices_.end(), [&f](const auto& d) {
      return d->Plugged() && d->link->port == f.port;
    });
    if (known) continue;
    auto link = std::make_shared<Link>(*library_, f.model, f.port, options_.pollIntervalMs);
    Link* raw = link.get();
    const auto opened = link->Call([raw] { return raw->OpenOnWorker(); }, options_.callDeadlineMs);
    // A camera that does not open is listed by its port, with the reason as its open error.
    std::shared_ptr<Device> failed;
    for (const auto& d : devices_)
      if (!d->Plugged() && d->serial.empty() && d->port == f.port) failed = d;
    if (opened && opened->result >= GP_OK) {
      ++opens_;
      if (failed) failed->openError = 0;
      Attach(link);
      continue;
    }
    if (!failed) {
      failed = std::make_shared<Device>();
      failed->port = f.port;
      devices_.push_back(failed);
    }
    failed->model = f.model;
    if (!opened) {
      failed->openError = sdk::kErrTimeout;
    } else {
      const OpenProblem problem =
          ExplainOpenFailure(f.model, f.port, opened->result, PermissionDenied(f.port));
      failed->openError = problem.code;
      if (!problem.detail.empty()) sdk::SetErrorDetail(problem.code, problem.detail);
    }
    Retire(link);
  }
}

std::shared_ptr<Device> GphotoSdk::Attach(const std::shared_ptr<Link>& link) {
  // The camera it was before: by serial number, or by port for a camera that has none.
  std::shared_ptr<Device> device;
  for (const auto& d : devices_) {
    if (d->Plugged() || d->serial != link->serial) continue;
    if (!link->serial.empty() || d->port == link->port) device = d;
  }
  if (!device) {
    device = std::make_shared<Device>();
    device->serial = link->serial;
    devices_.push_back(device);
  }
  if (device->link) Retire(device->link);
  device->link = link;
  device->awaiting = 0;
  device->model = link->description;
  device->port = link->port;
  device->openError = 0;
  // A camera that comes back starts without a session, as after a fresh start.
  device->session = false;

  const std::uint64_t generation = generation_;
  std::weak_ptr<Link> weak = link;
  Link::Callbacks callbacks;
  callbacks.picture = [this, weak, generation](PictureFound found) {
    QMetaObject::invokeMethod(
        this,
        [this, weak, generation, found = std::move(found)]() mutable {
          if (generation != generation_ || terminated_) return;
          if (const auto l = weak.lock()) DeliverPicture(l, std::move(found));
        },
        Qt::QueuedConnection);
  };
  callbacks.propertyChanged = [this, weak, generation](sdk::PropertyId property) {
    QMetaObject::invokeMethod(
        this,
        [this, weak, generation, property] {
          if (generation != generation_ || terminated_) return;
          if (const auto l = weak.lock()) DeliverPropertyChange(l, property);
        },
        Qt::QueuedConnection);
  };
  callbacks.lost = [this, weak, generation] {
    QMetaObject::invokeMethod(
        this,
        [this, weak, generation] {
          if (generation != generation_ || terminated_) return;
          if (const auto l = weak.lock()) LinkLost(l);
        },
        Qt::QueuedConnection);
  };
  link->SetCallbacks(std::move(callbacks));
  return device;
}

void GphotoSdk::Retire(const std::shared_ptr<Link>& link) {
  link->Shut();
  retired_.push_back(link);
}

void GphotoSdk::LinkLost(const std::shared_ptr<Link>& link) {
  const auto device = DeviceOfLink(link.get());
  if (!device) return;
  device->link.reset();
  Retire(link);
  const bool session = device->session.exchange(false);
  device->awaiting = 0;
  if (session) device->handlers.RaiseState(sdk::kStateEventShutdown, 0);
  emit devicesChanged();
}

void GphotoSdk::StartPolling(Link& link) {
  link.polling = true;
  // Wakes the worker so that it starts asking at once.
  link.Post([] {});
}

// ---- Events, on the GUI thread

void GphotoSdk::DeliverPicture(const std::shared_ptr<Link>& link, PictureFound found) {
  const auto device = DeviceOfLink(link.get());
  if (!device) return;
  if (!device->session || device->awaiting <= 0) {
    // Nobody waits for it: it leaves the camera's memory without becoming a page.
    if (!found.failure && !found.name.empty() && device->saveTo == sdk::kSaveToHost &&
        !link->lost) {
      Link* raw = link.get();
      link->Post(
          [raw, folder = found.folder, name = found.name] { raw->DeleteOnWorker(folder, name); });
    }
    return;
  }
  --device->awaiting;
  // Pictures the program asked to keep on the card stay there.
  if (device->saveTo == sdk::kSaveToCamera) return;
  if (!device->handlers.Takes(sdk::kObjectEventDirItemRequestTransfer)) return;
  auto item = std::make_shared<PictureItem>();
  item->camera = device;
  item->size = found.size;
  item->fileName = found.name;
  item->link = link;
  item->picture = std::move(found);
  LendItem(std::move(item));
}

void GphotoSdk::DeliverPropertyChange(const std::shared_ptr<Link>& link, sdk::PropertyId property) {
  const auto device = DeviceOfLink(link.get());
  if (!device || !device->session) return;
  device->handlers.RaiseProperty(sdk::kPropertyEventPropertyChanged, property, 0);
}

void GphotoSdk::DeliverFocusFailure(const std::shared_ptr<Device>& device) {
  if (device->session)
    device->handlers.RaiseState(sdk::kStateEventCaptureError, sdk::kErrFocusFailed);
}

// ---- Start and end

sdk::Error GphotoSdk::SdkInitialize() {
  terminated_ = false;
  // Without its camera drivers libgphoto2 can drive no camera: say so at once.
  return ErrorFromGphoto(library_->Prepare());
}

sdk::Error GphotoSdk::SdkTerminate() {
  ++generation_;
  terminated_ = true;
  for (const auto& device : devices_) {
    device->session = false;
    device->handlers.Clear();
    if (device->link) Retire(std::exchange(device->link, nullptr));
  }
  // Every camera is closed before the SDK answers.
  retired_.clear();
  return sdk::kOk;
}

// ---- Cameras

sdk::Error GphotoSdk::ListCameras(std::vector<std::shared_ptr<camera::CameraRecord>>* out) {
  if (terminated_) return sdk::kErrInternal;
  Detect();
  std::vector<std::shared_ptr<Device>> listed;
  for (const auto& device : devices_)
    if (Present(*device)) listed.push_back(device);
  // By serial number, so each page keeps its camera across replugs and restarts; cameras that
  // could not be opened (no serial known) last, by port.
  std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
    return std::make_tuple(!a->Plugged(), a->serial.empty(), a->serial, a->port) <
           std::make_tuple(!b->Plugged(), b->serial.empty(), b->serial, b->port);
  });
  out->assign(listed.begin(), listed.end());
  return sdk::kOk;
}

sdk::Error GphotoSdk::SdkGetDeviceInfo(sdk::CameraRef camera, sdk::DeviceInfo* outInfo) {
  sdk::Error code = sdk::kOk;
  const auto device = std::static_pointer_cast<Device>(FindPresentCamera(camera, &code));
  if (!device) return code;
  if (!outInfo) return sdk::kErrInvalidPointer;
  std::memset(outInfo, 0, sizeof *outInfo);
  std::snprintf(outInfo->szPortName, sizeof outInfo->szPortName, "%s", device->port.c_str());
  std::snprintf(outInfo->szDeviceDescription, sizeof outInfo->szDeviceDescription, "%s",
                device->model.c_str());
  std::snprintf(outInfo->szSerialNumber, sizeof outInfo->szSerialNumber, "%s",
                device->serial.c_str());
  // Only a camera that offers its controls' lock needs it taken around the configuration.
  outInfo->deviceSubType = device->Plugged() && device->link->hasUiLock ? 1 : 0;
  return sdk::kOk;
}

sdk::Error GphotoSdk::SdkOpenSession(sdk::CameraRef camera) {
  sdk::Error code = sdk::kOk;
  const auto device = DeviceOf(camera, &code);
  if (!device) return code;
  const auto link = LinkOf(*device, &code);
  if (!link) return code;
  // The camera was opened when it was found; a session only starts listening to it.
  if (!device->session) device->awaiting = 0;
  device->session = true;
  StartPolling(*link);
  return sdk::kOk;
}

sdk::Error GphotoSdk::SdkCloseSession(sdk::CameraRef camera) {
  sdk::Error code = sdk::kOk;
  const auto device = DeviceOf(camera, &code);
  if (!device) return code;
  device->session = false;
  device->awaiting = 0;
  // The session of a camera that went away ended with it: there is nothing left to close.
  if (device->Plugged()) device->link->polling = false;
  return sdk::kOk;
}

// ---- Properties

namespace {

// The properties the settings window reads. A camera that lacks one of them (no widget for it)
// still shows the others: the missing one reads as the tables' "unkown" with no choices.
bool Known(sdk::PropertyId property) {
  return property == sdk::kPropSaveTo || !WidgetNames(property).empty();
}

}  // namespace

sdk::Error GphotoSdk::SdkGetPropertySize(sdk::CameraRef camera, sdk::PropertyId property,
                                         std::int32_t /*param*/, sdk::DataType* outType,
                                         std::uint32_t* outSize) {
  sdk::Error code = sdk::kOk;
  const auto device = DeviceOf(camera, &code);
  if (!device) return code;
  const auto link = LinkOf(*device, &code);
  if (!link) return code;
  if (!device->session) return sdk::kErrSessionOpen;
  if (!Known(property)) return sdk::kErrPropertyUnavailable;
  if (!outSize) return sdk::kErrInvalidPointer;
  if (outType) *outType = sdk::DataType::kUInt32;
  *outSize = 4;
  return sdk::kOk;
}

sdk::Error GphotoSdk::SdkGetPropertyData(sdk::CameraRef camera, sdk::PropertyId property,
                                         std::int32_t /*param*/, std::uint32_t size,
                                         void* outData) {
  sdk::Error code = sdk::kOk;
  const auto device = DeviceOf(camera, &code);
  if (!device) return code;
  const auto link = LinkOf(*device, &code);
  if (!link) return code;
  if (!device->session) return sdk::kErrSessionOpen;
  if (!outData) return sdk::kErrInvalidPointer;
  if (size < 4) return sdk::kErrInvalidLength;
  std::int32_t value = 0;
  if (property == sdk::kPropSaveTo) {
    value = static_cast<std::int32_t>(device->saveTo.load());
    std::memcpy(outData, &value, 4);
    return sdk::kOk;
  }
  if (!Known(property)) return sdk::kErrPropertyUnavailable;
  const auto name = link->widgets.find(property);
  if (name == link->widgets.end()) {
    if (property == sdk::kPropBatteryLevel) return sdk::kErrPropertyUnavailable;
    value = -1;
    std::memcpy(outData, &value, 4);
    return sdk::kOk;
  }
  Link* raw = link.get();
  const auto read = link->Call(
      [raw, widget = name->second] {
        std::string text;
        const int rc = raw->WidgetTextOnWorker(widget, &text, nullptr, nullptr);
        return std::make_pair(rc, text);
      },
      options_.callDeadlineMs);
  if (!read) return sdk::kErrTimeout;
  if (read->first < GP_OK) return ErrorFromGphoto(read->first);
  if (property == sdk::kPropBatteryLevel) {
    const auto level = BatteryFromText(read->second);
    if (!level) return sdk::kErrPropertyUnavailable;
    value = *level;
  } else {
    // A value the tables have no code for reads as the tables' "unkown" row.
    value = CodeFromCameraText(property, read->second).value_or(-1);
  }
  std::memcpy(outData, &value, 4);
  return sdk::kOk;
}

sdk::Error GphotoSdk::SdkSetPropertyData(sdk::CameraRef camera, sdk::PropertyId property,
                                         std::int32_t /*param*/, std::uint32_t size,
                                         const void* data) {
  sdk::Error code = sdk::kOk;
  const auto device = DeviceOf(camera, &code);
  if (!device) return code;
  const auto link = LinkOf(*device, &code);
  if (!link) return code;
  if (!device->session) return sdk::kErrSessionOpen;
  if (!data) return sdk::kErrInvalidPointer;
  if (size != 4) return sdk::kErrInvalidLength;
  std::int32_t value = 0;
  std::memcpy(&value, data, 4);
  Link* raw = link.get();

  if (property == sdk::kPropSaveTo) {
    if (value < static_cast<std::int32_t>(sdk::kSaveToCamera) ||
        value > static_cast<std::int32_t>(sdk::kSaveToBoth))
      return sdk::kErrInvalidPropertyValue;
    device->saveTo = static_cast<std::uint32_t>(value);
    if (!link->hasCaptureTarget) return sdk::kOk;
    // Written only when it differs: the setting is global to libgphoto2 and saved in a file.
    // A camera that keeps its pictures on the card anyway still announces and hands them over,
    // so a refusal here does not stop the shot.
    const auto result = link->Call(
        [raw, want = std::string(CaptureTargetText(device->saveTo.load()))] {
          std::string now;
          int rc = raw->WidgetTextOnWorker("capturetarget", &now, nullptr, nullptr);
          if (rc >= GP_OK && now != want) rc = raw->SetWidgetTextOnWorker("capturetarget", want);
          return rc;
        },
        options_.callDeadlineMs);
    if (!result) return sdk::kErrTimeout;
    return MeansDeviceLost(*result) ? ErrorFromGphoto(*result) : sdk::kOk;
  }

  if (property == sdk::kPropBatteryLevel) return sdk::kErrOperationRefused;
  const auto name = link->widgets.find(property);
  if (name == link->widgets.end()) return sdk::kErrPropertyUnavailable;
  const auto result = link->Call(
      [raw, property, value, widget = name->second]() -> sdk::Error {
        std::string now;
        bool readOnly = false;
        std::vector<std::string> choices;
        const int rc = raw->WidgetTextOnWorker(widget, &now, &readOnly, &choices);
        if (rc < GP_OK) return ErrorFromGphoto(rc);
        if (readOnly) return sdk::kErrOperationRefused;
        const auto choice = ChoiceForCode(property, value, choices);
        if (!choice) return sdk::kErrInvalidPropertyValue;
        if (choices[*choice] == now) return sdk::kOk;
        const int set = raw->SetWidgetTextOnWorker(widget, choices[*choice]);
        // The camera refusing a listed value is a value it does not take now.
        if (set == GP_ERROR) return sdk::kErrInvalidPropertyValue;
        return ErrorFromGphoto(set);
      },
      options_.callDeadlineMs);
  if (!result) return sdk::kErrTimeout;
  return *result;
}

sdk::Error GphotoSdk::SdkGetPropertyDesc(sdk::CameraRef camera, sdk::PropertyId property,
                                         sdk::PropertyDesc* outDesc) {
  sdk::Error code = sdk::kOk;
  const auto device = DeviceOf(camera, &code);
  if (!device) return code;
  const auto link = LinkOf(*device, &code);
  if (!link) return code;
  if (!device->session) return sdk::kErrSessionOpen;
  if (!outDesc) return sdk::kErrInvalidPointer;
  std::memset(outDesc, 0, sizeof *outDesc);
  if (property == sdk::kPropSaveTo) {
    outDesc->access = 1;  // taken, not listed
    return sdk::kOk;
  }
  if (!Known(property)) return sdk::kErrPropertyUnavailable;
  const auto name = link->widgets.find(property);
  // Read-only or missing on this camera: no choices.
  if (name == link->widgets.end() || property == sdk::kPropBatteryLevel) return sdk::kOk;
  Link* raw = link.get();
  struct Read {
    int rc;
    bool readOnly;
    std::vector<std::string> choices;
  };
  const auto read = link->Call(
      [raw, widget = name->second] {
        Read r{GP_OK, false, {}};
        std::string now;
        r.rc = raw->WidgetTextOnWorker(widget, &now, &r.readOnly, &r.choices);
        return r;
      },
      options_.callDeadlineMs);
  if (!read) return sdk::kErrTimeout;
  if (read->rc < GP_OK) return ErrorFromGphoto(read->rc);
  outDesc->access = read->readOnly ? 0 : 1;
  // The camera's allowed values now are its widget's choices, as codes of the tables.
  const std::vector<std::int32_t> codes = CodesOfChoices(property, read->choices);
  const std::size_t n = std::min<std::size_t>(codes.size(), 128);
  outDesc->numElements = static_cast<std::int32_t>(n);
  std::copy_n(codes.begin(), n, outDesc->propDesc);
  return sdk::kOk;
}

// ---- Commands

sdk::Error GphotoSdk::SdkSendCommand(sdk::CameraRef camera, sdk::CameraCommand command,
                                     std::int32_t /*param*/) {
  sdk::Error code = sdk::kOk;
  const auto device = DeviceOf(camera, &code);
  if (!device) return code;
  const auto link = LinkOf(*device, &code);
  if (!link) return code;
  if (!device->session) return sdk::kErrSessionOpen;
  if (command != sdk::kCameraCommandTakePicture) return sdk::kErrUnknownCommand;
  // One shot at a time, as a camera takes them.
  if (device->awaiting > 0) return sdk::kErrDeviceBusy;
  Link* raw = link.get();
  const int deadline = options_.captureDeadlineMs;
  const auto result = link->Call(
      [raw, deadline] {
        bool focusFailed = false;
        const int rc = raw->TriggerOnWorker(deadline, &focusFailed);
        return std::make_pair(rc, focusFailed);
      },
      options_.callDeadlineMs);
  if (!result) return sdk::kErrTimeout;
  if (result->first >= GP_OK) ++device->awaiting;
  if (result->second) {
    // The shot did not happen for want of focus: the window hears it as the camera's report.
    QMetaObject::invokeMethod(
        this,
        [this, weak = std::weak_ptr<Device>(device), generation = generation_] {
          if (generation != generation_ || terminated_) return;
          if (const auto d = weak.lock()) DeliverFocusFailure(d);
        },
        Qt::QueuedConnection);
    return sdk::kOk;
  }
  return ErrorFromGphoto(result->first);
}

sdk::Error GphotoSdk::SdkSendStatusCommand(sdk::CameraRef camera, sdk::CameraStatusCommand command,
                                           std::int32_t /*param*/) {
  sdk::Error code = sdk::kOk;
  const auto device = DeviceOf(camera, &code);
  if (!device) return code;
  const auto link = LinkOf(*device, &code);
  if (!link) return code;
  if (!device->session) return sdk::kErrSessionOpen;
  if (command != sdk::kCameraStatusUiLock && command != sdk::kCameraStatusUiUnlock)
    return sdk::kErrUnknownCommand;
  if (!link->hasUiLock) return sdk::kOk;  // nothing to lock on this camera
  Link* raw = link.get();
  const int lock = command == sdk::kCameraStatusUiLock ? 1 : 0;
  const auto result = link->Call([raw, lock] { return raw->SetToggleOnWorker("uilock", lock); },
                                 options_.callDeadlineMs);
  if (!result) return sdk::kErrTimeout;
  if (*result < GP_OK && !MeansDeviceLost(*result))
    return lock ? sdk::kErrUiLock : sdk::kErrUiUnlock;
  return ErrorFromGphoto(*result);
}

// ---- Pictures

sdk::Error GphotoSdk::ItemProblem(const camera::RefObject& item) const {
  return PictureOf(item).picture.failure;
}

sdk::Error GphotoSdk::ReadItem(camera::RefObject& item, std::uint32_t size,
                               DownloadWriter& writer) {
  const PictureItem& object = PictureOf(item);
  // The chunks come from the camera's worker as it reads them; the stream is written here.
  struct Transfer {
    std::mutex mutex;
    std::condition_variable ready;  // a chunk came, or the end
    std::condition_variable space;  // a chunk was taken, or the transfer was given up
    std::deque<std::string> chunks;
    bool done = false;
    int result = GP_OK;
    std::atomic<bool> cancelled{false};
  };
  auto transfer = std::make_shared<Transfer>();
  // The worker reads at most two chunks ahead of the stream, so that the camera is read as the
  // file is written and a break shows in the file's progress where it happened.
  const auto push = [transfer](std::string chunk) {
    std::unique_lock lock(transfer->mutex);
    transfer->space.wait(lock, [&] { return transfer->chunks.size() < 2 || transfer->cancelled; });
    transfer->chunks.push_back(std::move(chunk));
    transfer->ready.notify_one();
  };
  const auto cancel = [transfer] {
    std::lock_guard guard(transfer->mutex);
    transfer->cancelled = true;
    transfer->space.notify_all();
  };
  const auto finish = [transfer](int result) {
    std::lock_guard guard(transfer->mutex);
    transfer->done = true;
    transfer->result = result;
    transfer->ready.notify_one();
  };
  const std::uint64_t chunkBytes = static_cast<std::uint64_t>(std::max(options_.chunkBytes, 1));
  if (object.picture.bytes) {
    // Fetched whole when it arrived.
    const auto bytes = object.picture.bytes;
    for (std::uint64_t at = 0; at < size; at += chunkBytes)
      transfer->chunks.push_back(bytes->substr(at, std::min<std::uint64_t>(chunkBytes, size - at)));
    finish(GP_OK);
  } else {
    const std::shared_ptr<Link> link = object.link;
    if (!link || link->lost) return sdk::kErrDeviceNotFound;
    Link* raw = link.get();
    // The worker ends only after its queue is empty, so the raw pointer outlives the task.
    link->Post([raw, transfer, push, finish, size, chunkBytes, folder = object.picture.folder,
                name = object.picture.name] {
      std::uint64_t offset = 0;
      int rc = GP_OK;
      while (offset < size && !transfer->cancelled) {
        std::string chunk;
        rc = raw->ReadOnWorker(folder, name, offset, std::min(chunkBytes, size - offset), &chunk);
        if (rc < GP_OK && offset == 0 && !MeansDeviceLost(rc)) {
          // No partial reads here (a picture held in the camera's memory): fetch it whole.
          std::string whole;
          rc = raw->FetchOnWorker(folder, name, &whole);
          if (rc >= GP_OK) {
            for (std::uint64_t at = 0; at < size && at < whole.size(); at += chunkBytes)
              push(whole.substr(at, std::min<std::uint64_t>(chunkBytes, size - at)));
          }
          break;
        }
        if (rc < GP_OK || chunk.empty()) break;
        offset += chunk.size();
        push(std::move(chunk));
      }
      finish(rc);
    });
  }

  if (const sdk::Error e = writer.Begin()) {
    cancel();
    return e;
  }
  int result = GP_OK;
  for (;;) {
    std::string chunk;
    {
      std::unique_lock lock(transfer->mutex);
      const bool ready =
          transfer->ready.wait_for(lock, std::chrono::milliseconds(options_.callDeadlineMs),
                                   [&] { return !transfer->chunks.empty() || transfer->done; });
      if (!ready) {
        transfer->cancelled = true;
        transfer->space.notify_all();
        return sdk::kErrTimeout;
      }
      if (!transfer->chunks.empty()) {
        chunk = std::move(transfer->chunks.front());
        transfer->chunks.pop_front();
        transfer->space.notify_all();
      } else {
        result = transfer->result;
        break;
      }
    }
    // libgphoto2 reports no progress of its own for most pictures: it is counted here.
    sdk::Error e = writer.Write(chunk.data(), chunk.size());
    if (!e) e = writer.Report();
    if (e) {
      cancel();
      return e;
    }
  }
  if (result < GP_OK) {
    // A transfer cut off by an unplug fails as an I/O error or a lost device, depending on
    // where the cut fell; a camera no longer on the bus is reported as such.
    if (MeansDeviceLost(result) && object.link && !OnBus(object.link->port))
      return sdk::kErrDeviceNotFound;
    return ErrorFromGphoto(result);
  }
  if (writer.Written() != size) return sdk::kErrTransferProblem;
  return writer.Finish();
}

void GphotoSdk::Delivered(const camera::RefObject& item) {
  const PictureItem& object = PictureOf(item);
  const std::shared_ptr<Link> link = object.link;
  if (link && !link->lost &&
      static_cast<const Device&>(*object.camera).saveTo == sdk::kSaveToHost) {
    Link* raw = link.get();
    link->Post([raw, folder = object.picture.folder, name = object.picture.name] {
      raw->DeleteOnWorker(folder, name);
    });
  }
}

}  // namespace gphoto
