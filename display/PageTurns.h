// Paginor Capture. How a side's pictures are turned to be read upright.
#pragma once

namespace viewer {

// A book scanner's cameras stand turned a quarter: the left page reads upright after three
// quarter turns clockwise, the right page after one. The main window's viewers and the camera
// settings window's trial picture turn each side's pictures so.
constexpr int kLeftPageTurns = 3;
constexpr int kRightPageTurns = 1;

}  // namespace viewer
