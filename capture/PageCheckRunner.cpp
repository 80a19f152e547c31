// Paginor Capture. The page checks' lane.
#include "capture/PageCheckRunner.h"

#include <QFileInfo>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace capture {

namespace {

// How long a check waits for the viewer's decode of its page, under way, before it decodes the
// page itself: far longer than a decode of the largest page takes on a loaded machine.
constexpr int kSharedDecodeWaitMs = 3000;

// Judge looks at one page alone, so Process appends "same" itself once both pages of a spread are
// known.
QStringList Names(const checks::Findings& f) {
  QStringList names;
  if (f.blurred) names << QStringLiteral("blurred");
  if (f.dark) names << QStringLiteral("dark");
  if (f.bright) names << QStringLiteral("bright");
  if (f.same) names << QStringLiteral("same");
  return names;
}

}  // namespace

// The words keep the order of the names: "blurred" and "same" with sameAs "0035" give "Check:
// blurred? same as 0035?".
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

// The judge and the spread before are the lane's own: one check at a time touches them.
struct PageCheckRunner::State {
  mutable std::mutex mutex;  // the fields up to `sink`
  std::condition_variable wake;
  bool stop = false;
  bool held = false;
  bool holding = false;
  checks::Thresholds thresholds;
  std::function<void(const PageFindings&)> sink;

  checks::PageJudge judge;
  struct Half {
    std::uint64_t pair = 0;
    checks::Measures measures;
    PageFindings findings;
    bool cold = false;  // judged before its side's medians were trusted
  };
  std::optional<Half> left;
  std::optional<std::array<checks::Measures, 2>> previousSpread;
  std::array<QString, 2> previousNames;
  QString folder;              // of the pages checked last
  std::atomic<int> own{0};     // pages the checks decoded themselves
  std::atomic<int> shared{0};  // pages measured on the viewer's decode
};

PageCheckRunner::PageCheckRunner(QObject* parent)
    : QObject(parent),
      m_state(std::make_shared<State>()),
      m_lane({QStringLiteral("page-checks"), 1, tasks::Priority::kLow}) {
  qRegisterMetaType<capture::PageFindings>();
}

PageCheckRunner::~PageCheckRunner() {
  {
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->stop = true;
  }
  m_state->wake.notify_all();
  // The pages queued are dropped; a page being measured ends within the bound, or is left to end
  // on its own, reporting and journaling nothing.
  m_lane.Stop(tasks::Queue::kStopBoundMs);
}

void PageCheckRunner::SetThresholds(const checks::Thresholds& thresholds) {
  const std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->thresholds = thresholds;
}

checks::Thresholds PageCheckRunner::Thresholds() const {
  const std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->thresholds;
}

void PageCheckRunner::Check(std::uint64_t pair, shot::Side side, int page, const QString& path,
                            std::uint64_t serial, const QByteArray& sha256) {
  Post({pair, side, page, path, false, serial, sha256, {}});
}

void PageCheckRunner::SetSink(std::function<void(const PageFindings&)> sink) {
  const std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->sink = std::move(sink);
}

void PageCheckRunner::Reset() { Post({0, shot::Side::kLeft, 0, {}, true, 0, {}, {}}); }

void PageCheckRunner::Remember(const QString& folder, std::vector<Known> pages) {
  Job job;
  job.path = folder;
  job.known = std::make_shared<const std::vector<Known>>(std::move(pages));
  Post(job);
}

int PageCheckRunner::Queued() const { return m_lane.Pending(); }

int PageCheckRunner::OwnDecodes() const { return m_state->own.load(); }

int PageCheckRunner::SharedDecodes() const { return m_state->shared.load(); }

void PageCheckRunner::SetHeld(bool held) {
  {
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->held = held;
  }
  m_state->wake.notify_all();
}

bool PageCheckRunner::Holding() const {
  const std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->holding;
}

void PageCheckRunner::Post(const Job& job) {
  tasks::Request request;
  request.owner = this;
  // `self` is only reached through the findings posted back, which land while it lives.
  request.work = [state = m_state, job, self = this](tasks::Run& run) {
    Process(*state, job, run, self);
  };
  m_lane.Submit(std::move(request));
}

