// Paginor Capture. Benchmark of the page checks: the CPU time of the reduced decode and the
// measures of a rig picture; how far the rig's faults move the measures; and the false alarms
// over a run of clean rig pages.
// Usage: bench_page_checks [PAGES, default 1000] [WxH of the run, default 3000x2000]
#include <time.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "camera/sim/SimPicture.h"
#include "capture/PageChecks.h"

namespace {

double CpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

checks::Measures MeasureJpeg(const std::string& jpeg) {
  return checks::Measure(checks::DecodeReduced(jpeg));
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);  // the rig draws its pages with Qt Gui
  const int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
  int runWidth = 3000;
  int runHeight = 2000;
  if (argc > 2 && std::sscanf(argv[2], "%dx%d", &runWidth, &runHeight) != 2) {
    std::fprintf(stderr, "usage: bench_page_checks [PAGES] [WxH]\n");
    return 2;
  }

  // 1. Decode and measures of one 6000x4000 picture, CPU time of this thread.
  const std::string big = sim::MakePicture("Virtual Camera A", true, 5, 6000, 4000);
  constexpr int kRepeats = 30;
  std::vector<double> decodeMs;
  std::vector<double> measureMs;
  checks::GreyImage grey;
  for (int i = 0; i < kRepeats; ++i) {
    const double t0 = CpuMs();
    grey = checks::DecodeReduced(big);
    const double t1 = CpuMs();
    const checks::Measures m = checks::Measure(grey);
    const double t2 = CpuMs();
    if (!m.valid) return 1;
    decodeMs.push_back(t1 - t0);
    measureMs.push_back(t2 - t1);
  }
  std::printf("6000x4000 rig picture (%.1f MB) reduced to %dx%d\n", big.size() / 1e6, grey.width,
              grey.height);
  std::printf("  CPU per page: decode %.1f ms, measures %.1f ms, total %.1f ms (median of %d)\n",
              checks::Median(decodeMs), checks::Median(measureMs),
              checks::Median(decodeMs) + checks::Median(measureMs), kRepeats);

  // 2. What each fault does to the measures at 6000x4000, against the clean picture.
  const checks::Measures clean = MeasureJpeg(big);
  const checks::Measures next =
      MeasureJpeg(sim::MakePicture("Virtual Camera A", true, 6, 6000, 4000));
  std::printf("faults at 6000x4000 (ratios to the clean page):\n");
  for (int radius : {1, 2, 4, 8, 16}) {
    sim::PictureFault f;
    f.blurRadius = radius;
    const checks::Measures m =
        MeasureJpeg(sim::MakePicture("Virtual Camera A", true, 5, 6000, 4000, f));
    std::printf("  blur %2d px: sharpness x%.3f, brightness x%.3f\n", radius,
                m.sharpness / clean.sharpness, m.brightness / clean.brightness);
  }
  for (double factor : {0.8, 0.6, 0.4, 0.2}) {
    sim::PictureFault f;
    f.darkFactor = factor;
    const checks::Measures m =
        MeasureJpeg(sim::MakePicture("Virtual Camera A", true, 5, 6000, 4000, f));
    std::printf("  dark x%.1f: brightness x%.3f, sharpness x%.3f, shadows %.3f\n", factor,
                m.brightness / clean.brightness, m.sharpness / clean.sharpness, m.shadows);
  }
  sim::PictureMaker maker("Virtual Camera A", true, 6000, 4000);
  const checks::Measures first = MeasureJpeg(*maker.Take(1));
  sim::PictureFault same;
  same.samePage = true;
  const checks::Measures again = MeasureJpeg(*maker.Take(2, same));
  std::printf("  thumbnail difference: next page %.2f grey levels, same page again %.2f\n",
              checks::ThumbDifference(clean, next), checks::ThumbDifference(first, again));

  // 3. False alarms over clean pairs, and how far clean pages stray from the medians.
  sim::PictureMaker left("Virtual Camera A", true, runWidth, runHeight);
  sim::PictureMaker right("Virtual Camera B", false, runWidth, runHeight);
  checks::PageJudge judge;
  int alarms[4] = {};
  int pagesFlagged = 0;
  double sharpLow = 1e9, sharpHigh = 0, lightLow = 1e9, lightHigh = 0, nearest = 1e9;
  checks::Measures previous[2];
  for (int i = 1; i <= pages; ++i) {
    const auto l = left.Take(static_cast<std::uint32_t>(i));
    const auto r = right.Take(static_cast<std::uint32_t>(i));
    left.Prepare(static_cast<std::uint32_t>(i + 1));
    right.Prepare(static_cast<std::uint32_t>(i + 1));
    const checks::Measures ml = MeasureJpeg(*l);
    const checks::Measures mr = MeasureJpeg(*r);
    if (i > 3) {
      for (const checks::Measures* m : {&ml, &mr}) {
        const checks::Side side = m == &ml ? checks::Side::kLeft : checks::Side::kRight;
        const double s = m->sharpness / judge.MedianSharpness(side);
        const double b = m->brightness / judge.MedianBrightness(side);
        sharpLow = std::min(sharpLow, s);
        sharpHigh = std::max(sharpHigh, s);
        lightLow = std::min(lightLow, b);
        lightHigh = std::max(lightHigh, b);
      }
    }
    if (i > 1)
      nearest = std::min({nearest, checks::ThumbDifference(ml, previous[0]),
                          checks::ThumbDifference(mr, previous[1])});
    previous[0] = ml;
    previous[1] = mr;
    for (const checks::Findings& f : judge.JudgePair(ml, mr)) {
      alarms[0] += f.blurred;
      alarms[1] += f.dark;
      alarms[2] += f.bright;
      alarms[3] += f.same;
      pagesFlagged += f.Any();
    }
  }
  std::printf(
      "clean run: %d pairs at %dx%d: %d pages flagged (blurred %d, dark %d, bright %d, "
      "same %d)\n",
      pages, runWidth, runHeight, pagesFlagged, alarms[0], alarms[1], alarms[2], alarms[3]);
  std::printf(
      "  sharpness x%.3f to x%.3f of the median, brightness x%.3f to x%.3f, nearest "
      "thumbnail to its previous page %.2f grey levels\n",
      sharpLow, sharpHigh, lightLow, lightHigh, nearest);
  return 0;
}
