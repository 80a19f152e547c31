// Paginor Capture tests. The background work's queues: where results land, what an owner that is
// gone receives, cancelling, dropping, the bounded stop, and where a task's captures are let go.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTest>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tasks/Tasks.h"
#include "tests/WaitFor.h"

namespace {

// The tests post work to queues of their own and check where results, captures and the ends of
// tasks land. Two probes serve them: Tracker records the thread a captured object dies on, and
// Gate holds a task on its worker while the test arranges what happens around it. Two kinds of
// waiting are kept apart. WaitWithoutEvents and Task::Wait leave callbacks posted to the main
// thread undelivered, while Spin and the EVENTUALLY macros let them arrive. Swapping one kind for
// the other changes what a test proves.
constexpr int kDeadlineMs = 10000;

// Records the thread it dies on.
struct Tracker {
  explicit Tracker(std::atomic<QThread*>* diedOn) : m_diedOn(diedOn) {}
  ~Tracker() { m_diedOn->store(QThread::currentThread()); }
  // Not owned, so it must outlive the Tracker. Null means that the Tracker is still alive; it is
  // atomic because the destructor may run on another thread than the test's reads.
  std::atomic<QThread*>* m_diedOn;
};

// A gate a task waits at until the test opens it (or the deadline passes, so that a failing test
// never hangs).
class Gate {
 public:
  void Open() { m_open.store(true); }
  // Opening is one-way, so a task that arrives after Open passes straight through. False means the
  // deadline passed with the gate still closed.
  bool WaitOpen() const {
    QElapsedTimer timer;
    timer.start();
    while (!m_open.load()) {
      if (timer.elapsed() > kDeadlineMs) return false;
      QThread::msleep(1);
    }
    return true;
  }

 private:
  std::atomic<bool> m_open{false};
};

// An owner on a thread of its own, with its own event loop.
class OwnerThread {
 public:
  OwnerThread() {
    m_thread.start();
    m_owner = new QObject;
    // An object can only be pushed to another thread from the one it lives on, so this has to
    // happen here, on the creating thread.
    m_owner->moveToThread(&m_thread);
  }
  ~OwnerThread() {
    // The owner lives on m_thread, so the deletion is queued to that thread's loop, ahead of the
    // quit. The wait afterwards keeps the QThread from being destroyed while it still runs.
    QMetaObject::invokeMethod(m_owner, &QObject::deleteLater);
    m_thread.quit();
    m_thread.wait();
  }
  QObject* Owner() const { return m_owner; }
  QThread* Thread() { return &m_thread; }

 private:
  QThread m_thread;
  QObject* m_owner = nullptr;
};

// Waits for the condition without turning the event loop: what was posted stays undelivered.
bool WaitWithoutEvents(const std::function<bool()>& condition) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > kDeadlineMs) return false;
    // A plain sleep, because QTest::qWait would process events and deliver the very callbacks the
    // caller wants held back.
    QThread::msleep(1);
  }
  return true;
}

// One pass over what is already posted to the calling thread. It doesn't wait for work still
// running, so callers first make sure that the task has ended.
void Spin() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

