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
#include <set>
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
  // The cameras on the bus; a libgphoto2 result below 0 on failure. Any thread, but never under
  // Lock().
  int Detect(std::vector<Found>* out);
  // Opens a camera of the model at the port into *camera (null on failure). Worker thread.
  int Open(const std::string& model, const std::string& port, GPContext* context, Camera** camera);
  // Whether a camera sits on the port now; false when detection fails. Any thread, but never
  // under Lock().
  bool OnBus(const std::string& port);

  // Detections made on the thread that made the library (the program's GUI thread), and the
  // time they took, waiting for Lock() included: what the GUI thread spent detecting.
  int OwnerDetections() const { return ownerDetections_.load(); }
  int Detections() const { return detections_.load(); }  // on any thread
  double OwnerDetectionMs() const { return static_cast<double>(ownerDetectionNs_.load()) / 1e6; }

 private:
  CameraAbilitiesList* abilities_ = nullptr;  // under Lock()
  GPContext* context_ = nullptr;
  const std::thread::id owner_ = std::this_thread::get_id();
  std::atomic<int> ownerDetections_{0};
  std::atomic<int> detections_{0};
  std::atomic<std::int64_t> ownerDetectionNs_{0};
  int LoadAbilities();
};

// What became of a file the camera announced: a shot's picture, or a shot's end without one.
struct PictureFound {
  // The shot it answers (ShotOrder::shot); 0 for a file no shot of ours asked for (a shot of the
  // camera's own button, a shot whose picture came after its deadline).
  std::uint64_t shot = 0;
  std::string folder;
  std::string name;
  std::uint64_t size = 0;
  std::shared_ptr<const std::string> bytes;  // the picture itself when it could only be fetched
  sdk::Error failure = sdk::kOk;             // kErrTimeout: no picture came
  // The shot sent files besides its JPEG (a body set to RAW+JPEG); they are not pictures.
  bool companions = false;
};

// A take-picture command as the worker carries it out.
struct ShotOrder {
  std::uint64_t shot = 0;  // names the shot in what the worker reports; never 0
  int captureDeadlineMs = 30000;
  int busyRetryMs = 3000;
  int companionWaitMs = 3000;
  bool deleteCompanions = false;  // the camera's memory is the computer's: its other files go
};

// One camera opened through libgphoto2, with one worker thread that makes every call on it.
// Tasks run in the order posted; between tasks, while polling is on or a shot is under way, the
// worker asks the camera for events and hands what it finds to the callbacks (called on the
// worker thread).
//
// A camera call that fails with a passing I/O error (MeansTransientIo) is made once more after a
// pause, unless the camera is no longer on the bus; only a second failure in a row, or a camera
// gone from the bus, marks the link lost.
class Link {
 public:
  struct Callbacks {
    // A shot's JPEG, a shot that ran past its deadline (failure kErrTimeout), or a file no shot
    // asked for (shot 0).
    std::function<void(PictureFound)> picture;
    // The shot ended without a picture: the camera refused the trigger (busy past the retries,
    // memory full, no focus), its memory ran full during the shot, or it sent only files that
    // are not JPEGs (kErrInvalidObjectFormat).
    std::function<void(std::uint64_t shot, sdk::Error code)> shotFailed;
    // A file besides the JPEG came after the shot's picture had been handed on.
    std::function<void(std::uint64_t shot)> companions;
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
  // Closes the camera after the tasks already posted and ends the worker; does not wait. Waits
  // of the worker's own (retries, AwaitClosed) end early.
  void Shut();
  bool Finished() const { return finished_->load(); }
  // Set once the worker has ended and the camera is closed; outlives the link.
  std::shared_ptr<const std::atomic<bool>> FinishedFlag() const { return finished_; }

