// Paginor Capture. The main window's figures beside the session's shots.
#include "app/FiguresView.h"

#include <QLabel>

#include "capture/CaptureSession.h"
#include "resources/Templates.h"

namespace figures {

void Draw(const std::function<QWidget*(int)>& control, const capture::State& state) {
  // The sitting's rate keeps what it shows until the session has a text for it.
  if (auto* sitting = qobject_cast<QLabel*>(control(res::IDC_SITTING_RATE));
      sitting && !state.sittingRate.isEmpty() && sitting->text() != state.sittingRate)
    sitting->setText(state.sittingRate);
  for (const int side : {0, 1}) {
    // A camera's figures that warn stand out in the warning colour.
    auto* label =
        qobject_cast<QLabel*>(control(side == 0 ? res::IDC_FIGURES_LEFT : res::IDC_FIGURES_RIGHT));
    if (!label) continue;
    const capture::SideState& s = state.sides[side];
    if (label->text() != s.figures) label->setText(s.figures);
    const QString style =
        s.figuresWarn ? QStringLiteral("color: #b03000; font-weight: bold;") : QString();
    if (label->styleSheet() != style) label->setStyleSheet(style);
  }
}

}  // namespace figures