TEST(TasksTest, ResultsAndWhatATaskHeldComeBackOnTheOwnersThread) {
  for (const bool ownThread : {false, true}) {
    SCOPED_TRACE(ownThread ? "an owner on a thread of its own" : "an owner on the main thread");
    std::unique_ptr<OwnerThread> other;
    QObject mainOwner;
    QObject* owner = &mainOwner;
    QThread* home = QThread::currentThread();
    if (ownThread) {
      other = std::make_unique<OwnerThread>();
      owner = other->Owner();
      home = other->Thread();
    }
    tasks::Queue queue({QStringLiteral("results")});
    std::atomic<QThread*> workedOn{nullptr};
    std::atomic<QThread*> doneOn{nullptr};
    std::atomic<QThread*> heldDiedOn{nullptr};
    std::atomic<int> result{0};
    // Both the work and the done callback hold a copy, so the Tracker dies only when the task has
    // let go of the two of them.
    auto held = std::make_shared<Tracker>(&heldDiedOn);
    queue.Post(
        owner,
        [&workedOn, held](tasks::Run&) {
          workedOn.store(QThread::currentThread());
          return 42;
        },
        [&doneOn, &result, held](int value) {
          doneOn.store(QThread::currentThread());
          result.store(value);
        });
    // Without this the test's own reference would keep the Tracker alive and heldDiedOn would stay
    // null.
    held.reset();
    EXPECT_EVENTUALLY_EQ(result.load(), 42, kDeadlineMs);
    EXPECT_EVENTUALLY_TRUE(heldDiedOn.load() != nullptr, kDeadlineMs);
    // The done callback stores doneOn before result, so once 42 has been seen this value is set
    // too.
    EXPECT_EQ(doneOn.load(), home);
    EXPECT_EQ(heldDiedOn.load(), home);
    EXPECT_NE(workedOn.load(), home);
    EXPECT_NE(workedOn.load(), QThread::currentThread());
  }
}

TEST(TasksTest, NothingReachesAnOwnerThatIsGone) {
  tasks::Queue queue({QStringLiteral("orphans")});
  auto owner = std::make_unique<QObject>();
  Gate gate;
  std::atomic<bool> postedBefore{false};
  std::atomic<int> calls{0};
  tasks::Request request;
  request.owner = owner.get();
  request.work = [&](tasks::Run& run) {
    // Posted while the owner lives, never delivered: the owner goes first.
    run.Post([&calls] { ++calls; });
    run.Progress(50);
    postedBefore.store(true);
    gate.WaitOpen();
    run.Post([&calls] { ++calls; });
    run.Progress(100);
  };
  // Posted calls, progress and done all count into the same counter, so a final zero rules out
  // each way back to the owner.
  request.done = [&calls] { ++calls; };
  request.progress = [&calls](int) { ++calls; };
  const tasks::Task task = queue.Submit(std::move(request));
  // Turning the event loop here would deliver the first post while the owner still lives, and
  // calls would no longer be zero.
  ASSERT_TRUE(WaitWithoutEvents([&] { return postedBefore.load(); }));
  owner.reset();
  gate.Open();
  ASSERT_TRUE(task.Wait(kDeadlineMs));
  Spin();
  // The check is for something that must not happen, so a late delivery gets another 50 ms to show
  // itself.
  QTest::qWait(50);
  EXPECT_EQ(calls.load(), 0);
}

TEST(TasksTest, CancelTellsARunningTaskAndDropsAQueuedOne) {
  tasks::Queue lane({QStringLiteral("cancel")});
  QObject owner;
  std::vector<QString> done;
  std::atomic<bool> secondRan{false};
  // The sleep is ten times the deadline, 100 seconds, so a cancel that doesn't reach the token
  // fails the wait below instead of being hidden by the sleep running out.
  const tasks::Task first = lane.Post(
      &owner, [](tasks::Run& run) { return run.Token().SleepFor(10 * kDeadlineMs); },
      [&done](bool cancelled) { done.push_back(cancelled ? "first cancelled" : "first slept"); });
  const tasks::Task second = lane.Post(
      &owner, [&secondRan](tasks::Run&) { secondRan.store(true); },
      [&done] { done.push_back("second"); });
  ASSERT_EVENTUALLY_TRUE(first.Started(), kDeadlineMs);
  EXPECT_FALSE(second.Started());

  second.Cancel();
  EXPECT_TRUE(second.Dropped());
  EXPECT_TRUE(second.Ended());
  // Pending counts the running task as well: first is still there, second is already gone.
  EXPECT_EQ(lane.Pending(), 1);
  first.Cancel();
  ASSERT_TRUE(first.Wait(kDeadlineMs));
  EXPECT_TRUE(first.Token().Cancelled());
  EXPECT_EVENTUALLY_EQ(done.size(), 1u, kDeadlineMs);
  EXPECT_TRUE(lane.WaitIdle(kDeadlineMs));
  Spin();
  // A cancelled task that was running still reports through done, while one dropped from the queue
  // doesn't. The vector needs no lock, as done runs on the owner's thread, which is this one.
  EXPECT_EQ(done, std::vector<QString>{"first cancelled"});
  EXPECT_FALSE(secondRan.load());
}

