// Paginor Capture. One open libgphoto2 camera and the worker thread that makes its calls.
#pragma once

#include <gphoto2/gphoto2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "camera/Sdk.h"

namespace gphoto {

// Process-wide libgphoto2 state: untranslated messages, the abilities list (loaded once), and
// the lock that serialises detection, opening and closing, which touch the library's globals
// (camlib loading, settings) and are not safe from two threads at once.
class Library {
 public:
  Library();
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  static std::mutex& Lock();

  struct Found {
    std::string model;
    std::string port;
  };
  // Loads the list of camera drivers once; a libgphoto2 result below 0 when there is none.
  int Prepare();
  // The cameras on the bus; a libgphoto2 result below 0 on failure. GUI thread.
  int Detect(std::vector<Found>* out);
  // Opens a camera of the model at the port into *camera (null on failure). Worker thread.
  int Open(const std::string& model, const std::string& port, GPContext* context, Camera** camera);

 private:
  CameraAbilitiesList* abilities_ = nullptr;  // under Lock()
  GPContext* context_ = nullptr;
  int LoadAbilities();
};

// A capture that the worker waits for.
struct PictureFound {
  std::string folder;
  std::string name;
  std::uint64_t size = 0;
  std::shared_ptr<const std::string> bytes;  // the picture itself when it could only be fetched
  sdk::Error failure = sdk::kOk;             // kErrTimeout: no picture came
};

// One camera opened through libgphoto2, with one worker thread that makes every call on it.
// Tasks run in the order posted; between tasks, while polling is on, the worker asks the camera
// for events and hands what it finds to the callbacks (called on the worker thread).
class Link {
 public:
  struct Callbacks {
    std::function<void(PictureFound)> picture;
    std::function<void(sdk::PropertyId)> propertyChanged;
    std::function<void()> lost;  // called once, when the camera stops answering
  };

  Link(Library& library, std::string model, std::string port, int pollIntervalMs);
  ~Link();  // closes the camera and joins the worker
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  void SetCallbacks(Callbacks callbacks);

  // Runs fn on the worker and waits up to deadlineMs for its result; nullopt when the worker
  // did not finish in time (fn still runs later, so it owns what it uses).
  template <typename F>
  auto Call(F fn, int deadlineMs) -> std::optional<decltype(fn())> {
    using R = decltype(fn());
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    Post([promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); });
    if (future.wait_for(std::chrono::milliseconds(deadlineMs)) != std::future_status::ready)
      return std::nullopt;
    return future.get();
  }
  // Runs the task on the worker after the ones posted before; once the worker has ended, at
  // once on the calling thread (the camera is closed then, so the task only finds no camera).
  void Post(std::function<void()> task);
  // Closes the camera after the tasks already posted and ends the worker; does not wait.
  void Shut();
  bool Finished() const { return finished_.load(); }

  // Worker thread: what the worker does with its camera.
  struct Opened {
    int result = GP_OK;
    std::string error;  // libgphoto2's message for a failure
  };
  Opened OpenOnWorker();
  int TriggerOnWorker(int captureDeadlineMs, bool* focusFailed);
  int WidgetTextOnWorker(const std::string& name, std::string* text, bool* readOnly,
                         std::vector<std::string>* choices);
  int SetWidgetTextOnWorker(const std::string& name, const std::string& text);
  int SetToggleOnWorker(const std::string& name, int value);
  // Reads up to `size` bytes at offset into *chunk.
  int ReadOnWorker(const std::string& folder, const std::string& name, std::uint64_t offset,
                   std::uint64_t size, std::string* chunk);
  int FetchOnWorker(const std::string& folder, const std::string& name, std::string* bytes);
  int DeleteOnWorker(const std::string& folder, const std::string& name);
  // Marks the link dead (from any thread); the lost callback runs once.
  void MarkLost();

  // Fixed once opened.
  const std::string model;
  const std::string port;
  std::string serial;
  std::string description;
  bool hasUiLock = false;
  bool hasCaptureTarget = false;
  std::map<sdk::PropertyId, std::string> widgets;  // the name each property has on this camera

  std::atomic<bool> polling{false};
  std::atomic<bool> lost{false};

 private:
  void Run();
  // Asks the camera for one event; true when it had one.
  bool PollOnWorker();
  void CloseOnWorker();

  Library& library_;
  const int pollIntervalMs_;
  Callbacks callbacks_;

  // Worker thread only.
  Camera* camera_ = nullptr;
  GPContext* context_ = nullptr;
  std::string lastError_;
  bool capturePending_ = false;
  bool eventsWaiting_ = false;
  std::chrono::steady_clock::time_point captureDeadline_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  bool exited_ = false;  // the worker has ended: Post runs tasks where it is called
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace gphoto
