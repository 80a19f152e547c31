// Paginor Capture. Where the main window's moving controls stand for a client size.
#include "app/Layout.h"

#include <algorithm>

namespace layout {

MainLayout ComputeMainLayout(int cx, int cy) {
  cx = std::max(cx, kMinClientWidth);
  cy = std::max(cy, kMinClientHeight);
  const int viewWidth = (cx - 190) / 2;
  MainLayout l;
  l.title = {(cx - 180) / 2 + 55, 10, 250, 30};
  l.pageLeft = {180, 10, 250, 30};
  l.pageRight = {cx - 260, 10, 250, 30};
  l.leftView = {180, 40, viewWidth, cy - 72};
  l.rightView = {viewWidth + 185, 40, viewWidth, cy - 72};
  l.exitButton = {65, cy - 70, 40, 30};
  l.status = {10, cy - 30, 165, 18};
  l.figuresLeft = {180, cy - 28, viewWidth, 18};
  l.figuresRight = {viewWidth + 185, cy - 28, viewWidth, 18};
  return l;
}

}  // namespace layout
