// Paginor Capture. Benchmark of the libgphoto2 backend on two virtual PTP cameras inside the
// real libgphoto2 (tests/vcam, built by scripts/test): the cost of the first listing after the
// start (which opened the cameras), and of each later listing (the window lists before every
// exposure); a shot from the take-picture command to the saved file; the download rate; a pair of
// shots, both cameras fired together, with the pictures' transfers on the GUI thread and on
// threads of their own, and the GUI thread's longest stall meanwhile; the connections opened;
// then the real main window on the same cameras, a pair with every camera answering at once and a
// pair whose left camera answers its shot command late, with the GUI thread's longest stall in
// each; then pairs by Enter one camera at a time and both together, after a page turn and one
// right after the other, with the GUI thread's time in camera detection per pair.
// Usage: bench_gphoto [shots, default 20] [picture width, default 3000] [slow answer in ms,
// default 25000]
#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "StallMeter.h"
#include "app/CaptureDlg.h"
#include "camera/gphoto/GphotoSdk.h"
#include "resources/Templates.h"

namespace {

// Runs the event loop until done() or ms; *stallMs (when given) gets the longest time one turn
// of the loop took, which is how long the GUI thread could not answer.
template <typename F>
bool RunUntil(F done, int ms, double* stallMs = nullptr) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) {
    QElapsedTimer turn;
    turn.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (stallMs) *stallMs = std::max(*stallMs, static_cast<double>(turn.nsecsElapsed()) / 1e6);
    QThread::msleep(1);
  }
  return done();
}

// When the first picture of a pair was announced, on the pair's clock; -1 before.
QElapsedTimer pairClock;
double firstAnnounceMs = -1;
void NoteAnnounce() {
  if (firstAnnounceMs < 0 && pairClock.isValid())
    firstAnnounceMs = static_cast<double>(pairClock.nsecsElapsed()) / 1e6;
}

struct Transfer {
  sdk::ICameraSdk* sdk = nullptr;
  std::string target;
  int pictures = 0;
  sdk::Error result = 0;
  std::uint32_t bytes = 0;
  double downloadMs = 0;
};

sdk::Error OnObject(sdk::Event event, sdk::BaseRef item, void* context) {
  auto* t = static_cast<Transfer*>(context);
  if (event != sdk::kObjectEventDirItemRequestTransfer) return 0;
  NoteAnnounce();
  QElapsedTimer clock;
  clock.start();
  sdk::DirectoryItemInfo info{};
  sdk::StreamRef stream = nullptr;
  sdk::Error e = t->sdk->SdkGetDirectoryItemInfo(item, &info);
  if (!e)
    e = t->sdk->SdkCreateFileStream(t->target.c_str(), sdk::FileCreateDisposition::kCreateAlways,
                                    sdk::Access::kReadWrite, &stream);
  if (!e) e = t->sdk->SdkDownload(item, info.size, stream);
  if (!e) e = t->sdk->SdkDownloadComplete(item);
  if (stream) t->sdk->SdkRelease(stream);
  t->downloadMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  t->bytes = info.size;
  t->result = e;
  ++t->pictures;
  return e;
}

// A picture's transfer on a thread of its own: the handler keeps the item and makes the stream
// on the GUI thread, the thread downloads and completes.
struct Threaded {
  sdk::ICameraSdk* sdk = nullptr;
  std::string target;
  sdk::BaseRef item = nullptr;
  sdk::StreamRef stream = nullptr;
  std::thread thread;
  std::atomic<bool> done{false};
  sdk::Error result = 0;
};

