// Paginor Capture. Tests of the shot sequence's state: plans, decisions and transitions.
#include <gtest/gtest.h>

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    const Plan plan = MakePlan(c.command, c.cameras, c.start, "/book", Name);
    EXPECT_EQ(Describe(plan), c.plan);
    EXPECT_EQ(plan.folder, "/book");
    EXPECT_EQ(EndNumber(plan, c.start), c.end);
  }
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

// What each event does in each phase: a table of (phase, event) -> phase, run from every phase a
// two-camera page pair can be in.
TEST(ShotState, Transitions) {
  enum class Event { kBegin, kSaved, kFired, kFailed, kResume, kDrop };
  struct Case {
    const char* name;
    std::vector<Event> events;
    Phase phase;
    const char* current;  // file name of the exposure in flight, due or pending; "" for none
    Decision decision;    // what a command may do then
  } cases[] = {
      {"idle", {}, Phase::kIdle, "", Decision::kStart},
      {"left in flight", {Event::kBegin}, Phase::kExposing, "0001.JPG", Decision::kIgnore},
      {"left saved, right due", {Event::kBegin, Event::kSaved}, Phase::kNextDue, "0002.JPG",
       Decision::kIgnore},
      {"right in flight", {Event::kBegin, Event::kSaved, Event::kFired}, Phase::kExposing,
       "0002.JPG", Decision::kIgnore},
      {"pair complete", {Event::kBegin, Event::kSaved, Event::kFired, Event::kSaved}, Phase::kIdle,
       "", Decision::kStart},
      {"left failed", {Event::kBegin, Event::kFailed}, Phase::kPending, "0001.JPG",
       Decision::kRetake},
      {"right failed", {Event::kBegin, Event::kSaved, Event::kFired, Event::kFailed},
       Phase::kPending, "0002.JPG", Decision::kRetake},
      // The right camera failed before it fired (gone between the pages).
      {"right failed while due", {Event::kBegin, Event::kSaved, Event::kFailed}, Phase::kPending,
       "0002.JPG", Decision::kRetake},
      {"right retaken", {Event::kBegin, Event::kSaved, Event::kFailed, Event::kResume},
       Phase::kExposing, "0002.JPG", Decision::kIgnore},
      {"right retaken and saved",
       {Event::kBegin, Event::kSaved, Event::kFailed, Event::kResume, Event::kSaved}, Phase::kIdle,
       "", Decision::kStart},
      {"left retaken and saved goes on to the right",
       {Event::kBegin, Event::kFailed, Event::kResume, Event::kSaved}, Phase::kNextDue, "0002.JPG",
       Decision::kIgnore},
      {"failed twice stays pending",
       {Event::kBegin, Event::kFailed, Event::kResume, Event::kFailed}, Phase::kPending,
       "0001.JPG", Decision::kRetake},
      {"pending dropped", {Event::kBegin, Event::kFailed, Event::kDrop}, Phase::kIdle, "",
       Decision::kStart},
      // Events that do not fit the phase change nothing.
      {"save with nothing in flight", {Event::kSaved}, Phase::kIdle, "", Decision::kStart},
      {"failure while pending", {Event::kBegin, Event::kFailed, Event::kFailed}, Phase::kPending,
       "0001.JPG", Decision::kRetake},
      {"save while pending", {Event::kBegin, Event::kFailed, Event::kSaved}, Phase::kPending,
       "0001.JPG", Decision::kRetake},
      {"fire while in flight", {Event::kBegin, Event::kFired}, Phase::kExposing, "0001.JPG",
       Decision::kIgnore},
      {"resume with nothing pending", {Event::kResume}, Phase::kIdle, "", Decision::kStart},
      {"drop while in flight", {Event::kBegin, Event::kDrop}, Phase::kExposing, "0001.JPG",
       Decision::kIgnore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShotState state;
    for (Event e : c.events) {
      switch (e) {
        case Event::kBegin:
          state.Begin(MakePlan(Command::kDoubleShoot, 2, 1, "/b", Name));
          break;
        case Event::kSaved:
          state.Saved();
          break;
        case Event::kFired:
          state.FireNext();
          break;
        case Event::kFailed:
          state.Failed();
          break;
        case Event::kResume:
          state.Resume();
          break;
        case Event::kDrop:
          state.DropPending();
          break;
      }
    }
    EXPECT_EQ(state.phase(), c.phase);
    EXPECT_EQ(state.Current() ? state.Current()->fileName : QString(), c.current);
    for (Command command : {Command::kDoubleShoot, Command::kTest, Command::kDoubleReplace,
                            Command::kLeftReplace, Command::kRightReplace}) {
      EXPECT_EQ(state.Decide(command), c.decision);
    }
    EXPECT_EQ(state.InFlight(), c.decision == Decision::kIgnore);
  }
}

TEST(ShotState, SavedAnswersWhatFollows) {
  ShotState state;
  state.Begin(MakePlan(Command::kDoubleShoot, 2, 1, "/b", Name));
  EXPECT_FALSE(state.AnyPageSaved());
  EXPECT_EQ(state.Saved(), After::kFireNext);
  EXPECT_TRUE(state.AnyPageSaved());
  state.FireNext();
  EXPECT_EQ(state.Saved(), After::kComplete);
  EXPECT_EQ(state.plan(), nullptr);
}

// A failed test shot names no page: nothing is pending and the next command starts afresh.
TEST(ShotState, AFailedTestShotLeavesNothingPending) {
  ShotState state;
  state.Begin(MakePlan(Command::kTest, 2, 1, "/b", Name));
  state.Saved();
  state.FireNext();
  state.Failed();
  EXPECT_EQ(state.phase(), Phase::kIdle);
  EXPECT_EQ(state.Decide(Command::kDoubleShoot), Decision::kStart);
  EXPECT_FALSE(state.AnyPageSaved());
}

}  // namespace
}  // namespace shot
