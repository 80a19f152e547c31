// Paginor Capture. The camera backend for real cameras, on libgphoto2: the SDK operations.
#include "camera/gphoto/GphotoSdk.h"

#include <unistd.h>

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

#include "camera/ErrorDetail.h"
#include "camera/gphoto/GphotoHabits.h"
#include "camera/gphoto/GphotoLink.h"
#include "camera/gphoto/GphotoMapping.h"

namespace gphoto {

// An open under way on a new link's worker, and what it answered once it has.
struct Opening {
  std::shared_ptr<Link> link;
  std::shared_future<Link::Opened> result;
};

// A camera as the program knows it, by its serial number; what a camera reference stands for.
// GUI thread only, except what a transfer on a thread of its own reads (session, saveTo: atomics)
// and the registry's handle (under the registry's mutex).
struct Device : camera::CameraRecord {
  std::string serial;  // empty until the camera has been opened, or when it has none
  std::string model;
  std::string port;
  std::string owner;
  std::shared_ptr<Link> link;        // null while the camera is away
  std::shared_ptr<Opening> opening;  // while the camera on `port` is being opened
  // Why the camera on the bus cannot be used now: kErrCameraOpening while it opens, or what its
  // open answered. 0 otherwise.
  sdk::Error openError = 0;
  std::atomic<bool> session{false};
  // The take-picture command of this session whose outcome is awaited; 0 for none. A picture
  // nobody waits for (a shot of the camera's own button, a shot of a session closed since) is
  // not announced.
  std::uint64_t pendingShot = 0;
  bool toldCompanions = false;  // this session heard that the camera sends files besides JPEGs
  // A listing came while a camera that could not be opened was being tried again: the try may
  // have begun before the camera was freed, so it is made once more if it fails.
  bool askedAgain = false;
  std::atomic<std::uint32_t> saveTo{sdk::kSaveToCamera};

  bool Plugged() const { return link && !link->lost; }
};

// A detection's result, numbered in the order the detections ran.
struct Detected {
  std::uint64_t serial = 0;
  int prepared = GP_OK;  // the camera drivers' loading: below 0 when there are none
  int result = GP_OK;
  std::vector<Library::Found> found;
};

// Runs the detections one after the other on a thread of its own and hands each result to the
// deliverer the last request gave (a poster to the GUI thread). A detection begins no sooner than
// kSpacing after the one before ended: the window lists before every exposure, and the listings
// of a pair then share one detection rather than take the library and a core twice a pair.
struct GphotoSdk::Detector {
  static constexpr auto kSpacing = std::chrono::milliseconds(250);

  explicit Detector(Library& library) : library(library) {}

  Library& library;
  std::mutex mutex;
  std::condition_variable wake;  // a request, or the end
  std::condition_variable done;  // a result
  bool requested = false;
  bool stop = false;
  bool running = false;
  std::uint64_t started = 0;                      // the number of the last detection begun
  std::chrono::steady_clock::time_point ended{};  // when the last detection ended
  std::shared_ptr<const Detected> last;
  std::function<void(std::shared_ptr<const Detected>)> deliver;
  std::thread thread;

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return requested || stop; });
      wake.wait_until(lock, ended + kSpacing, [this] { return stop; });
      if (stop) return;
      requested = false;
      running = true;
      auto detected = std::make_shared<Detected>();
      detected->serial = ++started;
      lock.unlock();
      detected->prepared = library.Prepare();
      detected->result =
          detected->prepared < GP_OK ? detected->prepared : library.Detect(&detected->found);
      lock.lock();
      running = false;
      ended = std::chrono::steady_clock::now();
      last = detected;
      done.notify_all();
      const auto deliverer = deliver;
      lock.unlock();
      if (deliverer) deliverer(detected);
      lock.lock();
    }
  }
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
    : QObject(parent),
      options_(options),
      library_(std::make_unique<Library>()),
      detector_(std::make_shared<Detector>(*library_)) {
  postTarget_->sdk = this;
  detector_->thread = std::thread([detector = detector_] { detector->Run(); });
}