TEST(TasksTest, AStopWaitsAtMostItsBoundAndNamesWhatIsLeftRunning) {
  tasks::Queue queue({QStringLiteral("stop"), 2});
  QObject owner;
  Gate stuckGate;
  std::atomic<bool> stuckDone{false};
  std::atomic<bool> waitingRan{false};
  const tasks::Task stuck = queue.Post(
      &owner, [&stuckGate](tasks::Run&) { stuckGate.WaitOpen(); },  // deaf to its token
      [&stuckDone] { stuckDone.store(true); }, QStringLiteral("stuck"));
  const tasks::Task listening = queue.Post(
      &owner, [](tasks::Run& run) { run.Token().SleepFor(10 * kDeadlineMs); }, [] {},
      QStringLiteral("listening"));
  // Both workers must be taken before the third post. Otherwise waiting could start, or one of the
  // first two could be dropped by the stop, and the report would differ.
  ASSERT_EVENTUALLY_TRUE(stuck.Started() && listening.Started(), kDeadlineMs);
  const tasks::Task waiting = queue.Post(
      &owner, [&waitingRan](tasks::Run&) { waitingRan.store(true); }, [] {},
      QStringLiteral("waiting"));

  QElapsedTimer timer;
  timer.start();
  const tasks::StopReport report = queue.Stop(300);
  const qint64 took = timer.elapsed();
  // The 50 ms below the bound of 300 leave room for timer granularity.
  EXPECT_GE(took, 250);  // the bound is waited for the stuck task
  EXPECT_LT(took, kDeadlineMs);
  EXPECT_EQ(report.leftRunning, QStringList{"stuck"});
  // Only waiting was still queued. The listening task had started and ended through its token, so
  // it counts neither as dropped nor as left running.
  EXPECT_EQ(report.dropped, 1);
  EXPECT_FALSE(report.Clean());
  EXPECT_TRUE(listening.Ended());
  EXPECT_TRUE(waiting.Dropped());
  EXPECT_TRUE(queue.Post([](tasks::Run&) {}).Dropped()) << "a stopped queue takes no task";

  // The task left running ends on its own, and its owner, still there, hears of it.
  stuckGate.Open();
  EXPECT_TRUE(stuck.Wait(kDeadlineMs));
  EXPECT_EVENTUALLY_TRUE(stuckDone.load(), kDeadlineMs);
  EXPECT_FALSE(waitingRan.load());
}

