// Paginor Capture. Fit, zoom and rotation arithmetic of the image viewer, free of any widget.
#pragma once

#include <QSize>

namespace viewmath {

// The view settings that decide how big a picture is drawn.
struct ViewSettings {
  bool fitWidth = false;
  bool fitHeight = false;
  int rotation = 0;  // quarter turns clockwise
  short zoomIn = 1;
  short zoomOut = 1;

  bool operator==(const ViewSettings&) const = default;
};

// Any count of quarter turns brought into 0..3 (5 is 1, -1 is 3).
int NormalizedQuarterTurns(int quarterTurns);

// The size of a picture of `size` once turned by `quarterTurns`: odd turns swap width and height.
QSize RotatedSize(QSize size, int quarterTurns);

// The scale, in percent, of a zoom pair used while both fit flags are off. Each zoom-in step
// above 1 adds half the actual size and the zoom-out value divides the result:
// (1 + (zoomIn - 1) / 2) / zoomOut, rounded down to whole tens of percent and never under 10.
// So the view mode pairs give the scales their entries name: (1,3) 30, (1,2) 50, (1,1) 100,
// (2,1) 150 and (3,1) 200. A value under 1 counts as 1.
int ZoomPercent(short zoomIn, short zoomOut);

// The size a picture of `picture` pixels (as stored in its file) is drawn at in a view whose
// area is `view` when no scroll bar shows; a scroll bar takes `scrollBarExtent` pixels off.
// The picture is turned first. Both fit flags: the whole picture fits, aspect kept. Fit width
// only: as wide as the view, or as wide as the view beside a vertical scroll bar when that makes
// it taller than the view; fit height likewise. Neither: the zoom pair's scale.
// An empty picture or, when fitting, an empty view gives an empty size; no side is ever under 1.
QSize DisplaySize(QSize picture, const ViewSettings& settings, QSize view, int scrollBarExtent);

// The size to decode a picture of `picture` pixels at so that, turned by `quarterTurns`, it is
// drawn at `display`: the display size turned back, but never larger than the picture itself,
// since an enlarged picture is decoded at full size and enlarged as it is drawn.
QSize DecodeSize(QSize picture, QSize display, int quarterTurns);

}  // namespace viewmath
