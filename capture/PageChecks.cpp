// Paginor Capture. Page checks: reduced decode, measures and the judge.
#include "capture/PageChecks.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

namespace checks {
namespace {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void Quiet(j_common_ptr, int) {}

constexpr int kLongerSideAtLeast = 400;

// The variance of the Laplacian (4 neighbours) over the inner pixels.
double LaplacianVariance(const GreyImage& image) {
  const int w = image.width;
  const int h = image.height;
  if (w < 3 || h < 3) return 0;
  double sum = 0;
  double squares = 0;
  for (int y = 1; y < h - 1; ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * w;
    for (int x = 1; x < w - 1; ++x) {
      const int l = row[x - 1] + row[x + 1] + row[x - w] + row[x + w] - 4 * row[x];
      sum += l;
      squares += static_cast<double>(l) * l;
    }
  }
  const double n = static_cast<double>(w - 2) * (h - 2);
  return squares / n - (sum / n) * (sum / n);
}

}  // namespace

GreyImage DecodeReduced(std::string_view jpeg) {
  GreyImage image;
  if (jpeg.size() < 4) return image;
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  error.manager.emit_message = Quiet;  // a damaged page is answered as empty, not printed
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return GreyImage{};
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()),
               static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  const unsigned longer = std::max(info.image_width, info.image_height);
  unsigned denom = 8;
  while (denom > 1 && longer / denom < kLongerSideAtLeast) denom /= 2;
  info.scale_num = 1;
  info.scale_denom = denom;
  // Grey needs only the luminance: no colour conversion, no chroma upsampling.
  info.out_color_space = JCS_GRAYSCALE;
  info.dct_method = JDCT_ISLOW;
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

GreyImage DecodeReducedFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return DecodeReduced(bytes);
}

Measures Measure(const GreyImage& image) {
  Measures m;
  const int w = image.width;
  const int h = image.height;
  if (image.Empty() || w < 3 || h < 3) return m;
  const std::uint8_t* px = image.pixels.data();
  std::uint64_t sum = 0;
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    sum += px[i];
    high += px[i] >= 250;
    low += px[i] <= 5;
  }
  const double count = static_cast<double>(image.pixels.size());
  m.brightness = static_cast<double>(sum) / count;
  m.highlights = static_cast<double>(high) / count;
  m.shadows = static_cast<double>(low) / count;

  // Scaled to a mean of 128 grey: the Laplacian grows with the light as much as with the
  // focus, and an underexposed page is dark, not blurred.
  const double scale = 128.0 / std::max(m.brightness, 1.0);
  m.sharpness = LaplacianVariance(image) * scale * scale;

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
  History& h = history_[static_cast<std::size_t>(side)];
  const Thresholds& t = thresholds_;
  const bool trusted = static_cast<int>(h.sharpness.size()) >= t.minHistory;
  if (t.checkBlur && trusted) f.blurred = page.sharpness < t.blurRatio * Median(h.sharpness);
  if (t.checkLight) {
    const double median = trusted ? Median(h.brightness) : 0;
    f.dark =
        page.shadows >= t.clippedShadows || (trusted && page.brightness < t.darkRatio * median);
    f.bright = page.highlights >= t.clippedHighlights ||
               (trusted && page.brightness > t.brightRatio * median);
  }
  h.sharpness.push_back(page.sharpness);
  h.brightness.push_back(page.brightness);
  return f;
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

}  // namespace checks
