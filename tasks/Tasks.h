// Paginor Capture. Background work, one way for the whole program: queues of tasks (serial lanes,
// a bounded number of workers, or a thread per task), a cancel token, results posted back to the
// owner's thread, and a stop with one bound. Qt Core only; every layer may use it.
//
// The rules every task follows:
// - A task runs on a worker of its queue and touches only what it was given. What it hands back
//   (its result, its progress, any call it posts) runs on its owner's thread, in the order
//   posted, and only while the owner lives: nothing is posted to an owner that is gone, and what
//   was posted before it went is dropped with it.
// - What a task holds (the captures of its work and of its done) is let go on the owner's thread:
//   it travels back with the result, or with the drop of a task that never ran. A task that
//   outlives its owner (left running by a bounded stop, or still running when the owner went)
//   lets go of it where it ends, so such a task holds only what may die on any thread: copies,
//   and shared state of its own. What must die on the GUI thread sees to it itself, through
//   DeleteOnMainThread (a book does).
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QObject;

namespace tasks {

namespace detail {
struct Record;
struct Shared;
class Worker;
}  // namespace detail

// A task's stop flag. Copies share one flag; any thread may set it, once, for good.
class CancelToken {
 public:
  CancelToken();
  void Cancel() const;
  bool Cancelled() const;
  // Waits up to `ms`, ending at once when cancelled: true when cancelled.
  bool SleepFor(int ms) const;
  // The flag itself, for code that polls a flag (a book's check, a file's hash).
  const std::atomic<bool>* Flag() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

// What a running task is handed: its token, and its ways to reach its owner.
class Run {
 public:
  const CancelToken& Token() const;
  bool Cancelled() const { return Token().Cancelled(); }
  // Posts `call` to the owner's thread after whatever the task posted before; nothing without
  // an owner, or once it is gone.
  void Post(std::function<void()> call) const;
  // Hands the owner's progress callback the latest value: at most one update waits in the
  // owner's event loop, and it carries the value current when it runs.
  void Progress(int value) const;

 private:
  friend class detail::Worker;
  explicit Run(detail::Record* record) : m_record(record) {}
  detail::Record* m_record;
};

// A posted task: cancel it, wait for it, see how far it got. Copies name one task; a default
// one names none (ended, and cancelling it does nothing).
class Task {
 public:
  Task() = default;
  // A task still queued is dropped (it never runs, its done is never called); a running one is
  // told through its token.
  void Cancel() const;
  bool Started() const;
  // Its work has returned, or it was dropped before it started.
  bool Ended() const;
  bool Dropped() const;
  // Waits up to `ms` (-1: without a bound) for the task to end; true once it has. Its result
  // reaches the owner through the owner's event loop, later.
  bool Wait(int ms = -1) const;
  CancelToken Token() const;

 private:
  friend class Queue;
  explicit Task(std::shared_ptr<detail::Record> record) : m_record(std::move(record)) {}
  std::shared_ptr<detail::Record> m_record;
};

// What a stop left: the tasks dropped before they started, and the names of those still running
// when its bound passed (they end on their own; their queue's threads are let go with them).
struct StopReport {
  int dropped = 0;
  QStringList leftRunning;
  bool Clean() const { return leftRunning.isEmpty(); }
};

enum class Priority {
  kNormal,
  kLow,  // below the capture chain: a low task waits for the cores, never a shot for it
};

struct Options {
  QString name;     // its threads' name (15 characters show), and an unnamed task's name
  int workers = 1;  // how many tasks run at once; 1 is a serial lane, in the order posted
  Priority priority = Priority::kNormal;
  // Each task starts at once on a thread of its own, never queued behind another; `workers`
  // does not apply.
  bool threadPerTask = false;
};

// What a task does and hands back. Only `work` is needed.
struct Request {
  QString name;  // shown in a StopReport; the queue's name when empty
  // Where `done`, `progress` and Run::Post land; null: nowhere, and the task reports nothing.
  // It must live through the Submit call, and its thread must run an event loop.
  QObject* owner = nullptr;
  std::function<void(Run&)> work;     // on a worker
  std::function<void()> done;         // on the owner's thread, once `work` has returned
  std::function<void(int)> progress;  // on the owner's thread, with the latest value
};

// A queue of tasks. Any thread may post, cancel, drop or wait; a task's callbacks land on its
// owner's thread. Threads start as work comes and stay until the queue stops.
class Queue {
 public:
  explicit Queue(Options options);
  // Stops with kStopBoundMs.
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  static constexpr int kStopBoundMs = 2000;

  Task Submit(Request request);
  // Work without an owner: it reports nothing.
  Task Post(std::function<void(Run&)> work, QString name = {});
  // Work whose result (what `work(run)` returns, if anything) is handed to `done(result)` on the
  // owner's thread; `done` is not called for a task dropped before it ran, nor once the owner
  // is gone. A cancelled task that ran still hands back what it returned.
  template <class Work, class Done>
  Task Post(QObject* owner, Work work, Done done, QString name = {});

  // Drops the tasks still queued (of `owner` alone when given); answers how many.
  int DropQueued(const QObject* owner = nullptr);
  // Drops the queued tasks and cancels the running ones (of `owner` alone when given).
  void Cancel(const QObject* owner = nullptr);
  // The way out, one call, one bound: refuses new tasks, drops the queued ones, cancels the
  // running ones and waits up to `boundMs` (-1: without a bound) for them to end. Its threads
  // end with their tasks; one still running a task is let go and ends on its own.
  StopReport Stop(int boundMs);
  // Waits up to `ms` until no task is queued or running; true when none is.
  bool WaitIdle(int ms) const;
  int Pending() const;  // queued and running
  int Running() const;
  QString Name() const;

 private:
  std::shared_ptr<detail::Shared> m_shared;
};

template <class Work, class Done>
Task Queue::Post(QObject* owner, Work work, Done done, QString name) {
  using Result = std::invoke_result_t<Work&, Run&>;
  Request request;
  request.name = std::move(name);
  request.owner = owner;
  if constexpr (std::is_void_v<Result>) {
    request.work = std::move(work);
    request.done = std::move(done);
  } else {
    // Shared by the two halves only, which both die on the owner's thread with the task.
    auto result = std::make_shared<std::optional<Result>>();
    request.work = [work = std::move(work), result](Run& run) mutable {
      result->emplace(work(run));
    };
    request.done = [done = std::move(done), result]() mutable {
      if (*result) done(std::move(**result));
    };
  }
  return Submit(std::move(request));
}

// Lets go of `object` on the main (GUI) thread: at once when called there, or when there is no
// application object; else posted there. An application that ends first lets go of it as it
// ends, still on the main thread.
void ReleaseOnMainThread(std::shared_ptr<void> object);

template <class T>
void DeleteOnMainThread(T* object) {
  ReleaseOnMainThread(std::shared_ptr<void>(object, [](void* p) { delete static_cast<T*>(p); }));
}

}  // namespace tasks
