// Paginor Capture. The viewer as a control of the window templates.
#include "display/ViewerFactory.h"

#include "display/KviewCtrl.h"
#include "ui/DialogTemplate.h"

namespace viewer {

void RegisterViewer(dlg::Factories& factories) {
  factories.Register(dlg::Kind::kImageView, [](const dlg::ControlTemplate&, QWidget* parent) {
    return new CKviewctrl1(parent);
  });
}

}  // namespace viewer
