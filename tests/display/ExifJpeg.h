// Paginor Capture tests. JPEG pictures as cameras write them, for the strip's tests and its
// benchmark: encoded by Qt, with an EXIF segment that embeds a thumbnail.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace testsupport {

inline QByteArray EncodeJpeg(const QImage& image, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", quality);
  return bytes;
}

inline void Put16(QByteArray& bytes, quint16 value) {
  bytes.append(char(value & 0xFF)).append(char(value >> 8));
}
inline void Put32(QByteArray& bytes, quint32 value) {
  Put16(bytes, quint16(value & 0xFFFF));
  Put16(bytes, quint16(value >> 16));
}

// `jpeg` with an EXIF segment as a camera writes it, put after the JFIF segment: IFD0 with one
// entry (orientation), IFD1 naming the embedded thumbnail `thumbnail`. `thumbnailOffset` moves
// the offset IFD1 states (a broken directory).
inline QByteArray WithExif(const QByteArray& jpeg, const QByteArray& thumbnail, int thumbnailOffset = 0) {
  QByteArray tiff("II");
  Put16(tiff, 42);
  Put32(tiff, 8);
  Put16(tiff, 1);  // IFD0: orientation 1
  Put16(tiff, 0x0112), Put16(tiff, 3), Put32(tiff, 1), Put16(tiff, 1), Put16(tiff, 0);
  Put32(tiff, 26);  // IFD1 follows
  Put16(tiff, 2);
  Put16(tiff, 0x0201), Put16(tiff, 4), Put32(tiff, 1), Put32(tiff, 56 + thumbnailOffset);
  Put16(tiff, 0x0202), Put16(tiff, 4), Put32(tiff, 1), Put32(tiff, quint32(thumbnail.size()));
  Put32(tiff, 0);
  tiff.append(thumbnail);
  QByteArray segment("\xFF\xE1", 2);
  segment.append(char((tiff.size() + 8) >> 8)).append(char((tiff.size() + 8) & 0xFF));
  segment.append(QByteArray("Exif\0\0", 6)).append(tiff);
  // After SOI and, where there is one, the JFIF segment.
  qsizetype at = 2;
  if (uchar(jpeg[2]) == 0xFF && uchar(jpeg[3]) == 0xE0)
    at = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
  QByteArray result = jpeg;
  result.insert(at, segment);
  return result;
}

}  // namespace testsupport
