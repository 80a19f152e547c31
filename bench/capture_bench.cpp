// Paginor Capture. Benchmark of capture: the real main window on the simulated rig, driven
// through the real Enter key pair after pair, the next pair started as soon as the window is
// ready. It prints, for each rig profile and shooting mode:
//   - pairs per hour, and the median time of a pair;
//   - the rig's own time per pair: two shutters and two transfers at the set rate;
//   - the ratio measured / rig;
//   - the program's own time per page, from the picture's arrival to its file committed and to
//     the next camera fired, the transfer itself taken out (median and 95th percentile);
//   - the longest time the GUI thread was kept from its events;
//   - resident memory after 50 pairs and after all of them.
// The window talks to the rig through a pass-through layer that stamps each call with the time,
// so the program runs unchanged; transfers run on the window's transfer threads, so the layer
// keeps its records under a lock. The rig makes its pictures ahead on a worker thread; what that
// costs is measured apart, on a maker of its own, and printed too. By default each camera encodes
// its page once and gives each picture its own comment ("stamp=0"), so that the rig's encoder does
// not take the cores the program's own work runs on.
//
// Usage: bench_capture [PAIRS] [--folder=PATH] [--profile=OPTIONS]... [--book=PAGES]...
//   PAIRS       pairs per run (default 300)
//   --folder    where the pages go (default a new folder under the temporary folder); it should
//               be on the disk the pages go to in use, as the syncs are part of the cost
//   --profile   rig options as for --simulate=; may be given more than once (default:
//               "stamp=0", the rig's defaults with each page encoded once, and
//               "shutter=1300,bandwidth=18,stamp=0" as a real camera on USB 2)
//   --checks=off  the page checks do not run (they run by default, as in the program)
//   --sim-log   the rig keeps its log of the pictures it delivered (--sim-log=), as the tests
//               that check every page against what the rig sent do
//   --book      the pages go into a book (each page journaled before it counts) that holds PAGES
//               journaled pages before the run (small files); may be given more than once, and
//               "none" runs without a book (the default)
#include <sys/stat.h>
#include <time.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/CaptureApp.h"
#include "app/CaptureDlg.h"
#include "bench/ResidentMemory.h"
#include "capture/Book.h"
#include "capture/BookJournal.h"
#include "ui/MessageBox.h"
#include "camera/PassThroughSdk.h"
#include "camera/sim/SimPicture.h"
#include "camera/sim/SimRig.h"
#include "display/KviewCtrl.h"
#include "resources/Templates.h"