TEST(TasksTest, DroppingQueuedWorkLeavesOtherOwnersAndTheRunningTask) {
  tasks::Queue lane({QStringLiteral("drop")});
  QObject mine;
  QObject theirs;
  Gate gate;
  std::vector<QString> ran;
  std::mutex ranMutex;
  // Called on the worker thread; the test reads the list only after the lane is idle.
  const auto note = [&](const QString& what) {
    const std::lock_guard lock(ranMutex);
    ran.push_back(what);
  };
  const tasks::Task running = lane.Post(
      &mine,
      [&](tasks::Run&) {
        gate.WaitOpen();
        note("running");
      },
      [] {});
  ASSERT_EVENTUALLY_TRUE(running.Started(), kDeadlineMs);
  std::vector<tasks::Task> queued;
  for (int i = 0; i < 3; ++i) {
    queued.push_back(lane.Post(
        &mine, [&, i](tasks::Run&) { note(QString("mine %1").arg(i)); }, [] {}));
    queued.push_back(lane.Post(
        &theirs, [&, i](tasks::Run&) { note(QString("theirs %1").arg(i)); }, [] {}));
  }
  // The running task belongs to the same owner but isn't counted: three, not four.
  EXPECT_EQ(lane.DropQueued(&mine), 3);
  EXPECT_EQ(lane.Pending(), 4);  // the running one, and theirs
  gate.Open();
  ASSERT_TRUE(lane.WaitIdle(kDeadlineMs));
  EXPECT_EQ(ran, (std::vector<QString>{"running", "theirs 0", "theirs 1", "theirs 2"}));
  // The posts alternate between the owners, so the even indices 0, 2 and 4 are mine and dropped,
  // and 1, 3 and 5 are theirs and ran.
  for (size_t i = 0; i < queued.size(); ++i) EXPECT_EQ(queued[i].Dropped(), i % 2 == 0) << i;
}

TEST(TasksTest, ADroppedTaskLetsGoOfWhatItHeldOnTheOwnersThread) {
  tasks::Queue lane({QStringLiteral("drops")});
  QObject owner;
  Gate gate;
  // Keeps the lane's worker busy, so that the next task is still queued when it is cancelled.
  const tasks::Task running = lane.Post([&gate](tasks::Run&) { gate.WaitOpen(); });
  std::atomic<QThread*> heldDiedOn{nullptr};
  bool doneCalled = false;
  tasks::Task queued;
  {
    // The block ends the test's own reference, which leaves the two captures as the only holders.
    auto held = std::make_shared<Tracker>(&heldDiedOn);
    queued = lane.Post(
        &owner, [held](tasks::Run&) {}, [held, &doneCalled] { doneCalled = true; });
  }
  // Dropped from another thread: what it held still goes on the owner's.
  std::thread([&queued] { queued.Cancel(); }).join();
  EXPECT_TRUE(queued.Dropped());
  // The event loop hasn't turned since the cancel, so the release can only be waiting for this
  // thread.
  EXPECT_EQ(heldDiedOn.load(), nullptr) << "let go before the owner's thread took it back";
  EXPECT_EVENTUALLY_TRUE(heldDiedOn.load() != nullptr, kDeadlineMs);
  EXPECT_EQ(heldDiedOn.load(), QThread::currentThread());
  gate.Open();
  EXPECT_TRUE(lane.WaitIdle(kDeadlineMs));
  Spin();
  EXPECT_FALSE(doneCalled);
}

TEST(TasksTest, DeleteOnMainThreadFromAnotherThreadDeletesOnTheMainThread) {
  std::atomic<QThread*> diedOn{nullptr};
  std::thread([&diedOn] { tasks::DeleteOnMainThread(new Tracker(&diedOn)); }).join();
  EXPECT_EQ(diedOn.load(), nullptr);
  EXPECT_EVENTUALLY_TRUE(diedOn.load() != nullptr, kDeadlineMs);
  EXPECT_EQ(diedOn.load(), QCoreApplication::instance()->thread());
  // On the main thread itself, at once.
  diedOn.store(nullptr);
  tasks::DeleteOnMainThread(new Tracker(&diedOn));
  // Checked without turning the event loop, which shows that nothing was queued.
  EXPECT_EQ(diedOn.load(), QThread::currentThread());
}

