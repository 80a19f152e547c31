// Paginor Capture. One open libgphoto2 camera and the worker thread that makes its calls.
#include "camera/gphoto/GphotoLink.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "camera/gphoto/GphotoHabits.h"
#include "camera/gphoto/GphotoMapping.h"

namespace gphoto {
namespace {

// A config widget freed when it goes out of scope.
struct WidgetHolder {
  // Null until a libgphoto2 call fills it through its address. The destructor then frees it on
  // every return path of the function using it.
  CameraWidget* widget = nullptr;
  ~WidgetHolder() {
    if (widget) gp_widget_free(widget);
  }
};

// Called by libgphoto2 with the pointer registered in OpenOnWorker, the link's lastError_. Each
// message replaces the one before, so a caller clears the string first to know that the text
// belongs to its own call.
void NoteError(GPContext*, const char* text, void* data) {
  if (text) *static_cast<std::string*>(data) = text;
}

// The widget's value as text: menus and texts as they are, toggles as 0 or 1.
int WidgetText(CameraWidget* widget, std::string* text) {
  // The type has to be known first, because gp_widget_get_value writes through an untyped pointer:
  // a string pointer for menus and texts, an int for toggles. A variable of the wrong kind would
  // be overwritten with something else.
  CameraWidgetType type;
  int rc = gp_widget_get_type(widget, &type);
  if (rc < GP_OK) return rc;
  switch (type) {
    case GP_WIDGET_RADIO:
    case GP_WIDGET_MENU:
    case GP_WIDGET_TEXT: {
      const char* value = nullptr;
      rc = gp_widget_get_value(widget, &value);
      // Copied at once, since the string belongs to the widget and goes when the widget is freed.
      if (rc >= GP_OK) *text = value ? value : "";
      return rc;
    }
    case GP_WIDGET_TOGGLE: {
      int value = 0;
      rc = gp_widget_get_value(widget, &value);
      if (rc >= GP_OK) *text = std::to_string(value);
      return rc;
    }
    default:
      return GP_ERROR_NOT_SUPPORTED;
  }
}

}  // namespace

// ---- Library

Library::Library() {
  // Before anything else: widget texts and messages untranslated, whatever the user's language.
  // The capture-target setter compares translated texts, and focus failures are recognised by
  // their English message.
  static std::once_flag once;
  // These settings hold for the whole process, so they are made once however many Library objects
  // are built. A directory without catalogues leaves the messages in their original English.
  std::call_once(once, [] {
    gp_init_localedir("/nonexistent");
    gp_port_init_localedir("/nonexistent");
  });
  context_ = gp_context_new();
}

Library::~Library() {
  std::lock_guard guard(Lock());
  if (abilities_) gp_abilities_list_free(abilities_);
  if (context_) gp_context_unref(context_);
}

// One mutex for all Library objects, also taken by Link when it closes a camera or writes a text
// setting. It is not recursive, so code holding it must not call Prepare, Detect or Open.
std::mutex& Library::Lock() {
  static std::mutex lock;
  return lock;
}

// The caller must already hold Lock(), as Prepare, Detect and Open do; locking here would
// deadlock. A loaded list is kept, so later calls return at once.
int Library::LoadAbilities() {
  if (abilities_) return GP_OK;
  int rc = gp_abilities_list_new(&abilities_);
  if (rc >= GP_OK) rc = gp_abilities_list_load(abilities_, context_);
  // No driver found at all (a broken installation) is no list either.
  if (rc >= GP_OK && gp_abilities_list_count(abilities_) <= 0) rc = GP_ERROR_LIBRARY;
  // A half-loaded list must not stay behind, or the check at the top would take it for a good one.
  // With the pointer null again, the next call starts afresh.
  if (rc < GP_OK && abilities_) {
    gp_abilities_list_free(abilities_);
    abilities_ = nullptr;
  }
  return rc;
}

int Library::Prepare() {
  std::lock_guard guard(Lock());
  return LoadAbilities();
}

int Library::Detect(std::vector<Found>* out) {
  out->clear();
  const auto start = std::chrono::steady_clock::now();
  struct Count {
    Library& library;
    std::chrono::steady_clock::time_point start;
    ~Count() {
      ++library.detections_;
      if (std::this_thread::get_id() != library.owner_) return;
      ++library.ownerDetections_;
      library.ownerDetectionNs_ += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count();
    }
  } count{*this, start};
  std::lock_guard guard(Lock());
  int rc = LoadAbilities();
  if (rc < GP_OK) return rc;
  GPPortInfoList* ports = nullptr;
  CameraList* list = nullptr;
  rc = gp_port_info_list_new(&ports);
  if (rc >= GP_OK) rc = gp_port_info_list_load(ports);
  if (rc >= GP_OK) rc = gp_list_new(&list);
  if (rc >= GP_OK) rc = gp_abilities_list_detect(abilities_, ports, list, context_);
  if (rc >= GP_OK) {
    const int count = gp_list_count(list);
    for (int i = 0; i < count; ++i) {
      const char* model = nullptr;
      const char* port = nullptr;
      gp_list_get_name(list, i, &model);
      gp_list_get_value(list, i, &port);
      // "usb:" alone is the generic entry beside the specific "usb:BBB,DDD" ones.
      if (!model || !port || std::strcmp(port, "usb:") == 0) continue;
      out->push_back({model, port});
    }
  }
  if (list) gp_list_free(list);
  if (ports) gp_port_info_list_free(ports);
  return rc < GP_OK ? rc : GP_OK;
}

int Library::Open(const std::string& model, const std::string& port, GPContext* context,
                  Camera** camera) {
  *camera = nullptr;
  std::lock_guard guard(Lock());
  int rc = LoadAbilities();
  if (rc < GP_OK) return rc;
  // Kept in a local until init has succeeded, so *camera is either null or a camera ready for use.
  Camera* cam = nullptr;
  rc = gp_camera_new(&cam);
  if (rc < GP_OK) return rc;
  // Without the model and port set, libgphoto2 takes the first camera it finds.
  const int model_index = gp_abilities_list_lookup_model(abilities_, model.c_str());
  if (model_index >= 0) {
    CameraAbilities abilities;
    rc = gp_abilities_list_get_abilities(abilities_, model_index, &abilities);
    if (rc >= GP_OK) rc = gp_camera_set_abilities(cam, abilities);
  }
  GPPortInfoList* ports = nullptr;
  if (rc >= GP_OK) rc = gp_port_info_list_new(&ports);
  if (rc >= GP_OK) rc = gp_port_info_list_load(ports);
  if (rc >= GP_OK) {
    const int port_index = gp_port_info_list_lookup_path(ports, port.c_str());
    // The lookup answers an index or a negative error, so one variable serves for both: 7 lets the
    // steps below go on, a negative value skips them and is returned.
    rc = port_index;
    GPPortInfo info;
    if (rc >= GP_OK) rc = gp_port_info_list_get_info(ports, port_index, &info);
    if (rc >= GP_OK) rc = gp_camera_set_port_info(cam, info);
  }
  if (ports) gp_port_info_list_free(ports);
  // Uses the caller's context, not the library's own, so error messages from init reach the
  // handler the link registered.
  if (rc >= GP_OK) rc = gp_camera_init(cam, context);
  if (rc < GP_OK) {
    // A Camera whose init failed is dead for good: every later call would answer busy.
    gp_camera_unref(cam);
    return rc;
  }
  *camera = cam;
  return GP_OK;
}

bool Library::OnBus(const std::string& port) {
  std::vector<Found> found;
  if (Detect(&found) < GP_OK) return false;
  return std::any_of(found.begin(), found.end(),
                     [&port](const Found& f) { return f.port == port; });
}

// ---- Link

namespace {

// Between two tries of a trigger the camera answered busy.
constexpr int kBusyPauseMs = 100;
// Before the second try of a call that failed with a passing I/O error.
constexpr int kIoRetryPauseMs = 200;
// A deletion that takes longer makes the camera's later deletions wait for quiet moments.
constexpr auto kSlowDeletion = std::chrono::milliseconds(50);
// How long a camera with slow deletions has nothing to do before each file saved from it is
// deleted: longer than the pause between a pair's end and the next pair's command, shorter than
// a page turn.
constexpr int kQuietBeforeDeletingMs = 700;
// Beyond this many files waiting (on the camera's card: a picture held in libgphoto2's memory is
// deleted at once), they are deleted whenever the camera has nothing to do.
constexpr std::size_t kDeletionsWaitingAtMost = 64;

}  // namespace

Link::Link(Library& library, std::string model_, std::string port_, int pollIntervalMs)
    : model(std::move(model_)),
      port(std::move(port_)),
      library_(library),
      pollIntervalMs_(pollIntervalMs) {
  // Started in the constructor's body, when all members are initialised, because Run uses the
  // mutex and the queue at once.
  thread_ = std::thread([this] { Run(); });
}

Link::~Link() {
  Shut();
  // Waits until the worker has run the queued tasks and closed the camera. A Link must therefore
  // not be destroyed from a task or callback on its own worker, as a thread cannot join itself.
  if (thread_.joinable()) thread_.join();
}

void Link::SetCallbacks(Callbacks callbacks) {
  std::lock_guard guard(mutex_);
  callbacks_ = std::move(callbacks);
}

Link::Callbacks Link::CurrentCallbacks() {
  std::lock_guard guard(mutex_);
  return callbacks_;
}

void Link::Post(std::function<void()> task) {
  {
    std::lock_guard guard(mutex_);
    // Run sets exited_ under this same mutex and only with the queue empty, so a task is either
    // queued in time to be run or run here; none can fall between.
    if (!exited_) {
      tasks_.push_back(std::move(task));
      wake_.notify_one();
      return;
    }
  }
  // The worker is gone and the camera closed: the task finds no camera and answers at once.
  task();
}

void Link::Shut() {
  {
    std::lock_guard guard(mutex_);
    if (stop_) return;
    polling = false;
    tasks_.push_back([this] { CloseOnWorker(); });
    stop_ = true;
  }
  wake_.notify_all();
}

bool Link::Stopping() {
  std::lock_guard guard(mutex_);
  return stop_;
}

bool Link::Pause(int ms) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
}

