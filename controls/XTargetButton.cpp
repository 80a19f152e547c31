// Paginor Capture. The program's own flat button with target marks in its corners.
#include "controls/XTargetButton.h"

CXTargetButton::CXTargetButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}
CXTargetButton::~CXTargetButton() = default;
void CXTargetButton::SetButtonIcon(int, int, int, int) {}
