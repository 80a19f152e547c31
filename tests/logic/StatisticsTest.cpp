// Paginor Capture. Tests of the capture statistics, with explicit times.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "capture/Statistics.h"
#include "tests/logic/PrintQString.h"

namespace stats {
namespace {

// 2023-11-14 22:13:20 UTC: a start whose time of day is easy to recognise.
constexpr Seconds kT0 = 1'700'000'000;

void ExpectFigures(const CaptureStatistics& s, const char* total, const char* rate,
                   const char* time) {
  EXPECT_EQ(s.TotalPagesText(), total);
  EXPECT_EQ(s.RateText(), rate);
  EXPECT_EQ(s.TotalTimeText(), time);
}

TEST(CaptureStatistics, StartsZeroAndUnset) {
  const CaptureStatistics s;
  EXPECT_EQ(s.TotalPages(), 0);
  EXPECT_EQ(s.PagesAtLastRate(), 0);
  EXPECT_EQ(s.PagesPerHour(), 0.0f);
  EXPECT_EQ(s.TimeStart(), 0);
  EXPECT_EQ(s.TimeLast(), 0);
}

TEST(CaptureStatistics, TwoDoubleShots) {
  CaptureStatistics s;
  s.NoteShotStart(kT0);
  EXPECT_EQ(s.CountPage(kT0 + 3), "Page 1");
  EXPECT_EQ(s.CountPage(kT0 + 6), "Page 2");
  s.NoteShotStart(kT0 + 11);  // second shot: the start stays at the first
  EXPECT_EQ(s.CountPage(kT0 + 14), "Page 3");
  EXPECT_EQ(s.CountPage(kT0 + 3723), "Page 4");
  EXPECT_EQ(s.TimeStart(), kT0);
  EXPECT_EQ(s.TimeLast(), kT0 + 3723);
  ExpectFigures(s, "4", "4", "01:02:03");
}

TEST(CaptureStatistics, ReplacesAfterAPairCountItOnce) {
  const struct {
    const char* name;
    int uncount;
    std::vector<const char*> labels;  // of the reshot pages
    const char* time;
  } cases[] = {
      {"double replace", 2, {"Page 1", "Page 2"}, "00:00:33"},
      {"left replace", 1, {"Page 2"}, "00:00:32"},
      {"right replace", 1, {"Page 2"}, "00:00:32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStatistics s;
    s.NoteShotStart(kT0);
    s.CountPage(kT0 + 2);
    s.CountPage(kT0 + 5);
    s.Uncount(c.uncount);
    EXPECT_EQ(s.TotalPages(), 2 - c.uncount);
    s.NoteShotStart(kT0 + 30);  // a double replace runs the sequence; the start stays
    Seconds t = kT0 + 32;
    for (const char* label : c.labels) EXPECT_EQ(s.CountPage(t++), label);
    EXPECT_EQ(s.TimeStart(), kT0);
    ExpectFigures(s, "2", "2", c.time);
  }
}

TEST(CaptureStatistics, ResetStartsAgainFromTheNextPage) {
  CaptureStatistics s;
  s.NoteShotStart(kT0);
  for (int i = 1; i <= 5; ++i) s.CountPage(kT0 + 10 * i);
  s.RateTick();
  s.Reset();
  EXPECT_EQ(s.TotalPages(), 0);
  EXPECT_EQ(s.PagesAtLastRate(), 0);
  EXPECT_EQ(s.PagesPerHour(), 0.0f);
  EXPECT_EQ(s.TimeStart(), 0);
  EXPECT_EQ(s.TimeLast(), 0);
  s.NoteShotStart(kT0 + 500);
  EXPECT_EQ(s.CountPage(kT0 + 504), "Page 1");
  ExpectFigures(s, "1", "1", "00:00:04");
}

// One step of a run: count pages, take some back, or let the rate timer tick; then the figures.
struct RateStep {
  int pages;   // counted (> 0) or taken back by a replace (< 0)
  bool tick;   // a rate tick after the pages
  float rate;  // the figure afterwards
  int atLast;  // pages at the last tick afterwards
};

void RunRateSteps(const std::vector<RateStep>& steps) {
  CaptureStatistics s;
  s.NoteShotStart(kT0);
  Seconds t = kT0;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i);
    const RateStep& step = steps[i];
    if (step.pages < 0) s.Uncount(-step.pages);
    for (int p = 0; p < step.pages; ++p) s.CountPage(++t);
    if (step.tick) s.RateTick();
    EXPECT_EQ(s.PagesPerHour(), step.rate);
    EXPECT_EQ(s.PagesAtLastRate(), step.atLast);
    EXPECT_EQ(s.RateText(), QString::number(step.rate, 'f', 0));
  }
}

TEST(CaptureStatistics, RateSeedsWithTheCountThenMovesInStepsOf180) {
  RunRateSteps({
      {1, false, 1, 0},  // seeding: the figure is the count
      {2, false, 3, 0},
      {0, true, 540, 3},   // 3 pages in the window
      {1, false, 540, 3},  // at 100 or more the count no longer seeds
      {2, true, 540, 6},
      {0, true, 0, 6},   // an empty window
      {1, false, 7, 6},  // below 100 again: seeding resumes
      {0, true, 180, 7},
  });
}

TEST(CaptureStatistics, SeedingStopsAt40Pages) {
  RunRateSteps({
      {38, true, 6840, 38},
      {0, true, 0, 38},
      {1, false, 39, 38},
      {1, false, 39, 38},  // 40 pages: no longer seeds
      {1, true, 540, 41},
  });
}

TEST(CaptureStatistics, TotalTimeKeepsTheHoursPastADay) {
  const struct {
    Seconds span;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},
      {59, "00:00:59"},
      {3661, "01:01:01"},
      {86399, "23:59:59"},
      {86400, "24:00:00"},
      {25 * 3600, "25:00:00"},
      {3 * 86400 + 7322, "74:02:02"},
      {100 * 3600 + 1, "100:00:01"},
      {-5, "00:00:00"},
      {-90000, "00:00:00"},  // clock set back: never a negative time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.span);
    CaptureStatistics s;
    s.NoteShotStart(kT0);
    s.CountPage(kT0 + c.span);
    EXPECT_EQ(s.TotalTimeText(), c.text);
  }
}

