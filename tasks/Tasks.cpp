// Paginor Capture. Background work: queues, tokens, post-backs, the bounded stop.
#include "tasks/Tasks.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QThread>
#include <QWaitCondition>
#include <algorithm>
#include <deque>
#include <vector>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tasks {

// CancelToken

struct CancelToken::State {
  std::atomic<bool> flag{false};
  QMutex mutex;
  QWaitCondition wake;
};

CancelToken::CancelToken() : m_state(std::make_shared<State>()) {}

void CancelToken::Cancel() const {
  const QMutexLocker lock(&m_state->mutex);
  m_state->flag.store(true);
  m_state->wake.wakeAll();
}

bool CancelToken::Cancelled() const { return m_state->flag.load(); }

bool CancelToken::SleepFor(int ms) const {
  const QDeadlineTimer deadline(std::max(ms, 0));
  QMutexLocker lock(&m_state->mutex);
  while (!m_state->flag.load() && !deadline.hasExpired())
    m_state->wake.wait(&m_state->mutex, deadline);
  return m_state->flag.load();
}

const std::atomic<bool>* CancelToken::Flag() const { return &m_state->flag; }

namespace detail {

// Where a task's callbacks land: its owner, until the owner's destroyed() clears it under the
// mutex. A post is made under that mutex, so none reaches an object past its destroyed(); what
// was posted before is dropped by the object's own end, on its thread.
struct OwnerLink {
  QMutex mutex;
  QObject* owner = nullptr;
  QMetaObject::Connection watch;
};

// The caller's functions: they hold the task's captures, and die on the owner's thread.
struct Payload {
  std::function<void(Run&)> work;
  std::function<void()> done;
  std::function<void(int)> progress;
};

enum class State { kQueued, kRunning, kEnded, kDropped };

// A task as its queue, its worker and its handles see it. It holds nothing of the caller's once
// its payload has gone on, so it may die on any thread.
struct Record : std::enable_shared_from_this<Record> {
  QString name;
  const QObject* ownerKey = nullptr;  // compared, never followed
  std::shared_ptr<OwnerLink> link;    // null without an owner
  CancelToken token;
  std::weak_ptr<Shared> queue;
  // The queue's until the task starts (under the queue's mutex), then its worker's, then the
  // owner's with the last post.
  std::shared_ptr<Payload> payload;
  std::weak_ptr<Payload> live;  // for progress updates, set when it starts
  std::atomic<int> progress{0};
  std::atomic<bool> progressWaiting{false};

  mutable QMutex mutex;  // state; taken after the queue's mutex, never before it
  QWaitCondition changed;
  State state = State::kQueued;

  void SetState(State to) {
    const QMutexLocker lock(&mutex);
    state = to;
    changed.wakeAll();
  }
  State GetState() const {
    const QMutexLocker lock(&mutex);
    return state;
  }

  // Posts `call` to the owner's thread; false (and `call` let go here) without a living owner.
  bool PostToOwner(std::function<void()> call) {
    if (!link) return false;
    const QMutexLocker lock(&link->mutex);
    if (!link->owner) return false;
    QMetaObject::invokeMethod(link->owner, std::move(call), Qt::QueuedConnection);
    return true;
  }

  // Hands the payload back to the owner's thread: `done` runs there first when `run`, then the
  // payload is let go there. Without a living owner it is let go here.
  void HandBack(std::shared_ptr<Payload> held, bool run) {
    if (!held || !link) return;
    bool home = false;
    {
      const QMutexLocker lock(&link->mutex);
      // Already home (the owner drops its own task): no trip through the event loop. The owner
      // can only go on this very thread, so it stays while the payload goes.
      home = link->owner && link->owner->thread() == QThread::currentThread();
      if (home) QObject::disconnect(link->watch);
    }
    if (home) {
      held.reset();
      return;
    }
    PostToOwner([held = std::move(held), run, link = link]() mutable {
      if (run && held->done) held->done();
      held.reset();
      QObject::disconnect(link->watch);
    });
  }
};

class Worker : public QThread {
 public:
  explicit Worker(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
  std::shared_ptr<Record> current;  // under the queue's mutex

 protected:
  void run() override;

 private:
  std::shared_ptr<Shared> m_shared;
};

// Threads let go by a stop while their task still ran: deleted once they have ended, never
// before (a running thread's object must outlive it).
struct LetGoThreads {
  QMutex mutex;
  std::vector<QThread*> threads;

