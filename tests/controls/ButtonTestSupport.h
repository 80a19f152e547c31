// Paginor Capture. Shared by the controls tests: a palette whose roles all differ, rendering,
// mouse events, and the corner marks' pixels worked out from their coordinates.
#pragma once

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPalette>
#include <QWidget>
#include <set>
#include <utility>
#include <vector>

namespace testsupport {

// Distinct colours, none of them in the camera icon, so that a colour check cannot pass by
// another role's accident.
inline const QColor kFace(200, 200, 200);      // Button
inline const QColor kHighlight(30, 60, 200);   // Highlight
inline const QColor kCaption(0, 150, 150);     // ButtonText
inline const QColor kTipBase(250, 230, 0);     // ToolTipBase
inline const QColor kLight(255, 255, 255);     // Light
inline const QColor kMidlight(225, 225, 225);  // Midlight
inline const QColor kDark(128, 128, 128);      // Dark
inline const QColor kShadow(50, 50, 50);       // Shadow
inline const QColor kGreyText(110, 100, 120);  // disabled ButtonText
inline const QColor kWindow(170, 190, 170);    // Window

inline QPalette TestPalette() {
  QPalette pal;
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(group, QPalette::Button, kFace);
    pal.setColor(group, QPalette::Highlight, kHighlight);
    pal.setColor(group, QPalette::ButtonText, kCaption);
    pal.setColor(group, QPalette::ToolTipBase, kTipBase);
    pal.setColor(group, QPalette::Light, kLight);
    pal.setColor(group, QPalette::Midlight, kMidlight);
    pal.setColor(group, QPalette::Dark, kDark);
    pal.setColor(group, QPalette::Shadow, kShadow);
    pal.setColor(group, QPalette::Window, kWindow);
  }
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, kGreyText);
  return pal;
}

inline QImage Render(QWidget* w) {
  return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QColor At(const QImage& image, QPoint p) { return QColor(image.pixel(p)); }

// Sends a mouse event as the window system would, without moving the pointer.
inline void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
inline void Press(QWidget* w, QPoint pos) {
  SendMouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
}
inline void Release(QWidget* w, QPoint pos) {
  SendMouse(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}
inline void DragTo(QWidget* w, QPoint pos) {
  SendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton);
}
inline void HoverAt(QWidget* w, QPoint pos) {
  SendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton);
}
inline void Leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

using Pixels = std::set<std::pair<int, int>>;

// Pixels of a polyline of horizontal and vertical segments, each segment leaving out its end
// point, as the marks are drawn.
inline void Polyline(Pixels& out, const std::vector<QPoint>& points) {
  for (size_t k = 0; k + 1 < points.size(); ++k) {
    QPoint p = points[k];
    const QPoint end = points[k + 1];
    const QPoint step((end.x() > p.x()) - (end.x() < p.x()), (end.y() > p.y()) - (end.y() < p.y()));
    for (; p != end; p += step) out.insert({p.x(), p.y()});
  }
}

// The marks on an item rectangle whose right and bottom (exclusive) are right and bottom:
// inset 3, arm 4, leg 3, shift s, p = 1 for push-like buttons.
inline Pixels ExpectedMarks(int right, int bottom, int s, int p) {
  const int i = 3, a = 4, v = 3;
  const int L = i + s, T = i + s, R = right - i - 1 - p + s, B = bottom - i - 1 - p + s;
  Pixels out;
  Polyline(out, {{L + a, T}, {L, T}, {L, T + v + 1}});
  Polyline(out, {{R - a, T}, {R, T}, {R, T + v + 1}});
  Polyline(out, {{L + a, B}, {L, B}, {L, B - v - 1}});
  Polyline(out, {{R - a, B}, {R, B}, {R, B - v - 1}});
  return out;
}

// Every pixel of the image that has exactly this colour.
inline Pixels PixelsOf(const QImage& image, const QColor& colour) {
  Pixels out;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == colour.rgb()) out.insert({x, y});
  return out;
}

}  // namespace testsupport
