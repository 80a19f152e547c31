// Paginor Capture. Soak: thousands of pairs in timed capture on the rig, with camera faults at
// seeded random moments, the book checked after every pair. Run by hand; prints its figures.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_soak [pairs=2000] [seed=1] [fault-percent=15]
//
// Any other argument, or a value out of its range, stops it before it starts: the usage line on
// standard error, exit status 2.
//
// With SOAK_TRACE set in the environment it also prints every fault it injects and the window's
// state after every pair, on standard error.
#include <malloc.h>

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "app/CaptureApp.h"
#include "app/CaptureDlg.h"
#include "camera/sim/SimRig.h"
#include "controls/XTargetButton.h"
#include "resources/Templates.h"
#include "ui/MessageBox.h"

namespace {

long ProcStatus(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0)
      return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return -1;
}

// The bytes the allocator has handed out and not been given back, in every arena: what the
// program still holds, without the free memory that resident memory counts too.
long HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long>(m.uordblks + m.hblkhd);
}

int OpenFiles() {
  return static_cast<int>(
      QDir("/proc/self/fd")
          .entryList(QDir::System | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
          .size());
}

QByteArray Sha256File(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

struct Soak {
  int pairs = 2000;
  quint32 seed = 1;
  int faultPercent = 15;

  QTemporaryDir dir, logDir;
  std::unique_ptr<sim::SimRig> rig;
  std::unique_ptr<CCaptureDlg> dlg;
  QRandomGenerator random;
  QStringList messages;

  std::map<std::string, int> faults;                    // injected, by kind
  int losses = 0;                                       // pages missing, wrong or changed
  int hangs = 0;                                        // waits that ran out
  int extraMessages = 0;                                // message boxes no fault explains
  int checkedUpTo = 0;                                  // pages checked so far
  std::map<int, QByteArray> saved;                      // page -> SHA-256 when it was first checked
  std::map<int, std::pair<QString, QString>> pairFrom;  // first page -> cameras (left, right)
  std::map<QByteArray, QString> delivered;              // from the rig's log
  qint64 logRead = 0;
  // The resident memory each pair adds from the 50th pair on, counted apart for the pairs a fault
  // struck (the fault, its retakes, the replaced camera and the Refresh count with its pair).
  long rssAtPair = 0;                          // kB, when the last pair was done
  bool struck = false;                         // a fault was injected for the pair under way
  std::vector<long> cleanGrowth, faultGrowth;  // kB, one a pair

  QWidget* Ctl(int id) const { return dlg->Control(id); }
  QString Text(int id) const {
    if (auto* l = qobject_cast<QLabel*>(Ctl(id))) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(Ctl(id))) return e->text();
    return {};
  }
  int Start() const { return Text(res::IDC_START).toInt(); }
  QString Page(int n) const { return dir.filePath(QString::asprintf("%04d.JPG", n)); }

  void Press(Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != dlg.get()) target = dlg.get();
    QTest::keyClick(target, key);
  }

  void ReadLog() {
    QFile log(logDir.filePath("rig.log"));
    if (!log.open(QIODevice::ReadOnly) || !log.seek(logRead)) return;
    const QByteArray text = log.readAll();
    const qsizetype end = text.lastIndexOf('\n') + 1;
    for (const QByteArray& line : text.left(end).split('\n')) {
      const QList<QByteArray> fields = line.split('\t');
      if (fields.size() == 4) delivered[fields[3]] = QString::fromUtf8(fields[0]);
    }
    logRead += end;
  }

  // The cameras of the sides from the pair that holds the next page on: left pages keep their
  // odd numbers, and a page pending on a camera that was replaced is the new camera's to take.
  void NotePair() {
    const int first = Start() % 2 == 1 ? Start() : Start() - 1;
    pairFrom[first] = {dlg->Session().SideCameraName(shot::Side::kLeft),
                       dlg->Session().SideCameraName(shot::Side::kRight)};
    if (qEnvironmentVariableIsSet("SOAK_TRACE"))
      std::fprintf(stderr, "pair from %d: %s / %s (pending %d)\n", first,
                   qPrintable(pairFrom[first].first), qPrintable(pairFrom[first].second),
                   dlg->Session().Shot().Pending());
  }

  // Every page from the last check on is whole, from the camera of its side, and nothing else is
  // in the folder.
  void Check(bool sweep) {
    ReadLog();
    const int last = Start() - 1;
    for (int n = checkedUpTo + 1; n <= last; ++n) {
      const QByteArray sha = Sha256File(Page(n));
      auto from = pairFrom.upper_bound(n);
      --from;
      const bool left = (n - from->first) % 2 == 0;
      const QString expected = left ? from->second.first : from->second.second;
      const auto it = delivered.find(sha);
      if (sha.isEmpty() || it == delivered.end() || it->second != expected) {
        ++losses;
        std::printf("LOSS page %d: %s, expected from %s\n", n,
                    sha.isEmpty()           ? "missing"
                    : it == delivered.end() ? "not a delivered picture"
                                            : qPrintable("from " + it->second),
                    qPrintable(expected));
      }
      saved[n] = sha;
    }
    checkedUpTo = std::max(checkedUpTo, last);
    const QStringList entries =
        QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    if (entries.size() != last) {
      ++losses;
      std::printf("LOSS folder holds %lld files for %d pages\n",
                  static_cast<long long>(entries.size()), last);
    }
    if (sweep) {
      for (const auto& [n, sha] : saved) {
        if (n <= last && Sha256File(Page(n)) != sha) {
          ++losses;
          std::printf("LOSS page %d changed\n", n);
        }
      }
    }
  }

  bool Settled(int timeoutMs) {
    return QTest::qWaitFor([&] { return !dlg->Session().Shot().InFlight() && !dlg->Session().IsTimerRunning(2); },
                           timeoutMs);
  }

  void Inject() {
    const int side = static_cast<int>(random.bounded(2));
    std::string kind, line;
    switch (random.bounded(5)) {
      case 0:
        kind = "focus failure";
        line = "focus-fail " + std::to_string(side);
        break;
      case 1:
        kind = "refused shot";
        line = "refuse-shot " + std::to_string(side) + " 0x81";
        break;
      case 2:
        kind = "broken download";
        line = "fail-download " + std::to_string(side) + ' ' + std::to_string(random.bounded(100));
        break;
      case 3:
        kind = "shutdown";
        line = "shutdown " + std::to_string(side);
        break;
      default:
        kind = "unplug";
        line = "unplug " + std::to_string(side);
        break;
    }
    ++faults[kind];
    if (qEnvironmentVariableIsSet("SOAK_TRACE")) std::fprintf(stderr, "inject %s\n", line.c_str());
    // At a random moment of the next pair: before it, while a picture is awaited, or between
    // its pages.
    QTimer::singleShot(static_cast<int>(random.bounded(60)), rig.get(),
                       [this, line] { rig->ApplyControlLine(line); });
  }

  int Run() {
    random.seed(seed);
    sim::Options options;
    options.width = 480;
    options.height = 320;
    options.bandwidthMBps = 0;
    options.shutterMs = 8;
    rig = std::make_unique<sim::SimRig>(options);
    rig->SetLogPath(logDir.filePath("rig.log").toStdString());
    dlg = std::make_unique<CCaptureDlg>(*rig);
    QObject::connect(rig.get(), &sim::SimRig::devicesChanged, dlg.get(),
                     &CCaptureDlg::OnDeviceChange);
    ui::SetMessageHook([this](QWidget*, const QString& text) { messages << text; });
    dlg->OnInitDialog();
    qobject_cast<QLineEdit*>(Ctl(res::IDC_TARGET_FOLDER))->setText(dir.path());
    // Timed capture at its shortest interval, with a short second so that the soak runs fast.
    qobject_cast<QCheckBox*>(Ctl(res::IDC_TIMED_CAPTURE))->setChecked(true);
    for (int i = 0; i < 4; ++i) qobject_cast<CXTargetButton*>(Ctl(res::IDC_INTERVAL_DOWN))->click();
    dlg->Session().SetCountdownSecond(25);
    dlg->Session().SetShotDeadline(2000);
    NotePair();

    const auto t0 = std::chrono::steady_clock::now();
    long rss50 = 0, heap50 = 0;
    int done = 0;
    Press(Qt::Key_Return);
    while (done < pairs) {
      // Camera events and device changes queued by the last key are delivered first.
      QTest::qWait(1);
      const int target = Start() + 2;
      // A pair completes, or something stops timed capture: a failure, a lost camera.
      const bool moved = QTest::qWaitFor(
          [&] {
            return (Start() >= target && !dlg->Session().Shot().InFlight()) || dlg->Session().Shot().Pending() ||
                   !messages.isEmpty() ||
                   (!dlg->Session().Shot().InFlight() && !dlg->Session().IsTimerRunning(1) && !dlg->Session().IsTimerRunning(2));
          },
          10000);
      if (!moved || !Settled(5000)) {
        ++hangs;
        std::printf("HANG at page %d\n", Start());
      }
      if (qEnvironmentVariableIsSet("SOAK_TRACE"))
        std::fprintf(stderr, "done %d start %d phase %d timer1 %d msgs %lld [%s] status %s\n", done,
                     Start(), static_cast<int>(dlg->Session().Shot().phase()), dlg->Session().IsTimerRunning(1),
                     static_cast<long long>(messages.size()), qPrintable(messages.join("|")),
                     qPrintable(Text(res::IDC_STATUS)));
      const int failures = static_cast<int>(messages.size());
      if (failures > 1) extraMessages += failures - 1;
      const bool lost = Text(res::IDC_STATUS).contains("not connected") ||
                        (!messages.isEmpty() && messages.last().contains("not connected"));
      messages.clear();
      Check(done % 100 == 99);
      if (lost) {
        // The operator plugs a camera in and chooses to go on with the cameras connected now:
        // the new camera takes the lost one's side, and its pending page with it.
        rig->ApplyControlLine("plug");
        QTest::qWait(60);
        dlg->OnCommand(res::ID_REFRESH);
        NotePair();
      }
      if (dlg->Session().Shot().Pending() || lost || !dlg->Session().IsTimerRunning(1)) {
        // Timed capture paused: Enter retakes the failed page and goes on.
        Press(Qt::Key_Return);
      } else if (Start() >= target) {
        ++done;
        const long rss = ProcStatus("VmRSS:");
        if (done == 50) {
          rss50 = rss;
          heap50 = HeapInUse();
        }
        if (done > 50) (struck ? faultGrowth : cleanGrowth).push_back(rss - rssAtPair);
        rssAtPair = rss;
        struck = false;
        if (done % 250 == 0) {
          std::printf("%d pairs, %ld kB resident, %d open files, %ld threads\n", done,
                      ProcStatus("VmRSS:"), OpenFiles(), ProcStatus("Threads:"));
          std::fflush(stdout);
        }
        if (static_cast<int>(random.bounded(100)) < faultPercent) {
          Inject();
          struck = true;
        }
      }
    }
    dlg->OnCommand(res::ID_STOP_TIMED_CAPTURE);
    Settled(5000);
    QTest::qWait(100);
    Check(true);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int total = 0;
    for (const auto& [kind, count] : faults) total += count;
    std::printf("pairs: %d in %.0f s (seed %u)\n", done, seconds, seed);
    std::printf("pages: %d\n", Start() - 1);
    std::printf("faults: %d", total);
    for (const auto& [kind, count] : faults) std::printf(", %s %d", kind.c_str(), count);
    std::printf("\nlosses: %d\nhangs: %d\nunexplained messages: %d\n", losses, hangs,
                extraMessages);
    std::printf("resident memory: %ld kB after 50 pairs, %ld kB at the end\n", rss50,
                ProcStatus("VmRSS:"));
    // A pair a fault struck grows by what a pair does, and by what the fault left behind. A
    // pair's growth depends on what happens to be allocated at that moment too: the standard
    // error says how far the figure per fault can be trusted.
    const auto mean = [](const std::vector<long>& v) {
      return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / v.size();
    };
    const auto variance = [&](const std::vector<long>& v) {
      const double m = mean(v);
      double sum = 0;
      for (const long x : v) sum += (x - m) * (x - m);
      return v.size() < 2 ? 0.0 : sum / (v.size() - 1);
    };
    const double perPair = mean(cleanGrowth);
    const double perFault = faultGrowth.empty() ? 0 : mean(faultGrowth) - perPair;
    const double error = faultGrowth.empty() || cleanGrowth.empty()
                             ? 0
                             : std::sqrt(variance(faultGrowth) / faultGrowth.size() +
                                         variance(cleanGrowth) / cleanGrowth.size());
    std::printf(
        "resident memory growth from the 50th pair on: %.1f kB a pair without a fault (%zu "
        "pairs), %.1f kB more a fault (standard error %.1f kB, %zu pairs struck)\n",
        perPair, cleanGrowth.size(), perFault, error, faultGrowth.size());
    std::printf("heap in use: %ld kB after 50 pairs, %ld kB at the end\n", heap50 / 1024,
                HeapInUse() / 1024);
    std::printf("open files: %d\nthreads: %ld\n", OpenFiles(), ProcStatus("Threads:"));
    dlg.reset();
    rig.reset();
    return losses == 0 && hangs == 0 ? 0 : 1;
  }
};

