// Paginor Capture tests. The fault table's cases: the camera faults of the rig's control channel,
// the stages of a pair at which each strikes, and what an operator presses next. The capture
// session's table goes through them all; the window's takes a few rows through its real keys.
#pragma once

#include <string>
#include <vector>

namespace faults {

enum class Stage {
  kBefore,   // the fault is armed before the pair starts
  kDuring,   // it strikes while the side's picture is awaited
  kBetween,  // after the left page was saved, before the right camera fires
  kTravels,  // it strikes while the side's picture travels into its file
  kTimed,    // it strikes the second pair of timed capture
};

enum class FollowUp {
  kEnter,
  kDoubleReplace,
  kLeftReplace,
  kRightReplace,
  kDoubleReplaceTwice,
  kLeftReplaceTwice,
  kRightReplaceTwice,
  kTest,
  kPageUp,
};

constexpr FollowUp kFollowUps[] = {
    FollowUp::kEnter,
    FollowUp::kDoubleReplace,
    FollowUp::kLeftReplace,
    FollowUp::kRightReplace,
    FollowUp::kDoubleReplaceTwice,
    FollowUp::kLeftReplaceTwice,
    FollowUp::kRightReplaceTwice,
    FollowUp::kTest,
    FollowUp::kPageUp,
};

const char* Name(Stage s) {
  switch (s) {
    case Stage::kBefore:
      return "before the shot";
    case Stage::kDuring:
      return "during its shot";
    case Stage::kBetween:
      return "between the pages";
    case Stage::kTravels:
      return "while its picture travels";
    case Stage::kTimed:
      return "in timed capture";
  }
  return "";
}

const char* Name(FollowUp f) {
  switch (f) {
    case FollowUp::kEnter:
      return "Enter";
    case FollowUp::kDoubleReplace:
      return "keypad -";
    case FollowUp::kLeftReplace:
      return "keypad /";
    case FollowUp::kRightReplace:
      return "keypad *";
    case FollowUp::kDoubleReplaceTwice:
      return "keypad - twice";
    case FollowUp::kLeftReplaceTwice:
      return "keypad / twice";
    case FollowUp::kRightReplaceTwice:
      return "keypad * twice";
    case FollowUp::kTest:
      return "keypad +";
    case FollowUp::kPageUp:
      return "Page Up";
  }
  return "";
}

// A fault as the rig's control channel gives it; %1 stands for the camera's index.
struct Fault {
  const char* name;
  const char* line;
  std::vector<Stage> stages;
  bool fails;    // the exposure it strikes fails
  bool box;      // and the failure is reported in a message box (a focus failure is not)
  bool removes;  // the camera is gone afterwards
};

const Fault kFaults[] = {
    {"focus", "focus-fail %1", {Stage::kBefore, Stage::kTimed}, true, false, false},
    {"refused", "refuse-shot %1 0x81", {Stage::kBefore, Stage::kTimed}, true, true, false},
    {"download0", "fail-download %1 0", {Stage::kBefore, Stage::kTimed}, true, true, false},
    {"download50", "fail-download %1 50", {Stage::kBefore, Stage::kTimed}, true, true, false},
    {"download99", "fail-download %1 99", {Stage::kBefore, Stage::kTimed}, true, true, false},
    {"shutdown", "shutdown %1", {Stage::kDuring, Stage::kTimed}, true, true, false},
    {"unplug",
     "unplug %1",
     {Stage::kDuring, Stage::kBetween, Stage::kTravels, Stage::kTimed},
     true,
     true,
     true},
    // A camera plugged in during a pair changes nothing about the pair.
    {"plug", "plug", {Stage::kDuring}, false, false, false},
};

}  // namespace faults
