// Paginor Capture. The program's own flat button with target marks in its corners.
#pragma once

#include <QPushButton>

class CXTargetButton : public QPushButton {
  Q_OBJECT

 public:
  explicit CXTargetButton(const QString& text, QWidget* parent = nullptr);
  ~CXTargetButton() override;

  // Icon placements.
  enum IconAlign { kIconLeft = 256, kIconRight = 512, kIconCentre = 768 };

  // Loads the program's icon resources by id (0 for none); pressed and hover fall back to the
  // normal icon. An id that can't be loaded leaves the button without icons.
  void SetButtonIcon(int normalId, int placement, int pressedId = 0, int hoverId = 0);
};
