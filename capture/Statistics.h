// Paginor Capture. Capture statistics: page count, pages per hour and time spent, free of widgets.
#pragma once

#include <QString>
#include <cstdint>

namespace stats {

using Seconds = std::int64_t;  // calendar time in whole seconds; 0 means unset

// The figures of the "Information" group and the running count of the page labels. The window
// writes the texts this class answers; it never reads the figures back from its controls.
// Every count saturates at the range of int instead of overflowing.
class CaptureStatistics {
 public:
  // All zero / unset. The window keeps its displayed texts until the next counted page or tick.
  void Reset();
  // Called at the start of a sequence shot: sets the start time when it is unset. Replace shots
  // do not call it.
  void NoteShotStart(Seconds now);
  // Replace commands, before they reshoot: total -= pages, never below 0 (a replace right after
  // a reset takes back pages the total no longer holds).
  void Uncount(int pages);
  // A page was saved at `now`: answers the label text "Page %d" with total + 1, then total += 1,
  // last = now, then seeds the rate with the total while the rate is below 100 and fewer than 40
  // pages are counted. A page counted while the start time is unset (a replace shot first after a
  // reset) also becomes the start, so Total Time counts from that page rather than from time 0.
  QString CountPage(Seconds now);
  // Every 20 s: rate = pages counted since the previous tick * 180; the pages of the window are
  // floored at 0, as a replace between two ticks takes pages back that were counted before.
  void RateTick();

  QString TotalPagesText() const;  // "%d"
  QString RateText() const;        // "%0.0f" of the rate
  // The sitting's own pages per hour, which an operator can plan by: the pages counted over the
  // span from the first shot to the last page (pauses included), "Sitting: %0.0f/hour"; "-" in
  // the place of the figure until that span reaches kSittingSpanMin, over which a rate means
  // something.
  static constexpr Seconds kSittingSpanMin = 60;
  QString SittingRateText() const;
  // The span last - start as hours, minutes and seconds, the hours going on past a day
  // (25 h -> "25:00:00"). A negative
  // span (the clock was set back, or nothing counted since the shot began) shows "00:00:00".
  QString TotalTimeText() const;

  int TotalPages() const { return m_nTotalPages; }
  int PagesAtLastRate() const { return m_nPagesAtLastRate; }
  float PagesPerHour() const { return m_fPagesPerHour; }
  Seconds TimeStart() const { return m_timeStart; }
  Seconds TimeLast() const { return m_timeLast; }

 private:
  int m_nTotalPages = 0;
  int m_nPagesAtLastRate = 0;
  float m_fPagesPerHour = 0.0f;
  Seconds m_timeStart = 0;
  Seconds m_timeLast = 0;
};

}  // namespace stats
