// Paginor Capture. Page checks: a look at each saved page, to catch a blurred, badly lit or
// unturned page while the book is still open. Qt Core only; safe to run off the GUI thread
// (the free functions are; a PageJudge belongs to one thread at a time).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "decode/PageDecode.h"

namespace checks {

// A grey picture, one byte a pixel, rows packed (the viewer's decode hands its grey over as one).
using GreyImage = decode::Grey;

// The JPEG decoded to grey with the decoder's own DCT scaling: 1/8, or less reduction for
// small pictures so that the longer side stays at 400 pixels or more (a 6000x4000 page gives
// 750x500). Empty when the bytes are no JPEG. Reads only the bytes it is given. Its cost is
// libjpeg's entropy decoding of every block of the file, some 100 ms of CPU for a 6 MB page
// here; the IDCT and the rest are under a tenth of it (bench_page_checks).
GreyImage DecodeReduced(std::string_view jpeg);
// The same for a file, which is only read, in chunks. Empty when it cannot be read.
GreyImage DecodeReducedFile(const std::string& path);

constexpr int kThumbWidth = 32;
constexpr int kThumbHeight = 24;

struct Measures {
  bool valid = false;
  // Variance of the Laplacian of the reduced picture, at a mean of 128. Grows with the fine
  // detail that the page holds as much as with the focus: for comparison only, not judged.
  double sharpness = 0;
  double brightness = 0;  // mean grey, 0 to 255: what the page shows more than its light
  double highlights = 0;  // share of pixels at 250 or above
  double shadows = 0;     // share of pixels at 5 or below
  std::array<std::uint8_t, kThumbWidth * kThumbHeight> thumb{};  // area averages
  // The focus: how steep the page's sharpest edges are, 0 to 1 (1: a step from one pixel of
  // the reduced picture to the next). A quarter of the edges are at least this steep. Depends
  // on the lens, hardly on what the page shows or on the light.
  double focus = 0;
  // Share of the pixels at which an edge was measured: a page without edges (a blank leaf
  // photographed inside its border, a wholly dark cloth) has nothing that can look blurred.
  double edges = 0;
  // The white level: the grey that the lightest 0.5% of the picture reaches (paper, gilt, the
  // light background around a cover). A lamp scales it with the whole picture; the page's
  // content hardly moves it.
  double white = 0;
};

Measures Measure(const GreyImage& image);

// Mean absolute difference of two thumbnails, in grey levels.
double ThumbDifference(const Measures& a, const Measures& b);

// When a page is found wanting. Chosen from measures of rig pictures (bench_page_checks, at
// 6000x4000 and over runs of clean pages) and of pictures drawn like the pages of a real book
// (tests/capture/PageChecksTest.cpp, 2400x1600 reduced by 4 as 6000x4000 is by 8, where a blur
// radius is worth about 2.5 times as many pixels at 6000x4000):
// - focus: clean rig pages keep within 0.99x to 1.01x of their side's median over 1,000 pairs.
//   A blur of 1, 2, 3, 4, 6, 8, 16 px at 6000x4000 gives 0.99x, 0.95x, 0.89x, 0.82x, 0.70x,
//   0.58x, 0.28x. Drawn pages in focus: text 1.00, a few lines 0.99, a cover 0.98, and pages
//   whose only sharp edges are a few long lines (a plate's and a blank leaf's border, a
//   photograph's frame) 0.81 to 0.89, as such an edge falls across a pixel of the reduced
//   picture as often as between two; blurred by 2 (5 px at 6000x4000): text 0.77, a plate, a
//   photograph or a blank leaf 0.56 to 0.57. So a page full of print (denseEdges: drawn text
//   0.11 to 0.12, rig pages 0.06 at 6000x4000 and 0.04 blurred by 16 px; the others 0.007 to
//   0.025) is blurred below 0.85x of the median of such pages (between 3 px, 0.89x, and 4 px,
//   0.82x), and a sparser page below 0.7x, between 0.81 and 0.57.
//   With fewer edges than minEdges (a blank leaf photographed inside its border, a page of
//   nothing but soft shades) focus is not judged. The Laplacian variance (`sharpness`) of a
//   plate, a photograph or a blank leaf in focus is 0.02x to 0.07x of text pages', of a few
//   lines 0.15x, as low as text blurred by 2 (0.14x): which is why it is not judged.
// - light: the white level of clean rig pages keeps within 0.996x to 1.00x of the median; a
//   lamp scales it (x0.8 gives 0.80x, x0.5 0.50x). A cover of dark cloth with a gilt title and
//   frame reaches 0.68x of text pages' white (161 against 237), a plate 0.83x, a page of text
//   at a mean grey of 170 or a photograph 1.00x; their mean grey (0.24x of text's for the
//   cover) is why the mean is not judged. `dark` below 0.55x, between the cover and a lamp at half.
//   A cover with nothing light on it (its white is the cradle's, 0.2x) cannot be told from a
//   lamp gone out and is found dark. An overexposed page cannot go past white: clipping finds
//   it (a lamp at 1.3x clips 73% of a rig page; pages in focus and light clip none), and above
//   1.5x of the median white is `bright` for a sitting begun too dark. Half the page clipped
//   black is `dark` from the first page on.
// - the first pages of a sitting, before a side has minHistory pages of its own (and a book
//   opened again starts with its journal's measures, so only a new book has such pages): a page
//   is judged against every page of both sides so far (the other camera, a twin of its own,
//   sees the same paper under the same lamps) with the wider bounds cold*Ratio, and a left page
//   also against the right page of its own spread once that is measured. A lens of the other
//   side a little softer, or a cover beside a page of text, stays well inside them: a blur of
//   8 px at 6000x4000 (0.58x) is found from the second page on.
// - same: the thumbnails of the next page of text differ from the previous page's by 1.5 to
//   2.6 grey levels; an unturned page photographed again by 0.01. 0.6 lies between with room
//   for a real camera's noise and a slightly moved book.
struct Thresholds {
  bool checkBlur = true;
  bool checkLight = true;
  bool checkSame = true;
  int minHistory = 3;              // pages of the side before its medians are trusted
  double blurRatio = 0.85;         // blurred: focus below this share of the median
  double darkRatio = 0.55;         // dark: white level below this share of the median
  double brightRatio = 1.5;        // bright: white level above this share of the median
  double clippedHighlights = 0.2;  // bright: this share of the page at 250 or above
  double clippedShadows = 0.5;     // dark: this share of the page at 5 or below
  double sameDifference = 0.6;     // same: both thumbnails closer than this to the previous pair
  double minEdges = 0.001;         // focus judged (and remembered) only with this share of edges
  double denseEdges = 0.03;        // a page full of print: this share of edges or more
  double sparseBlurRatio = 0.7;    // blurred, for a page with fewer edges than that
  double coldBlurRatio = 0.75;     // blurred, before the side's own medians are trusted
  double coldSparseBlurRatio = 0.6;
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
  // Whether the side has pages enough of its own for its medians to be trusted (else a page of
  // it is judged cold: against both sides, with the wider bounds).
  bool Trusted(Side side) const;
  // A page's measures known from before (a book's journal): they join the side's history
  // without a judgement.
  void Remember(Side side, const Measures& page);
  // Whether a page judged cold is blurred beside its partner, the other page of its spread.
  bool BlurredBeside(const Measures& page, const Measures& partner) const;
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
  double MedianFocus(Side side) const;  // of the side's pages with edges enough to judge
  double MedianWhite(Side side) const;

 private:
  struct History {
    std::vector<double> sharpness;
    std::vector<double> brightness;
    std::vector<double> focus;       // pages with edges enough to judge
    std::vector<double> denseFocus;  // of them, the pages full of print
    std::vector<double> white;
  };
  Thresholds thresholds_;
  std::array<History, 2> history_;
  bool havePair_ = false;
  std::array<Measures, 2> previous_;
};

// The median of the values (0 for none).
double Median(std::vector<double> values);

}  // namespace checks
