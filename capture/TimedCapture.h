// Paginor Capture. Timed capture's countdown: when the next pair is shot, and when the countdown
// waits for the operator. Free of timers and widgets; the capture session drives it once a second.
#pragma once

namespace capture {

class TimedCapture {
 public:
  // The countdown starts again from `interval` seconds.
  void Arm(int interval);
  // The countdown stops where it is; the next Arm starts it from the beginning.
  void Disarm();
  bool Running() const { return m_running; }

  // One second of the countdown has passed: answers the seconds left. At 0 or below the countdown
  // is over (it is disarmed) and the next pair is due.
  int Tick();

  // A shot starts, from the countdown or from a key. A countdown that was still running is put
  // off until the shot is over.
  void ShotStarted();
  // A shot failed with timed capture on: the countdown waits for the operator's retake.
  void Pause();
  bool Paused() const { return m_paused; }
  // The shot is over with every page saved: answers whether the countdown starts again, which it
  // does with "Timed Capture" on after a shot that arms it, a retake after a pause, or a shot
  // that put a running countdown off.
  bool ShotDone(bool timedOn, bool shotArmsCountdown);

 private:
  int m_interval = 0;
  int m_tick = 0;
  bool m_running = false;
  bool m_paused = false;  // a failure paused it; the retake's end resumes it
  bool m_resume = false;  // a shot started during the countdown; its end restarts it
};

}  // namespace capture