  void Add(QThread* thread) {
    const QMutexLocker lock(&mutex);
    threads.push_back(thread);
  }
  void Reap() {
    std::vector<QThread*> ended;
    {
      const QMutexLocker lock(&mutex);
      const auto split = std::partition(threads.begin(), threads.end(),
                                        [](QThread* t) { return !t->isFinished(); });
      ended.assign(split, threads.end());
      threads.erase(split, threads.end());
    }
    for (QThread* thread : ended) {
      thread->wait();
      delete thread;
    }
  }
};

// Never destroyed: the queues that outlive main() (a layer's shared lane) stop into it at the
// program's end, and a thread still running then is left to the program's end.
LetGoThreads& LetGo() {
  static auto* threads = new LetGoThreads;
  return *threads;
}

struct Shared : std::enable_shared_from_this<Shared> {
  Options options;
  mutable QMutex mutex;
  QWaitCondition wake;             // for the workers: a task, or the stop
  mutable QWaitCondition settled;  // a task ended or was dropped
  std::deque<std::shared_ptr<Record>> queue;
  std::vector<Worker*> workers;  // this queue's threads, until they end or are let go
  int idle = 0;
  int running = 0;
  bool stopping = false;

  void StartWorker() {
    auto* worker = new Worker(shared_from_this());
    worker->setObjectName(options.name);
    workers.push_back(worker);
    worker->start();
  }

  // Worker threads that have ended (a thread per task ends with it): taken out under the mutex,
  // deleted by the caller outside it.
  std::vector<Worker*> TakeEnded() {
    std::vector<Worker*> ended;
    const auto split =
        std::partition(workers.begin(), workers.end(), [](Worker* w) { return !w->isFinished(); });
    ended.assign(split, workers.end());
    workers.erase(split, workers.end());
    return ended;
  }

  // A task taken out of the queue before it started.
  void Drop(const std::shared_ptr<Record>& record) {
    std::shared_ptr<Payload> held = std::move(record->payload);
    record->SetState(State::kDropped);
    settled.wakeAll();
    record->HandBack(std::move(held), false);
  }

  std::vector<std::shared_ptr<Record>> TakeQueued(const QObject* owner) {
    std::vector<std::shared_ptr<Record>> taken;
    auto keep = std::stable_partition(queue.begin(), queue.end(), [owner](const auto& r) {
      return owner && r->ownerKey != owner;
    });
    taken.assign(std::make_move_iterator(keep), std::make_move_iterator(queue.end()));
    queue.erase(keep, queue.end());
    return taken;
  }
};

void DeleteWorkers(const std::vector<Worker*>& workers) {
  for (Worker* worker : workers) {
    worker->wait();
    delete worker;
  }
}

void Worker::run() {
  Shared& s = *m_shared;
#ifdef __linux__
  if (s.options.priority == tasks::Priority::kLow) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
  }
#endif
  QMutexLocker lock(&s.mutex);
  for (;;) {
    if (s.options.threadPerTask && s.queue.empty()) break;  // its task was dropped
    while (s.queue.empty() && !s.stopping) {
      ++s.idle;
      s.wake.wait(&s.mutex);
      --s.idle;
    }
    if (s.queue.empty()) break;
    std::shared_ptr<Record> record = std::move(s.queue.front());
    s.queue.pop_front();
    current = record;
    ++s.running;
    std::shared_ptr<Payload> payload = std::move(record->payload);
    record->live = payload;
    record->SetState(State::kRunning);
    lock.unlock();

    Run run(record.get());
    if (payload->work) payload->work(run);
    record->HandBack(std::move(payload), true);
    record->SetState(State::kEnded);

    lock.relock();
    current.reset();
    --s.running;
    s.settled.wakeAll();
    if (s.options.threadPerTask) break;
  }
}

}  // namespace detail