TEST(CaptureStatistics, TotalTimeDoesNotAdvanceBetweenPages) {
  CaptureStatistics s;
  s.NoteShotStart(kT0);
  s.CountPage(kT0 + 65);
  s.NoteShotStart(kT0 + 600);
  s.RateTick();
  EXPECT_EQ(s.TotalTimeText(), "00:01:05");
}

// A replace shot first after a reset never sets the start; its page becomes the start instead of
// the span counting from time 0 (which showed the time of day, here 22:13:20).
TEST(CaptureStatistics, FirstPageFromAReplaceShotStartsTheSpan) {
  CaptureStatistics s;
  s.CountPage(kT0 - 100);
  s.Reset();
  s.Uncount(2);  // double replace with the start number above 2: the total stays at 0
  EXPECT_EQ(s.TotalPages(), 0);
  EXPECT_EQ(s.CountPage(kT0), "Page 1");
  EXPECT_EQ(s.TimeStart(), kT0);
  EXPECT_EQ(s.TotalTimeText(), "00:00:00");
  s.NoteShotStart(kT0 + 20);  // the next sequence shot keeps that start
  EXPECT_EQ(s.CountPage(kT0 + 7), "Page 2");
  s.CountPage(kT0 + 95);
  EXPECT_EQ(s.TimeStart(), kT0);
  ExpectFigures(s, "3", "3", "00:01:35");
}

// A replace between two ticks takes back pages counted in an earlier window; the window's count
// is floored at 0 rather than giving a negative figure.
TEST(CaptureStatistics, ReplaceBetweenTicksNeverMakesTheRateNegative) {
  RunRateSteps({
      {200, true, 36000, 200},
      {-2, true, 0, 198},  // was -360
      {-2, false, 0, 198},
      {1, true, 0, 197},    // 197 - 198: was -180
      {3, true, 540, 200},  // the next window counts from the lowered total
  });
}

// The statistics exactly as described before the two mends, as a reference for every case that
// neither mend touches.
struct Described {
  int total = 0, atLast = 0;
  float rate = 0;
  Seconds start = 0, last = 0;
  bool mended = false;  // a step reached a case that one of the mends changes

  QString Count(Seconds now) {
    mended |= start == 0;
    const QString label = QString::asprintf("Page %d", total + 1);
    ++total;
    last = now;
    if (rate < 100.0f && total < 40) rate = static_cast<float>(total);
    return label;
  }
  void Tick() {
    mended |= total - atLast < 0;
    rate = static_cast<float>((total - atLast) * 3 * 60);
    atLast = total;
  }
  QString Time() const {
    const Seconds span = last - start;
    return QString::asprintf("%02d:%02d:%02d", int(span / 3600 % 24), int(span / 60 % 60),
                             int(span % 60));
  }
};