void PageCheckRunner::Process(State& state, const Job& job, tasks::Run& run,
                              PageCheckRunner* self) {
  {
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.judge.SetThresholds(state.thresholds);
  }
  if (job.reset) {
    state.judge.Reset();
    state.left.reset();
    state.previousSpread.reset();
    return;
  }
  if (job.known) {
    // A book opened: its pages' measures start the medians of its folder.
    state.judge.Reset();
    state.left.reset();
    state.previousSpread.reset();
    state.folder = QFileInfo(job.path + QStringLiteral("/x")).absolutePath();
    for (const Known& page : *job.known) {
      state.judge.Remember(
          page.side == shot::Side::kRight ? checks::Side::kRight : checks::Side::kLeft,
          page.measures);
    }
    return;
  }
  // The medians are those of this folder in this sitting, and of its journal: another folder is
  // another book.
  const QString folder = QFileInfo(job.path).absolutePath();
  if (folder != state.folder) {
    state.judge.Reset();
    state.left.reset();
    state.previousSpread.reset();
    state.folder = folder;
  }
  // With every check off, nothing is decoded at all.
  const checks::Thresholds& on = state.judge.thresholds();
  if (!on.checkBlur && !on.checkLight && !on.checkSame) return;
  // The grey of the viewer's decode of the page when there is one (a decode of it under way is
  // waited for a moment), so that the page is decoded once; else the checks' own decode.
  checks::GreyImage grey;
  const decode::Stamp stamp = decode::StampOf(job.path);
  if (std::optional<decode::Grey> shared = decode::TakeGrey(job.path, stamp, kSharedDecodeWaitMs,
                                                            [&run] { return run.Cancelled(); })) {
    grey = std::move(*shared);
    state.shared.fetch_add(1, std::memory_order_relaxed);
  } else {
    grey = checks::DecodeReducedFile(job.path.toStdString());
    state.own.fetch_add(1, std::memory_order_relaxed);
  }
  const checks::Measures measures = checks::Measure(grey);
  const auto side = job.side == shot::Side::kRight ? checks::Side::kRight : checks::Side::kLeft;
  PageFindings found;
  found.path = job.path;
  found.file = QFileInfo(job.path).fileName();
  found.page = job.page;
  found.side = job.side;
  found.serial = job.serial;
  found.sha256 = job.sha256;
  found.measures = measures;
  const bool cold = !state.judge.Trusted(side);
  found.names = Names(state.judge.Judge(side, measures));
  std::function<void(const PageFindings&)> sink;
  {
    std::unique_lock<std::mutex> lock(state.mutex);
    state.holding = state.held;
    state.wake.wait(lock, [&state] { return !state.held || state.stop; });
    state.holding = false;
    // The runner has gone: its findings are nobody's.
    if (state.stop) return;
    sink = state.sink;
  }
  auto report = [&run, self, sink](const PageFindings& f) {
    if (sink) sink(f);
    run.Post([self, f] { emit self->checked(f); });
  };
  report(found);

  // A new spread: its left page waits for its right one, then both are compared with the
  // spread before them. A replace is judged alone and is no spread to compare with.
  if (job.pair == 0 || !measures.valid) return;
  if (job.side == shot::Side::kLeft) {
    state.left = State::Half{job.pair, measures, found, cold};
    return;
  }
  if (!state.left || state.left->pair != job.pair) return;
  State::Half left = *std::exchange(state.left, std::nullopt);
  // A left page judged before its side had pages enough is judged again beside its right page:
  // the first spread of a book has nothing else to go by.
  if (left.cold && !left.findings.names.contains(QStringLiteral("blurred")) &&
      state.judge.BlurredBeside(left.measures, measures)) {
    left.findings.names.prepend(QStringLiteral("blurred"));
    report(left.findings);
  }
  const checks::Thresholds& t = state.judge.thresholds();
  if (t.checkSame && state.previousSpread &&
      checks::ThumbDifference(left.measures, (*state.previousSpread)[0]) < t.sameDifference &&
      checks::ThumbDifference(measures, (*state.previousSpread)[1]) < t.sameDifference) {
    PageFindings l = left.findings;
    l.names << QStringLiteral("same");
    l.sameAs = QFileInfo(state.previousNames[0]).completeBaseName();
    PageFindings r = found;
    r.names << QStringLiteral("same");
    r.sameAs = QFileInfo(state.previousNames[1]).completeBaseName();
    report(l);
    report(r);
  }
  state.previousSpread = std::array<checks::Measures, 2>{left.measures, measures};
  state.previousNames = {left.findings.file, found.file};
}

}  // namespace capture