GphotoSdk::~GphotoSdk() {
  {
    const std::lock_guard guard(postTarget_->mutex);
    postTarget_->sdk = nullptr;
  }
  // Workers end before anything they could post to goes, within the end's wait.
  if (!terminated_) SdkTerminate();
  ClearReferences();
  devices_.clear();
  // A detection still under way (waiting for the library, which a worker left behind holds)
  // keeps the library too.
  bool detecting = false;
  {
    const std::lock_guard guard(detector_->mutex);
    detector_->stop = true;
    detector_->deliver = nullptr;
    detecting = detector_->running;
    detector_->wake.notify_all();
  }
  if (detecting)
    detector_->thread.detach();
  else
    detector_->thread.join();
  // A worker still inside a call to its camera keeps its link and the library: they are left
  // in place for it, never freed, as the process is about to end anyway.
  std::erase_if(leftBehind_, [](const std::shared_ptr<Link>& link) { return link->Finished(); });
  const bool workersLeft = !leftBehind_.empty();
  if (workersLeft) new std::vector<std::shared_ptr<Link>>(std::move(leftBehind_));
  if (workersLeft || detecting) (void)library_.release();
}

int GphotoSdk::GuiThreadDetections() const { return library_->OwnerDetections(); }

double GphotoSdk::GuiThreadDetectionMs() const { return library_->OwnerDetectionMs(); }

int GphotoSdk::Detections() const { return library_->Detections(); }

int GphotoSdk::WorkersLeftBehind() const {
  return static_cast<int>(std::count_if(leftBehind_.begin(), leftBehind_.end(),
                                        [](const auto& link) { return !link->Finished(); }));
}

