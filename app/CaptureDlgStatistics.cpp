// Paginor Capture. Capture statistics: page labels, pages, pages per hour and time spent.
#include <QLabel>

#include "app/CaptureDlg.h"

void CCaptureDlg::UpdatePageLabel(int side) {
  const QString cCount = m_stats.CountPage(m_clock());
  (side == 0 ? m_stcPageLeft : m_stcPageRight)->setText(cCount);
  UpdateStatistics();
}

void CCaptureDlg::UpdateStatistics() {
  m_stcTotalPages->setText(m_stats.TotalPagesText());
  m_stcPagesPerHour->setText(m_stats.RateText());
  m_stcTotalTime->setText(m_stats.TotalTimeText());
}

void CCaptureDlg::OnRateTick() {
  m_stats.RateTick();
  m_stcPagesPerHour->setText(m_stats.RateText());
}

// The figures on show stay until the next counted page or rate tick.
void CCaptureDlg::ResetStatistics() { m_stats.Reset(); }
