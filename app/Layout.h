// Paginor Capture. Where the main window's moving controls stand for a client size.
#pragma once

namespace layout {

constexpr int kMinClientWidth = 824;
constexpr int kMinClientHeight = 550;

struct Rect {
  int x, y, width, height;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The controls that follow the window's size; all others keep their template rectangles.
struct MainLayout {
  Rect title;       // 1049
  Rect pageLeft;    // 1048
  Rect pageRight;   // 1047
  Rect leftView;    // 1016
  Rect rightView;   // 1018
  Rect exitButton;  // 1034
  Rect status;      // 1046
  Rect figuresLeft;   // 1055, the left camera's figures below its viewer
  Rect figuresRight;  // 1056
};

// The layout for a client area of cx by cy pixels. Below the minimum size the controls stand as
// they would at the minimum and are clipped. The two viewers share the width right of the fixed
// left-hand panel with a 5-pixel gap; below each stands the line of its camera's figures, level
// with the status line.
MainLayout ComputeMainLayout(int cx, int cy);

}  // namespace layout
