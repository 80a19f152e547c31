// Paginor Capture. Page checks: reduced decode, measures and the judge.
#include "capture/PageChecks.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <functional>

// libjpeg's header needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "decode/JpegError.h"

namespace checks {
namespace {

using decode::JpegError;
using decode::OnJpegError;
using decode::Quiet;

constexpr int kLongerSideAtLeast = 400;
// The share of the picture at or above its white level (see Measures::white).
constexpr double kWhiteShare = 0.005;
// An edge: a step between neighbours of at least kEdgeStep of the picture's white level, the
// steepest of its neighbours across the edge, within a rise of at least kEdgeContrast of the
// white over six pixels. Relative to the white, so that a dim page keeps its edges.
constexpr double kEdgeStep = 0.05;
constexpr double kEdgeContrast = 0.16;
constexpr int kSteepnessBins = 100;

struct EdgeSteepness {
  double focus = 0;
  std::uint64_t edges = 0;
};

// How steep the page's edges are: at each edge across a row or a column, its steepest step
// between neighbours over the whole rise around it (pixels -2 to +3), 1 for a step from one
// pixel to the next, less as the focus spreads it; then the value that a quarter of the edges
// reach or pass. The steepness of one edge does not depend on its contrast or on what is drawn,
// and the upper quarter is made of the page's sharpest edges (the print, the page's own border,
// a plate's outlines), which any page in focus has and a page out of focus lacks; the soft
// shades of a plate or a photograph stay in the lower three quarters.
EdgeSteepness MeasureEdges(const GreyImage& image, double white) {
  const int w = image.width;
  const int h = image.height;
  EdgeSteepness result;
  if (w < 8 || h < 8) return result;
  const int minStep = std::max(4, static_cast<int>(kEdgeStep * white + 0.5));
  const int minContrast = std::max(8, static_cast<int>(kEdgeContrast * white + 0.5));
  std::array<std::uint64_t, kSteepnessBins + 1> bins{};
  const auto edge = [&](const std::uint8_t* p, std::ptrdiff_t step) {
    const int rise = std::abs(p[step] - p[0]);
    if (rise < minStep || rise < std::abs(p[0] - p[-step]) ||
        rise <= std::abs(p[2 * step] - p[step]))
      return;
    // Only edges that cross the line within about 14 degrees of square (the rise across, over
    // two pixels on two lines, at most a quarter of the step): a slanting edge is wider along a
    // row or a column by its slant, not by the focus.
    const std::ptrdiff_t across = step == 1 ? w : 1;
    const int slant = std::abs(p[across] + p[step + across] - p[-across] - p[step - across]);
    if (slant > rise) return;
    int lo = p[-2 * step];
    int hi = lo;
    for (int k = -1; k <= 3; ++k) {
      lo = std::min<int>(lo, p[k * step]);
      hi = std::max<int>(hi, p[k * step]);
    }
    if (hi - lo < minContrast) return;
    ++bins[static_cast<std::size_t>(rise * kSteepnessBins / (hi - lo))];
    ++result.edges;
  };
  for (int y = 3; y < h - 4; ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * w;
    for (int x = 3; x < w - 4; ++x) {
      edge(row + x, 1);
      edge(row + x, w);
    }
  }
  if (result.edges == 0) return result;
  std::uint64_t reached = 0;
  for (int bin = kSteepnessBins; bin >= 0; --bin) {
    reached += bins[static_cast<std::size_t>(bin)];
    if (4 * reached >= result.edges) {
      result.focus = static_cast<double>(bin) / kSteepnessBins;
      break;
    }
  }
  return result;
}

// The variance of the Laplacian (4 neighbours) over the inner pixels.
double LaplacianVariance(const GreyImage& image) {
  const int w = image.width;
  const int h = image.height;
  if (w < 3 || h < 3) return 0;
  std::int64_t sum = 0;
  std::int64_t squares = 0;
  for (int y = 1; y < h - 1; ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * w;
    for (int x = 1; x < w - 1; ++x) {
      const int l = row[x - 1] + row[x + 1] + row[x - w] + row[x + w] - 4 * row[x];
      sum += l;
      squares += l * l;
    }
  }
  const double n = static_cast<double>(w - 2) * (h - 2);
  const double mean = static_cast<double>(sum) / n;
  return static_cast<double>(squares) / n - mean * mean;
}

// libjpeg's source for a file read in chunks of kChunk: the page's bytes are never held whole,
// which spares a fresh buffer the size of the file (on these machines fresh memory costs about
// 10 us per 4 KiB, some 15 ms for a 6 MB page) and a copy.
constexpr std::size_t kChunk = 64 * 1024;

struct FileSource {
  jpeg_source_mgr manager;
  std::FILE* file;
  std::vector<JOCTET> buffer;
};

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info) {
  auto* source = reinterpret_cast<FileSource*>(info->src);
  std::size_t got = std::fread(source->buffer.data(), 1, source->buffer.size(), source->file);
  if (got == 0) {
    // A file cut short: an end marker, as libjpeg's own sources do, so that the part that is
    // there is decoded (or, in the header, the picture is refused).
    WARNMS(info, JWRN_JPEG_EOF);
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    got = 2;
  }
  source->manager.next_input_byte = source->buffer.data();
  source->manager.bytes_in_buffer = got;
  return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
  auto* source = reinterpret_cast<FileSource*>(info->src);
  while (count > static_cast<long>(source->manager.bytes_in_buffer)) {
    count -= static_cast<long>(source->manager.bytes_in_buffer);
    FillInput(info);
  }
  source->manager.next_input_byte += count;
  source->manager.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// The reduced grey decode of what `source` gives to `info`.
GreyImage Decode(const std::function<void(j_decompress_ptr)>& source) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  error.manager.emit_message = Quiet;  // a damaged page is answered as empty, not printed
  GreyImage image;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return GreyImage{};
  }
  jpeg_create_decompress(&info);
  source(&info);
  jpeg_read_header(&info, TRUE);
  const unsigned longer = std::max(info.image_width, info.image_height);
  unsigned denom = 8;
  while (denom > 1 && longer / denom < kLongerSideAtLeast) denom /= 2;
  info.scale_num = 1;
  info.scale_denom = denom;
  // Grey needs only the luminance: no colour conversion, no chroma upsampling. At 1/8 the IDCT
  // is the DC coefficient alone; what is left is libjpeg's entropy decoding of every block,
  // which no setting spares (see bench_page_checks).
  info.out_color_space = JCS_GRAYSCALE;
  info.dct_method = JDCT_IFAST;
  info.do_fancy_upsampling = FALSE;
  info.do_block_smoothing = FALSE;
  jpeg_start_decompress(&info);
  image.width = static_cast<int>(info.output_width);
  image.height = static_cast<int>(info.output_height);
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row =
        image.pixels.data() + static_cast<std::size_t>(info.output_scanline) * image.width;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return image;
}

}  // namespace