namespace {

using Nanos = qint64;

// One clock for every stamp.
QElapsedTimer g_clock;
Nanos Now() { return g_clock.nsecsElapsed(); }

// The ways of shooting a pair. A mode prepares the window before the first pair; another way
// of shooting is one more row here.
struct Mode {
  const char* name;
  std::function<void(CCaptureDlg&)> prepare;
};
// Pairs shot before the figures start: each camera draws its page with its first picture.
constexpr int kWarmUpPairs = 2;

// The median pair of the first mode in the profile being run, to set the other modes against.
double g_firstModePairMs = 0;
// The median pair of the mode being run without a book, to set the runs with a book against.
double g_noBookPairMs = 0;
bool g_checksOff = false;
bool g_simLog = false;

const Mode kModes[] = {
    {"one camera at a time", [](CCaptureDlg&) {}},
    {"both pages together", [](CCaptureDlg& dlg) { dlg.OnCommand(res::ID_SHOOT_TOGETHER); }},
};

// What happened to one page, stamped on the common clock.
struct Page {
  sdk::CameraRef camera = nullptr;
  Nanos fired = 0;     // take-picture command accepted
  Nanos arrived = -1;  // the picture's object event reached the window
  Nanos downloadStart = -1;
  Nanos downloadEnd = -1;
  Nanos committed = -1;  // SdkDownloadComplete returned: the file is in place and synced
  Nanos nextFired = -1;  // the next take-picture command after this page's picture was in
  std::uint32_t bytes = 0;
  Nanos inProgress = 0;  // spent in the window's progress handler during the transfer (on the
                         // transfer's thread)
  Nanos commit = 0;      // SdkDownloadComplete: the file's syncs, its name, the folder's sync
  Nanos shown = -1;      // its viewer put the picture on screen
};

// The CPU time the calling thread has used.
Nanos ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return Nanos(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Longest gap between ticks of a 1 ms timer on the GUI thread: how long the window was kept from
// its events. The GUI thread's own CPU time over that gap tells work of the program (on the CPU)
// from waiting (a sync, or a machine too busy to run the thread).
class StallMeter : public QObject {
 public:
  StallMeter() {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
  }
  void Start() {
    m_last = Now();
    m_lastCpu = ThreadCpu();
    m_longest = 0;
    m_longestCpu = 0;
    m_longestWhileDue = 0;
    m_timer.start();
  }
  void Stop() { m_timer.stop(); }
  double LongestMs() const { return m_longest / 1e6; }
  double LongestWhileDueMs() const { return m_longestWhileDue / 1e6; }
  std::function<bool()> cameraDue;
  double LongestCpuMs() const { return m_longestCpu / 1e6; }
  Nanos LongestEnd() const { return m_longestEnd; }

 private:
  void Tick() {
    const Nanos now = Now();
    const Nanos cpu = ThreadCpu();
    // A gap that ends while a camera is due to deliver may be the rig's own: it hands over its
    // picture from the event loop, waiting for its encoder when the picture is not ready yet.
    if (cameraDue && cameraDue()) {
      m_longestWhileDue = std::max(m_longestWhileDue, now - m_last);
    } else if (now - m_last > m_longest) {
      m_longest = now - m_last;
      m_longestCpu = cpu - m_lastCpu;
      m_longestEnd = now;
    }
    m_last = now;
    m_lastCpu = cpu;
  }

  QTimer m_timer;
  Nanos m_last = 0;
  Nanos m_lastCpu = 0;
  Nanos m_longest = 0;
  Nanos m_longestCpu = 0;
  Nanos m_longestEnd = 0;
  Nanos m_longestWhileDue = 0;
};

// Where on a page's way a moment fell, for telling where the longest stall was.
std::string PhaseOf(const std::vector<Page>& pages, Nanos at) {
  for (size_t i = 0; i < pages.size(); ++i) {
    const Page& p = pages[i];
    const Nanos next =
        p.nextFired >= 0 ? p.nextFired : (i + 1 < pages.size() ? pages[i + 1].fired : -1);
    if (at < p.fired || (next >= 0 && at > next)) continue;
    const std::string page = "page " + std::to_string(i + 1);
    if (p.arrived < 0 || at <= p.arrived)
      return page + ", between its camera fired and its picture";
    if (p.committed < 0 || at <= p.committed) return page + ", between its picture and its commit";
    return page + ", between its commit and the next camera fired";
  }
  return "outside the pages";
}

// Passes every call to the rig and stamps the ones that mark a page's way.
class StampingSdk : public camera::PassThroughSdk {
 public:
  // Room for every page up front: a transfer's thread writes into its page while the GUI
  // thread adds the next one.
  StampingSdk(sim::SimRig& rig, int pairs) : PassThroughSdk(rig) { pages.reserve(2 * pairs + 16); }

  std::vector<Page> pages;

  sdk::Error SdkSendCommand(sdk::CameraRef camera, sdk::CameraCommand command,
                            std::int32_t param) override {
    const sdk::Error err = Inner().SdkSendCommand(camera, command, param);
    if (err == sdk::kOk && command == sdk::kCameraCommandTakePicture) {
      const std::lock_guard lock(m_mutex);
      const Nanos now = Now();
      for (Page& page : pages)
        if (page.downloadEnd >= 0 && page.nextFired < 0) page.nextFired = now;
      Page page;
      page.camera = camera;
      page.fired = now;
      pages.push_back(page);
    }
    return err;
  }
  sdk::Error SdkGetDirectoryItemInfo(sdk::DirectoryItemRef item,
                                     sdk::DirectoryItemInfo* outInfo) override {
    const sdk::Error err = Inner().SdkGetDirectoryItemInfo(item, outInfo);
    const std::lock_guard lock(m_mutex);
    if (err == sdk::kOk && m_current >= 0) pages[m_current].bytes = outInfo->size;
    return err;
  }
  // On the transfer's thread.
  sdk::Error SdkDownload(sdk::DirectoryItemRef item, std::uint32_t size,
                         sdk::StreamRef stream) override {
    const Nanos start = Now();
    const sdk::Error err = Inner().SdkDownload(item, size, stream);
    const Nanos end = Now();
    const std::lock_guard lock(m_mutex);
    if (const int page = PageOf(item); page >= 0) {
      pages[page].downloadStart = start;
      pages[page].downloadEnd = end;
    }
    return err;
  }
  sdk::Error SdkDownloadComplete(sdk::DirectoryItemRef item) override {
    const Nanos start = Now();
    const sdk::Error err = Inner().SdkDownloadComplete(item);
    const Nanos end = Now();
    const std::lock_guard lock(m_mutex);
    if (const int page = PageOf(item); err == sdk::kOk && page >= 0) {
      pages[page].committed = end;
      pages[page].commit = end - start;
    }
    return err;
  }
  sdk::Error SdkSetProgressCallback(sdk::BaseRef ref, sdk::ProgressCallback callback,
                                    sdk::ProgressOption option, void* context) override {
    if (!callback) return Inner().SdkSetProgressCallback(ref, nullptr, option, context);
    const std::lock_guard lock(m_mutex);
    auto& progress = m_progress[ref];
    progress = std::make_unique<Progress>(Progress{this, callback, context, m_current});
    return Inner().SdkSetProgressCallback(ref, &OnProgress, option, progress.get());
  }
  sdk::Error SdkSetObjectEventHandler(sdk::CameraRef camera, sdk::Event event,
                                      sdk::ObjectEventHandler handler, void* context) override {
    if (!handler) return Inner().SdkSetObjectEventHandler(camera, event, nullptr, nullptr);
    auto& hook = m_hooks[camera];
    hook = std::make_unique<Hook>(Hook{this, camera, handler, context});
    return Inner().SdkSetObjectEventHandler(camera, event, &OnObject, hook.get());
  }

 private:
  struct Hook {
    StampingSdk* self;
    sdk::CameraRef camera;
    sdk::ObjectEventHandler handler;
    void* context;
  };
  // A picture arrived: it belongs to its camera's oldest page still waiting, and the transfer
  // the window makes from inside the handler is that page's.
  static sdk::Error OnObject(sdk::Event event, sdk::BaseRef object, void* context) {
    const auto* hook = static_cast<const Hook*>(context);
    StampingSdk* self = hook->self;
    if (event != sdk::kObjectEventDirItemRequestTransfer)
      return hook->handler(event, object, hook->context);
    const Nanos now = Now();
    int page = -1;
    {
      const std::lock_guard lock(self->m_mutex);
      for (int i = 0; i < int(self->pages.size()) && page < 0; ++i)
        if (self->pages[i].camera == hook->camera && self->pages[i].arrived < 0) page = i;
      if (page >= 0) self->pages[page].arrived = now;
      // The item keeps its address while the window holds it for its transfer.
      self->m_itemPage[object] = page;
    }
    const int outer = std::exchange(self->m_current, page);
    const sdk::Error err = hook->handler(event, object, hook->context);
    self->m_current = outer;
    return err;
  }

  struct Progress {
    StampingSdk* self = nullptr;
    sdk::ProgressCallback callback = nullptr;
    void* context = nullptr;
    int page = -1;
  };
  // On the transfer's thread.
  static sdk::Error OnProgress(std::uint32_t percent, void* context, bool* cancel) {
    const auto* progress = static_cast<const Progress*>(context);
    const Nanos start = Now();
    const sdk::Error err = progress->callback(percent, progress->context, cancel);
    StampingSdk* self = progress->self;
    const std::lock_guard lock(self->m_mutex);
    if (progress->page >= 0) self->pages[progress->page].inProgress += Now() - start;
    return err;
  }
  int PageOf(sdk::DirectoryItemRef item) const {
    const auto it = m_itemPage.find(item);
    return it == m_itemPage.end() ? -1 : it->second;
  }

  std::mutex m_mutex;  // the records below, shared with the transfers' threads
  std::map<sdk::StreamRef, std::unique_ptr<Progress>> m_progress;
  std::map<sdk::DirectoryItemRef, int> m_itemPage;
  std::map<sdk::CameraRef, std::unique_ptr<Hook>> m_hooks;
  int m_current = -1;  // the page whose picture's handler is running (GUI thread)
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5));
  return values[at];
}

