// Paginor Capture. Benchmark of the task queues: what a task costs from its post to its result on
// the owner's thread, against Qt's own pool posting its result the same way; how many small tasks
// a lane and a queue of workers run a second with their results posted back; a thread per task;
// and the time a stop of idle queues takes.
//
// Usage: bench_tasks [tasks]   (default 20000)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tasks/Tasks.h"

namespace {

constexpr int kDeadlineMs = 60000;

// Turns the owner's event loop until `count` results are in.
bool SpinUntil(const std::atomic<int>& count, int wanted) {
  QElapsedTimer timer;
  timer.start();
  while (count.load() < wanted) {
    if (timer.elapsed() > kDeadlineMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

double Percentile(std::vector<qint64> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(p * (values.size() - 1)))] / 1000.0;
}

// One task at a time, its result awaited: the round trip in microseconds.
template <class PostOne>
std::vector<qint64> RoundTrips(int count, PostOne post) {
  std::vector<qint64> trips;
  trips.reserve(count);
  for (int i = 0; i < count; ++i) {
    std::atomic<int> done{0};
    QElapsedTimer timer;
    timer.start();
    post(&done);
    if (!SpinUntil(done, 1)) break;
    trips.push_back(timer.nsecsElapsed());
  }
  return trips;
}

void PrintTrips(const char* what, const std::vector<qint64>& trips) {
  std::printf("%-44s median %7.1f us, p99 %7.1f us (%zu tasks)\n", what, Percentile(trips, 0.5),
              Percentile(trips, 0.99), trips.size());
}

// `count` small tasks posted at once, each result posted back: tasks a second.
double Throughput(tasks::Queue& queue, QObject* owner, int count) {
  std::atomic<int> done{0};
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < count; ++i) {
    queue.Post(
        owner, [i](tasks::Run&) { return i * 2; }, [&done](int) { ++done; });
  }
  if (!SpinUntil(done, count)) return 0;
  return count / (timer.nsecsElapsed() / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::max(100, atoi(argv[1])) : 20000;
  QObject owner;
  const int trips = std::min(count, 2000);

  {
    tasks::Queue lane({QStringLiteral("bench-lane")});
    PrintTrips("round trip, a lane:", RoundTrips(trips, [&](std::atomic<int>* done) {
                 lane.Post(
                     &owner, [](tasks::Run&) { return 1; }, [done](int) { ++*done; });
               }));
  }
  {
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    PrintTrips("round trip, Qt's pool with a queued call:",
               RoundTrips(trips, [&](std::atomic<int>* done) {
                 pool.start([&owner, done] {
                   const int result = 1;
                   QMetaObject::invokeMethod(
                       &owner, [done, result] { *done += result; }, Qt::QueuedConnection);
                 });
               }));
  }
  {
    tasks::Queue perTask({QStringLiteral("bench-each"), 1, tasks::Priority::kNormal, true});
    PrintTrips("round trip, a thread per task:",
               RoundTrips(std::min(trips, 500), [&](std::atomic<int>* done) {
                 perTask.Post(
                     &owner, [](tasks::Run&) { return 1; }, [done](int) { ++*done; });
               }));
  }
  {
    tasks::Queue lane({QStringLiteral("bench-lane")});
    std::printf("%-44s %9.0f tasks/s (%d tasks)\n",
                "posted at once, a lane:", Throughput(lane, &owner, count), count);
  }
  {
    const int workers = std::max(2, QThread::idealThreadCount());
    tasks::Queue queue({QStringLiteral("bench-workers"), workers});
    std::printf("%-44s %9.0f tasks/s (%d tasks, %d workers)\n",
                "posted at once, workers:", Throughput(queue, &owner, count), count, workers);
  }
  {
    std::vector<std::unique_ptr<tasks::Queue>> queues;
    for (int i = 0; i < 8; ++i) {
      queues.push_back(
          std::make_unique<tasks::Queue>(tasks::Options{QStringLiteral("bench-stop"), 2}));
      queues.back()->Post([](tasks::Run&) {});
      queues.back()->WaitIdle(kDeadlineMs);
    }
    QElapsedTimer timer;
    timer.start();
    int left = 0;
    for (auto& queue : queues) left += queue->Stop(2000).leftRunning.size();
    std::printf("%-44s %7.2f ms for 8 queues of 2 threads, %d left running\n",
                "stop, idle queues:", timer.nsecsElapsed() / 1e6, left);
  }
  return 0;
}
