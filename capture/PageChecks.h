// Paginor Capture. Page checks: a look at each saved page, to catch a blurred, badly lit or
// unturned page while the book is still open. Qt Core only; safe to run off the GUI thread
// (the free functions are; a PageJudge belongs to one thread at a time).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace checks {

// A grey picture, one byte a pixel, rows packed.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  bool Empty() const { return pixels.empty(); }
};

// The JPEG decoded to grey with the decoder's own DCT scaling: 1/8, or less reduction for
// small pictures so that the longer side stays at 400 pixels or more (a 6000x4000 page gives
// 750x500). Empty when the bytes are no JPEG. Reads only the bytes it is given.
GreyImage DecodeReduced(std::string_view jpeg);
// The same for a file, which is only read. Empty when it cannot be read.
GreyImage DecodeReducedFile(const std::string& path);

constexpr int kThumbWidth = 32;
constexpr int kThumbHeight = 24;

struct Measures {
  bool valid = false;
  double sharpness = 0;   // variance of the Laplacian of the reduced picture, at a mean of 128
  double brightness = 0;  // mean grey, 0 to 255
  double highlights = 0;  // share of pixels at 250 or above
  double shadows = 0;     // share of pixels at 5 or below
  std::array<std::uint8_t, kThumbWidth * kThumbHeight> thumb{};  // area averages
};

Measures Measure(const GreyImage& image);

// Mean absolute difference of two thumbnails, in grey levels.
double ThumbDifference(const Measures& a, const Measures& b);

// When a page is found wanting. Chosen from measures of rig pictures (bench_page_checks, at
// 6000x4000 and over runs of clean pages) and of pictures drawn like real pages
// (tests/capture/PageChecksTest.cpp):
// - sharpness: clean rig pages keep within 0.64x to 1.08x of their side's median; a blur of
//   1, 2, 4, 8, 16 px at 6000x4000 gives 0.85x, 0.64x, 0.28x, 0.04x, 0.003x. 0.35x flags what
//   a reader notices (4 px and more) and leaves room under the clean pages' spread. Light does
//   not move it (the Laplacian is taken at a mean of 128).
// - brightness: clean rig pages keep within 0.99x to 1.02x of the median; drawn pages of a
//   book differ more by their content (a nearly blank page 1.09x of text, a full-page plate
//   0.70x), a lamp at 60% gives 0.6x: `dark` is below 0.6x. Above 1.5x, or with a fifth of
//   the page clipped white, is `bright` (a page of paper is near 1.1x; 1.5x of a text page is
//   past white, so clipping is what finds an overexposed page). Half the page clipped black is
//   `dark` from the first page on.
// - same: the thumbnails of the next page of text differ from the previous page's by 1.5 to
//   2.6 grey levels; an unturned page photographed again by 0.01. 0.6 lies between with room
//   for a real camera's noise and a slightly moved book.
struct Thresholds {
  bool checkBlur = true;
  bool checkLight = true;
  bool checkSame = true;
  int minHistory = 3;              // pages of the side before its medians are trusted
  double blurRatio = 0.35;         // blurred: sharpness below this share of the median
  double darkRatio = 0.6;          // dark: brightness below this share of the median
  double brightRatio = 1.5;        // bright: brightness above this share of the median
  double clippedHighlights = 0.2;  // bright: this share of the page at 250 or above
  double clippedShadows = 0.5;     // dark: this share of the page at 5 or below
  double sameDifference = 0.6;     // same: both thumbnails closer than this to the previous pair
};

struct Findings {
  bool blurred = false;
  bool dark = false;
  bool bright = false;
  bool same = false;
  bool Any() const { return blurred || dark || bright || same; }
  bool operator==(const Findings&) const = default;
};

enum class Side { kLeft = 0, kRight = 1 };

// The running medians of a sitting, per side, and the judgement of each new page against them.
class PageJudge {
 public:
  explicit PageJudge(Thresholds thresholds = {}) : thresholds_(thresholds) {}

  // The findings for one page of `side`, which then joins the side's history. `same` is left
  // to JudgePair.
  Findings Judge(Side side, const Measures& page);
  // The findings for a pair: each page's own, and `same` on both when both pages are nearly
  // the previous pair's.
  std::array<Findings, 2> JudgePair(const Measures& left, const Measures& right);

  const Thresholds& thresholds() const { return thresholds_; }
  void SetThresholds(const Thresholds& thresholds) { thresholds_ = thresholds; }
  // A new sitting: forgets the medians and the previous pair.
  void Reset();
  // The side's running medians (0 before its first page).
  double MedianSharpness(Side side) const;
  double MedianBrightness(Side side) const;

 private:
  struct History {
    std::vector<double> sharpness;
    std::vector<double> brightness;
  };
  Thresholds thresholds_;
  std::array<History, 2> history_;
  bool havePair_ = false;
  std::array<Measures, 2> previous_;
};

// The median of the values (0 for none).
double Median(std::vector<double> values);

}  // namespace checks