bool Link::DeletionDue(std::chrono::steady_clock::time_point now) const {
  if (deletions_.empty() || capture_ || lost || !camera_) return false;
  return deletions_.size() > kDeletionsWaitingAtMost ||
         now >= busyUntil_ + std::chrono::milliseconds(kQuietBeforeDeletingMs);
}

void Link::Run() {
  for (;;) {
    std::function<void()> task;
    bool deleteNow = false;
    {
      std::unique_lock lock(mutex_);
      const auto ready = [this] { return stop_ || !tasks_.empty(); };
      // A shot under way is waited for even after its session closed, so that its picture
      // cannot turn up in a later session as that session's picture.
      const bool poll = (polling || capture_) && !lost && camera_;
      const auto now = std::chrono::steady_clock::now();
      // A deletion waits for a quiet camera; the worker wakes when it is due.
      const bool deleting = !deletions_.empty() && !capture_ && !lost && camera_;
      const auto deletionAt = busyUntil_ + std::chrono::milliseconds(kQuietBeforeDeletingMs);
      if (!poll) {
        if (deleting && !DeletionDue(now))
          wake_.wait_until(lock, deletionAt, ready);
        else if (!deleting)
          wake_.wait(lock, ready);
      } else if (!capture_ && !eventsWaiting_) {
        auto until = now + std::chrono::milliseconds(pollIntervalMs_);
        if (deleting) until = std::min(until, std::max(now, deletionAt));
        wake_.wait_until(lock, until, ready);
      }
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      } else if (stop_) {
        break;
      } else {
        deleteNow = DeletionDue(std::chrono::steady_clock::now());
      }
    }
    if (task) {
      task();
      busyUntil_ = std::chrono::steady_clock::now();
    } else if (deleteNow) {
      const auto [folder, name] = deletions_.front();
      deletions_.pop_front();
      DeleteOnWorker(folder, name);
      // The next one waits for quiet again: a command that comes meanwhile waits for one
      // deletion at most.
      busyUntil_ = std::chrono::steady_clock::now();
    } else if ((polling || capture_) && !lost && camera_) {
      // A camera with one event to tell often has more: ask again at once.
      eventsWaiting_ = PollOnWorker();
      if (capture_) busyUntil_ = std::chrono::steady_clock::now();
    }
  }
  // The files saved from the camera do not stay on it.
  while (!deletions_.empty() && camera_ && !lost) {
    const auto [folder, name] = deletions_.front();
    deletions_.pop_front();
    DeleteOnWorker(folder, name);
  }
  CloseOnWorker();
  // Tasks posted while the camera was closing still run, here; later ones run where posted.
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard guard(mutex_);
      if (tasks_.empty()) {
        exited_ = true;
        break;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
  *finished_ = true;
}