TEST(TasksTest, AThreadPerTaskStartsEachTaskAtOnce) {
  // Each task waits until all three run: queued behind one another, none would get there.
  tasks::Queue queue({QStringLiteral("at-once"), 1, tasks::Priority::kNormal, true});
  std::atomic<int> started{0};
  std::atomic<int> sawAll{0};
  std::vector<tasks::Task> posted;
  for (int i = 0; i < 3; ++i) {
    posted.push_back(queue.Post([&](tasks::Run&) {
      ++started;
      QElapsedTimer timer;
      timer.start();
      while (started.load() < 3 && timer.elapsed() < kDeadlineMs) QThread::msleep(1);
      // Run one behind another, the first two tasks would time out having seen 1 and 2 started,
      // and only the last would see 3, giving a sawAll of 1.
      if (started.load() == 3) ++sawAll;
    }));
  }
  // Longer than the tasks' own limit, so that they give up before this wait does.
  ASSERT_TRUE(queue.WaitIdle(2 * kDeadlineMs));
  EXPECT_EQ(sawAll.load(), 3);
}

TEST(TasksTest, AQueueRunsAtMostItsWorkersAtOnceAndALaneInOrder) {
  tasks::Queue two({QStringLiteral("two"), 2});
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  for (int i = 0; i < 6; ++i) {
    two.Post([&](tasks::Run&) {
      const int now = ++running;
      // Raises the maximum without losing another worker's update: a failed exchange reloads seen,
      // and the loop ends once the recorded value is at least now. With now 2 and most 1, it
      // stores 2.
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      // Two at once come together, however slow the machine; a third would show here.
      QElapsedTimer timer;
      timer.start();
      while (running.load() < 2 && timer.elapsed() < 2000) QThread::msleep(1);
      // Keeps the overlap open long enough for a wrongly admitted third task to be counted.
      QThread::msleep(20);
      --running;
    });
  }
  ASSERT_TRUE(two.WaitIdle(2 * kDeadlineMs));
  EXPECT_EQ(most.load(), 2);

  tasks::Queue lane({QStringLiteral("lane")});
  std::vector<int> order;
  // The vector has no lock: a lane runs one task at a time, and the test reads it only after
  // WaitIdle.
  for (int i = 0; i < 20; ++i) lane.Post([&order, i](tasks::Run&) { order.push_back(i); });
  ASSERT_TRUE(lane.WaitIdle(kDeadlineMs));
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST(TasksTest, ProgressKeepsOneUpdateWaitingWithTheLatestValue) {
  tasks::Queue queue({QStringLiteral("progress"), 1, tasks::Priority::kNormal, true});
  QObject owner;
  std::vector<int> seen;
  tasks::Request request;
  request.owner = &owner;
  request.work = [](tasks::Run& run) {
    for (int percent = 1; percent <= 100; ++percent) run.Progress(percent);
  };
  request.progress = [&seen](int percent) { seen.push_back(percent); };
  const tasks::Task task = queue.Submit(std::move(request));
  // The owner's loop does not turn meanwhile: one update waits, carrying the last value.
  ASSERT_TRUE(task.Wait(kDeadlineMs));
  Spin();
  // One hundred reports collapse into a single call, and intermediate values are lost by design,
  // so a progress callback can't count on seeing every step.
  EXPECT_EQ(seen, std::vector<int>{100});
}

TEST(TasksTest, ALowLaneRunsBelowTheProgramAndUnderItsName) {
  tasks::Queue lane({QStringLiteral("low-lane"), 1, tasks::Priority::kLow});
  // Outside the nice range of -20 to 19, so a task that never ran can't pass for a real value.
  std::atomic<int> nice{-100};
  // Linux limits a thread name to 15 characters and the terminator.
  char name[16] = {};
  lane.Post([&](tasks::Run&) {
    // On Linux the nice value belongs to the thread, so it is asked for by thread id; the process
    // id would give the main thread's.
    nice.store(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))));
    pthread_getname_np(pthread_self(), name, sizeof name);
  });
  ASSERT_TRUE(lane.WaitIdle(kDeadlineMs));
  const int mine = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  // Ten steps below the caller, capped at 19, the weakest priority: from 0 it is 10, from 12 it is
  // 19 and not 22.
  EXPECT_EQ(nice.load(), std::min(mine + 10, 19));
  EXPECT_STREQ(name, "low-lane");
}

}  // namespace
