// Paginor Capture tests. The layering check must refuse this file's target: it includes the
// builder without linking it, and the viewer's arithmetic, which its row of the table does not
// allow. Never built.
#include "display/ViewMath.h"
#include "ui/DialogTemplate.h"

dlg::DialogUnits ProbeUnits() { return dlg::DesignUnits(96); }