void Link::MarkLost() {
  if (lost.exchange(true)) return;
  const Callbacks callbacks = CurrentCallbacks();
  if (callbacks.lost) callbacks.lost();
}

int Link::Retried(const std::function<int()>& call) {
  int rc = call();
  // A single hiccup of the link: a camera still on the bus gets one more try.
  if (rc < GP_OK && MeansTransientIo(rc) && !lost && Pause(kIoRetryPauseMs) && library_.OnBus(port))
    rc = call();
  if (rc < GP_OK && MeansDeviceLost(rc)) MarkLost();
  return rc;
}

void Link::AwaitClosed(const std::vector<std::shared_ptr<const std::atomic<bool>>>& flags,
                       int waitMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (const auto& flag : flags) {
    while (!flag->load()) {
      if (std::chrono::steady_clock::now() >= until || !Pause(20)) return;
    }
  }
}

Link::Opened Link::OpenOnWorker() {
  Opened opened;
  context_ = gp_context_new();
  gp_context_set_error_func(context_, &NoteError, &lastError_);
  lastError_.clear();
  opened.result = library_.Open(model, port, context_, &camera_);
  if (opened.result < GP_OK) {
    opened.error = lastError_;
    return opened;
  }
  std::string text;
  if (WidgetTextOnWorker("serialnumber", &text, nullptr, nullptr) >= GP_OK) serial = text;
  for (const char* name : {"cameramodel", "model"}) {
    text.clear();
    if (WidgetTextOnWorker(name, &text, nullptr, nullptr) >= GP_OK && !text.empty()) {
      description = text;
      break;
    }
  }
  if (description.empty()) description = model;

  // Which of the names for each setting this camera uses, read once from its whole tree.
  CameraWidget* root = nullptr;
  if (gp_camera_get_config(camera_, &root, context_) >= GP_OK && root) {
    const auto has = [root](const char* name) {
      CameraWidget* child = nullptr;
      return gp_widget_get_child_by_name(root, name, &child) >= GP_OK && child;
    };
    for (const sdk::PropertyId property :
         {sdk::kPropBatteryLevel, sdk::kPropAvailableShots, sdk::kPropAEMode, sdk::kPropISOSpeed,
          sdk::kPropMeteringMode, sdk::kPropAv, sdk::kPropTv, sdk::kPropExposureCompensation}) {
      for (const char* name : WidgetNames(property)) {
        if (has(name)) {
          widgets[property] = name;
          break;
        }
      }
    }
    hasUiLock = has("uilock");
    hasCaptureTarget = has("capturetarget");
    // The owner's name tells two bodies of one model apart for the operator; it is read from
    // the tree at hand, without asking the camera again.
    for (const char* name : {"ownername", "artist"}) {
      CameraWidget* child = nullptr;
      text.clear();
      if (gp_widget_get_child_by_name(root, name, &child) >= GP_OK && child &&
          WidgetText(child, &text) >= GP_OK && !text.empty()) {
        owner = text;
        break;
      }
    }
    gp_widget_free(root);
  }
  return opened;
}

