// Paginor Capture. Benchmark of the page strip over a 5,000-page book: the strip is shown at the
// newest pages, scrolled from the first spread to the last in steps and back, then fed pages as
// a capture feeds it. Prints the longest stall of the GUI thread (the lateness of a 1 ms timer)
// in each phase, the longest paint, how long the thumbnails in view take to be there, the decodes
// started, the cache's bytes and the process's resident memory before and after.
//
// The book's files: a few hundred distinct 1200x800 pictures and a few 6000x4000 ones, half of
// each with an EXIF thumbnail as a camera writes it, behind 5,000 links of their own, so every
// page has a path of its own.
//
// Usage: bench_strip [pages] [distinct]   (defaults 5000, 300)
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/ResidentMemory.h"
#include "bench/StallMeter.h"
#include "display/PageStrip.h"
#include "tests/display/ExifJpeg.h"

namespace {

constexpr int kDeadlineMs = 60000;

// A printed page as a camera sees it: uneven paper with noise and lines of glyph-sized blobs, so
// the JPEG decodes like a real page's.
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
  QPainter painter(&image);
  const int margin = size.width() / 12;
  const int lineHeight = std::max(size.height() / 50, 8);
  for (int top = margin; top + lineHeight < size.height() - margin; top += lineHeight * 3 / 2) {
    for (int x = margin; x < size.width() - margin;) {
      const int word = std::min(lineHeight * int(2 + random() % 6), size.width() - margin - x);
      const int ink = int(20 + random() % 40);
      painter.fillRect(x, top, word, lineHeight * 2 / 3, QColor(ink, ink, ink + 5));
      x += word + lineHeight;
    }
  }
  painter.end();
  return image;
}

using testsupport::WithExif;
QByteArray Encode(const QImage& image, int quality) { return testsupport::EncodeJpeg(image, quality); }

QString WritePicture(const QTemporaryDir& dir, const QString& name, QSize size, unsigned seed,
                     bool exif) {
  const QImage page = PageLike(size, seed);
  QByteArray bytes = Encode(page, 90);
  if (exif) {
    bytes = WithExif(
        bytes, Encode(page.scaled(160, 107, Qt::KeepAspectRatio, Qt::SmoothTransformation), 80));
  }
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
  return path;
}


// Waits until the thumbnails in view are there; the time taken in ms, or -1 past the deadline.
double WaitVisible(PageStrip& strip) {
  QElapsedTimer clock;
  clock.start();
  if (!QTest::qWaitFor([&strip] { return strip.VisibleReady(); }, kDeadlineMs)) return -1;
  return clock.nsecsElapsed() / 1e6;
}

struct Sweep {
  double stallMs = 0;
  double longestWaitMs = 0;  // the slowest step's wait for its thumbnails
  double totalWaitMs = 0;
  int steps = 0;
};

// Scrolls from `from` to `to` in steps of `step`, each step one frame's worth of events (16 ms)
// as a dragged scroll bar gives them; every `settleEvery` steps it waits for the thumbnails.
Sweep Scroll(PageStrip& strip, StallMeter& stall, int from, int to, int step, int settleEvery) {
  Sweep sweep;
  QScrollBar* bar = strip.horizontalScrollBar();
  stall.Start();
  const int direction = to >= from ? 1 : -1;
  for (int value = from;; value += direction * step) {
    const bool last = direction > 0 ? value >= to : value <= to;
    bar->setValue(last ? to : value);
    QTest::qWait(16);
    if (++sweep.steps % settleEvery == 0 || last) {
      const double wait = WaitVisible(strip);
      sweep.longestWaitMs = std::max(sweep.longestWaitMs, wait);
      sweep.totalWaitMs += wait;
    }
    if (last) break;
  }
  sweep.stallMs = stall.StopMs();
  return sweep;
}