  // Worker thread: what the worker does with its camera.
  struct Opened {
    int result = GP_OK;
    std::string error;  // libgphoto2's message for a failure
  };
  // Waits until every flag is set (the links that had this camera open have closed it), at most
  // waitMs; a camera is not opened twice at once.
  void AwaitClosed(const std::vector<std::shared_ptr<const std::atomic<bool>>>& flags, int waitMs);
  Opened OpenOnWorker();
  // Triggers the shot and reports its end through the callbacks. A shot still waited for ends
  // first; a busy camera is asked again every 100 ms for order.busyRetryMs.
  void TriggerOnWorker(const ShotOrder& order);
  int WidgetTextOnWorker(const std::string& name, std::string* text, bool* readOnly,
                         std::vector<std::string>* choices);
  int SetWidgetTextOnWorker(const std::string& name, const std::string& text);
  int SetToggleOnWorker(const std::string& name, int value);
  // Reads up to `size` bytes at offset into *chunk.
  int ReadOnWorker(const std::string& folder, const std::string& name, std::uint64_t offset,
                   std::uint64_t size, std::string* chunk);
  int FetchOnWorker(const std::string& folder, const std::string& name, std::string* bytes);
  int DeleteOnWorker(const std::string& folder, const std::string& name);
  // Deletes a file saved from the camera: at once on a camera that deletes quickly, else once
  // the camera has been quiet for a while (no task, no shot), so that a slow deletion (on some
  // bodies the driver waits for the camera's events first, a few hundred ms) does not stand
  // before the next shot's trigger or download. Files still waiting when the camera closes are
  // deleted then.
  void DeleteSoonOnWorker(const std::string& folder, const std::string& name);
  // Marks the link dead (from any thread); the lost callback runs once.
  void MarkLost();

  // Fixed once opened.
  const std::string model;
  const std::string port;
  std::string serial;
  std::string description;
  std::string owner;  // the owner name set in the camera; empty when it has none
  bool hasUiLock = false;
  bool hasCaptureTarget = false;
  std::map<sdk::PropertyId, std::string> widgets;  // the name each property has on this camera

  std::atomic<bool> polling{false};
  std::atomic<bool> lost{false};

  // The status figures the camera told last (battery, shots left), read on the worker when asked
  // for with kParamLastKnown; one read of each waits at a time.
  std::optional<std::int32_t> LastKnown(sdk::PropertyId property);
  // Asks for the figure again unless a read of it waits already: true when it was asked.
  bool AskAgain(sdk::PropertyId property);
  void Learn(sdk::PropertyId property, std::optional<std::int32_t> value);

 private:
  // The shot under way. Worker thread only.
  struct Capture {
    ShotOrder order;
    std::chrono::steady_clock::time_point deadline;
    bool reported = false;  // its picture was handed on; files besides it may still come
    std::chrono::steady_clock::time_point lingerUntil;  // once reported
    bool companions = false;                            // a file besides the JPEG came
    std::optional<std::chrono::steady_clock::time_point> firstCompanion;  // before any JPEG
  };

  void Run();
  // Asks the camera for one event; true when it had one.
  bool PollOnWorker();
  void FileAdded(const Callbacks& callbacks, const std::string& folder, const std::string& name);
  // Ends the shot under way when its time is up.
  void CheckCapture(const Callbacks& callbacks);
  void FailCapture(const Callbacks& callbacks, sdk::Error code);
  void CloseOnWorker();
  Callbacks CurrentCallbacks();
  // Makes a camera call, once more after a passing I/O error; marks the link lost when the
  // result says the camera is gone.
  int Retried(const std::function<int()>& call);
  // Sleeps on the worker; false when the link is shut meanwhile.
  bool Pause(int ms);
  bool Stopping();
  // The next waiting deletion is due: the camera has been quiet long enough, or many wait.
  bool DeletionDue(std::chrono::steady_clock::time_point now) const;

  Library& library_;
  const int pollIntervalMs_;
  Callbacks callbacks_;

  // Worker thread only.
  Camera* camera_ = nullptr;
  GPContext* context_ = nullptr;
  std::string lastError_;
  std::optional<Capture> capture_;
  bool eventsWaiting_ = false;
  std::deque<std::pair<std::string, std::string>> deletions_;  // folder, name
  std::chrono::steady_clock::time_point busyUntil_{};          // the end of the last task or shot
  bool slowDeletions_ = false;  // a deletion took long: they wait for quiet moments

  std::mutex figuresMutex_;
  std::map<sdk::PropertyId, std::int32_t> figures_;
  std::set<sdk::PropertyId> figuresAsked_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  bool exited_ = false;  // the worker has ended: Post runs tasks where it is called
  const std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};

}  // namespace gphoto
