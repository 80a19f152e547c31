// Paginor Capture. The main window's figures beside the session's shots: each camera's battery
// and card below its viewer, and the sitting's rate in the Information group.
#pragma once

#include <functional>

class QWidget;

namespace capture {
struct State;
}

namespace figures {

// Writes the state's figures into the window's labels, found by their control ids.
void Draw(const std::function<QWidget*(int)>& control, const capture::State& state);

}  // namespace figures
