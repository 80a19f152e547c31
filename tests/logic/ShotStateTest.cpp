// Paginor Capture. Tests of the shot sequence's state: plans, decisions and transitions.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <string>
#include <vector>

#include "capture/ShotState.h"
#include "tests/logic/PrintQString.h"

namespace shot {
namespace {

QString Name(int n) { return QString::asprintf("%04d.JPG", n); }

// "L0001+1" for a left page 0001 that moves the start number on by 1; "Rtest" for a test shot.
std::string Describe(const Plan& plan) {
  std::string out;
  for (const Exposure& e : plan.exposures) {
    if (!out.empty()) out += ' ';
    out += e.side == Side::kLeft ? 'L' : 'R';
    out += e.pageShot ? e.fileName.toStdString() + '+' + std::to_string(e.advance) : "test";
  }
  if (plan.armsCountdown) out += " countdown";
  return out;
}

TEST(ShotPlan, EachCommandWithOneAndTwoCameras) {
  struct Case {
    Command command;
    unsigned cameras;
    int start;  // after a replace stepped it back
    const char* plan;
    int end;
  } cases[] = {
      {Command::kDoubleShoot, 2, 5, "L0005.JPG+1 R0006.JPG+1 countdown", 7},
      {Command::kDoubleShoot, 1, 5, "L0005.JPG+1 countdown", 6},
      {Command::kTest, 2, 5, "Ltest Rtest countdown", 5},
      {Command::kTest, 1, 5, "Ltest countdown", 5},
      {Command::kDoubleReplace, 2, 3, "L0003.JPG+1 R0004.JPG+1 countdown", 5},
      // The left replace stepped back over the pair and steps on over it again.
      {Command::kLeftReplace, 2, 3, "L0003.JPG+2", 5},
      {Command::kLeftReplace, 1, 4, "L0004.JPG+1 countdown", 5},
      {Command::kRightReplace, 2, 4, "R0004.JPG+1", 5},
      // A target pair is named by its own number and moves the start number by nothing.
      {Command::kTarget, 2, 12, "LT012-L.JPG+0 RT012-R.JPG+0", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    const Plan plan = MakePlan(c.command, c.cameras, c.start, "/book", Name);
    EXPECT_EQ(Describe(plan), c.plan);
    EXPECT_EQ(plan.folder, "/book");
    EXPECT_EQ(EndNumber(plan, c.start), c.end);
  }
}

// A target's side that fails waits to be retaken as a page does; given up, it moves no number.
TEST(ShotPlan, AFailedTargetIsPendingAndMovesNoNumber) {
  ShotState state;
  state.Begin(MakePlan(Command::kTarget, 2, 1, "/b", Name));
  EXPECT_TRUE(IsTarget(*state.plan()));
  state.Fired(0);
  EXPECT_EQ(state.Saved(0), std::vector<std::size_t>{0});
  state.Fired(1);
  state.Failed(1);
  EXPECT_TRUE(state.Pending());
  EXPECT_EQ(state.Current()->fileName, "T001-R.JPG");
  const ShotState::GivenUp given = state.GiveUp();
  EXPECT_EQ(given.failed, std::vector<std::size_t>{1});
  EXPECT_EQ(given.advance, 0);
}

// A start number that cannot move on past the last page would write two pages under one name.
TEST(ShotPlan, EndNumberPastTheRangeIsRefused) {
  const Plan pair = MakePlan(Command::kDoubleShoot, 2, INT_MAX - 1, "/b", Name);
  EXPECT_EQ(EndNumber(pair, INT_MAX - 2), INT_MAX);
  EXPECT_EQ(EndNumber(pair, INT_MAX - 1), std::nullopt);
  EXPECT_EQ(EndNumber(pair, INT_MAX), std::nullopt);
  const Plan test = MakePlan(Command::kTest, 2, INT_MAX, "/b", Name);
  EXPECT_EQ(EndNumber(test, INT_MAX), INT_MAX);
}

// Runs a script of events on a two-camera page pair: "B" begins it one camera at a time, "T"
// begins it with both cameras together, "F" fires what is due, "S0"/"S1" saves the picture of
// exposure 0/1, "V0"/"V1" tells its picture is whole on the computer (received, being saved),
// "X0"/"X1" fails it, "R" resumes a pending shot, "D" drops it. Answers the
// exposures counted by the last save, as "01", "1", "".
std::string RunScript(ShotState& state, const std::string& script) {
  std::string counted;
  for (std::size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    const std::size_t n = i + 1 < script.size() && std::isdigit(script[i + 1])
                              ? static_cast<std::size_t>(script[++i] - '0')
                              : 0;
    switch (c) {
      case 'B':
      case 'T': {
        Plan plan = MakePlan(Command::kDoubleShoot, 2, 1, "/b", Name);
        plan.together = c == 'T';
        state.Begin(plan);
        break;
      }
      case 'F':
        for (const std::size_t due : state.Due()) state.Fired(due);
        break;
      case 'S':
        counted.clear();
        for (const std::size_t k : state.Saved(n)) counted += static_cast<char>('0' + k);
        break;
      case 'V':
        state.Received(n);
        break;
      case 'X':
        state.Failed(n);
        break;
      case 'R':
        state.Resume();
        break;
      case 'D':
        state.DropPending();
        break;
      default:
        break;
    }
  }
  return counted;
}

std::string DueText(const ShotState& state) {
  std::string due;
  for (const std::size_t k : state.Due()) due += static_cast<char>('0' + k);
  return due;
}

// Every phase a two-camera pair can be in, what a command may do there, what is due next and
// what a save counts.
TEST(ShotState, Transitions) {
  struct Case {
    const char* script;
    Phase phase;
    const char* current;  // file name of the exposure awaited, pending or due; "" for none
    const char* due;      // exposures due to fire now
    const char* counted;  // pages counted by the last save
    Decision decision;    // what a command may do then
  } cases[] = {
      {"", Phase::kIdle, "", "", "", Decision::kStart},
      // One camera at a time.
      {"B", Phase::kNextDue, "0001.JPG", "0", "", Decision::kIgnore},
      {"BF", Phase::kExposing, "0001.JPG", "", "", Decision::kIgnore},
      {"BFS0", Phase::kNextDue, "0002.JPG", "1", "0", Decision::kIgnore},
      {"BFS0F", Phase::kExposing, "0002.JPG", "", "0", Decision::kIgnore},
      {"BFS0FS1", Phase::kIdle, "", "", "1", Decision::kStart},
      {"BFX0", Phase::kPending, "0001.JPG", "", "", Decision::kRetake},
      {"BFS0FX1", Phase::kPending, "0002.JPG", "", "0", Decision::kRetake},
      // The right camera was gone before it could fire.
      {"BFS0X1", Phase::kPending, "0002.JPG", "", "0", Decision::kRetake},
      {"BFS0FX1R", Phase::kNextDue, "0002.JPG", "1", "0", Decision::kIgnore},
      {"BFS0FX1RFS1", Phase::kIdle, "", "", "1", Decision::kStart},
      // A retaken left page goes on to its right page, one camera at a time.
      {"BFX0R", Phase::kNextDue, "0001.JPG", "0", "", Decision::kIgnore},
      {"BFX0RFS0", Phase::kNextDue, "0002.JPG", "1", "0", Decision::kIgnore},
      {"BFX0RFX0", Phase::kPending, "0001.JPG", "", "", Decision::kRetake},
      {"BFX0D", Phase::kIdle, "", "", "", Decision::kStart},
      // Both cameras together: the right picture first is saved but counted after the left.
      {"T", Phase::kNextDue, "0001.JPG", "01", "", Decision::kIgnore},
      {"TF", Phase::kExposing, "0001.JPG", "", "", Decision::kIgnore},
      {"TFS1", Phase::kExposing, "0001.JPG", "", "", Decision::kIgnore},
      {"TFS1S0", Phase::kIdle, "", "", "01", Decision::kStart},
      {"TFS0S1", Phase::kIdle, "", "", "1", Decision::kStart},
      // A failed side is retaken alone; the saved side waits to be counted after it.
      {"TFX0", Phase::kExposing, "0002.JPG", "", "", Decision::kIgnore},
      {"TFX0S1", Phase::kPending, "0001.JPG", "", "", Decision::kRetake},
      {"TFX0S1R", Phase::kNextDue, "0001.JPG", "0", "", Decision::kIgnore},
      {"TFX0S1RFS0", Phase::kIdle, "", "", "01", Decision::kStart},
      {"TFS0X1", Phase::kPending, "0002.JPG", "", "0", Decision::kRetake},
      {"TFS0X1RF", Phase::kExposing, "0002.JPG", "", "0", Decision::kIgnore},
      {"TFX0X1R", Phase::kNextDue, "0001.JPG", "0", "", Decision::kIgnore},
      {"TFX0X1RFS0", Phase::kNextDue, "0002.JPG", "1", "0", Decision::kIgnore},
      // A left picture received fires the right camera while the left page is being saved;
      // the right page is counted only after the left one.
      {"BFV0", Phase::kNextDue, "0001.JPG", "1", "", Decision::kIgnore},
      {"BFV0F", Phase::kExposing, "0002.JPG", "", "", Decision::kIgnore},
      {"BFV0FS1", Phase::kExposing, "0001.JPG", "", "", Decision::kIgnore},
      {"BFV0FS1S0", Phase::kIdle, "", "", "01", Decision::kStart},
      {"BFV0FS0", Phase::kExposing, "0002.JPG", "", "0", Decision::kIgnore},
      {"BFV0FS0V1S1", Phase::kIdle, "", "", "1", Decision::kStart},
      // The left page failed to save: its page is pending once the right one is in, and its
      // retake counts both.
      {"BFV0FX0", Phase::kExposing, "0002.JPG", "", "", Decision::kIgnore},
      {"BFV0FX0S1", Phase::kPending, "0001.JPG", "", "", Decision::kRetake},
      {"BFV0FX0S1RFS0", Phase::kIdle, "", "", "01", Decision::kStart},
      // The right camera gone before it fired, with the left page still being saved.
      {"BFV0X1", Phase::kExposing, "0001.JPG", "", "", Decision::kIgnore},
      {"BFV0X1S0", Phase::kPending, "0002.JPG", "", "0", Decision::kRetake},
      {"TFV0V1", Phase::kExposing, "0001.JPG", "", "", Decision::kIgnore},
      {"TFV0V1S1S0", Phase::kIdle, "", "", "01", Decision::kStart},
      // Events that do not fit the phase change nothing.
      {"BV0", Phase::kNextDue, "0001.JPG", "0", "", Decision::kIgnore},
      {"S0", Phase::kIdle, "", "", "", Decision::kStart},
      {"BS0", Phase::kNextDue, "0001.JPG", "0", "", Decision::kIgnore},
      {"BFX0X0", Phase::kPending, "0001.JPG", "", "", Decision::kRetake},
      {"BFX0S0", Phase::kPending, "0001.JPG", "", "", Decision::kRetake},
      {"BFS0S0", Phase::kNextDue, "0002.JPG", "1", "", Decision::kIgnore},
      {"R", Phase::kIdle, "", "", "", Decision::kStart},
      {"BFD", Phase::kExposing, "0001.JPG", "", "", Decision::kIgnore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ShotState state;
    EXPECT_EQ(RunScript(state, c.script), c.counted);
    EXPECT_EQ(state.phase(), c.phase);
    EXPECT_EQ(state.Current() ? state.Current()->fileName : QString(), c.current);
    EXPECT_EQ(DueText(state), c.due);
    EXPECT_EQ(state.Decide(), c.decision);
    EXPECT_EQ(state.InFlight(), c.decision == Decision::kIgnore);
  }
}

TEST(ShotState, AwaitedOnTellsWhichExposureACameraDelivers) {
  ShotState state;
  Plan plan = MakePlan(Command::kDoubleShoot, 2, 1, "/b", Name);
  plan.together = true;
  state.Begin(plan);
  EXPECT_EQ(state.AwaitedOn(Side::kLeft), std::nullopt);
  for (const std::size_t due : state.Due()) state.Fired(due);
  EXPECT_EQ(state.AwaitedOn(Side::kLeft), 0u);
  EXPECT_EQ(state.AwaitedOn(Side::kRight), 1u);
  state.Saved(1);
  EXPECT_EQ(state.AwaitedOn(Side::kRight), std::nullopt);
}

// A failed test shot names no page: nothing is pending and the next command starts afresh.
TEST(ShotState, AFailedTestShotLeavesNothingPending) {
  ShotState state;
  state.Begin(MakePlan(Command::kTest, 2, 1, "/b", Name));
  RunScript(state, "FS0F");
  state.Failed(1);
  EXPECT_EQ(state.phase(), Phase::kIdle);
  EXPECT_EQ(state.Decide(), Decision::kStart);
  EXPECT_EQ(state.plan(), nullptr);
}

// Giving up a pending shot: a page saved after the failed one is counted, and a shot that saved
// any page (or a replace, whose pages were there before) is stepped over whole, so the next pair
// neither writes over a saved page nor puts a left page on an even number.
TEST(ShotState, GivingUpStepsOverWhatTheShotSaved) {
  struct Case {
    Command command;
    const char* script;
    const char* failed;
    const char* saved;
    int advance;
  } cases[] = {
      // Nothing of the pair saved: its numbers go to the next pair.
      {Command::kDoubleShoot, "BFX0", "0", "", 0},
      {Command::kDoubleShoot, "TFX0X1", "01", "", 0},
      // Left page counted (the start number moved on by one), right page given up.
      {Command::kDoubleShoot, "BFS0FX1", "1", "", 1},
      // Shot together: the right page saved, waiting for the left one.
      {Command::kDoubleShoot, "TFX0S1", "0", "1", 2},
      {Command::kLeftReplace, "BFX0", "0", "", 2},
      {Command::kDoubleReplace, "BFS0FX1", "1", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ShotState state;
    std::string script = c.script;
    if (c.command != Command::kDoubleShoot) {
      state.Begin(MakePlan(c.command, 2, 3, "/b", Name));
      script = script.substr(1);
    }
    RunScript(state, script);
    ASSERT_EQ(state.phase(), Phase::kPending);
    const ShotState::GivenUp given = state.GiveUp();
    std::string failed, saved;
    for (const std::size_t k : given.failed) failed += static_cast<char>('0' + k);
    for (const std::size_t k : given.saved) saved += static_cast<char>('0' + k);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(saved, c.saved);
    EXPECT_EQ(given.advance, c.advance);
    EXPECT_EQ(state.phase(), Phase::kIdle);
  }
  ShotState idle;
  EXPECT_TRUE(idle.GiveUp().failed.empty());
}

}  // namespace
}  // namespace shot