GreyImage DecodeReduced(std::string_view jpeg) {
  if (jpeg.size() < 4) return {};
  return Decode([&jpeg](j_decompress_ptr info) {
    jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(jpeg.data()),
                 static_cast<unsigned long>(jpeg.size()));
  });
}

GreyImage DecodeReducedFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  FileSource source;
  source.file = file;
  source.buffer.resize(kChunk);
  GreyImage image = Decode([&source](j_decompress_ptr info) {
    source.manager.init_source = InitSource;
    source.manager.fill_input_buffer = FillInput;
    source.manager.skip_input_data = SkipInput;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = TermSource;
    source.manager.next_input_byte = nullptr;
    source.manager.bytes_in_buffer = 0;
    info->src = &source.manager;
  });
  std::fclose(file);
  return image;
}

Measures Measure(const GreyImage& image) {
  Measures m;
  const int w = image.width;
  const int h = image.height;
  if (image.Empty() || w < 3 || h < 3) return m;
  const std::uint8_t* px = image.pixels.data();
  std::array<std::uint64_t, 256> histogram{};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) ++histogram[px[i]];
  std::uint64_t sum = 0;
  for (int v = 0; v < 256; ++v) sum += histogram[static_cast<std::size_t>(v)] * v;
  const double count = static_cast<double>(image.pixels.size());
  m.brightness = static_cast<double>(sum) / count;
  std::uint64_t high = 0;
  for (int v = 250; v < 256; ++v) high += histogram[static_cast<std::size_t>(v)];
  std::uint64_t low = 0;
  for (int v = 0; v <= 5; ++v) low += histogram[static_cast<std::size_t>(v)];
  m.highlights = static_cast<double>(high) / count;
  m.shadows = static_cast<double>(low) / count;
  // The white: the level that a share of kWhiteShare of the picture reaches or passes.
  std::uint64_t above = 0;
  int white = 255;
  for (; white > 0; --white) {
    above += histogram[static_cast<std::size_t>(white)];
    if (static_cast<double>(above) >= kWhiteShare * count) break;
  }
  m.white = white;

  // Scaled to a mean of 128 grey: the Laplacian grows with the light as much as with the
  // focus, and an underexposed page is dark, not blurred.
  const double scale = 128.0 / std::max(m.brightness, 1.0);
  m.sharpness = LaplacianVariance(image) * scale * scale;

  const EdgeSteepness steepness = MeasureEdges(image, m.white);
  m.focus = steepness.focus;
  m.edges = static_cast<double>(steepness.edges) / count;

  // The thumbnail: each cell the mean of its block of pixels.
  for (int ty = 0; ty < kThumbHeight; ++ty) {
    const int y0 = ty * h / kThumbHeight;
    const int y1 = std::max(y0 + 1, (ty + 1) * h / kThumbHeight);
    for (int tx = 0; tx < kThumbWidth; ++tx) {
      const int x0 = tx * w / kThumbWidth;
      const int x1 = std::max(x0 + 1, (tx + 1) * w / kThumbWidth);
      std::uint64_t cell = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) cell += px[static_cast<std::size_t>(y) * w + x];
      const auto n = static_cast<std::uint64_t>(y1 - y0) * static_cast<std::uint64_t>(x1 - x0);
      m.thumb[static_cast<std::size_t>(ty * kThumbWidth + tx)] =
          static_cast<std::uint8_t>((cell + n / 2) / n);
    }
  }
  m.valid = true;
  return m;
}

