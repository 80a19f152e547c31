// Paginor Capture. The main window's hidden music panel: a file, a volume and a speed. It has no
// player, so only its own controls move: the steps of its sliders, and the file chosen.
#pragma once

#include "ui/DialogTemplate.h"

class QWidget;

namespace music {

// Sets the panel's controls to their first state and connects them; `window` parents the file
// chooser.
void SetUpPanel(const dlg::BuiltDialog& controls, QWidget* window);

}  // namespace music
