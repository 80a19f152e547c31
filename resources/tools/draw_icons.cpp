// Paginor Capture. Draws the program's icons and bitmap into PNG files.
//
//   draw_icons <folder>   writes icon144.png (256x256, the program's icon: an open book under a
//                         camera), icon145.png (32x32, the camera symbol with its red shutter
//                         release) and bitmap142.png (124x386, a light grey strip with the camera
//                         symbol at its foot) into <folder>.
//
// The drawings are plain QPainter paths, so the files come out the same on every run.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

const QColor kBody(0x14, 0x14, 0x14);
const QColor kRelease(0xD6, 0x1F, 0x1F);
const QColor kReleaseEdge(0x8E, 0x10, 0x10);

// The camera symbol, designed on a 32 by 32 grid and scaled into box. Fills only, with edges on
// whole grid units, so that the 32-pixel rendering stays sharp.
void DrawCamera(QPainter& p, const QRectF& box) {
  p.save();
  p.translate(box.topLeft());
  p.scale(box.width() / 32.0, box.height() / 32.0);
  p.setPen(Qt::NoPen);

  // Shutter release on the top plate, left of the prism.
  QPainterPath release;
  release.addRoundedRect(QRectF(4, 6, 6, 5), 1.2, 1.2);
  p.setBrush(kReleaseEdge);
  p.drawPath(release);
  p.setBrush(kRelease);
  p.drawRoundedRect(QRectF(4.6, 6.5, 4.8, 3.3), 0.9, 0.9);

  // Body and prism hump.
  QPainterPath body;
  body.addRoundedRect(QRectF(1, 10, 30, 18), 3, 3);
  QPainterPath prism;
  prism.moveTo(10, 11);
  prism.lineTo(12, 4);
  prism.lineTo(21, 4);
  prism.lineTo(23, 11);
  prism.closeSubpath();
  p.setBrush(kBody);
  p.drawPath(body.united(prism));

  // Flash window at the right of the prism.
  p.setBrush(QColor(0x9A, 0x9A, 0x9A));
  p.drawRect(QRectF(25, 12, 4, 2));

  // Lens: a grey ring, dark glass with a blue cast, and a reflection.
  const QPointF centre(16, 19);
  p.setBrush(QColor(0x8C, 0x8C, 0x8C));
  p.drawEllipse(centre, 7.5, 7.5);
  p.setBrush(kBody);
  p.drawEllipse(centre, 6.3, 6.3);
  QRadialGradient glass(centre, 5.2, QPointF(14.5, 17.5));
  glass.setColorAt(0.0, QColor(0x5A, 0x6E, 0x9C));
  glass.setColorAt(1.0, QColor(0x10, 0x16, 0x30));
  p.setBrush(glass);
  p.drawEllipse(centre, 5.0, 5.0);
  p.setBrush(QColor(255, 255, 255, 210));
  p.drawEllipse(QPointF(14, 17), 1.4, 1.4);
  p.restore();
}

QImage Blank(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

QImage CameraIcon(int size) {
  QImage image = Blank(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  DrawCamera(p, QRectF(0, 0, size, size));
  return image;
}

// One page of the open book, left (mirror = false) or right, on a 256 grid: its spine edge runs
// down the middle and its outer edge bows up like a page of a bound book lying open.
QPainterPath Page(bool mirror, qreal lift) {
  auto x = [mirror](qreal v) { return mirror ? 256 - v : v; };
  QPainterPath path;
  path.moveTo(x(128), 150 + lift);
  path.cubicTo(x(100), 128 + lift, x(56), 124 + lift, x(18), 136 + lift);
  path.lineTo(x(18), 226 + lift);
  path.cubicTo(x(56), 214 + lift, x(100), 218 + lift, x(128), 238 + lift);
  path.closeSubpath();
  return path;
}

QImage ProgramIcon() {
  QImage image = Blank(256, 256);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  // Light falling from the lens onto the spread.
  QLinearGradient beam(128, 100, 128, 200);
  beam.setColorAt(0.0, QColor(255, 236, 160, 150));
  beam.setColorAt(1.0, QColor(255, 236, 160, 0));
  QPainterPath cone;
  cone.moveTo(116, 96);
  cone.lineTo(140, 96);
  cone.lineTo(236, 170);
  cone.lineTo(20, 170);
  cone.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(beam);
  p.drawPath(cone);

  // Cover under the pages.
  QPainterPath cover = Page(false, 10).united(Page(true, 10));
  p.setBrush(QColor(0x7A, 0x2E, 0x22));
  p.setPen(QPen(QColor(0x4A, 0x1A, 0x12), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(cover);

  // Pages, with lines of text that follow their curve.
  for (bool mirror : {false, true}) {
    QLinearGradient paper(mirror ? 128 : 18, 0, mirror ? 238 : 128, 0);
    paper.setColorAt(mirror ? 0.0 : 1.0, QColor(0xE4, 0xDC, 0xC8));
    paper.setColorAt(mirror ? 0.25 : 0.75, QColor(0xFD, 0xFA, 0xF1));
    paper.setColorAt(mirror ? 1.0 : 0.0, QColor(0xFD, 0xFA, 0xF1));
    p.setBrush(paper);
    p.setPen(QPen(QColor(0x5E, 0x52, 0x40), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(Page(mirror, 0));

    p.setPen(QPen(QColor(0x9A, 0x92, 0x84), 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (int line = 0; line < 6; ++line) {
      const qreal t = 14 + line * 13;
      auto x = [mirror](qreal v) { return mirror ? 256 - v : v; };
      QPainterPath text;
      text.moveTo(x(34), 144 + t);
      text.cubicTo(x(62), 135 + t, x(96), 136 + t, x(116), 148 + t);
      p.drawPath(text);
    }
  }

  DrawCamera(p, QRectF(76, 0, 104, 104));
  return image;
}

QImage Strip() {
  QImage image(124, 386, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  QLinearGradient grey(0, 0, 0, 386);
  grey.setColorAt(0.0, QColor(0xF0, 0xF0, 0xF0));
  grey.setColorAt(1.0, QColor(0xD8, 0xD8, 0xD8));
  p.fillRect(image.rect(), grey);
  p.fillRect(QRect(0, 0, 1, 386), QColor(0xFA, 0xFA, 0xFA));
  p.fillRect(QRect(123, 0, 1, 386), QColor(0xB4, 0xB4, 0xB4));
  // A rule above the symbol, lighter line under darker, as an engraved groove.
  p.fillRect(QRect(14, 292, 96, 1), QColor(0xB8, 0xB8, 0xB8));
  p.fillRect(QRect(14, 293, 96, 1), QColor(0xFA, 0xFA, 0xFA));
  p.setRenderHint(QPainter::Antialiasing);
  DrawCamera(p, QRectF(30, 306, 64, 64));
  return image;
}

bool Save(const QImage& image, const QDir& dir, const char* name) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  if (!image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
    std::fprintf(stderr, "draw_icons: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_icons <folder>\n");
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  bool ok = Save(ProgramIcon(), dir, "icon144.png");
  ok = Save(CameraIcon(32), dir, "icon145.png") && ok;
  ok = Save(Strip(), dir, "bitmap142.png") && ok;
  return ok ? 0 : 1;
}