void Link::CloseOnWorker() {
  polling = false;
  capture_.reset();
  if (camera_) {
    std::lock_guard guard(Library::Lock());
    gp_camera_exit(camera_, context_);
    gp_camera_unref(camera_);
    camera_ = nullptr;
  }
  if (context_) {
    gp_context_unref(context_);
    context_ = nullptr;
  }
}

void Link::TriggerOnWorker(const ShotOrder& order) {
  // A shot of an earlier session still waited for ends first (picture or deadline), so that
  // its picture cannot pass for this one's. One whose picture came already stops waiting for
  // further files of it.
  while (capture_ && !capture_->reported && camera_ && !lost && !Stopping())
    eventsWaiting_ = PollOnWorker();
  capture_.reset();
  const Callbacks callbacks = CurrentCallbacks();
  const auto failed = [&callbacks, &order](sdk::Error code) {
    if (callbacks.shotFailed) callbacks.shotFailed(order.shot, code);
  };
  if (!camera_ || lost) return failed(sdk::kErrDeviceNotFound);

  // A body still busy with its last picture (writing its card) takes the next trigger a moment
  // later.
  const auto busyUntil =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(order.busyRetryMs);
  int rc = GP_OK;
  for (;;) {
    rc = Retried([this] {
      lastError_.clear();
      return gp_camera_trigger_capture(camera_, context_);
    });
    if (rc != GP_ERROR_CAMERA_BUSY ||
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyPauseMs) > busyUntil ||
        !Pause(kBusyPauseMs))
      break;
  }
  if (rc < GP_OK) return failed(lost ? sdk::kErrDeviceNotFound : RefusalCode(rc, lastError_));
  Capture capture;
  capture.order = order;
  capture.deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(order.captureDeadlineMs);
  capture_ = capture;
}

