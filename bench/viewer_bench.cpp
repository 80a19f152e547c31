// Paginor Capture. Benchmark of the page viewer: a camera-sized JPEG shown fitted, as a page
// arrives during capture (the window calls SetImageFile + Refresh the moment the page's file is
// committed), then at 100%, 150% and 200%. Prints the time from SetImageFile + Refresh to the
// picture on screen, the longest stall of the GUI thread meanwhile, and the memory the viewer
// holds and peaks at.
//
// Usage: bench_viewer [WIDTHxHEIGHT] [runs]   (defaults 6000x4000, 7; 8660x5774 is 50 MP)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/StallMeter.h"
#include "display/KviewCtrl.h"

namespace {

constexpr int kDeadlineMs = 20000;
const QSize kView(800, 1000);

// A printed page as a camera sees it: uneven paper with sensor noise, and lines of words made of
// glyph-sized blobs, so the JPEG carries the detail of a real page and decodes like one.
QImage PageLike(QSize size, unsigned seed) {
  QImage image(size, QImage::Format_RGB32);
  std::minstd_rand random(seed);
  for (int y = 0; y < size.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const int shade = 225 + 10 * y / size.height();
    for (int x = 0; x < size.width(); ++x) {
      const int noise = int(random() % 13) - 6;
      line[x] = qRgb(shade + noise, shade - 5 + noise, shade - 15 + noise);
    }
  }
  const int margin = size.width() / 12;
  const int lineHeight = std::max(size.height() / 70, 12);
  const int glyph = std::max(lineHeight / 8, 2);
  for (int top = margin; top + lineHeight < size.height() - margin; top += lineHeight * 3 / 2) {
    int x = margin;
    while (x < size.width() - margin) {
      const int word = glyph * 3 * int(2 + random() % 9);
      for (int gy = top; gy < top + lineHeight - glyph; gy += glyph) {
        for (int gx = x; gx < std::min(x + word, size.width() - margin); gx += glyph) {
          if (random() % 100 >= 45) continue;
          const int ink = int(20 + random() % 40);
          for (int py = gy; py < gy + glyph; ++py) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(py));
            for (int px = gx; px < gx + glyph; ++px) line[px] = qRgb(ink, ink, ink + 5);
          }
        }
      }
      x += word + glyph * 4;
    }
  }
  return image;
}

struct Memory {
  long rssKb = 0;
  long peakKb = 0;
};

Memory ReadMemory() {
  Memory memory;
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return memory;
  for (const QByteArray& line : status.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 2) continue;
    if (fields[0] == "VmRSS:") memory.rssKb = fields[1].toLong();
    if (fields[0] == "VmHWM:") memory.peakKb = fields[1].toLong();
  }
  return memory;
}

// Starts the peak over from the current size, so that making the test picture doesn't count.
bool ResetPeak() {
  QFile clear("/proc/self/clear_refs");
  return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}


struct Run {
  double shownMs = 0;  // SetImageFile + Refresh until the picture is on screen
  double callMs = 0;   // how long SetImageFile + Refresh themselves took
  double stallMs = 0;  // longest GUI stall in between
  bool shown = false;
};