// Times every event the GUI thread handles (the outermost one of a nested delivery), so that the
// program's own work can be told from the time the loaded machine kept the thread off its core,
// which the timer's lateness also counts.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (m_depth++ > 0) {
      const bool handled = QApplication::notify(receiver, event);
      --m_depth;
      return handled;
    }
    QElapsedTimer clock;
    clock.start();
    const bool handled = QApplication::notify(receiver, event);
    --m_depth;
    m_longestNs = std::max(m_longestNs, clock.nsecsElapsed());
    return handled;
  }
  // The longest event since the last call, in ms.
  double TakeLongestMs() {
    const double longest = m_longestNs / 1e6;
    m_longestNs = 0;
    return longest;
  }

 private:
  int m_depth = 0;
  qint64 m_longestNs = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TimedApplication app(argc, argv);
  const int pages = argc > 1 ? std::max(2, atoi(argv[1])) : 5000;
  const int distinct = argc > 2 ? std::max(2, atoi(argv[2])) : 300;

  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  QElapsedTimer clock;
  clock.start();
  std::vector<QString> files;
  for (int i = 0; i < distinct; ++i) {
    files.push_back(WritePicture(dir, QStringLiteral("small%1.jpg").arg(i), {1200, 800},
                                 unsigned(i), i % 2 == 0));
  }
  std::vector<QString> large;
  for (int i = 0; i < 4; ++i) {
    large.push_back(WritePicture(dir, QStringLiteral("large%1.jpg").arg(i), {6000, 4000},
                                 unsigned(1000 + i), i % 2 == 0));
  }
  // One page in 25 is a camera-sized one.
  std::vector<PageStrip::Spread> book;
  for (int page = 1; page <= pages; ++page) {
    const QString target = page % 25 == 0 ? large[size_t(page / 25) % large.size()]
                                          : files[size_t(page) % files.size()];
    const QString name = QStringLiteral("%1.JPG").arg(page, 4, 10, QChar('0'));
    const QString path = dir.filePath(name);
    if (!QFile::link(target, path)) return 1;
    if (page % 2 == 1) book.emplace_back();
    (page % 2 == 1 ? book.back().left : book.back().right) = {path, name, {}};
  }
  std::printf(
      "book: %d pages (%zu spreads) over %d files of 1200x800 and %zu of 6000x4000, made "
      "in %.1f s\n",
      pages, book.size(), distinct, large.size(), clock.nsecsElapsed() / 1e9);

  const long rssBefore = ResidentKb();
  PageStrip strip;
  strip.resize(1280, strip.height());
  strip.show();
  if (!QTest::qWaitForWindowExposed(&strip)) return 1;
  StallMeter stall;

  // The whole book at once, as at the start of a session on a folder of pages.
  app.TakeLongestMs();
  stall.Start();
  clock.restart();
  strip.SetSpreads(std::move(book));
  const double setMs = clock.nsecsElapsed() / 1e6;
  const double firstMs = WaitVisible(strip);
  const double firstStall = stall.StopMs();
  std::printf(
      "SetSpreads(%d spreads) took %.1f ms; thumbnails in view (at the end) there after "
      "%.0f ms; longest GUI stall %.1f ms, longest event %.1f ms\n",
      strip.SpreadCount(), setMs, firstMs, firstStall, app.TakeLongestMs());

  // The longest paint of a full view.
  double paintMs = 0;
  QScrollBar* bar = strip.horizontalScrollBar();
  for (int i = 0; i < 20; ++i) {
    bar->setValue(bar->maximum() / 20 * i);
    clock.restart();
    strip.repaint();
    paintMs = std::max(paintMs, clock.nsecsElapsed() / 1e6);
  }
  bar->setValue(bar->maximum());
  WaitVisible(strip);

  const int step = strip.width() / 2;
  app.TakeLongestMs();
  const Sweep fast = Scroll(strip, stall, 0, bar->maximum(), step * 8, 1000000);
  std::printf(
      "fast sweep, start to end in %d steps of 4 views, no waiting: longest GUI stall "
      "%.1f ms; then %.0f ms until the last view's thumbnails were there; decodes so far "
      "%d\n",
      fast.steps, fast.stallMs, fast.longestWaitMs, strip.DecodesStarted());
  std::printf("  longest event %.1f ms\n", app.TakeLongestMs());
  const Sweep forward = Scroll(strip, stall, 0, bar->maximum(), step, 10);
  std::printf(
      "start to end in %d steps of half a view, waiting every 10 steps: longest GUI stall "
      "%.1f ms; waits for thumbnails: longest %.0f ms, total %.1f s\n",
      forward.steps, forward.stallMs, forward.longestWaitMs, forward.totalWaitMs / 1e3);
  std::printf("  longest event %.1f ms\n", app.TakeLongestMs());
  const Sweep back = Scroll(strip, stall, bar->maximum(), 0, step, 10);
  std::printf(
      "end to start in %d steps: longest GUI stall %.1f ms; waits for thumbnails: longest "
      "%.0f ms, total %.1f s\n",
      back.steps, back.stallMs, back.longestWaitMs, back.totalWaitMs / 1e3);
  std::printf("  longest event %.1f ms\n", app.TakeLongestMs());

  // A capture feeding the strip: a spread appended every 50 ms, the view following the end.
  bar->setValue(bar->maximum());
  WaitVisible(strip);
  app.TakeLongestMs();
  stall.Start();
  int appended = 0;
  for (; appended < 40; ++appended) {
    const int number = 2 * strip.SpreadCount() + 1;
    const QString left = dir.filePath(QStringLiteral("new%1.JPG").arg(number));
    const QString right = dir.filePath(QStringLiteral("new%1.JPG").arg(number + 1));
    QFile::link(files[size_t(appended) % files.size()], left);
    QFile::link(large[size_t(appended) % large.size()], right);
    strip.SetSpread(strip.SpreadCount(),
                    {{left, left.section('/', -1), {}}, {right, right.section('/', -1), {}}});
    QTest::qWait(50);
  }
  const double appendWait = WaitVisible(strip);
  const double appendStall = stall.StopMs();
  std::printf(
      "%d spreads appended every 50 ms (right pages 6000x4000): longest GUI stall %.1f "
      "ms; view at the end: %s; thumbnails there %.0f ms after the last\n",
      appended, appendStall, bar->value() == bar->maximum() ? "yes" : "NO", appendWait);
  std::printf("  longest event %.1f ms\n", app.TakeLongestMs());

  std::printf("paint of a full view: longest %.2f ms\n", paintMs);
  std::printf("decodes started %d; cache %d thumbnails, %.1f MiB (limit %.0f MiB)\n",
              strip.DecodesStarted(), strip.CachedThumbnails(), strip.CacheBytes() / 1048576.0,
              strip.CacheLimit() / 1048576.0);
  std::printf("resident memory: %.1f MiB before the strip, %.1f MiB after\n", rssBefore / 1024.0,
              ResidentKb() / 1024.0);
  return firstMs < 0 || forward.longestWaitMs < 0 || back.longestWaitMs < 0 ? 1 : 0;
}
