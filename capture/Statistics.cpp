// Paginor Capture. Capture statistics: page count, pages per hour and time spent, free of widgets.
#include "capture/Statistics.h"

#include <algorithm>
#include <climits>

namespace stats {

namespace {

constexpr int kRateWindowsPerHour = 3 * 60;  // one window is 20 seconds
constexpr float kSeedRateBelow = 100.0f;
constexpr int kSeedPagesBelow = 40;

int SaturatingAdd(int a, std::int64_t b) {
  return static_cast<int>(std::clamp<std::int64_t>(a + b, INT_MIN, INT_MAX));
}

}  // namespace

void CaptureStatistics::Reset() { *this = CaptureStatistics(); }

void CaptureStatistics::NoteShotStart(Seconds now) {
  if (m_timeStart == 0) m_timeStart = now;
}

void CaptureStatistics::Uncount(int pages) {
  // Pages counted before a reset are not in the total: it never goes below 0.
  m_nTotalPages = std::max(0, SaturatingAdd(m_nTotalPages, -std::int64_t{pages}));
}

QString CaptureStatistics::CountPage(Seconds now) {
  const QString label = QString::asprintf("Page %d", SaturatingAdd(m_nTotalPages, 1));
  m_nTotalPages = SaturatingAdd(m_nTotalPages, 1);
  m_timeLast = now;
  if (m_timeStart == 0) m_timeStart = now;
  if (m_fPagesPerHour < kSeedRateBelow && m_nTotalPages < kSeedPagesBelow) {
    m_fPagesPerHour = static_cast<float>(m_nTotalPages);
  }
  return label;
}

void CaptureStatistics::RateTick() {
  const std::int64_t pages =
      std::max<std::int64_t>(0, std::int64_t{m_nTotalPages} - m_nPagesAtLastRate);
  m_fPagesPerHour = static_cast<float>(pages * kRateWindowsPerHour);
  m_nPagesAtLastRate = m_nTotalPages;
}

QString CaptureStatistics::TotalPagesText() const { return QString::asprintf("%d", m_nTotalPages); }

QString CaptureStatistics::RateText() const {
  return QString::asprintf("%0.0f", static_cast<double>(m_fPagesPerHour));
}

QString CaptureStatistics::SittingRateText() const {
  const Seconds span = m_timeLast - m_timeStart;
  if (m_timeStart == 0 || span < kSittingSpanMin) return QStringLiteral("Sitting: -");
  const double rate = static_cast<double>(m_nTotalPages) * 3600.0 / static_cast<double>(span);
  return QString::asprintf("Sitting: %0.0f/hour", rate);
}

QString CaptureStatistics::TotalTimeText() const {
  // A book over several days shows its hours whole (25 h -> "25:00:00"), never a day dropped.
  const Seconds span = std::max<Seconds>(0, m_timeLast - m_timeStart);
  return QString::asprintf("%02lld:%02d:%02d", static_cast<long long>(span / 3600),
                           static_cast<int>(span / 60 % 60), static_cast<int>(span % 60));
}

}  // namespace stats