void GphotoSdk::StopWorkers(int waitMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (const auto& link : retired_) {
    while (!link->Finished() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (const auto& link : retired_) {
    if (link->Finished()) continue;
    // It posts nothing more; its camera closes when the call returns.
    link->SetCallbacks({});
    leftBehind_.push_back(link);
  }
  // A finished worker has run out: its link goes at once.
  retired_.clear();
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

GphotoSdk::Target GphotoSdk::TargetOf(sdk::BaseRef camera, Needs needs) const {
  Target target;
  target.device = DeviceOf(camera, &target.code);
  if (!target.device || needs == Needs::kDevice) return target;
  target.link = LinkOf(*target.device, &target.code);
  if (target.link && needs == Needs::kSession && !target.device->session)
    target.code = sdk::kErrSessionOpen;
  if (target.code) target = Target{nullptr, nullptr, target.code};
  return target;
}

std::shared_ptr<Device> GphotoSdk::DeviceOfLink(const Link* link) const {
  for (const auto& device : devices_)
    if (device->link.get() == link) return device;
  return nullptr;
}

std::function<void(std::function<void()>)> GphotoSdk::GuiPoster() {
  return [target = postTarget_, generation = generation_](std::function<void()> fn) {
    // A worker left behind at the end may post after the SDK is gone.
    const std::lock_guard guard(target->mutex);
    GphotoSdk* const sdk = target->sdk;
    if (!sdk) return;
    QMetaObject::invokeMethod(
        sdk,
        [sdk, generation, fn = std::move(fn)] {
          if (generation != sdk->generation_ || sdk->terminated_) return;
          fn();
        },
        Qt::QueuedConnection);
  };
}

// ---- Links

std::uint64_t GphotoSdk::RequestDetection() {
  const auto post = GuiPoster();
  const std::lock_guard guard(detector_->mutex);
  detector_->deliver = [this, post](std::shared_ptr<const Detected> detected) {
    post([this, detected] { ApplyDetection(*detected, true); });
  };
  detector_->requested = true;
  detector_->wake.notify_all();
  requestedDetection_ = detector_->started + 1;
  return requestedDetection_;
}

void GphotoSdk::ApplyDetection(const Detected& detected, bool announce) {
  if (detected.serial <= appliedDetection_) return;
  appliedDetection_ = detected.serial;
  std::erase_if(retired_, [](const std::shared_ptr<Link>& link) { return link->Finished(); });
  // A detection that fails tells nothing about the cameras: they stay as they are.
  if (detected.result < GP_OK) return;
  const std::vector<Library::Found>& found = detected.found;
  const auto onBus = [&found](const std::string& port) {
    return std::any_of(found.begin(), found.end(),
                       [&port](const Library::Found& f) { return f.port == port; });
  };

  // Cameras gone from the bus; one being opened there or that could not be opened is no longer
  // listed. A camera in use that is gone is announced when its loss is taken in.
  bool changed = false;
  for (const auto& device : devices_) {
    if (device->Plugged() && !onBus(device->link->port)) device->link->MarkLost();
    if (!device->Plugged() && device->openError && !onBus(device->port)) {
      device->openError = 0;
      changed = true;
    }
  }

  for (const Library::Found& f : found) {
    bool known = false;
    for (const auto& d : devices_) {
      if (d->Plugged() && d->link->port == f.port) known = true;
      if (d->opening && d->opening->link->port == f.port) {
        known = true;
        if (d->openError != sdk::kErrCameraOpening) d->askedAgain = true;
      }
    }
    if (known) continue;
    // Listed while it opens by the device that stood for this port before (a camera that could
    // not be opened, or one without a serial number), else by a new one at the end of the list.
    std::shared_ptr<Device> device;
    for (const auto& d : devices_)
      if (!d->Plugged() && !d->opening && d->serial.empty() && d->port == f.port) device = d;
    if (!device) {
      device = std::make_shared<Device>();
      device->port = f.port;
      devices_.push_back(device);
    }
    device->model = f.model;
    // A camera that could not be opened keeps its reason while it is tried again: the list
    // does not flicker, and the same failure again is no news.
    if (!device->openError) {
      device->openError = sdk::kErrCameraOpening;
      changed = true;
    }
    BeginOpen(device, f.model, f.port);
  }
  if (changed && announce) emit devicesChanged();
}

void GphotoSdk::BeginOpen(const std::shared_ptr<Device>& device, const std::string& model,
                          const std::string& port) {
  // A camera is opened again only once every connection that may still hold it has closed it:
  // a second open of a camera held open fails.
  std::vector<std::shared_ptr<const std::atomic<bool>>> closing;
  for (const auto& link : retired_) closing.push_back(link->FinishedFlag());
  for (const auto& d : devices_)
    if (d->link && d->link->lost) closing.push_back(d->link->FinishedFlag());

  device->askedAgain = false;
  auto link = std::make_shared<Link>(*library_, model, port, options_.pollIntervalMs);
  auto promise = std::make_shared<std::promise<Link::Opened>>();
  device->opening = std::make_shared<Opening>(Opening{link, promise->get_future().share()});
  Link* raw = link.get();
  // The worker ends only after its queue is empty, so the raw pointer outlives the task.
  link->Post([this, raw, promise, closing, wait = options_.reopenWaitMs, post = GuiPoster(),
              weak = std::weak_ptr<Link>(link)] {
    raw->AwaitClosed(closing, wait);
    promise->set_value(raw->OpenOnWorker());
    post([this, weak] {
      if (const auto l = weak.lock()) OpenFinished(l, true);
    });
  });
}

void GphotoSdk::OpenFinished(const std::shared_ptr<Link>& link, bool announce) {
  const auto it = std::find_if(devices_.begin(), devices_.end(), [&link](const auto& d) {
    return d->opening && d->opening->link == link;
  });
  if (it == devices_.end()) return;  // taken in already
  const std::shared_ptr<Device> device = *it;
  const Link::Opened opened = device->opening->result.get();
  device->opening.reset();
  // What the list said while it opened; 0: the camera has gone from the bus meanwhile.
  const sdk::Error before = device->openError;
  device->openError = 0;
  if (opened.result >= GP_OK) ++opens_;
  if (opened.result >= GP_OK && !link->lost) {
    Attach(link, device);
  } else {
    // A camera that does not open is listed by its port, with the reason as its open error.
    if (before && opened.result < GP_OK) {
      const OpenProblem problem = ExplainOpenFailure(device->model, device->port, opened.result,
                                                     PermissionDenied(device->port));
      device->openError = problem.code;
      if (!problem.detail.empty()) sdk::SetErrorDetail(problem.code, problem.detail);
    }
    Retire(link);
    // Tried again and failing as before: nothing to list anew (and no listing that would try
    // once more at once), unless a listing asked meanwhile: then once more, now.
    if (device->openError == before) {
      if (device->openError && std::exchange(device->askedAgain, false))
        BeginOpen(device, device->model, device->port);
      return;
    }
  }
  if (announce) emit devicesChanged();
}

void GphotoSdk::Attach(const std::shared_ptr<Link>& link, const std::shared_ptr<Device>& opening) {
  // The camera it was before: by serial number, or by port for a camera that has none.
  std::shared_ptr<Device> device;
  for (const auto& d : devices_) {
    if (d == opening || d->Plugged() || d->opening || d->serial != link->serial) continue;
    if (!link->serial.empty() || d->port == link->port) {
      device = d;
      break;
    }
  }
  if (device) {
    // Back again: it keeps its device and its place, and the one that stood for it goes.
    std::erase(devices_, opening);
  } else {
    device = opening;
  }
  if (device->link) Retire(device->link);
  device->link = link;
  device->serial = link->serial;
  device->model = link->description;
  device->port = link->port;
  device->owner = link->owner;
  device->openError = 0;
  device->pendingShot = 0;
  device->toldCompanions = false;
  // A camera that comes back starts without a session, as after a fresh start.
  device->session = false;

  const auto post = GuiPoster();
  std::weak_ptr<Link> weak = link;
  Link::Callbacks callbacks;
  callbacks.picture = [this, post, weak](PictureFound found) {
    post([this, weak, found = std::move(found)] {
      if (const auto l = weak.lock()) DeliverPicture(l, found);
    });
  };
  callbacks.shotFailed = [this, post, weak](std::uint64_t shot, sdk::Error code) {
    post([this, weak, shot, code] {
      if (const auto l = weak.lock()) DeliverShotFailure(l, shot, code);
    });
  };
  callbacks.companions = [this, post, weak](std::uint64_t) {
    post([this, weak] {
      if (const auto l = weak.lock()) DeliverCompanions(l);
    });
  };
  callbacks.propertyChanged = [this, post, weak](sdk::PropertyId property) {
    post([this, weak, property] {
      if (const auto l = weak.lock()) DeliverPropertyChange(l, property);
    });
  };
  callbacks.lost = [this, post, weak] {
    post([this, weak] {
      if (const auto l = weak.lock()) LinkLost(l);
    });
  };
  link->SetCallbacks(std::move(callbacks));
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
  device->pendingShot = 0;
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
  if (!device->session || found.shot == 0 || found.shot != device->pendingShot) {
    // Nobody waits for it: it leaves the camera's memory without becoming a page.
    if (!found.failure && !found.name.empty() && device->saveTo == sdk::kSaveToHost &&
        !link->lost) {
      Link* raw = link.get();
      link->Post(
          [raw, folder = found.folder, name = found.name] { raw->DeleteOnWorker(folder, name); });
    }
    return;
  }
  device->pendingShot = 0;
  // Told before the picture, so that the program knows why the camera's other file is missing.
  if (found.companions) TellCompanions(*device);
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

void GphotoSdk::DeliverShotFailure(const std::shared_ptr<Link>& link, std::uint64_t shot,
                                   sdk::Error code) {
  const auto device = DeviceOfLink(link.get());
  if (!device || !device->session || shot != device->pendingShot) return;
  device->pendingShot = 0;
  device->handlers.RaiseState(sdk::kStateEventCaptureError, code);
}

void GphotoSdk::DeliverCompanions(const std::shared_ptr<Link>& link) {
  const auto device = DeviceOfLink(link.get());
  if (device && device->session) TellCompanions(*device);
}

void GphotoSdk::TellCompanions(Device& device) {
  if (std::exchange(device.toldCompanions, true)) return;
  device.handlers.RaiseState(sdk::kStateEventJobStatusChanged, sdk::kErrInvalidObjectFormat);
}

void GphotoSdk::DeliverPropertyChange(const std::shared_ptr<Link>& link, sdk::PropertyId property) {
  const auto device = DeviceOfLink(link.get());
  if (!device || !device->session) return;
  device->handlers.RaiseProperty(sdk::kPropertyEventPropertyChanged, property, 0);
}

// ---- Start and end

sdk::Error GphotoSdk::SdkInitialize() {
  terminated_ = false;
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.startWaitMs);
  // The cameras on the bus now are opened before the program's first listing, unless they
  // take long: then they are listed as opening and announced when they are open. The wait has
  // its bound even when the library is held (a camera of an earlier start whose open does not
  // return): the detection's result then comes through the event loop.
  const std::uint64_t asked = RequestDetection();
  std::shared_ptr<const Detected> detected;
  {
    std::unique_lock lock(detector_->mutex);
    if (detector_->done.wait_until(
            lock, until, [&] { return detector_->last && detector_->last->serial >= asked; }))
      detected = detector_->last;
  }
  if (detected) {
    // Without its camera drivers libgphoto2 can drive no camera: say so at once.
    if (detected->prepared < GP_OK) return ErrorFromGphoto(detected->prepared);
    ApplyDetection(*detected, false);
  }
  const std::vector<std::shared_ptr<Device>> devices = devices_;  // Attach may drop some
  for (const auto& device : devices) {
    const std::shared_ptr<Opening> opening = device->opening;
    if (opening && opening->result.wait_until(until) == std::future_status::ready)
      OpenFinished(opening->link, false);
  }
  return sdk::kOk;
}

sdk::Error GphotoSdk::SdkTerminate() {
  ++generation_;
  terminated_ = true;
  for (const auto& device : devices_) {
    device->session = false;
    device->pendingShot = 0;
    device->handlers.Clear();
    if (device->link) Retire(std::exchange(device->link, nullptr));
    if (device->opening) Retire(std::exchange(device->opening, nullptr)->link);
    if (device->openError == sdk::kErrCameraOpening) device->openError = 0;
  }
  // Every camera is closed before the SDK answers, unless its worker is inside a call that the
  // camera does not answer: that one is left behind after a short wait.
  StopWorkers(options_.stopWaitMs);
  return sdk::kOk;
}

// ---- Cameras

sdk::Error GphotoSdk::ListCameras(std::vector<std::shared_ptr<camera::CameraRecord>>* out) {
  if (terminated_) return sdk::kErrInternal;
  // The list as the last detection left it; a new one runs meanwhile on the detector, and what
  // it changes is announced (devicesChanged).
  RequestDetection();
  // In the order the cameras were first seen: a camera keeps its place across replugs.
  out->clear();
  for (const auto& device : devices_)
    if (Present(*device)) out->push_back(device);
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
  std::snprintf(outInfo->szOwnerName, sizeof outInfo->szOwnerName, "%s", device->owner.c_str());
  // Only a camera that offers its controls' lock needs it taken around the configuration.
  outInfo->deviceSubType = device->Plugged() && device->link->hasUiLock ? 1 : 0;
  outInfo->openError = device->Plugged() ? 0 : device->openError;
  return sdk::kOk;
}

sdk::Error GphotoSdk::SdkOpenSession(sdk::CameraRef camera) {
  const auto [device, link, code] = TargetOf(camera, Needs::kLink);
  if (code) return code;
  // The camera was opened when it was found; a session only starts listening to it.
  if (!device->session) {
    device->pendingShot = 0;
    device->toldCompanions = false;
  }
  device->session = true;
  StartPolling(*link);
  return sdk::kOk;
}

sdk::Error GphotoSdk::SdkCloseSession(sdk::CameraRef camera) {
  const auto [device, link, code] = TargetOf(camera, Needs::kDevice);
  if (code) return code;
  device->session = false;
  device->pendingShot = 0;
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
  const auto [device, link, code] = TargetOf(camera, Needs::kSession);
  if (code) return code;
  if (!Known(property)) return sdk::kErrPropertyUnavailable;
  if (!outSize) return sdk::kErrInvalidPointer;
  if (outType) *outType = sdk::DataType::kUInt32;
  *outSize = 4;
  return sdk::kOk;
}

sdk::Error GphotoSdk::SdkGetPropertyData(sdk::CameraRef camera, sdk::PropertyId property,
                                         std::int32_t param, std::uint32_t size, void* outData) {
  const auto [device, link, code] = TargetOf(camera, Needs::kSession);
  if (code) return code;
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
  const bool status = property == sdk::kPropBatteryLevel || property == sdk::kPropAvailableShots;
  if (name == link->widgets.end()) {
    if (status) return sdk::kErrPropertyUnavailable;
    value = -1;
    std::memcpy(outData, &value, 4);
    return sdk::kOk;
  }
  Link* raw = link.get();
  if (status && param == sdk::kParamLastKnown) {
    // Asked between shots: this answers what the camera told last, and the worker reads the
    // figure again when it comes to it, so that nothing waits for the camera.
    const std::optional<std::int32_t> known = raw->LastKnown(property);
    if (raw->AskAgain(property)) {
      raw->Post([raw, property, widget = name->second] {
        std::string text;
        std::optional<std::int32_t> figure;
        if (raw->WidgetTextOnWorker(widget, &text, nullptr, nullptr) >= GP_OK)
          figure = property == sdk::kPropBatteryLevel ? BatteryFromText(text) : ShotsFromText(text);
        raw->Learn(property, figure);
      });
    }
    if (!known) return sdk::kErrPropertyUnavailable;
    value = *known;
    std::memcpy(outData, &value, 4);
    return sdk::kOk;
  }
  const auto read = link->Call(
      [raw, widget = name->second] {
        std::string text;
        const int rc = raw->WidgetTextOnWorker(widget, &text, nullptr, nullptr);
        return std::make_pair(rc, text);
      },
      options_.callDeadlineMs);
  if (!read) return sdk::kErrTimeout;
  if (read->first < GP_OK) return ErrorFromGphoto(read->first);
  if (status) {
    const auto figure = property == sdk::kPropBatteryLevel ? BatteryFromText(read->second)
                                                           : ShotsFromText(read->second);
    if (!figure) return sdk::kErrPropertyUnavailable;
    value = *figure;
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
  const auto [device, link, code] = TargetOf(camera, Needs::kSession);
  if (code) return code;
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
    // Written on the worker without waiting for it: a take-picture command sent after this
    // runs after it. Written only when it differs: the setting is global to libgphoto2 and
    // saved in a file. A camera that keeps its pictures on the card anyway still announces and
    // hands them over, so a refusal here does not stop the shot; a camera found gone is lost.
    link->Post([raw, want = std::string(CaptureTargetText(device->saveTo.load()))] {
      std::string now;
      if (raw->WidgetTextOnWorker("capturetarget", &now, nullptr, nullptr) >= GP_OK && now != want)
        raw->SetWidgetTextOnWorker("capturetarget", want);
    });
    return sdk::kOk;
  }

  if (property == sdk::kPropBatteryLevel || property == sdk::kPropAvailableShots)
    return sdk::kErrOperationRefused;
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
  const auto [device, link, code] = TargetOf(camera, Needs::kSession);
  if (code) return code;
  if (!outDesc) return sdk::kErrInvalidPointer;
  std::memset(outDesc, 0, sizeof *outDesc);
  if (property == sdk::kPropSaveTo) {
    outDesc->access = 1;  // taken, not listed
    return sdk::kOk;
  }
  if (!Known(property)) return sdk::kErrPropertyUnavailable;
  const auto name = link->widgets.find(property);
  // Read-only or missing on this camera: no choices.
  if (name == link->widgets.end() || property == sdk::kPropBatteryLevel ||
      property == sdk::kPropAvailableShots)
    return sdk::kOk;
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
  const auto [device, link, code] = TargetOf(camera, Needs::kSession);
  if (code) return code;
  if (command != sdk::kCameraCommandTakePicture) return sdk::kErrUnknownCommand;
  // One shot at a time, as a camera takes them.
  if (device->pendingShot) return sdk::kErrDeviceBusy;
  // The camera answers on its worker, through the event loop: a picture (0x208) or a refusal
  // (0x305 with its code).
  ShotOrder order;
  order.shot = ++lastShot_;
  order.captureDeadlineMs = options_.captureDeadlineMs;
  order.busyRetryMs = options_.busyRetryMs;
  order.companionWaitMs = options_.companionWaitMs;
  order.deleteCompanions = device->saveTo == sdk::kSaveToHost;
  device->pendingShot = order.shot;
  Link* raw = link.get();
  link->Post([raw, order] { raw->TriggerOnWorker(order); });
  return sdk::kOk;
}

sdk::Error GphotoSdk::SdkSendStatusCommand(sdk::CameraRef camera, sdk::CameraStatusCommand command,
                                           std::int32_t /*param*/) {
  const auto [device, link, code] = TargetOf(camera, Needs::kSession);
  if (code) return code;
  if (command != sdk::kCameraStatusUiLock && command != sdk::kCameraStatusUiUnlock)
    return sdk::kErrUnknownCommand;
  if (!link->hasUiLock) return sdk::kOk;  // nothing to lock on this camera
  // Posted without waiting: the lock is a courtesy to the operator, and the commands after it
  // run after it. A camera found gone on the way is lost as any other.
  Link* raw = link.get();
  const int lock = command == sdk::kCameraStatusUiLock ? 1 : 0;
  link->Post([raw, lock] { raw->SetToggleOnWorker("uilock", lock); });
  return sdk::kOk;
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
  // The first bytes are held back until they show a JPEG: nothing else is written as a page.
  std::string head;
  bool headChecked = false;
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
    if (!headChecked) {
      head += chunk;
      if (head.size() < 3 && head.size() < size) continue;
      headChecked = true;
      if (!StartsAsJpeg(head)) {
        cancel();
        return sdk::kErrInvalidObjectFormat;
      }
      chunk = std::move(head);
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
    if (MeansDeviceLost(result) && object.link && !library_->OnBus(object.link->port))
      return sdk::kErrDeviceNotFound;
    return ErrorFromGphoto(result);
  }
  if (!headChecked) return sdk::kErrInvalidObjectFormat;  // too short to be a JPEG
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
      raw->DeleteSoonOnWorker(folder, name);
    });
  }
}

}  // namespace gphoto
