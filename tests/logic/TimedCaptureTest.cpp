// Paginor Capture tests. Timed capture's countdown: when the next pair is due, the pause after a
// failure, the resume after the retake, and the countdown a shot puts off.
#include "capture/TimedCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace capture {
namespace {

// Runs a script on a countdown and answers what it saw, one token per step:
//   A<n>  arm with n seconds          T  one second passes: "<left>" or "fire"
//   S     a shot starts               P  a shot fails with timed capture on
//   D/d   a shot that arms (D) or does not arm (d) the countdown ends, timed capture on:
//         "again" or "stay"           o  the same with timed capture off
//   X     disarm
std::string RunScript(TimedCapture& t, const std::string& script) {
  std::string seen;
  auto add = [&](const std::string& s) { seen += (seen.empty() ? "" : " ") + s; };
  for (std::size_t i = 0; i < script.size(); ++i) {
    switch (script[i]) {
      case 'A':
        t.Arm(script[++i] - '0');
        break;
      case 'T': {
        const int left = t.Tick();
        add(left <= 0 ? "fire" : std::to_string(left));
        break;
      }
      case 'S':
        t.ShotStarted();
        break;
      case 'P':
        t.Pause();
        break;
      case 'D':
        add(t.ShotDone(true, true) ? "again" : "stay");
        break;
      case 'd':
        add(t.ShotDone(true, false) ? "again" : "stay");
        break;
      case 'o':
        add(t.ShotDone(false, true) ? "again" : "stay");
        break;
      case 'X':
        t.Disarm();
        break;
    }
  }
  return seen;
}

TEST(TimedCapture, CountdownPauseResumeAndStop) {
  struct Case {
    const char* script;
    const char* seen;
    bool running;  // after the script
    bool paused;
  };
  const Case cases[] = {
      // Counts down to the shot, then stops by itself.
      {"A3TTT", "2 1 fire", false, false},
      {"A1T", "fire", false, false},
      // A shot that arms the countdown starts it again; a single replace does not.
      {"A2TTSD", "1 fire again", false, false},
      {"A2TTSd", "1 fire stay", false, false},
      // With timed capture off nothing starts again.
      {"A2TTSo", "1 fire stay", false, false},
      // A failure pauses; the retake's end starts the countdown again, even after a single
      // replace, and only once.
      {"A2TTSPd", "1 fire again", false, false},
      {"A2TTSPdSd", "1 fire again stay", false, false},
      {"A2TP", "1", false, true},
      // A shot started by a key during the countdown puts it off until the shot is over.
      {"A5TSd", "4 again", false, false},
      {"A5TSdSd", "4 again stay", false, false},
      // Disarming restarts the count from the beginning at the next Arm.
      {"A3TXA3T", "2 2", true, false},
      {"A3T", "2", true, false},
      // A tick of a countdown that does not run counts nothing.
      {"A2TTT", "1 fire 2", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TimedCapture t;
    EXPECT_EQ(RunScript(t, c.script), c.seen);
    EXPECT_EQ(t.Running(), c.running);
    EXPECT_EQ(t.Paused(), c.paused);
  }
}

}  // namespace
}  // namespace capture