// Shows `files` on `viewers` (one each) at once and waits until every one is on screen.
Run ShowPictures(const std::vector<CKviewctrl1*>& viewers, const std::vector<QString>& files,
                 StallMeter& stall) {
  Run run;
  int waiting = int(viewers.size());
  QEventLoop loop;
  std::vector<QMetaObject::Connection> connections;
  for (CKviewctrl1* viewer : viewers)
    connections.push_back(QObject::connect(viewer, &CKviewctrl1::pictureShown, &loop, [&] {
      if (--waiting == 0) loop.quit();
    }));
  QTimer::singleShot(kDeadlineMs, &loop, &QEventLoop::quit);
  stall.Start();
  QElapsedTimer clock;
  clock.start();
  for (size_t i = 0; i < viewers.size(); ++i) {
    viewers[i]->SetImageFile(files[i]);
    viewers[i]->Refresh();
  }
  run.callMs = clock.nsecsElapsed() / 1e6;
  loop.exec();
  run.shownMs = clock.nsecsElapsed() / 1e6;
  run.stallMs = stall.StopMs();
  run.shown = waiting == 0;
  for (const auto& connection : connections) QObject::disconnect(connection);
  for (size_t i = 0; i < viewers.size(); ++i)
    run.shown = run.shown && viewers[i]->DisplayedFile() == files[i];
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Report(const char* what, const std::vector<Run>& runs) {
  std::vector<double> shown, calls, stalls;
  bool all = true;
  for (const Run& run : runs) {
    shown.push_back(run.shownMs);
    calls.push_back(run.callMs);
    stalls.push_back(run.stallMs);
    all = all && run.shown;
  }
  std::printf("%s: shown in median %.0f ms (min %.0f, max %.0f) over %zu runs%s\n", what,
              Median(shown), *std::min_element(shown.begin(), shown.end()),
              *std::max_element(shown.begin(), shown.end()), runs.size(),
              all ? "" : "  [SOME RUNS NOT SHOWN]");
  std::printf("  each run, shown / longest stall (ms):");
  for (const Run& run : runs) std::printf(" %.0f/%.0f", run.shownMs, run.stallMs);
  std::printf("\n");
  std::printf(
      "  SetImageFile + Refresh returned in max %.2f ms; longest GUI stall %.1f ms "
      "(median of runs %.1f ms)\n",
      *std::max_element(calls.begin(), calls.end()),
      *std::max_element(stalls.begin(), stalls.end()), Median(stalls));
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QSize pictureSize(6000, 4000);
  int runs = 7;
  if (argc > 1) {
    const QList<QByteArray> parts = QByteArray(argv[1]).split('x');
    if (parts.size() == 2) pictureSize = QSize(parts[0].toInt(), parts[1].toInt());
  }
  if (argc > 2) runs = std::max(1, atoi(argv[2]));
  if (pictureSize.isEmpty()) {
    std::fprintf(stderr, "usage: bench_viewer [WIDTHxHEIGHT] [runs]\n");
    return 2;
  }

  QTemporaryDir dir;
  const QString left = dir.filePath("0001.JPG");
  const QString right = dir.filePath("0002.JPG");
  {
    QElapsedTimer clock;
    clock.start();
    if (!PageLike(pictureSize, 1).save(left, "JPEG", 90) ||
        !PageLike(pictureSize, 2).save(right, "JPEG", 90)) {
      std::fprintf(stderr, "cannot write the test pictures in %s\n", qPrintable(dir.path()));
      return 1;
    }
    std::printf("pictures %dx%d, JPEG quality 90: %.1f MB and %.1f MB (made in %.1f s)\n",
                pictureSize.width(), pictureSize.height(), QFile(left).size() / 1048576.0,
                QFile(right).size() / 1048576.0, clock.elapsed() / 1000.0);
  }

  // A viewer as the right page viewer is set up: fit page, turned a quarter clockwise.
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  CKviewctrl1* viewers[2] = {new CKviewctrl1, new CKviewctrl1};
  for (int i = 0; i < 2; ++i) {
    viewers[i]->setFixedSize(kView);
    viewers[i]->SetFitWidth(true);
    viewers[i]->SetFitHeight(true);
    viewers[i]->SetRotation(i == 0 ? 3 : 1);
    layout->addWidget(viewers[i]);
  }
  window.show();
  StallMeter stall;

  // Loads the JPEG plugin and settles the widgets, so that the figures are those of capture.
  const Run first = ShowPictures({viewers[1]}, {left}, stall);
  std::printf("first picture after start-up (plugin loading included): %.0f ms\n", first.shownMs);
  viewers[1]->SetImageFile(QString());
  viewers[1]->Refresh();

  const bool peakReset = ResetPeak();
  const Memory before = ReadMemory();

  std::vector<Run> single;
  for (int i = 0; i < runs; ++i)
    single.push_back(ShowPictures({viewers[1]}, {i % 2 ? left : right}, stall));
  Report("one viewer 800x1000, fit page", single);

  const Memory afterSingle = ReadMemory();
  const QImage held = viewers[1]->DisplayedImage();
  const QSize drawn = viewers[1]->DisplayedImageSize();
  const long viewPixels = long(kView.width()) * kView.height();
  std::printf(
      "  picture drawn at %dx%d, held as %dx%d: %.2f MB, %.2f bytes per view pixel "
      "(view %ld pixels, %.2f MB at 4 bytes a pixel)\n",
      drawn.width(), drawn.height(), held.width(), held.height(), held.sizeInBytes() / 1048576.0,
      double(held.sizeInBytes()) / viewPixels, viewPixels, viewPixels * 4 / 1048576.0);
  std::printf("  memory: resident %+.1f MB after the runs, peak %+.1f MB above the start%s\n",
              (afterSingle.rssKb - before.rssKb) / 1024.0,
              (afterSingle.peakKb - before.rssKb) / 1024.0,
              peakReset ? "" : " (peak not reset: includes making the pictures)");

  std::vector<Run> pairs;
  for (int i = 0; i < runs; ++i)
    pairs.push_back(ShowPictures({viewers[0], viewers[1]},
                                 {i % 2 ? left : right, i % 2 ? right : left}, stall));
  Report("a pair, two viewers at once", pairs);
  const Memory afterPairs = ReadMemory();
  std::printf("  memory: resident %+.1f MB after the runs, peak %+.1f MB above the start\n",
              (afterPairs.rssKb - before.rssKb) / 1024.0,
              (afterPairs.peakKb - before.rssKb) / 1024.0);

  // Actual size and enlarged: the picture is read at full size, and only the part around the
  // view is held (the whole of a 50 MP picture would be 200 MB at 4 bytes a pixel).
  const struct {
    short zoomIn;
    const char* name;
  } zooms[] = {{1, "100%"}, {2, "150%"}, {3, "200%"}};
  viewers[1]->SetFitWidth(false);
  viewers[1]->SetFitHeight(false);
  viewers[1]->SetZoomOut(1);
  int file = 0;
  for (const auto& zoom : zooms) {
    viewers[1]->SetZoomIn(zoom.zoomIn);
    // Another file each time, so that every run reads its picture.
    const Run run = ShowPictures({viewers[1]}, {file++ % 2 ? right : left}, stall);
    const Memory after = ReadMemory();
    const QSize drawn = viewers[1]->DisplayedImageSize();
    const QImage part = viewers[1]->DisplayedImage();
    std::printf(
        "%s, one viewer: drawn %dx%d in %.0f ms%s, longest GUI stall %.1f ms; held %dx%d, "
        "%.1f MB; resident %+.1f MB, peak %+.1f MB above the start\n",
        zoom.name, drawn.width(), drawn.height(), run.shownMs, run.shown ? "" : " [NOT SHOWN]",
        run.stallMs, part.width(), part.height(), part.sizeInBytes() / 1048576.0,
        (after.rssKb - before.rssKb) / 1024.0, (after.peakKb - before.rssKb) / 1024.0);
  }
  return 0;
}
