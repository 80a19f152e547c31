// Paginor Capture. The viewer as a control of the window templates.
#pragma once

namespace dlg {
class Factories;
}

namespace viewer {

// Registers the factory of the templates' picture viewers (dlg::Kind::kImageView).
void RegisterViewer(dlg::Factories& factories);

}  // namespace viewer
