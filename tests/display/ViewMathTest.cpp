// Paginor Capture. Tests of the viewer's fit, zoom and rotation arithmetic.
#include <gtest/gtest.h>

#include "display/ViewMath.h"

namespace {

using viewmath::ViewSettings;

// Negative turns are the rows to watch: in C++ -6 % 4 is -2, so a bare remainder would fail where
// 2 is expected. Whole circles, 4 and -4, come back to 0.
TEST(ViewMath, QuarterTurnsWrapIntoZeroToThree) {
  const struct {
    int turns, normalized;
  } cases[] = {{0, 0}, {1, 1}, {3, 3}, {4, 0}, {5, 1}, {-1, 3}, {-4, 0}, {-6, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(viewmath::NormalizedQuarterTurns(c.turns), c.normalized) << c.turns;
    const QSize turned = viewmath::RotatedSize({6000, 4000}, c.turns);
    // An odd number of quarter turns swaps width and height, an even number leaves them alone.
    EXPECT_EQ(turned, c.normalized % 2 ? QSize(4000, 6000) : QSize(6000, 4000)) << c.turns;
  }
}

// The rows fit 50 * (in + 1) / out, cut down to a whole ten: {3, 1} gives 200 and not 300, and {2,
// 2} gives 75, cut to 70.
TEST(ViewMath, ZoomPairsGiveTheScalesTheirEntriesName) {
  const struct {
    short in, out;
    int percent;
  } cases[] = {// The pairs of the view modes.
               {1, 3, 30},
               {1, 2, 50},
               {1, 1, 100},
               {2, 1, 150},
               {3, 1, 200},
               // Beyond them: the same rule, whole tens, never under 10, values under 1 taken as 1.
               {4, 1, 250},
               {1, 4, 20},
               {2, 2, 70},
               {1, 10, 10},
               {1, 32767, 10},
               {0, 0, 100},
               {-3, 1, 100},
               {1, -2, 100},
               {32767, 1, 1638400}};
  for (const auto& c : cases)
    EXPECT_EQ(viewmath::ZoomPercent(c.in, c.out), c.percent) << c.in << "," << c.out;
}

// The settings read fit width, fit height, quarter turns, zoom in, zoom out. With one fit flag
// set, the bar counts only when the other side overflows: turned, 4000x6000 at width 800 would be
// 1200 high, more than 1000, so the width drops to 800 - 14 = 786 and the height to 1179.
TEST(ViewMath, DisplaySizeFollowsFitFlagsZoomAndRotation) {
  const QSize picture(6000, 4000);
  const QSize view(800, 1000);
  const int bar = 14;
  const struct {
    const char* what;
    ViewSettings settings;
    QSize display;
  } cases[] = {
      {"fit page", {true, true, 0, 1, 1}, {800, 533}},
      {"fit page turned", {true, true, 1, 1, 1}, {667, 1000}},
      {"fit page turned back", {true, true, 3, 1, 1}, {667, 1000}},
      {"fit width, fits", {true, false, 0, 1, 1}, {800, 533}},
      {"fit width, taller: beside the vertical bar", {true, false, 1, 1, 1}, {786, 1179}},
      {"fit height, wider: above the horizontal bar", {false, true, 0, 1, 1}, {1479, 986}},
      {"fit height, fits", {false, true, 1, 1, 1}, {667, 1000}},
      {"fit ignores the zoom pair", {true, true, 0, 3, 1}, {800, 533}},
      {"30%", {false, false, 0, 1, 3}, {1800, 1200}},
      {"50% turned", {false, false, 3, 1, 2}, {2000, 3000}},
      {"100%", {false, false, 0, 1, 1}, {6000, 4000}},
      {"150%", {false, false, 0, 2, 1}, {9000, 6000}},
      {"200% turned", {false, false, 1, 3, 1}, {8000, 12000}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(viewmath::DisplaySize(picture, c.settings, view, bar), c.display) << c.what;
}

TEST(ViewMath, DisplaySizeEdges) {
  const ViewSettings fitPage{true, true, 0, 1, 1};
  // A small picture is enlarged to fit.
  EXPECT_EQ(viewmath::DisplaySize({30, 20}, fitPage, {800, 1000}, 14), QSize(800, 533));
  // Nothing to show, or nowhere to fit it.
  EXPECT_TRUE(viewmath::DisplaySize({}, fitPage, {800, 1000}, 14).isEmpty());
  EXPECT_TRUE(viewmath::DisplaySize({6000, 4000}, fitPage, {0, 0}, 14).isEmpty());
  // A sliver keeps at least one pixel across.
  EXPECT_EQ(viewmath::DisplaySize({10000, 1}, fitPage, {100, 100}, 14), QSize(100, 1));
  // Without a fit flag the view size plays no part, so an empty view still gives a size, here at
  // the 10% floor.
  EXPECT_EQ(viewmath::DisplaySize({6000, 4000}, {false, false, 0, 1, 32767}, {}, 14),
            QSize(600, 400));
}

// The display size is turned back to the picture's own orientation and then capped: 8000x12000
// after one turn becomes 12000x8000, which is cut to 6000x4000. The last row expects a default
// QSize, which is -1 by -1, so an answer of 0 by 0 would fail.
TEST(ViewMath, DecodeSizeIsTheDisplayTurnedBackNeverAboveThePicture) {
  const struct {
    QSize picture, display;
    int turns;
    QSize decode;
  } cases[] = {
      {{6000, 4000}, {800, 533}, 0, {800, 533}},
      {{6000, 4000}, {667, 1000}, 1, {1000, 667}},
      {{6000, 4000}, {667, 1000}, 3, {1000, 667}},
      {{6000, 4000}, {6000, 4000}, 0, {6000, 4000}},
      {{6000, 4000}, {8000, 12000}, 1, {6000, 4000}},
      {{30, 20}, {800, 533}, 0, {30, 20}},
      {{6000, 4000}, {}, 0, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(viewmath::DecodeSize(c.picture, c.display, c.turns), c.decode)
        << c.display.width() << "x" << c.display.height() << " turned " << c.turns;
}

}  // namespace