bool Link::PollOnWorker() {
  CameraEventType type = GP_EVENT_TIMEOUT;
  void* data = nullptr;
  // Short slices: a task posted meanwhile waits at most one slice.
  const int wait = capture_ ? 100 : 20;
  const int rc = Retried([&] {
    std::free(data);
    data = nullptr;
    type = GP_EVENT_TIMEOUT;
    return gp_camera_wait_for_event(camera_, wait, &type, &data, context_);
  });
  const Callbacks callbacks = CurrentCallbacks();
  if (rc < GP_OK) {
    std::free(data);
    data = nullptr;
    type = GP_EVENT_TIMEOUT;
    if (lost) {
      capture_.reset();
      return false;
    }
  }
  if (type == GP_EVENT_FILE_ADDED && data) {
    const auto* path = static_cast<const CameraFilePath*>(data);
    FileAdded(callbacks, path->folder, path->name);
  } else if (type == GP_EVENT_CAPTURE_COMPLETE) {
    if (capture_ && capture_->reported) {
      capture_.reset();
    } else if (capture_ && capture_->companions) {
      // The shot is over and sent no JPEG: a body set to RAW only.
      FailCapture(callbacks, sdk::kErrInvalidObjectFormat);
    }
    // Otherwise the picture may still come: bodies that keep it in their memory announce it
    // after the capture's end.
  } else if (type == GP_EVENT_UNKNOWN && data) {
    const char* text = static_cast<const char*>(data);
    if (MeansStoreFullEvent(text)) {
      // The shot was taken but cannot be stored: no picture follows.
      if (capture_ && !capture_->reported) FailCapture(callbacks, sdk::kErrDeviceMemoryFull);
    } else if (const auto widget = ChangedWidgetOfEvent(text)) {
      if (const auto property = PropertyOfWidget(*widget); property && callbacks.propertyChanged)
        callbacks.propertyChanged(*property);
    }
  }
  std::free(data);
  CheckCapture(callbacks);
  return type != GP_EVENT_TIMEOUT;
}

