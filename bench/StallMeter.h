// Paginor Capture benchmarks. How long the GUI thread is kept from its events.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

// Longest gap between ticks of a 1 ms timer: how long the GUI thread was kept from its events.
class StallMeter : public QObject {
 public:
  StallMeter() {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    connect(&m_timer, &QTimer::timeout, this, [this] {
      m_longest = std::max(m_longest, m_clock.nsecsElapsed());
      m_clock.restart();
    });
  }
  void Start() {
    m_longest = 0;
    m_clock.start();
    m_timer.start();
  }
  double StopMs() {
    m_longest = std::max(m_longest, m_clock.nsecsElapsed());
    m_timer.stop();
    return m_longest / 1e6;
  }

 private:
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_longest = 0;
};
