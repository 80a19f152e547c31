// Paginor Capture. The page checks' thread.
#include "capture/PageCheckRunner.h"

#include <QFileInfo>
#include <utility>

#ifdef __linux__
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace capture {

namespace {

QStringList Names(const checks::Findings& f) {
  QStringList names;
  if (f.blurred) names << QStringLiteral("blurred");
  if (f.dark) names << QStringLiteral("dark");
  if (f.bright) names << QStringLiteral("bright");
  if (f.same) names << QStringLiteral("same");
  return names;
}

}  // namespace

QString FindingsText(const PageFindings& findings) {
  QStringList parts;
  for (const QString& name : findings.names) {
    if (name == QLatin1String("same")) {
      parts << (findings.sameAs.isEmpty() ? QStringLiteral("same as the previous spread?")
                                          : QStringLiteral("same as %1?").arg(findings.sameAs));
    } else {
      parts << name + QLatin1Char('?');
    }
  }
  if (parts.isEmpty()) return {};
  return QStringLiteral("Check: ") + parts.join(QLatin1Char(' '));
}

PageCheckRunner::PageCheckRunner(QObject* parent) : QObject(parent) {
  qRegisterMetaType<capture::PageFindings>();
  m_thread = std::thread([this] { Run(); });
}

PageCheckRunner::~PageCheckRunner() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    m_jobs.clear();
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void PageCheckRunner::SetThresholds(const checks::Thresholds& thresholds) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_thresholds = thresholds;
}

checks::Thresholds PageCheckRunner::Thresholds() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_thresholds;
}

void PageCheckRunner::Check(std::uint64_t pair, shot::Side side, int page, const QString& path,
                            std::uint64_t serial, const QByteArray& sha256) {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.push_back({pair, side, page, path, false, serial, sha256});
  }
  m_wake.notify_one();
}

void PageCheckRunner::SetSink(std::function<void(const PageFindings&)> sink) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_sink = std::move(sink);
}

void PageCheckRunner::Reset() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.push_back({0, shot::Side::kLeft, 0, {}, true, 0, {}});
  }
  m_wake.notify_one();
}

int PageCheckRunner::Queued() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int>(m_jobs.size()) + (m_busy ? 1 : 0);
}

void PageCheckRunner::SetHeld(bool held) {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_held = held;
  }
  m_wake.notify_all();
}

bool PageCheckRunner::Holding() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_holding;
}

void PageCheckRunner::Run() {
#ifdef __linux__
  pthread_setname_np(pthread_self(), "page-checks");
  // Below the capture chain: a check waits for the cores, never a shot for a check.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
      if (m_stop) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
      m_busy = true;
      m_judge.SetThresholds(m_thresholds);
    }
    Process(job);
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_busy = false;
  }
}

void PageCheckRunner::Process(const Job& job) {
  if (job.reset) {
    m_judge.Reset();
    m_left.reset();
    m_previousSpread.reset();
    return;
  }
  // The medians are those of this sitting in this folder: another folder is another book.
  const QString folder = QFileInfo(job.path).absolutePath();
  if (folder != m_folder) {
    m_judge.Reset();
    m_left.reset();
    m_previousSpread.reset();
    m_folder = folder;
  }
  // With every check off, nothing is decoded at all.
  const checks::Thresholds& on = m_judge.thresholds();
  if (!on.checkBlur && !on.checkLight && !on.checkSame) return;
  const checks::Measures measures =
      checks::Measure(checks::DecodeReducedFile(job.path.toStdString()));
  const auto side =
      job.side == shot::Side::kRight ? checks::Side::kRight : checks::Side::kLeft;
  PageFindings found;
  found.path = job.path;
  found.file = QFileInfo(job.path).fileName();
  found.page = job.page;
  found.side = job.side;
  found.serial = job.serial;
  found.sha256 = job.sha256;
  found.names = Names(m_judge.Judge(side, measures));
  std::function<void(const PageFindings&)> sink;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_holding = m_held;
    m_wake.wait(lock, [this] { return !m_held || m_stop; });
    m_holding = false;
    sink = m_sink;
  }
  auto report = [this, sink](const PageFindings& f) {
    if (sink) sink(f);
    QMetaObject::invokeMethod(
        this, [this, f] { emit checked(f); }, Qt::QueuedConnection);
  };
  report(found);

  // A new spread: its left page waits for its right one, then both are compared with the
  // spread before them. A replace is judged alone and is no spread to compare with.
  if (job.pair == 0 || !measures.valid) return;
  if (job.side == shot::Side::kLeft) {
    m_left = Half{job.pair, measures, found};
    return;
  }
  if (!m_left || m_left->pair != job.pair) return;
  const Half left = *std::exchange(m_left, std::nullopt);
  const checks::Thresholds& t = m_judge.thresholds();
  if (t.checkSame && m_previousSpread &&
      checks::ThumbDifference(left.measures, (*m_previousSpread)[0]) < t.sameDifference &&
      checks::ThumbDifference(measures, (*m_previousSpread)[1]) < t.sameDifference) {
    PageFindings l = left.findings;
    l.names << QStringLiteral("same");
    l.sameAs = QFileInfo(m_previousNames[0]).completeBaseName();
    PageFindings r = found;
    r.names << QStringLiteral("same");
    r.sameAs = QFileInfo(m_previousNames[1]).completeBaseName();
    report(l);
    report(r);
  }
  m_previousSpread = std::array<checks::Measures, 2>{left.measures, measures};
  m_previousNames = {left.findings.file, found.file};
}

}  // namespace capture
