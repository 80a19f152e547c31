// Paginor Capture. Timed capture's countdown.
#include "capture/TimedCapture.h"

namespace capture {

void TimedCapture::Arm(int interval) {
  m_interval = interval;
  m_tick = 0;
  m_running = true;
}

void TimedCapture::Disarm() {
  m_tick = 0;
  m_running = false;
}

int TimedCapture::Tick() {
  if (!m_running) return m_interval;
  m_tick += 1;
  // After Arm(3) the ticks answer 2, 1 and 0, and the 0 disarms.
  const int left = m_interval - m_tick;
  if (left <= 0) Disarm();
  return left;
}

void TimedCapture::ShotStarted() {
  // m_running must be read before Disarm() clears it. The "or" keeps a countdown put off earlier
  // when another shot starts before ShotDone().
  m_resume = m_resume || m_running;
  Disarm();
}

void TimedCapture::Pause() {
  m_paused = true;
  Disarm();
}

bool TimedCapture::ShotDone(bool timedOn, bool shotArmsCountdown) {
  const bool again = timedOn && (shotArmsCountdown || m_paused || m_resume);
  m_paused = false;
  m_resume = false;
  return again;
}

}  // namespace capture
