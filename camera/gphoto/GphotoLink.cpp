// Paginor Capture. One open libgphoto2 camera and the worker thread that makes its calls.
#include "camera/gphoto/GphotoLink.h"

#include <cstdlib>
#include <cstring>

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
  std::lock_guard guard(Lock());
  int rc = LoadAbilities();
  if (rc < GP_OK) return rc;
  GPPortInfoList* ports = nullptr;
  CameraList* list = nullptr;
  // The port list is built anew on each call, unlike the driver list, so a camera plugged in since
  // the last call can appear.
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

// ---- Link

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
    // The close goes to the back of the queue: tasks posted earlier still find the camera open,
    // later ones find none. The stop_ check above keeps a second call from queuing another close.
    tasks_.push_back([this] { CloseOnWorker(); });
    stop_ = true;
  }
  wake_.notify_one();
}

void Link::Run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      const auto ready = [this] { return stop_ || !tasks_.empty(); };
      // A shot under way is waited for even after its session closed, so that its picture
      // cannot turn up in a later session as that session's picture.
      const bool poll = (polling || capturePending_) && !lost && camera_;
      // With nothing to poll, the worker sleeps until a task or the stop. When idle polling is on,
      // it pauses for the interval first: at 200 ms the camera is asked roughly every 220 ms,
      // counting the 20 ms wait in PollOnWorker. A pending shot or further events skip the pause.
      if (!poll) {
        wake_.wait(lock, ready);
      } else if (!capturePending_ && !eventsWaiting_) {
        wake_.wait_for(lock, std::chrono::milliseconds(pollIntervalMs_), ready);
      }
      // Tasks come before the stop, so the queue is emptied, including the close that Shut put
      // there, before the loop ends.
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      } else if (stop_) {
        break;
      }
    }
    if (task) {
      // Runs with the mutex released, so a task may itself call Post or Shut.
      task();
    } else if ((polling || capturePending_) && !lost && camera_) {
      // A camera with one event to tell often has more: ask again at once.
      eventsWaiting_ = PollOnWorker();
    }
  }
  // Normally the queued close has already run, and this call finds null pointers and does nothing.
  CloseOnWorker();
  // Tasks posted while the camera was closing still run, here; later ones run where posted.
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard guard(mutex_);
      if (tasks_.empty()) {
        // Set under the lock at the moment the queue is seen empty; from then on Post runs tasks
        // on the calling thread.
        exited_ = true;
        break;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
  finished_ = true;
}

void Link::MarkLost() {
  // The exchange lets just the first caller through, so a run of failing calls after an unplug
  // does not repeat the callback.
  if (lost.exchange(true)) return;
  std::function<void()> lostCallback;
  {
    std::lock_guard guard(mutex_);
    // Copied under the lock and called after it, so the callback can use Post or SetCallbacks
    // without deadlock.
    lostCallback = callbacks_.lost;
  }
  if (lostCallback) lostCallback();
}

Link::Opened Link::OpenOnWorker() {
  Opened opened;
  // Each link has its own context, so messages from two cameras do not mix. It is kept even when
  // opening fails, until CloseOnWorker releases it.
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
  // The first name that yields a non-empty text wins; if neither does, the model name from
  // detection serves as the description.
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
  // A tree that cannot be read does not fail the opening: the result stays that of Open, and the
  // widget names and flags are left as they were.
  if (gp_camera_get_config(camera_, &root, context_) >= GP_OK && root) {
    const auto has = [root](const char* name) {
      CameraWidget* child = nullptr;
      // The child belongs to the tree and must not be freed by itself; this lookup works only
      // until root is freed below.
      return gp_widget_get_child_by_name(root, name, &child) >= GP_OK && child;
    };
    for (const sdk::PropertyId property :
         {sdk::kPropBatteryLevel, sdk::kPropAEMode, sdk::kPropISOSpeed, sdk::kPropMeteringMode,
          sdk::kPropAv, sdk::kPropTv, sdk::kPropExposureCompensation}) {
      for (const char* name : WidgetNames(property)) {
        // The order of WidgetNames decides when a camera has several of the names. A property with
        // no match gets no entry in widgets.
        if (has(name)) {
          widgets[property] = name;
          break;
        }
      }
    }
    hasUiLock = has("uilock");
    hasCaptureTarget = has("capturetarget");
    gp_widget_free(root);
  }
  return opened;
}