double ThumbDifference(const Measures& a, const Measures& b) {
  int total = 0;
  for (std::size_t i = 0; i < a.thumb.size(); ++i) total += std::abs(a.thumb[i] - b.thumb[i]);
  return static_cast<double>(total) / static_cast<double>(a.thumb.size());
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  if (values.size() % 2) return *mid;
  return (*mid + *std::max_element(values.begin(), mid)) / 2;
}

Findings PageJudge::Judge(Side side, const Measures& page) {
  Findings f;
  if (!page.valid) return f;
  const History& h = history_[static_cast<std::size_t>(side)];
  const History& other = history_[1 - static_cast<std::size_t>(side)];
  const Thresholds& t = thresholds_;
  const bool judgeFocus = page.edges >= t.minEdges;
  const bool dense = page.edges >= t.denseEdges;
  const auto both = [](const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> pool(a);
    pool.insert(pool.end(), b.begin(), b.end());
    return pool;
  };
  if (t.checkBlur && judgeFocus) {
    // Against the pages full of print when there are some: their finest strokes set the bar.
    const std::vector<double>& reference =
        static_cast<int>(h.denseFocus.size()) >= t.minHistory ? h.denseFocus : h.focus;
    if (static_cast<int>(reference.size()) >= t.minHistory) {
      f.blurred = page.focus < (dense ? t.blurRatio : t.sparseBlurRatio) * Median(reference);
    } else if (const std::vector<double> pool = both(h.focus, other.focus); !pool.empty()) {
      f.blurred = page.focus < (dense ? t.coldBlurRatio : t.coldSparseBlurRatio) * Median(pool);
    }
  }
  if (t.checkLight) {
    // The side's own white once trusted; before that, for `dark` only, both sides' together: a
    // page of text after a cover with nothing light on it is no brighter than it should be.
    const bool own = static_cast<int>(h.white.size()) >= t.minHistory;
    const std::vector<double> white = own ? h.white : both(h.white, other.white);
    const bool trusted = static_cast<int>(white.size()) >= t.minHistory;
    const double median = trusted ? Median(white) : 0;
    f.dark = page.shadows >= t.clippedShadows || (trusted && page.white < t.darkRatio * median);
    f.bright =
        page.highlights >= t.clippedHighlights || (own && page.white > t.brightRatio * median);
  }
  Remember(side, page);
  return f;
}

bool PageJudge::Trusted(Side side) const {
  const History& h = history_[static_cast<std::size_t>(side)];
  return static_cast<int>(h.focus.size()) >= thresholds_.minHistory;
}

void PageJudge::Remember(Side side, const Measures& page) {
  if (!page.valid) return;
  History& h = history_[static_cast<std::size_t>(side)];
  if (page.edges >= thresholds_.minEdges) h.focus.push_back(page.focus);
  if (page.edges >= thresholds_.denseEdges) h.denseFocus.push_back(page.focus);
  h.white.push_back(page.white);
  h.sharpness.push_back(page.sharpness);
  h.brightness.push_back(page.brightness);
}

bool PageJudge::BlurredBeside(const Measures& page, const Measures& partner) const {
  const Thresholds& t = thresholds_;
  if (!t.checkBlur || !page.valid || !partner.valid || page.edges < t.minEdges ||
      partner.edges < t.minEdges)
    return false;
  const bool dense = page.edges >= t.denseEdges && partner.edges >= t.denseEdges;
  return page.focus < (dense ? t.coldBlurRatio : t.coldSparseBlurRatio) * partner.focus;
}

std::array<Findings, 2> PageJudge::JudgePair(const Measures& left, const Measures& right) {
  std::array<Findings, 2> f = {Judge(Side::kLeft, left), Judge(Side::kRight, right)};
  if (thresholds_.checkSame && havePair_ && left.valid && right.valid &&
      ThumbDifference(left, previous_[0]) < thresholds_.sameDifference &&
      ThumbDifference(right, previous_[1]) < thresholds_.sameDifference)
    f[0].same = f[1].same = true;
  if (left.valid && right.valid) {
    previous_ = {left, right};
    havePair_ = true;
  }
  return f;
}

void PageJudge::Reset() {
  history_ = {};
  havePair_ = false;
}

double PageJudge::MedianSharpness(Side side) const {
  return Median(history_[static_cast<std::size_t>(side)].sharpness);
}

double PageJudge::MedianBrightness(Side side) const {
  return Median(history_[static_cast<std::size_t>(side)].brightness);
}

double PageJudge::MedianFocus(Side side) const {
  return Median(history_[static_cast<std::size_t>(side)].focus);
}

double PageJudge::MedianWhite(Side side) const {
  return Median(history_[static_cast<std::size_t>(side)].white);
}

}  // namespace checks