// Presses Enter as the operator does, on the control that has the focus.
void PressEnter(CCaptureDlg& dlg) {
  QWidget* target = QApplication::focusWidget();
  if (!target || target->window() != &dlg) target = &dlg;
  QTest::keyClick(target, Qt::Key_Return);
}

bool Ready(const CCaptureDlg& dlg) {
  return !dlg.Session().IsBusy() && !dlg.Session().IsTimerRunning(2) && !dlg.Session().Shot().Pending();
}

// Makes a few pictures on a maker of its own: the rig's cost per picture, apart from the window.
double PictureMakingMs(const sim::Options& options) {
  sim::PictureMaker maker("Virtual Camera A", true, options.width, options.height,
                          options.stampEachPicture);
  maker.Take(1);  // draws the page
  QElapsedTimer clock;
  clock.start();
  constexpr int kPictures = 3;
  for (unsigned serial = 2; serial < 2 + kPictures; ++serial) maker.Take(serial);
  return clock.nsecsElapsed() / 1e6 / kPictures;
}

// A book in `folder` with `pages` journaled pages (small files of their own), as a book of that
// many pages stands on the disk; the run's pages follow them.
bool SeedBook(const QString& folder, int pages) {
  QString error;
  {
    const std::unique_ptr<book::Book> made =
        book::Book::Open(folder, true, QStringLiteral("bench"), book::Naming{}, &error);
    if (!made) {
      std::fprintf(stderr, "cannot make the book: %s\n", qPrintable(error));
      return false;
    }
  }
  QFile journal(folder + "/" + book::kJournalName);
  if (!journal.open(QIODevice::Append)) return false;
  const QByteArray bytes = "a page of the book before the run\n";
  const QByteArray sha =
      QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
  QByteArray lines;
  for (int page = 1; page <= pages; ++page) {
    book::PageRecord r;
    r.file = book::Naming{}.FileName(page);
    r.page = page;
    r.right = page % 2 == 0;
    r.camera = {QStringLiteral("Virtual Camera %1").arg(page % 2 ? 'A' : 'B'),
                QStringLiteral("SIM%1").arg(page % 2 ? "00001" : "00002")};
    QFile f(folder + "/" + r.file);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return false;
    f.close();
    r.bytes = bytes.size();
    r.sha256 = sha;
    r.mtimeNs = QFileInfo(f).lastModified().toMSecsSinceEpoch() * 1000000;
    struct stat st {};
    if (::stat(QFile::encodeName(f.fileName()).constData(), &st) == 0)
      r.mtimeNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    r.time = QDateTime::currentDateTimeUtc();
    lines += book::PageLine(r);
  }
  return journal.write(lines) == lines.size();
}