using detail::Record;
using detail::State;

// Run

const CancelToken& Run::Token() const { return m_record->token; }

void Run::Post(std::function<void()> call) const { m_record->PostToOwner(std::move(call)); }

void Run::Progress(int value) const {
  m_record->progress.store(value);
  if (m_record->progressWaiting.exchange(true)) return;
  m_record->PostToOwner([record = m_record->shared_from_this()] {
    // Cleared before the value is read: a value stored after it posts an update of its own.
    record->progressWaiting.store(false);
    const std::shared_ptr<detail::Payload> payload = record->live.lock();
    if (payload && payload->progress) payload->progress(record->progress.load());
  });
}

// Task

void Task::Cancel() const {
  if (!m_record) return;
  m_record->token.Cancel();
  const std::shared_ptr<detail::Shared> queue = m_record->queue.lock();
  if (!queue) return;
  QMutexLocker lock(&queue->mutex);
  const auto found = std::find(queue->queue.begin(), queue->queue.end(), m_record);
  if (found == queue->queue.end()) return;
  queue->queue.erase(found);
  lock.unlock();
  queue->Drop(m_record);
}

bool Task::Started() const {
  if (!m_record) return false;
  const State state = m_record->GetState();
  return state == State::kRunning || state == State::kEnded;
}

bool Task::Ended() const {
  if (!m_record) return true;
  const State state = m_record->GetState();
  return state == State::kEnded || state == State::kDropped;
}

bool Task::Dropped() const { return m_record && m_record->GetState() == State::kDropped; }

bool Task::Wait(int ms) const {
  if (!m_record) return true;
  const QDeadlineTimer deadline =
      ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(ms);
  QMutexLocker lock(&m_record->mutex);
  while (m_record->state == State::kQueued || m_record->state == State::kRunning) {
    if (deadline.hasExpired()) return false;
    m_record->changed.wait(&m_record->mutex, deadline);
  }
  return true;
}

CancelToken Task::Token() const { return m_record ? m_record->token : CancelToken(); }

// Queue

Queue::Queue(Options options) : m_shared(std::make_shared<detail::Shared>()) {
  if (options.workers < 1) options.workers = 1;
  m_shared->options = std::move(options);
}

Queue::~Queue() {
  bool stopped = false;
  {
    const QMutexLocker lock(&m_shared->mutex);
    stopped = m_shared->stopping;
  }
  if (!stopped) Stop(kStopBoundMs);
}

QString Queue::Name() const { return m_shared->options.name; }

Task Queue::Submit(Request request) {
  auto record = std::make_shared<Record>();
  record->name = request.name.isEmpty() ? m_shared->options.name : request.name;
  record->ownerKey = request.owner;
  record->queue = m_shared;
  record->payload = std::make_shared<detail::Payload>(detail::Payload{
      std::move(request.work), std::move(request.done), std::move(request.progress)});
  if (request.owner) {
    auto link = std::make_shared<detail::OwnerLink>();
    link->owner = request.owner;
    const std::weak_ptr<detail::OwnerLink> weak = link;
    link->watch = QObject::connect(request.owner, &QObject::destroyed, [weak] {
      if (const std::shared_ptr<detail::OwnerLink> gone = weak.lock()) {
        const QMutexLocker lock(&gone->mutex);
        gone->owner = nullptr;
      }
    });
    record->link = std::move(link);
  }

  detail::Shared& s = *m_shared;
  std::vector<detail::Worker*> ended;
  bool taken = false;
  {
    const QMutexLocker lock(&s.mutex);
    if (!s.stopping) {
      taken = true;
      s.queue.push_back(record);
      ended = s.TakeEnded();
      if (s.options.threadPerTask) {
        s.StartWorker();
      } else {
        if (s.idle > 0) s.wake.wakeOne();
        if (static_cast<int>(s.queue.size()) > s.idle &&
            static_cast<int>(s.workers.size()) < s.options.workers) {
          s.StartWorker();
        }
      }
    }
  }
  if (!taken) s.Drop(record);  // the queue has stopped: refused
  detail::DeleteWorkers(ended);
  detail::LetGo().Reap();
  return Task(record);
}