sdk::Error OnObjectThreaded(sdk::Event event, sdk::BaseRef item, void* context) {
  auto* t = static_cast<Threaded*>(context);
  if (event != sdk::kObjectEventDirItemRequestTransfer || t->item) return 0;
  NoteAnnounce();
  t->sdk->SdkRetain(item);
  t->item = item;
  sdk::DirectoryItemInfo info{};
  sdk::Error e = t->sdk->SdkGetDirectoryItemInfo(item, &info);
  if (!e)
    e = t->sdk->SdkCreateFileStream(t->target.c_str(), sdk::FileCreateDisposition::kCreateAlways,
                                    sdk::Access::kReadWrite, &t->stream);
  if (e) {
    t->result = e;
    t->done = true;
    return e;
  }
  t->thread = std::thread([t, size = info.size] {
    sdk::Error r = t->sdk->SdkDownload(t->item, size, t->stream);
    if (!r) r = t->sdk->SdkDownloadComplete(t->item);
    t->result = r;
    t->done = true;
  });
  return 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

// The real main window on the cameras: one double shot by Enter, the longest time the GUI thread
// was kept from its events until both pages are saved, and whether a key pressed meanwhile was
// taken. Answers false when the pair did not end in two saved pages.
struct WindowPair {
  double ms = 0;
  double stallMs = 0;
  bool keyTaken = false;
};
bool ShootPairInWindow(CCaptureDlg& dlg, const QString& folder, int first, WindowPair* out) {
  const QString right = folder + QStringLiteral("/%1.JPG").arg(first + 1, 4, 10, QChar('0'));
  auto* start = qobject_cast<QLineEdit*>(dlg.Control(res::IDC_START));
  StallMeter meter;
  QElapsedTimer clock;
  clock.start();
  meter.Start();
  QTest::keyClick(&dlg, Qt::Key_Return);
  // A second into the shot the operator presses Page Up: it moves the next pair's number.
  bool pressed = false;
  const QString before = start->text();
  const bool saved = RunUntil(
      [&] {
        if (!pressed && clock.elapsed() > 1000 && dlg.Session().Shot().InFlight()) {
          pressed = true;
          QWidget* target = QApplication::focusWidget();
          if (!target || target->window() != &dlg) target = &dlg;
          QTest::keyClick(target, Qt::Key_PageUp);
          out->keyTaken = start->text() != before;
        }
        return QFile::exists(right) && !dlg.Session().IsBusy();
      },
      120000);
  out->stallMs = meter.StopMs();
  out->ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  return saved;
}

// Pairs by Enter in the real window: the median pair (from Enter until the window is ready for
// the next), the median time from a pair's last page saved to the next pair's first Enter
// aside, and the time the GUI thread spent in camera detection per pair. With a page turn, each
// Enter comes that long after the window is ready; without, at once (pair after pair as fast as
// the window takes them, which leaves the cameras no quiet moment to delete the saved files in).
struct Series {
  double pairMs = 0;
  double gapMs = 0;
  double detectionMs = 0;
  double detections = 0;
  double allDetections = 0;  // on any thread
  int pairs = 0;
  bool ok = false;
};
Series ShootSeries(CCaptureDlg& dlg, gphoto::GphotoSdk& sdk, int pairs, int pageTurnMs) {
  Series series;
  std::vector<double> enters, readies, firstSaved, lastSaved;
  QElapsedTimer clock;
  clock.start();
  int savedInPair = 0;
  const QMetaObject::Connection saved = QObject::connect(
      &dlg.Session(), &capture::CaptureSession::pageSaved, &dlg, [&](shot::Side, const QString&) {
        const double at = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (savedInPair++ == 0) firstSaved.push_back(at);
        if (savedInPair == 2) lastSaved.push_back(at);
      });
  const auto ready = [&dlg] {
    return !dlg.Session().IsBusy() && !dlg.Session().Shot().Pending() &&
           !dlg.Session().IsTimerRunning(2);
  };
  const int detections = sdk.GuiThreadDetections();
  const int allDetections = sdk.Detections();
  const double detectionMs = sdk.GuiThreadDetectionMs();
  // The first pair settles the window; it is shot, not counted.
  series.ok = true;
  for (int p = 0; p <= pairs && series.ok; ++p) {
    if (!RunUntil(ready, 60000)) {
      series.ok = false;
      break;
    }
    readies.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    if (pageTurnMs > 0) RunUntil([] { return false; }, pageTurnMs);
    if (p == 1) {
      enters.clear();
      readies.clear();
      firstSaved.clear();
      lastSaved.clear();
    }
    savedInPair = 0;
    enters.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != &dlg) target = &dlg;
    QTest::keyClick(target, Qt::Key_Return);
    series.ok =
        RunUntil([&] { return savedInPair == 2 || dlg.Session().Shot().Pending(); }, 60000) &&
        savedInPair == 2;
  }
  series.ok = series.ok && RunUntil(ready, 60000);
  readies.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
  QObject::disconnect(saved);
  std::vector<double> pairMs, gapMs;
  // The readiness before the first counted pair went with the settling pair's figures.
  for (std::size_t i = 0; i < enters.size() && i < readies.size(); ++i)
    pairMs.push_back(readies[i] - enters[i]);
  for (std::size_t i = 0; i + 1 < firstSaved.size() && i < lastSaved.size(); ++i)
    gapMs.push_back(firstSaved[i + 1] - lastSaved[i] - pageTurnMs);
  series.pairMs = Median(pairMs);
  series.gapMs = Median(gapMs);
  series.pairs = static_cast<int>(pairMs.size());
  // The settling pair's detections count too: every pair lists alike.
  series.detections = static_cast<double>(sdk.GuiThreadDetections() - detections) / (pairs + 1);
  series.detectionMs = (sdk.GuiThreadDetectionMs() - detectionMs) / (pairs + 1);
  series.allDetections = static_cast<double>(sdk.Detections() - allDetections) / (pairs + 1);
  return series;
}

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int shots = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int width = argc > 2 ? std::max(64, std::atoi(argv[2])) : 3000;
  const int slowMs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 25000;
  const QString iolibs = QStringLiteral(PAGINOR_VCAM_IOLIBS);
  if (!QFile::exists(iolibs + QStringLiteral("/vusb.so"))) {
    std::fprintf(stderr, "bench_gphoto: build the virtual cameras first (scripts/test does)\n");
    return 1;
  }
  QTemporaryDir dir;
  const QString root = dir.path();
  QDir().mkpath(root + QStringLiteral("/ctl"));
  QDir().mkpath(root + QStringLiteral("/home"));
  qputenv("IOLIBS", iolibs.toUtf8());
  qputenv("HOME", (root + QStringLiteral("/home")).toUtf8());
  qputenv("VUSB_CAMERAS", "2");
  qputenv("VCAMERA_MAX_CAPTURES", "4900");
  qputenv("VCAMERA_CTL", (root + QStringLiteral("/ctl")).toUtf8());
  qint64 pictureBytes = 0;
  for (int port = 1; port <= 2; ++port) {
    const QString folder = root + QStringLiteral("/cam%1/DCIM/100TEST").arg(port);
    QDir().mkpath(folder);
    const int height = width * 2 / 3;
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(static_cast<quint32>(port));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) image.setPixel(x, y, random.generate() | 0xFF000000u);
    image.save(folder + QStringLiteral("/PAGE0001.JPG"), "JPEG", 90);
    pictureBytes = QFile(folder + QStringLiteral("/PAGE0001.JPG")).size();
    qputenv(QStringLiteral("VCAMERADIR_%1").arg(port).toUtf8(),
            (root + QStringLiteral("/cam%1").arg(port)).toUtf8());
  }

  gphoto::GphotoSdk sdk;
  sdk.SdkInitialize();
  QElapsedTimer clock;
  clock.start();
  sdk::CameraListRef list = nullptr;
  sdk.SdkGetCameraList(&list);
  const double firstListMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  std::uint32_t count = 0;
  sdk.SdkGetChildCount(list, &count);
  std::vector<sdk::BaseRef> cameras(count);
  for (std::uint32_t i = 0; i < count; ++i)
    sdk.SdkGetChildAtIndex(list, static_cast<std::int32_t>(i), &cameras[i]);
  sdk.SdkRelease(list);
  if (count != 2) {
    std::fprintf(stderr, "bench_gphoto: %u cameras found, expected 2\n", count);
    return 1;
  }

  std::vector<double> listMs;
  for (int i = 0; i < 20; ++i) {
    clock.restart();
    sdk.SdkGetCameraList(&list);
    listMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    sdk.SdkRelease(list);
  }

  Transfer t;
  t.sdk = &sdk;
  std::vector<double> shotMs, downloadMs;
  int failures = 0;
  for (int i = 0; i < shots; ++i) {
    const sdk::BaseRef camera = cameras[static_cast<std::size_t>(i % 2)];
    t.target = (root + QStringLiteral("/%1.JPG").arg(i, 4, 10, QChar('0'))).toStdString();
    clock.restart();
    sdk.SdkSetObjectEventHandler(camera, sdk::kObjectEventAll, &OnObject, &t);
    sdk.SdkOpenSession(camera);
    const std::uint32_t saveTo = sdk::kSaveToHost;
    sdk.SdkSetPropertyData(camera, sdk::kPropSaveTo, 0, 4, &saveTo);
    const int before = t.pictures;
    if (sdk.SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0) != sdk::kOk ||
        !RunUntil([&] { return t.pictures > before; }, 30000) || t.result != sdk::kOk) {
      ++failures;
    } else {
      shotMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
      downloadMs.push_back(t.downloadMs);
    }
    sdk.SdkCloseSession(camera);
  }

  // Pairs: both cameras fired together, as a double shot does.
  const int pairs = std::max(1, shots / 2);
  std::vector<double> pairMs[2], afterAnnounceMs[2], stallMs[2];
  for (sdk::BaseRef camera : cameras) {
    sdk.SdkOpenSession(camera);
    const std::uint32_t saveTo = sdk::kSaveToHost;
    sdk.SdkSetPropertyData(camera, sdk::kPropSaveTo, 0, 4, &saveTo);
  }
  for (int mode = 0; mode < 2; ++mode) {
    for (int p = 0; p < pairs; ++p) {
      Transfer onGui[2];
      Threaded onThreads[2];
      for (int side = 0; side < 2; ++side) {
        const std::string target =
            (root + QStringLiteral("/pair-%1-%2.JPG").arg(p).arg(side)).toStdString();
        onGui[side].sdk = onThreads[side].sdk = &sdk;
        onGui[side].target = onThreads[side].target = target;
        if (mode == 0)
          sdk.SdkSetObjectEventHandler(cameras[side], sdk::kObjectEventAll, &OnObject,
                                       &onGui[side]);
        else
          sdk.SdkSetObjectEventHandler(cameras[side], sdk::kObjectEventAll, &OnObjectThreaded,
                                       &onThreads[side]);
      }
      const auto both = [&] {
        return mode == 0 ? onGui[0].pictures > 0 && onGui[1].pictures > 0
                         : onThreads[0].done && onThreads[1].done;
      };
      // A page turn between pairs: a camera triggered again soon after its last capture answers
      // a few hundred ms late, which would hide what the pair itself costs.
      RunUntil([] { return false; }, 500);
      pairClock.start();
      firstAnnounceMs = -1;
      double stall = 0;
      bool ok = sdk.SdkSendCommand(cameras[0], sdk::kCameraCommandTakePicture, 0) == sdk::kOk &&
                sdk.SdkSendCommand(cameras[1], sdk::kCameraCommandTakePicture, 0) == sdk::kOk &&
                RunUntil(both, 30000, &stall);
      const double ms = static_cast<double>(pairClock.nsecsElapsed()) / 1e6;
      for (int side = 0; side < 2; ++side) {
        Threaded& t = onThreads[side];
        if (t.thread.joinable()) t.thread.join();
        if (t.stream) sdk.SdkRelease(t.stream);
        if (t.item) sdk.SdkRelease(t.item);
        ok = ok && (mode == 0 ? onGui[side].result : t.result) == sdk::kOk;
      }
      if (!ok) {
        ++failures;
        continue;
      }
      pairMs[mode].push_back(ms);
      afterAnnounceMs[mode].push_back(ms - firstAnnounceMs);
      stallMs[mode].push_back(stall);
    }
  }
  for (sdk::BaseRef camera : cameras) {
    sdk.SdkCloseSession(camera);
    sdk.SdkRelease(camera);
  }

  const double mb = static_cast<double>(pictureBytes) / 1e6;
  std::printf("libgphoto2 backend on 2 virtual PTP cameras, picture %.2f MB\n", mb);
  std::printf("first listing (after the start opened both cameras): %8.1f ms\n", firstListMs);
  std::printf("later listing, median of 20:        %8.1f ms\n", Median(listMs));
  std::printf("shot, command to saved file, median:%8.1f ms (%d shots, %d failed)\n",
              Median(shotMs), shots, failures);
  std::printf("download and commit, median:        %8.1f ms (%.1f MB/s)\n", Median(downloadMs),
              Median(downloadMs) > 0 ? mb / (Median(downloadMs) / 1000) : 0.0);
  // From the first announcement on, the time is the transfers' alone.
  const char* modes[2] = {"on the GUI thread", "on threads"};
  for (int mode = 0; mode < 2; ++mode)
    std::printf(
        "pair, transfers %-17s: command to both saved %6.1f ms, first announcement to both saved "
        "%6.1f ms (medians), longest GUI stall %6.1f ms (%d pairs)\n",
        modes[mode], Median(pairMs[mode]), Median(afterAnnounceMs[mode]),
        stallMs[mode].empty() ? 0.0 : *std::max_element(stallMs[mode].begin(), stallMs[mode].end()),
        pairs);
  std::printf("connections opened:                 %8d\n", sdk.CameraOpens());
  sdk.SdkTerminate();

  // The real window on a backend of its own, its settings and pages in the bench's folder.
  qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/home/config")).toUtf8());
  const QString pages = root + QStringLiteral("/pages");
  QDir().mkpath(pages);
  WindowPair quick, slow;
  // One at a time and together, with a page turn of a second, then without.
  constexpr int kPageTurnMs = 1000;
  Series series[2][2];
  bool windowOk = false;
  {
    gphoto::GphotoSdk windowSdk;
    CCaptureDlg dlg(windowSdk);
    QObject::connect(&windowSdk, &gphoto::GphotoSdk::devicesChanged, &dlg,
                     &CCaptureDlg::OnDeviceChange);
    dlg.OnInitDialog();
    dlg.activateWindow();
    if (!QTest::qWaitForWindowActive(&dlg))
      std::fprintf(stderr, "bench_gphoto: no active window\n");
    qobject_cast<QLineEdit*>(dlg.Control(res::IDC_TARGET_FOLDER))->setText(pages);
    qobject_cast<QLineEdit*>(dlg.Control(res::IDC_START))->setText(QStringLiteral("1"));
    windowOk = ShootPairInWindow(dlg, pages, 1, &quick);
    QFile slowFault(root + QStringLiteral("/ctl/cam1.capture.once"));
    if (windowOk && slowFault.open(QIODevice::WriteOnly)) {
      slowFault.write(QStringLiteral("slow:%1").arg(slowMs).toUtf8());
      slowFault.close();
      const int next = qobject_cast<QLineEdit*>(dlg.Control(res::IDC_START))->text().toInt();
      windowOk = ShootPairInWindow(dlg, pages, next, &slow);
    }
    for (int turn = 0; turn < 2 && windowOk; ++turn) {
      for (int mode = 0; mode < 2 && windowOk; ++mode) {
        if (mode != dlg.Session().ShootsTogether()) dlg.OnCommand(res::ID_SHOOT_TOGETHER);
        series[turn][mode] =
            ShootSeries(dlg, windowSdk, std::max(4, shots), turn == 0 ? kPageTurnMs : 0);
        windowOk = series[turn][mode].ok;
      }
    }
    dlg.Session().Shutdown();
    windowSdk.SdkTerminate();
  }
  std::printf("window, pair by Enter:              %8.1f ms, longest GUI stall %6.1f ms\n",
              quick.ms, quick.stallMs);
  std::printf(
      "window, pair with the left camera answering its shot command after %d ms: "
      "%8.1f ms, longest GUI stall %6.1f ms, Page Up during the shot %s%s\n",
      slowMs, slow.ms, slow.stallMs, slow.keyTaken ? "taken" : "NOT taken",
      windowOk ? "" : " (a pair FAILED)");
  const char* windowModes[2] = {"one camera at a time", "both pages together"};
  for (int turn = 0; turn < 2; ++turn) {
    const char* how = turn == 0 ? "after a page turn of 1 s" : "one pair right after the other";
    for (int mode = 0; mode < 2; ++mode) {
      const Series& s = series[turn][mode];
      std::printf(
          "window, pairs by Enter %s, %-20s: median pair %6.1f ms, last page saved to the "
          "next pair's first %6.1f ms, GUI thread in camera detection %5.1f ms a pair (%.1f "
          "detections; %.1f on any thread) (%d pairs)\n",
          how, windowModes[mode], s.pairMs, s.gapMs, s.detectionMs, s.detections, s.allDetections,
          s.pairs);
    }
    if (series[turn][0].pairMs > 0)
      std::printf("window, pairs by Enter %s, both together against one at a time: %.3f\n", how,
                  series[turn][1].pairMs / series[turn][0].pairMs);
  }
  return failures == 0 && windowOk ? 0 : 1;
}