void Link::FileAdded(const Callbacks& callbacks, const std::string& folder,
                     const std::string& name) {
  const auto now = std::chrono::steady_clock::now();
  if (capture_ && !IsJpegName(name)) {
    // A file of the shot besides its JPEG (a RAW file): never a page.
    if (capture_->order.deleteCompanions) DeleteOnWorker(folder, name);
    if (!capture_->companions) {
      capture_->companions = true;
      if (capture_->reported && callbacks.companions) callbacks.companions(capture_->order.shot);
    }
    if (!capture_->reported && !capture_->firstCompanion) capture_->firstCompanion = now;
    return;
  }
  PictureFound found;
  found.folder = folder;
  found.name = name;
  if (!capture_ || capture_->reported) {
    // Nobody asked for it; the GUI side decides whether it leaves the camera.
    if (callbacks.picture) callbacks.picture(std::move(found));
    return;
  }
  found.shot = capture_->order.shot;
  found.companions = capture_->companions;
  capture_->reported = true;
  capture_->lingerUntil = now + std::chrono::milliseconds(capture_->order.companionWaitMs);
  CameraFileInfo info;
  std::memset(&info, 0, sizeof info);
  const int infoRc = Retried([&] {
    return gp_camera_file_get_info(camera_, folder.c_str(), name.c_str(), &info, context_);
  });
  if (infoRc >= GP_OK && (info.file.fields & GP_FILE_INFO_SIZE)) {
    found.size = info.file.size;
  } else if (!lost) {
    // Without its size the picture is fetched whole now.
    auto bytes = std::make_shared<std::string>();
    const int fetchRc = FetchOnWorker(folder, name, bytes.get());
    if (fetchRc < GP_OK) {
      found.failure = ErrorFromGphoto(fetchRc);
    } else {
      found.size = bytes->size();
      found.bytes = std::move(bytes);
    }
  } else {
    found.failure = sdk::kErrDeviceNotFound;
  }
  if (callbacks.picture) callbacks.picture(std::move(found));
}

void Link::FailCapture(const Callbacks& callbacks, sdk::Error code) {
  const std::uint64_t shot = capture_->order.shot;
  capture_.reset();
  if (callbacks.shotFailed) callbacks.shotFailed(shot, code);
}

void Link::CheckCapture(const Callbacks& callbacks) {
  if (!capture_) return;
  const auto now = std::chrono::steady_clock::now();
  if (capture_->reported) {
    if (now >= capture_->lingerUntil) capture_.reset();
    return;
  }
  const bool companionsOnly =
      capture_->firstCompanion &&
      now >= *capture_->firstCompanion + std::chrono::milliseconds(capture_->order.companionWaitMs);
  if (!companionsOnly && now < capture_->deadline) return;
  if (capture_->companions) return FailCapture(callbacks, sdk::kErrInvalidObjectFormat);
  PictureFound none;
  none.shot = capture_->order.shot;
  none.failure = sdk::kErrTimeout;
  capture_.reset();
  if (callbacks.picture) callbacks.picture(std::move(none));
}

int Link::WidgetTextOnWorker(const std::string& name, std::string* text, bool* readOnly,
                             std::vector<std::string>* choices) {
  if (!camera_) return GP_ERROR_IO_USB_FIND;
  WidgetHolder holder;
  int rc = Retried([&] {
    if (holder.widget) gp_widget_free(std::exchange(holder.widget, nullptr));
    const int got = gp_camera_get_single_config(camera_, name.c_str(), &holder.widget, context_);
    // A name the camera lacks can come back as success without a widget.
    return got >= GP_OK && !holder.widget ? GP_ERROR_NOT_SUPPORTED : got;
  });
  if (rc < GP_OK) return rc;
  rc = WidgetText(holder.widget, text);
  if (rc < GP_OK) return rc;
  if (readOnly) {
    int ro = 0;
    gp_widget_get_readonly(holder.widget, &ro);
    *readOnly = ro != 0;
  }
  if (choices) {
    choices->clear();
    const int count = gp_widget_count_choices(holder.widget);
    for (int i = 0; i < count; ++i) {
      const char* choice = nullptr;
      if (gp_widget_get_choice(holder.widget, i, &choice) >= GP_OK && choice)
        choices->push_back(choice);
    }
  }
  return GP_OK;
}