Task Queue::Post(std::function<void(Run&)> work, QString name) {
  Request request;
  request.name = std::move(name);
  request.work = std::move(work);
  return Submit(std::move(request));
}

int Queue::DropQueued(const QObject* owner) {
  std::vector<std::shared_ptr<Record>> taken;
  {
    const QMutexLocker lock(&m_shared->mutex);
    taken = m_shared->TakeQueued(owner);
  }
  for (const auto& record : taken) m_shared->Drop(record);
  return static_cast<int>(taken.size());
}

void Queue::Cancel(const QObject* owner) {
  DropQueued(owner);
  const QMutexLocker lock(&m_shared->mutex);
  for (detail::Worker* worker : m_shared->workers) {
    if (worker->current && (!owner || worker->current->ownerKey == owner)) {
      worker->current->token.Cancel();
    }
  }
}

StopReport Queue::Stop(int boundMs) {
  detail::Shared& s = *m_shared;
  StopReport report;
  std::vector<std::shared_ptr<Record>> dropped;
  {
    const QMutexLocker lock(&s.mutex);
    s.stopping = true;
    dropped = s.TakeQueued(nullptr);
    for (detail::Worker* worker : s.workers) {
      if (worker->current) worker->current->token.Cancel();
    }
    s.wake.wakeAll();
  }
  for (const auto& record : dropped) s.Drop(record);
  report.dropped = static_cast<int>(dropped.size());

  const QDeadlineTimer deadline =
      boundMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(boundMs);
  std::vector<detail::Worker*> ending;
  std::vector<detail::Worker*> letGo;
  {
    const QMutexLocker lock(&s.mutex);
    while (s.running > 0 && !deadline.hasExpired()) s.settled.wait(&s.mutex, deadline);
    for (detail::Worker* worker : s.workers) {
      if (worker->current) {
        report.leftRunning << worker->current->name;
        letGo.push_back(worker);
      } else {
        ending.push_back(worker);  // idle, or between tasks: it ends now
      }
    }
    s.workers.clear();
  }
  detail::DeleteWorkers(ending);
  for (detail::Worker* worker : letGo) detail::LetGo().Add(worker);
  detail::LetGo().Reap();
  return report;
}

bool Queue::WaitIdle(int ms) const {
  const QDeadlineTimer deadline(ms);
  const QMutexLocker lock(&m_shared->mutex);
  while (!m_shared->queue.empty() || m_shared->running > 0) {
    if (deadline.hasExpired()) return false;
    m_shared->settled.wait(&m_shared->mutex, deadline);
  }
  return true;
}

int Queue::Pending() const {
  const QMutexLocker lock(&m_shared->mutex);
  return static_cast<int>(m_shared->queue.size()) + m_shared->running;
}

int Queue::Running() const {
  const QMutexLocker lock(&m_shared->mutex);
  return m_shared->running;
}

// The main thread

namespace {

struct MainThread {
  QMutex mutex;
  QCoreApplication* app = nullptr;  // the application object watched
  bool ended = false;               // its destroyed() has come
};

MainThread& Main() {
  static auto* main = new MainThread;  // never destroyed: a late release may still come
  return *main;
}

}  // namespace

void ReleaseOnMainThread(std::shared_ptr<void> object) {
  MainThread& m = Main();
  QMutexLocker lock(&m.mutex);
  QCoreApplication* app = QCoreApplication::instance();
  if (app && app != m.app) {
    m.app = app;
    m.ended = false;
    QObject::connect(app, &QObject::destroyed, [] {
      const QMutexLocker ending(&Main().mutex);
      Main().ended = true;
    });
  }
  if (!app || m.ended || QThread::currentThread() == app->thread()) {
    lock.unlock();
    object.reset();
    return;
  }
  // Posted while the application lives; it lets go of what it never ran as it ends.
  QMetaObject::invokeMethod(
      app, [object = std::move(object)]() mutable { object.reset(); }, Qt::QueuedConnection);
}

}  // namespace tasks