void Link::CloseOnWorker() {
  polling = false;
  // Both parts check and then null their pointer, so closing twice is harmless. The camera goes
  // first because its exit call still needs the context.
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

int Link::TriggerOnWorker(int captureDeadlineMs, bool* focusFailed) {
  *focusFailed = false;
  if (!camera_) return GP_ERROR_IO_USB_FIND;
  // Cleared so that the focus check below reads the message of this trigger and not one left by an
  // earlier call.
  lastError_.clear();
  const int rc = gp_camera_trigger_capture(camera_, context_);
  if (rc < GP_OK) {
    if (MeansDeviceLost(rc)) MarkLost();
    *focusFailed = rc == GP_ERROR && MeansFocusFailure(lastError_);
    return rc;
  }
  // The trigger returns without the picture. This flag makes Run keep polling, even with polling
  // off, until PollOnWorker sees the file or the deadline passes.
  capturePending_ = true;
  captureDeadline_ =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(captureDeadlineMs);
  return rc;
}

bool Link::PollOnWorker() {
  CameraEventType type = GP_EVENT_TIMEOUT;
  void* data = nullptr;
  // Short slices: a task posted meanwhile waits at most one slice.
  const int rc =
      gp_camera_wait_for_event(camera_, capturePending_ ? 100 : 20, &type, &data, context_);
  Callbacks callbacks;
  {
    std::lock_guard guard(mutex_);
    // A copy, so the callbacks run without the mutex and may call back into the link.
    callbacks = callbacks_;
  }
  // An error that does not mean a lost camera counts as a quiet slice, so the deadline check below
  // still runs. Data is nulled after freeing because it is freed again at the end.
  if (rc < GP_OK) {
    std::free(data);
    data = nullptr;
    type = GP_EVENT_TIMEOUT;
    if (MeansDeviceLost(rc)) {
      // No picture is reported for the pending shot in this case; the lost callback carries the
      // news.
      capturePending_ = false;
      MarkLost();
      return false;
    }
  }
  // The event type tells what data points to: a CameraFilePath here, a text for unknown events.
  // Folder and name are copied because the block is freed below.
  if (type == GP_EVENT_FILE_ADDED && data) {
    const auto* path = static_cast<const CameraFilePath*>(data);
    PictureFound found;
    found.folder = path->folder;
    found.name = path->name;
    capturePending_ = false;
    CameraFileInfo info;
    std::memset(&info, 0, sizeof info);
    const int infoRc = gp_camera_file_get_info(camera_, path->folder, path->name, &info, context_);
    // The size field means something only when its bit is set in fields, so success of the call
    // alone is not enough.
    if (infoRc >= GP_OK && (info.file.fields & GP_FILE_INFO_SIZE)) {
      found.size = info.file.size;
    } else {
      // Without its size the picture is fetched whole now.
      auto bytes = std::make_shared<std::string>();
      const int fetchRc = FetchOnWorker(found.folder, found.name, bytes.get());
      // A failed fetch is still reported as a picture, with its failure set, so whoever waits for
      // the shot gets an answer.
      if (fetchRc < GP_OK) {
        found.failure = ErrorFromGphoto(fetchRc);
      } else {
        found.size = bytes->size();
        found.bytes = std::move(bytes);
      }
    }
    if (callbacks.picture) callbacks.picture(std::move(found));
  } else if (type == GP_EVENT_UNKNOWN && data) {
    if (const auto widget = ChangedWidgetOfEvent(static_cast<const char*>(data))) {
      if (const auto property = PropertyOfWidget(*widget); property && callbacks.propertyChanged)
        callbacks.propertyChanged(*property);
    }
  }
  std::free(data);
  // With a deadline of 10000 ms and slices of 100 ms, the timeout is told at most about one slice
  // late. A file seen in this same round has cleared the flag, so a shot is not reported both as
  // found and as timed out.
  if (capturePending_ && std::chrono::steady_clock::now() >= captureDeadline_) {
    capturePending_ = false;
    PictureFound none;
    none.failure = sdk::kErrTimeout;
    if (callbacks.picture) callbacks.picture(std::move(none));
  }
  // True even for events nothing here handles, since others may be queued behind them.
  return type != GP_EVENT_TIMEOUT;
}

int Link::WidgetTextOnWorker(const std::string& name, std::string* text, bool* readOnly,
                             std::vector<std::string>* choices) {
  if (!camera_) return GP_ERROR_IO_USB_FIND;
  WidgetHolder holder;
  int rc = gp_camera_get_single_config(camera_, name.c_str(), &holder.widget, context_);
  // A name the camera lacks can come back as success without a widget.
  if (rc >= GP_OK && !holder.widget) rc = GP_ERROR_NOT_SUPPORTED;
  if (rc < GP_OK) {
    if (MeansDeviceLost(rc)) MarkLost();
    return rc;
  }
  rc = WidgetText(holder.widget, text);
  if (rc < GP_OK) return rc;
  // readOnly and choices are optional; a caller that does not need them passes null.
  if (readOnly) {
    int ro = 0;
    gp_widget_get_readonly(holder.widget, &ro);
    *readOnly = ro != 0;
  }
  if (choices) {
    choices->clear();
    // For a widget without choices the count is a negative error, so the loop does not run and the
    // list stays empty.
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
  WidgetHolder holder;
  int rc = gp_camera_get_single_config(camera_, name.c_str(), &holder.widget, context_);
  if (rc >= GP_OK && !holder.widget) rc = GP_ERROR_NOT_SUPPORTED;
  // Hands over a string, which suits texts and menus. A toggle expects a pointer to an int, hence
  // the separate SetToggleOnWorker.
  if (rc >= GP_OK) rc = gp_widget_set_value(holder.widget, text.c_str());
  if (rc >= GP_OK) {
    // Some settings (the capture target) are kept in libgphoto2's global settings file.
    std::lock_guard guard(Library::Lock());
    rc = gp_camera_set_single_config(camera_, name.c_str(), holder.widget, context_);
  }
  if (rc < GP_OK && MeansDeviceLost(rc)) MarkLost();
  return rc;
}

int Link::SetToggleOnWorker(const std::string& name, int value) {
  if (!camera_) return GP_ERROR_IO_USB_FIND;
  WidgetHolder holder;
  int rc = gp_camera_get_single_config(camera_, name.c_str(), &holder.widget, context_);
  if (rc >= GP_OK && !holder.widget) rc = GP_ERROR_NOT_SUPPORTED;
  if (rc >= GP_OK) rc = gp_widget_set_value(holder.widget, &value);
  if (rc >= GP_OK) rc = gp_camera_set_single_config(camera_, name.c_str(), holder.widget, context_);
  if (rc < GP_OK && MeansDeviceLost(rc)) MarkLost();
  return rc;
}

int Link::ReadOnWorker(const std::string& folder, const std::string& name, std::uint64_t offset,
                       std::uint64_t size, std::string* chunk) {
  if (!camera_) return GP_ERROR_IO_USB_FIND;
  chunk->resize(size);
  // Goes in as the number of bytes wanted and comes back as the number read. Asked for 1000 with
  // 300 left in the file, the chunk is cut to 300; the min keeps the later resize from growing it.
  std::uint64_t got = size;
  const int rc = gp_camera_file_read(camera_, folder.c_str(), name.c_str(), GP_FILE_TYPE_NORMAL,
                                     offset, chunk->data(), &got, context_);
  if (rc < GP_OK) {
    chunk->clear();
    if (MeansDeviceLost(rc)) MarkLost();
    return rc;
  }
  chunk->resize(std::min(got, size));
  return rc;
}

int Link::FetchOnWorker(const std::string& folder, const std::string& name, std::string* bytes) {
  if (!camera_) return GP_ERROR_IO_USB_FIND;
  CameraFile* file = nullptr;
  int rc = gp_file_new(&file);
  if (rc >= GP_OK)
    rc = gp_camera_file_get(camera_, folder.c_str(), name.c_str(), GP_FILE_TYPE_NORMAL, file,
                            context_);
  if (rc >= GP_OK) {
    const char* data = nullptr;
    unsigned long size = 0;
    rc = gp_file_get_data_and_size(file, &data, &size);
    // The data belongs to the CameraFile, so it is copied before the file is released. On failure
    // *bytes is left as it was.
    if (rc >= GP_OK) bytes->assign(data, size);
  }
  if (file) gp_file_unref(file);
  if (rc < GP_OK && MeansDeviceLost(rc)) MarkLost();
  return rc;
}

int Link::DeleteOnWorker(const std::string& folder, const std::string& name) {
  if (!camera_) return GP_ERROR_IO_USB_FIND;
  const int rc = gp_camera_file_delete(camera_, folder.c_str(), name.c_str(), context_);
  // Only codes that mean the camera is gone mark the link lost; after another failure, such as a
  // refused deletion, the link stays in use.
  if (rc < GP_OK && MeansDeviceLost(rc)) MarkLost();
  return rc;
}

}  // namespace gphoto