int Link::SetWidgetTextOnWorker(const std::string& name, const std::string& text) {
  if (!camera_) return GP_ERROR_IO_USB_FIND;
  return Retried([&] {
    WidgetHolder holder;
    int rc = gp_camera_get_single_config(camera_, name.c_str(), &holder.widget, context_);
    if (rc >= GP_OK && !holder.widget) rc = GP_ERROR_NOT_SUPPORTED;
    if (rc >= GP_OK) rc = gp_widget_set_value(holder.widget, text.c_str());
    if (rc >= GP_OK) {
      // Some settings (the capture target) are kept in libgphoto2's global settings file.
      std::lock_guard guard(Library::Lock());
      rc = gp_camera_set_single_config(camera_, name.c_str(), holder.widget, context_);
    }
    return rc;
  });
}

int Link::SetToggleOnWorker(const std::string& name, int value) {
  if (!camera_) return GP_ERROR_IO_USB_FIND;
  return Retried([&] {
    WidgetHolder holder;
    int rc = gp_camera_get_single_config(camera_, name.c_str(), &holder.widget, context_);
    if (rc >= GP_OK && !holder.widget) rc = GP_ERROR_NOT_SUPPORTED;
    if (rc >= GP_OK) rc = gp_widget_set_value(holder.widget, &value);
    if (rc >= GP_OK)
      rc = gp_camera_set_single_config(camera_, name.c_str(), holder.widget, context_);
    return rc;
  });
}

int Link::ReadOnWorker(const std::string& folder, const std::string& name, std::uint64_t offset,
                       std::uint64_t size, std::string* chunk) {
  if (!camera_) return GP_ERROR_IO_USB_FIND;
  std::uint64_t got = 0;
  const int rc = Retried([&] {
    chunk->resize(size);
    got = size;
    return gp_camera_file_read(camera_, folder.c_str(), name.c_str(), GP_FILE_TYPE_NORMAL, offset,
                               chunk->data(), &got, context_);
  });
  if (rc < GP_OK) {
    chunk->clear();
    return rc;
  }
  chunk->resize(std::min(got, size));
  return rc;
}

int Link::FetchOnWorker(const std::string& folder, const std::string& name, std::string* bytes) {
  if (!camera_) return GP_ERROR_IO_USB_FIND;
  return Retried([&] {
    CameraFile* file = nullptr;
    int rc = gp_file_new(&file);
    if (rc >= GP_OK)
      rc = gp_camera_file_get(camera_, folder.c_str(), name.c_str(), GP_FILE_TYPE_NORMAL, file,
                              context_);
    if (rc >= GP_OK) {
      const char* data = nullptr;
      unsigned long size = 0;
      rc = gp_file_get_data_and_size(file, &data, &size);
      if (rc >= GP_OK) bytes->assign(data, size);
    }
    if (file) gp_file_unref(file);
    return rc;
  });
}

void Link::DeleteSoonOnWorker(const std::string& folder, const std::string& name) {
  if (slowDeletions_) {
    deletions_.emplace_back(folder, name);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  DeleteOnWorker(folder, name);
  if (std::chrono::steady_clock::now() - start > kSlowDeletion) slowDeletions_ = true;
}

int Link::DeleteOnWorker(const std::string& folder, const std::string& name) {
  if (!camera_) return GP_ERROR_IO_USB_FIND;
  return Retried(
      [&] { return gp_camera_file_delete(camera_, folder.c_str(), name.c_str(), context_); });
}

std::optional<std::int32_t> Link::LastKnown(sdk::PropertyId property) {
  const std::lock_guard lock(figuresMutex_);
  const auto found = figures_.find(property);
  if (found == figures_.end()) return std::nullopt;
  return found->second;
}

bool Link::AskAgain(sdk::PropertyId property) {
  const std::lock_guard lock(figuresMutex_);
  return figuresAsked_.insert(property).second;
}

void Link::Learn(sdk::PropertyId property, std::optional<std::int32_t> value) {
  const std::lock_guard lock(figuresMutex_);
  figuresAsked_.erase(property);
  if (value) {
    figures_[property] = *value;
  } else {
    figures_.erase(property);
  }
}

}  // namespace gphoto