int RunOne(const std::string& profile, const Mode& mode, int pairs, const QString& folderBase,
           int bookPages) {
  sim::Options options;
  if (const std::string error = sim::ParseOptions(profile, &options); !error.empty()) {
    std::fprintf(stderr, "bad profile \"%s\": %s\n", profile.c_str(), error.c_str());
    return 2;
  }
  std::printf(
      "\n== rig \"%s\": %dx%d, shutter %d ms, %.1f MB/s; %s; %d pairs; %s%s%s\n",
      profile.empty() ? "(defaults)" : profile.c_str(), options.width, options.height,
      options.shutterMs, options.bandwidthMBps, mode.name, pairs,
      g_checksOff ? "page checks off; " : "", g_simLog ? "the rig's log on; " : "",
      bookPages < 0 ? "no book" : qPrintable(QStringLiteral("a book of %1 pages").arg(bookPages)));
  std::printf("rig's picture making, measured apart: %.0f ms per picture (on a worker thread)\n",
              PictureMakingMs(options));
  std::fflush(stdout);

  QTemporaryDir dir(folderBase.isEmpty() ? QDir::tempPath() + "/bench_capture-XXXXXX"
                                         : folderBase + "/bench_capture-XXXXXX");
  if (!dir.isValid()) {
    std::fprintf(stderr, "cannot make a folder for the pages\n");
    return 1;
  }
  QStringList messages;
  ui::SetMessageHook([&messages](QWidget*, const QString& text) { messages << text; });

  StallMeter stall;
  sim::SimRig rig(options);
  QTemporaryDir logDir;
  if (g_simLog) rig.SetLogPath(logDir.filePath(QStringLiteral("sim-log.txt")).toStdString());
  StampingSdk sdk(rig, pairs);
  // At most the two pages of a pair wait for their pictures at once.
  stall.cameraDue = [&sdk] {
    const size_t n = sdk.pages.size();
    return (n >= 1 && sdk.pages[n - 1].arrived < 0) || (n >= 2 && sdk.pages[n - 2].arrived < 0);
  };
  if (bookPages >= 0 && !SeedBook(dir.path(), bookPages)) return 1;
  int result = 0;
  {
    CCaptureDlg dlg(sdk);
    if (bookPages >= 0) dlg.SetStartBook(dir.path());
    QObject::connect(&rig, &sim::SimRig::devicesChanged, &dlg, &CCaptureDlg::OnDeviceChange);
    dlg.OnInitDialog();
    dlg.activateWindow();
    if (!QTest::qWaitForWindowExposed(&dlg) || dlg.Session().CameraCount() < 2) {
      std::fprintf(stderr, "the window did not come up with two cameras\n");
      return 1;
    }
    qobject_cast<QLineEdit*>(dlg.Control(res::IDC_TARGET_FOLDER))->setText(dir.path());
    mode.prepare(dlg);
    if (g_checksOff) {
      checks::Thresholds off;
      off.checkBlur = off.checkLight = off.checkSame = false;
      dlg.Session().SetCheckThresholds(off);
    }
    // Each page's picture on screen: page n is file n (the pages start at 1 and none fails).
    for (CKviewctrl1* viewer : dlg.findChildren<CKviewctrl1*>()) {
      QObject::connect(viewer, &CKviewctrl1::pictureShown, &dlg, [viewer, &sdk, bookPages] {
        const int n = QFileInfo(viewer->DisplayedFile()).completeBaseName().toInt() -
                      std::max(bookPages, 0);
        if (n >= 1 && n <= int(sdk.pages.size()) && sdk.pages[n - 1].shown < 0)
          sdk.pages[n - 1].shown = Now();
      });
    }

    // The next pair starts the moment the window is ready: the Capture button turning enabled
    // posts an Enter, and a 30 ms beat catches anything that slipped by.
    int started = 0;
    long rss50 = 0;
    bool stopped = false;
    const auto pressIfReady = [&] {
      if (stopped || !Ready(dlg)) return;
      if (started == 50) rss50 = ResidentKb();
      if (started == pairs) {
        stopped = true;
        return;
      }
      ++started;
      PressEnter(dlg);
    };
    auto* button = qobject_cast<QAbstractButton*>(dlg.Control(res::IDC_CAPTURE));
    struct EnableWatch : QObject {
      std::function<void()> fire;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) QTimer::singleShot(0, this, fire);
        return false;
      }
    } watch;
    watch.fire = pressIfReady;
    if (button) button->installEventFilter(&watch);
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, &dlg, pressIfReady);
    beat.start(30);

    // The first pairs draw each camera's page and settle the window: they are shot, not counted.
    const Nanos start = Now();
    bool counting = false;
    Nanos countFrom = start;
    pressIfReady();
    // Every pair has its deadline: a stuck run is reported, not waited for.
    const int deadlineMs = 30000 + 2 * options.shutterMs;
    int lastPages = -1;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    while (!stopped) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
      if (!counting && started > kWarmUpPairs) {
        counting = true;
        countFrom = Now();
        stall.Start();
      }
      if (int(sdk.pages.size()) != lastPages) {
        lastPages = int(sdk.pages.size());
        sinceProgress.restart();
      } else if (sinceProgress.elapsed() > deadlineMs) {
        std::fprintf(stderr, "no progress for %d s after %d pages: stopped\n", deadlineMs / 1000,
                     lastPages);
        result = 1;
        break;
      }
    }
    const Nanos end = Now();
    stall.Stop();
    beat.stop();
    if (button) button->removeEventFilter(&watch);
    const long rssEnd = ResidentKb();

    // The figures.
    const auto& pages = sdk.pages;
    const int whole = int(pages.size()) / 2;
    std::vector<double> pairMs, rigMs, shutterMs, transferMs, toCommitMs, toNextMs, progressMs,
        commitMs, shownMs;
    std::vector<double> sideCommitMs[2], sideNextMs[2];
    for (int i = kWarmUpPairs; i < whole; ++i) {
      const Page& l = pages[2 * i];
      const Page& r = pages[2 * i + 1];
      // A pair lasts from its first camera fired to the next pair's.
      if (2 * i + 2 < int(pages.size())) pairMs.push_back((pages[2 * i + 2].fired - l.fired) / 1e6);
      const double rate = options.bandwidthMBps * 1e6;
      rigMs.push_back(2.0 * options.shutterMs + (rate > 0 ? (l.bytes + r.bytes) / rate * 1e3 : 0));
    }
    for (int i = 2 * kWarmUpPairs; i < int(pages.size()); ++i) {
      const Page& p = pages[i];
      if (p.arrived < 0 || p.downloadEnd < 0 || p.committed < 0) continue;
      const Nanos download = p.downloadEnd - p.downloadStart;
      shutterMs.push_back((p.arrived - p.fired) / 1e6);
      transferMs.push_back(download / 1e6);
      progressMs.push_back(p.inProgress / 1e6);
      commitMs.push_back(p.commit / 1e6);
      if (p.shown >= 0) shownMs.push_back((p.shown - p.committed) / 1e6);
      toCommitMs.push_back((p.committed - p.arrived - download) / 1e6);
      sideCommitMs[i % 2].push_back((p.committed - p.arrived - download) / 1e6);
      if (p.nextFired >= 0) {
        toNextMs.push_back((p.nextFired - p.arrived - download) / 1e6);
        sideNextMs[i % 2].push_back((p.nextFired - p.downloadEnd) / 1e6);
      }
    }
    const int saved = int(QDir(dir.path()).entryList(QDir::Files).size());
    const double pairMedian = Percentile(pairMs, 0.5);
    const double rigMedian = Percentile(rigMs, 0.5);
    std::printf("pairs: %d shot, %d pages saved, %lld message boxes%s\n", whole, saved,
                static_cast<long long>(messages.size()),
                saved == 2 * pairs && messages.isEmpty() ? "" : "  [PAGES MISSING OR MESSAGES]");
    for (const QString& message : messages) std::printf("  message: %s\n", qPrintable(message));
    std::printf(
        "pairs per hour: %.0f (median pair %.1f ms; %d pairs counted after %d to warm "
        "up, in %.1f s; %.0f pairs per hour over that time)\n",
        pairMedian > 0 ? 3.6e6 / pairMedian : 0.0, pairMedian, whole - kWarmUpPairs, kWarmUpPairs,
        (end - countFrom) / 1e9,
        end > countFrom ? (whole - kWarmUpPairs) * 3.6e12 / (end - countFrom) : 0.0);
    std::printf(
        "rig's own time per pair: %.1f ms (2 x %d ms shutter + 2 x %.1f ms transfer at "
        "%.1f MB/s)\n",
        rigMedian, options.shutterMs, (rigMedian - 2.0 * options.shutterMs) / 2,
        options.bandwidthMBps);
    std::printf("  as it ran: shutter to picture median %.1f ms, transfer median %.1f ms\n",
                Percentile(shutterMs, 0.5), Percentile(transferMs, 0.5));
    std::printf("  of each transfer, in the window's progress handler: median %.1f ms\n",
                Percentile(progressMs, 0.5));
    std::printf("measured / rig: %.3f\n", rigMedian > 0 ? pairMedian / rigMedian : 0.0);
    if (bookPages < 0) {
      g_noBookPairMs = pairMedian;
    } else if (g_noBookPairMs > 0) {
      std::printf("pair time against no book: %.4f\n", pairMedian / g_noBookPairMs);
    }
    if (bookPages < 0 && &mode == &kModes[0]) {
      g_firstModePairMs = pairMedian;
    } else if (bookPages < 0 && g_firstModePairMs > 0) {
      std::printf("pair time against %s: %.3f\n", kModes[0].name, pairMedian / g_firstModePairMs);
    }
    std::printf(
        "program's time per page, arrival to file committed (transfer aside): median "
        "%.1f ms, p95 %.1f ms\n",
        Percentile(toCommitMs, 0.5), Percentile(toCommitMs, 0.95));
    std::printf(
        "program's time per page, arrival to next camera fired (transfer aside): median "
        "%.1f ms, p95 %.1f ms\n",
        Percentile(toNextMs, 0.5), Percentile(toNextMs, 0.95));
    std::printf(
        "  of it, the commit (the file's sync, its name, the folder's sync): median %.1f "
        "ms, p95 %.1f ms, longest %.1f ms\n",
        Percentile(commitMs, 0.5), Percentile(commitMs, 0.95), Percentile(commitMs, 1));
    std::printf(
        "page drawn fitted in its viewer after its file was committed: median %.1f ms, "
        "p95 %.1f ms (%zu pages)\n",
        Percentile(shownMs, 0.5), Percentile(shownMs, 0.95), shownMs.size());
    for (int side = 0; side < 2; ++side)
      std::printf(
          "  %s page: arrival to committed median %.1f ms; picture in to next camera "
          "fired median %.1f ms, p95 %.1f ms\n",
          side == 0 ? "first" : "second", Percentile(sideCommitMs[side], 0.5),
          Percentile(sideNextMs[side], 0.5), Percentile(sideNextMs[side], 0.95));
    std::printf("longest GUI-thread block: %.1f ms (of it %.1f ms on the CPU, the rest waiting)\n",
                stall.LongestMs(), stall.LongestCpuMs());
    std::printf("  it ended at %s\n", PhaseOf(pages, stall.LongestEnd()).c_str());
    std::printf(
        "longest GUI-thread block while a camera was due to deliver (the rig's delivery "
        "and picture making): %.1f ms\n",
        stall.LongestWhileDueMs());
    if (rss50 > 0)
      std::printf("resident memory: %.1f MB after 50 pairs, %.1f MB after %d pairs (%+.1f MB)\n",
                  rss50 / 1024.0, rssEnd / 1024.0, pairs, (rssEnd - rss50) / 1024.0);
    else
      std::printf("resident memory: %.1f MB after %d pairs\n", rssEnd / 1024.0, pairs);
    std::fflush(stdout);
    if (saved != 2 * pairs) result = 1;
  }
  rig.SdkTerminate();
  ui::SetMessageHook({});
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  CCaptureApp::KeepLargeBuffersApart();  // as the program does
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Paginor Capture"));
  g_clock.start();

  int pairs = 300;
  QString folder;
  std::vector<int> books;  // journaled pages before the run; -1: no book
  std::vector<std::string> profiles;
  for (const QString& arg : app.arguments().mid(1)) {
    if (arg.startsWith("--folder=")) {
      folder = arg.mid(9);
    } else if (arg == "--checks=off" || arg == "--checks=on") {
      g_checksOff = arg == "--checks=off";
    } else if (arg == "--sim-log") {
      g_simLog = true;
    } else if (arg == "--book=none") {
      books.push_back(-1);
    } else if (bool ok = false; arg.startsWith("--book=") && arg.mid(7).toInt(&ok) >= 0 && ok) {
      books.push_back(arg.mid(7).toInt());
    } else if (arg.startsWith("--profile=")) {
      profiles.push_back(arg.mid(10).toStdString());
    } else if (bool ok = false; arg.toInt(&ok) > 0 && ok) {
      pairs = arg.toInt();
    } else {
      std::fprintf(stderr,
                   "usage: bench_capture [PAIRS] [--folder=PATH] [--profile=OPTIONS]... "
                   "[--checks=off] [--sim-log] [--book=PAGES|none]...\n");
      return 2;
    }
  }
  // The rig encodes each camera's page once: its picture making would otherwise take the cores
  // the program runs on (two pictures every half second with both cameras together).
  if (profiles.empty()) profiles = {"stamp=0", "shutter=1300,bandwidth=18,stamp=0"};
  std::printf("bench_capture: %d pairs, pages under %s\n", pairs,
              qPrintable(folder.isEmpty() ? QDir::tempPath() : folder));
  int result = 0;
  if (books.empty()) books = {-1};
  for (const std::string& profile : profiles)
    for (const Mode& mode : kModes)
      for (const int book : books)
        result = std::max(result, RunOne(profile, mode, pairs, folder, book));
  return result;
}