// The sitting's own rate: its pages over the span from the first shot to the last page, pauses
// included; none until that span is a minute long, and none again after a reset.
TEST(CaptureStatistics, TheSittingsRateIsItsPagesOverItsSpan) {
  struct Case {
    const char* what;
    int pages;
    Seconds span;  // from the first shot to the last page
    const char* text;
  } cases[] = {
      {"nothing counted", 0, 0, "Sitting: -"},
      {"a first pair", 2, 5, "Sitting: -"},
      {"just short of a minute", 10, 59, "Sitting: -"},
      {"a minute", 10, 60, "Sitting: 600/hour"},
      {"an hour at a steady pace", 480, 3600, "Sitting: 480/hour"},
      {"670 pages over three hours and a half", 670, 12600, "Sitting: 191/hour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureStatistics s;
    s.NoteShotStart(kT0);
    for (int i = 1; i <= c.pages; ++i) s.CountPage(kT0 + c.span * i / c.pages);
    EXPECT_EQ(s.SittingRateText(), c.text);
    // The 20 seconds' rate is its own figure, whatever the sitting's says.
    s.RateTick();
    s.RateTick();
    EXPECT_EQ(s.RateText(), "0");
    EXPECT_EQ(s.SittingRateText(), c.text);
  }
  CaptureStatistics s;
  s.NoteShotStart(kT0);
  for (int i = 1; i <= 10; ++i) s.CountPage(kT0 + 60 * i);
  EXPECT_EQ(s.SittingRateText(), "Sitting: 60/hour");
  s.Reset();
  EXPECT_EQ(s.SittingRateText(), "Sitting: -");
}

TEST(CaptureStatistics, UnchangedWhereverNoMendApplies) {
  std::mt19937 random(20240611);
  int compared = 0, runsMended = 0;
  for (int run = 0; run < 300; ++run) {
    CaptureStatistics s;
    Described d;
    Seconds t = kT0 + run * 1000;
    // Most runs begin with a sequence shot; the others count a replace shot first.
    if (random() % 10 != 0) {
      s.NoteShotStart(t);
      d.start = t;
    }
    bool pastADay = false;
    for (int op = 0; op < 80 && !d.mended && !pastADay; ++op) {
      SCOPED_TRACE(testing::Message() << "run " << run << " op " << op);
      t += random() % 4000;
      switch (random() % 10) {
        case 0:
          if (random() % 8 == 0) {
            s.Reset();
            d = Described();
            s.NoteShotStart(t);
            d.start = t;
          } else {
            s.NoteShotStart(t);
            if (d.start == 0) d.start = t;
          }
          break;
        case 1: {
          const int pages = 1 + random() % 2;
          s.Uncount(pages);
          // The count never goes below 0, where the old arithmetic went on into negatives.
          if (d.total - pages < 0) d.mended = true;
          d.total -= pages;
          break;
        }
        case 2:
        case 3:
          s.RateTick();
          d.Tick();
          if (!d.mended) {
            EXPECT_EQ(s.RateText(), QString::asprintf("%0.0f", d.rate));
          }
          break;
        default: {
          const QString label = s.CountPage(t);
          const QString described = d.Count(t);
          // Total Time keeps the hours past a day, where the old arithmetic dropped whole days:
          // the comparison of this run ends there.
          if (d.last - d.start >= 86400) pastADay = true;
          if (d.mended || pastADay) break;
          EXPECT_EQ(label, described);
          EXPECT_EQ(s.TotalPagesText(), QString::asprintf("%d", d.total));
          EXPECT_EQ(s.RateText(), QString::asprintf("%0.0f", d.rate));
          EXPECT_EQ(s.TotalTimeText(), d.Time());
        }
      }
      if (d.mended || pastADay) break;
      ++compared;
      ASSERT_EQ(s.TotalPages(), d.total);
      ASSERT_EQ(s.PagesAtLastRate(), d.atLast);
      ASSERT_EQ(s.PagesPerHour(), d.rate);
      ASSERT_EQ(s.TimeStart(), d.start);
      ASSERT_EQ(s.TimeLast(), d.last);
    }
    runsMended += d.mended;
  }
  // Both kinds of run occur, so the comparison covers long unmended stretches.
  EXPECT_GT(compared, 5000);
  EXPECT_GT(runsMended, 30);
  EXPECT_LT(runsMended, 270);
}

}  // namespace
}  // namespace stats
