// Paginor Capture. Benchmark of the page checks: the CPU time of the reduced decode and the
// measures of a 6000x4000 rig picture, and where the decode's time goes; the viewer's and the
// checks' decodes of a page each on its own against one decode for both; how far the rig's
// faults move the measures and which findings they raise; and the false alarms over a run of
// clean rig pages.
// Usage: bench_page_checks [PAGES, default 1000] [WxH of the run, default 3000x2000]
#include <time.h>

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

#include "camera/sim/SimPicture.h"
#include "capture/PageChecks.h"
#include "decode/PageDecode.h"

namespace {

double CpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

checks::Measures MeasureJpeg(const std::string& jpeg) {
  return checks::Measure(checks::DecodeReduced(jpeg));
}

// The median CPU time of `repeats` runs of `work`.
double MedianMs(int repeats, const std::function<void()>& work) {
  std::vector<double> ms;
  for (int i = 0; i < repeats; ++i) {
    const double t0 = CpuMs();
    work();
    ms.push_back(CpuMs() - t0);
  }
  return checks::Median(ms);
}

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// One way of decoding the picture with libjpeg, to see what each stage costs: `coefficients`
// stops after the entropy decoding; otherwise the picture is decoded at 1/`denom` in `space`
// with `dct`, and only rows up to `share` of its height (the rest is never read).
struct Way {
  const char* name;
  bool coefficients = false;
  unsigned denom = 8;
  J_COLOR_SPACE space = JCS_GRAYSCALE;
  J_DCT_METHOD dct = JDCT_IFAST;
  bool fancy = false;
  double share = 1.0;
  bool skip = false;  // rows skipped with jpeg_skip_scanlines: entropy decoding, no IDCT
};

bool Decode(const std::string& jpeg, const Way& way, std::vector<unsigned char>* pixels,
            int* width = nullptr, int* rowsRead = nullptr) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()),
               static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  if (way.coefficients) {
    jpeg_read_coefficients(&info);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
  }
  info.scale_num = 1;
  info.scale_denom = way.denom;
  info.out_color_space = way.space;
  info.dct_method = way.dct;
  info.do_fancy_upsampling = way.fancy ? TRUE : FALSE;
  jpeg_start_decompress(&info);
  const std::size_t stride = static_cast<std::size_t>(info.output_width) * info.output_components;
  pixels->resize(stride * info.output_height);
  const auto rows = static_cast<JDIMENSION>(way.share * info.output_height);
  if (way.skip) jpeg_skip_scanlines(&info, info.output_height - 1);
  if (width) *width = static_cast<int>(info.output_width);
  if (rowsRead) *rowsRead = static_cast<int>(rows);
  while (info.output_scanline < rows) {
    JSAMPROW row = pixels->data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  if (rows < info.output_height)
    jpeg_abort_decompress(&info);
  else
    jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// The measures of the top quarter of the picture alone (rows of the reduced decode).
checks::Measures BandMeasures(const std::string& jpeg) {
  checks::GreyImage band;
  Way way{.name = "band", .share = 0.25};
  if (!Decode(jpeg, way, &band.pixels, &band.width, &band.height)) return {};
  band.pixels.resize(static_cast<std::size_t>(band.width) * band.height);
  return checks::Measure(band);
}

std::string FindingsText(const checks::Findings& f) {
  std::string text;
  for (auto [on, name] : {std::pair{f.blurred, "blurred"}, std::pair{f.dark, "dark"},
                          std::pair{f.bright, "bright"}, std::pair{f.same, "same"}})
    if (on) text += std::string(text.empty() ? "" : " ") + name;
  return text.empty() ? "none" : text;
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
  constexpr int kRepeats = 15;
  checks::GreyImage grey;
  const double decodeMs = MedianMs(kRepeats, [&] { grey = checks::DecodeReduced(big); });
  checks::Measures measured;
  const double measureMs = MedianMs(kRepeats, [&] { measured = checks::Measure(grey); });
  if (!measured.valid) return 1;
  std::printf(
      "6000x4000 rig picture: %.2f MB (a camera's 24 MP JPEG of a page at quality 92-95 "
      "is about 4-8 MB), reduced to %dx%d\n",
      big.size() / 1e6, grey.width, grey.height);
  std::printf("  CPU per page: decode %.1f ms, measures %.1f ms, total %.1f ms (median of %d)\n",
              decodeMs, measureMs, decodeMs + measureMs, kRepeats);
  // The program reads the saved page from its file (in the page cache, as it was just written).
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("0001.JPG")).toStdString();
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(big.data(), 1, big.size(), file);
    std::fclose(file);
  }
  const double fileMs = MedianMs(kRepeats, [&] { grey = checks::DecodeReducedFile(path); });
  std::printf("  from the file: decode %.1f ms (%dx%d)\n", fileMs, grey.width, grey.height);

  // The viewer and the checks together, per page, at the sizes a viewer shows a page (a turned
  // page in half of a 1366x768, a 1920x1080 and a 2560x1440 screen): each decoding the page on
  // its own (Qt's reader at the size shown, the checks' 1/8 grey), against one decode for both.
  std::printf("the viewer and the checks together, CPU per page (median of %d):\n", kRepeats);
  for (const QSize shown : {QSize(640, 427), QSize(950, 633), QSize(1300, 867)}) {
    const QString file = QString::fromStdString(path);
    const double twoMs = MedianMs(kRepeats, [&] {
      QImageReader reader(file);
      reader.setScaledSize(shown);
      const QImage image = reader.read();
      const checks::Measures m = checks::Measure(checks::DecodeReducedFile(path));
      if (image.isNull() || !m.valid) std::exit(1);
    });
    double measureOnlyMs = 0;
    const double oneMs = MedianMs(kRepeats, [&] {
      decode::Picture picture = decode::DecodeJpeg(file, shown.width(), shown.height(), {});
      const QImage image = QImage(picture.bgrx.data(), picture.width, picture.height,
                                  picture.width * 4, QImage::Format_RGB32)
                               .scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      const double t0 = CpuMs();
      const checks::Measures m = checks::Measure(picture.grey);
      measureOnlyMs = CpuMs() - t0;
      if (image.isNull() || !m.valid) std::exit(1);
    });
    const decode::Picture probe = decode::DecodeJpeg(file, shown.width(), shown.height(), {});
    std::printf(
        "  shown at %4dx%-4d each its own decode %6.1f ms; one decode for both (at 1/%u) %6.1f ms "
        "(of which the measures %.1f ms)\n",
        shown.width(), shown.height(), twoMs, probe.denominator, oneMs, measureOnlyMs);
  }

  // Where the decode's time goes.
  const Way ways[] = {
      {.name = "all coefficients kept (jpeg_read_coefficients)", .coefficients = true},
      {.name = "1/8 grey, IFAST, no fancy upsampling (DecodeReduced)"},
      {.name = "1/8 grey, ISLOW", .dct = JDCT_ISLOW},
      {.name = "1/8 RGB, ISLOW, fancy upsampling",
       .space = JCS_RGB,
       .dct = JDCT_ISLOW,
       .fancy = true},
      {.name = "1/4 grey, IFAST", .denom = 4},
      {.name = "1/1 grey, IFAST", .denom = 1},
      {.name = "1/8 grey, all rows but the last skipped", .skip = true},
      {.name = "1/8 grey, rows of the top quarter only", .share = 0.25},
      {.name = "1/8 grey, rows of the top half only", .share = 0.5},
  };
  std::printf("  where the time goes (CPU ms per page, median of %d):\n", kRepeats);
  std::vector<unsigned char> pixels;
  for (const Way& way : ways) {
    bool ok = true;
    const double ms = MedianMs(kRepeats, [&] { ok = Decode(big, way, &pixels) && ok; });
    std::printf("    %-56s %6.1f%s\n", way.name, ms, ok ? "" : " (failed)");
  }

  // 2. What each fault does to the measures at 6000x4000, against the clean picture, and the
  // findings it raises after three clean pages of its side.
  const checks::Measures clean = measured;
  const std::string neighbours[] = {
      sim::MakePicture("Virtual Camera A", true, 2, 6000, 4000),
      sim::MakePicture("Virtual Camera A", true, 3, 6000, 4000),
      sim::MakePicture("Virtual Camera A", true, 4, 6000, 4000),
  };
  checks::Measures history[3];
  checks::Measures bandHistory[3];
  for (int i = 0; i < 3; ++i) {
    history[i] = MeasureJpeg(neighbours[i]);
    bandHistory[i] = BandMeasures(neighbours[i]);
  }
  const auto judged = [&](const checks::Measures& m, const checks::Measures* past) {
    checks::PageJudge judge;
    for (int i = 0; i < 3; ++i) judge.Judge(checks::Side::kLeft, past[i]);
    return FindingsText(judge.Judge(checks::Side::kLeft, m));
  };
  const checks::Measures cleanBand = BandMeasures(big);
  std::printf("faults at 6000x4000 (ratios to the clean page; findings after 3 clean pages):\n");
  std::printf("  %-12s %6s %6s %6s %8s %10s %6s  %-12s %s\n", "fault", "focus", "edges", "white",
              "shadows", "highlights", "lapvar", "findings", "top quarter only: focus, findings");
  const auto row = [&](const char* name, const std::string& jpeg) {
    const checks::Measures m = MeasureJpeg(jpeg);
    const checks::Measures band = BandMeasures(jpeg);
    std::printf("  %-12s x%.3f %6.3f x%.3f %8.3f %10.3f x%.3f  %-12s x%.3f %s\n", name,
                m.focus / clean.focus, m.edges, m.white / clean.white, m.shadows, m.highlights,
                m.sharpness / clean.sharpness, judged(m, history).c_str(),
                band.focus / cleanBand.focus, judged(band, bandHistory).c_str());
  };
  row("clean", big);
  for (int radius : {1, 2, 3, 4, 6, 8, 16}) {
    sim::PictureFault f;
    f.blurRadius = radius;
    char name[32];
    std::snprintf(name, sizeof name, "blur %d px", radius);
    row(name, sim::MakePicture("Virtual Camera A", true, 5, 6000, 4000, f));
  }
  for (double factor : {0.8, 0.6, 0.5, 0.4, 0.2, 1.3, 1.6}) {
    sim::PictureFault f;
    f.darkFactor = factor;
    char name[32];
    std::snprintf(name, sizeof name, "light x%.1f", factor);
    row(name, sim::MakePicture("Virtual Camera A", true, 5, 6000, 4000, f));
  }
  sim::PictureMaker maker("Virtual Camera A", true, 6000, 4000);
  const checks::Measures first = MeasureJpeg(*maker.Take(1));
  sim::PictureFault same;
  same.samePage = true;
  const checks::Measures again = MeasureJpeg(*maker.Take(2, same));
  const checks::Measures turned = MeasureJpeg(*maker.Take(3));
  std::printf(
      "  thumbnail difference: next page %.2f grey levels, same page again %.2f "
      "(same: below %.2f)\n",
      checks::ThumbDifference(again, turned), checks::ThumbDifference(first, again),
      checks::Thresholds{}.sameDifference);

  // 3. False alarms over clean pairs, and how far clean pages stray from the medians.
  sim::PictureMaker left("Virtual Camera A", true, runWidth, runHeight);
  sim::PictureMaker right("Virtual Camera B", false, runWidth, runHeight);
  checks::PageJudge judge;
  int alarms[4] = {};
  int pagesFlagged = 0;
  // The same pages judged on the grey of the viewer's decode, at a third of their size.
  checks::PageJudge sharedJudge;
  int sharedFlagged = 0;
  const QString runFile = dir.filePath(QStringLiteral("run.JPG"));
  const auto sharedMeasures = [&](const std::string& jpeg) {
    if (std::FILE* file = std::fopen(runFile.toLocal8Bit().constData(), "wb")) {
      std::fwrite(jpeg.data(), 1, jpeg.size(), file);
      std::fclose(file);
    }
    return checks::Measure(decode::DecodeJpeg(runFile, runWidth / 3, runHeight / 3, {}).grey);
  };
  double focusLow = 1e9, focusHigh = 0, whiteLow = 1e9, whiteHigh = 0, nearest = 1e9;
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
        const double f = m->focus / judge.MedianFocus(side);
        const double w = m->white / judge.MedianWhite(side);
        focusLow = std::min(focusLow, f);
        focusHigh = std::max(focusHigh, f);
        whiteLow = std::min(whiteLow, w);
        whiteHigh = std::max(whiteHigh, w);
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
    for (const checks::Findings& f : sharedJudge.JudgePair(sharedMeasures(*l), sharedMeasures(*r)))
      sharedFlagged += f.Any();
  }
  std::printf(
      "clean run: %d pairs at %dx%d: %d pages flagged (blurred %d, dark %d, bright %d, "
      "same %d)\n",
      pages, runWidth, runHeight, pagesFlagged, alarms[0], alarms[1], alarms[2], alarms[3]);
  std::printf(
      "  focus x%.3f to x%.3f of the median, white x%.3f to x%.3f, nearest "
      "thumbnail to its previous page %.2f grey levels\n",
      focusLow, focusHigh, whiteLow, whiteHigh, nearest);
  std::printf("  judged on the grey of the viewer's decode: %d pages flagged\n", sharedFlagged);
  return 0;
}