constexpr char kUsage[] =
    "usage: bench_soak [pairs=2000] [seed=1] [fault-percent=15]  (pairs 1 or more, seed 0 to "
    "4294967295, fault-percent 0 to 100)\n";

// A whole decimal number from min to max, nothing before or after it.
bool ReadNumber(const std::string& text, long long min, long long max, long long* out) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) return false;
  *out = value;
  return true;
}

// Reads KEY=VALUE arguments into the soak; false at the first one it does not know or whose value
// is not a number in its range.
bool ReadArguments(const QStringList& arguments, Soak* soak) {
  for (const QString& argument : arguments) {
    const std::string text = argument.toStdString();
    const auto equals = text.find('=');
    if (equals == std::string::npos) return false;
    const std::string key = text.substr(0, equals), value = text.substr(equals + 1);
    long long n = 0;
    if (key == "pairs" && ReadNumber(value, 1, std::numeric_limits<int>::max(), &n))
      soak->pairs = static_cast<int>(n);
    else if (key == "seed" && ReadNumber(value, 0, std::numeric_limits<quint32>::max(), &n))
      soak->seed = static_cast<quint32>(n);
    else if (key == "fault-percent" && ReadNumber(value, 0, 100, &n))
      soak->faultPercent = static_cast<int>(n);
    else
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CCaptureApp::KeepLargeBuffersApart();  // as the program does
  // Qt's own options (-platform offscreen, ...) are taken out of the arguments here.
  QApplication app(argc, argv);
  Soak soak;
  if (!ReadArguments(QCoreApplication::arguments().mid(1), &soak)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return soak.Run();
}
