// Paginor Capture. Fit, zoom and rotation arithmetic of the image viewer, free of any widget.
#include "display/ViewMath.h"

#include <QtGlobal>
#include <algorithm>

namespace viewmath {

namespace {

// The largest side a widget can have; a picture is never drawn larger.
constexpr qint64 kMaxLength = (1 << 24) - 1;

// `length` * num / den rounded to the nearest pixel, at least 1, without overflow.
int ScaledLength(int length, qint64 num, qint64 den) {
  const qint64 scaled = (qint64(length) * num + den / 2) / den;
  return int(std::clamp<qint64>(scaled, 1, kMaxLength));
}

QSize Scaled(QSize size, qint64 num, qint64 den) {
  return {ScaledLength(size.width(), num, den), ScaledLength(size.height(), num, den)};
}

}  // namespace

int NormalizedQuarterTurns(int quarterTurns) { return ((quarterTurns % 4) + 4) % 4; }

QSize RotatedSize(QSize size, int quarterTurns) {
  return NormalizedQuarterTurns(quarterTurns) % 2 == 1 ? size.transposed() : size;
}

int ZoomPercent(short zoomIn, short zoomOut) {
  const int in = std::max<int>(zoomIn, 1);
  const int out = std::max<int>(zoomOut, 1);
  // (1 + (in - 1) / 2) / out in percent is 50 * (in + 1) / out.
  const int percent = 50 * (in + 1) / out;
  return std::max(percent / 10 * 10, 10);
}

QSize DisplaySize(QSize picture, const ViewSettings& settings, QSize view, int scrollBarExtent) {
  if (picture.isEmpty()) return {};
  const QSize turned = RotatedSize(picture, settings.rotation);
  const int w = turned.width();
  const int h = turned.height();

  if (!settings.fitWidth && !settings.fitHeight)
    return Scaled(turned, ZoomPercent(settings.zoomIn, settings.zoomOut), 100);
  if (view.isEmpty()) return {};

  if (settings.fitWidth && settings.fitHeight) {
    // The smaller of the two ratios view / picture, compared without rounding.
    if (qint64(view.width()) * h <= qint64(view.height()) * w)
      return {view.width(), ScaledLength(h, view.width(), w)};
    return {ScaledLength(w, view.height(), h), view.height()};
  }
  if (settings.fitWidth) {
    int width = view.width();
    if (ScaledLength(h, width, w) > view.height()) width = std::max(width - scrollBarExtent, 1);
    return {width, ScaledLength(h, width, w)};
  }
  int height = view.height();
  if (ScaledLength(w, height, h) > view.width()) height = std::max(height - scrollBarExtent, 1);
  return {ScaledLength(w, height, h), height};
}

QSize DecodeSize(QSize picture, QSize display, int quarterTurns) {
  if (picture.isEmpty() || display.isEmpty()) return {};
  const QSize unturned = RotatedSize(display, quarterTurns);
  if (unturned.width() >= picture.width() || unturned.height() >= picture.height()) return picture;
  return unturned;
}

}  // namespace viewmath
