// Paginor Capture. Thumbnails of page pictures for the page strip: made on worker threads, kept
// in a cache bounded in bytes.
#include "display/Thumbnailer.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QTransform>
#include <algorithm>
#include <atomic>

namespace display {

namespace {

// The EXIF segment is at most 64 KiB and comes before the frame header; a little more reaches
// the frame header in most camera files too.
constexpr qint64 kHeadBytes = 128 * 1024;
// A whole JPEG ends with its EOI marker; cameras may pad a little after it.
constexpr qint64 kTailBytes = 1024;
// The bytes an entry costs besides its pixels: its path, node and bookkeeping.
constexpr qint64 kEntryOverhead = 256;

// A file whose reads fail once its work is no longer wanted, so that the decoder runs out of
// data and stops early instead of holding a core.
class CancellableFile : public QFile {
 public:
  CancellableFile(const QString& name, const std::function<bool()>& cancelled)
      : QFile(name), m_cancelled(cancelled) {}

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (m_cancelled && m_cancelled()) return -1;
    return QFile::readData(data, maxSize);
  }

 private:
  const std::function<bool()>& m_cancelled;
};

// Reads unsigned integers of a TIFF block in its own byte order; out-of-range reads give 0 and
// mark the reader bad, so that a malformed directory is refused as a whole.
class TiffReader {
 public:
  explicit TiffReader(QByteArrayView tiff) : m_tiff(tiff) {
    if (tiff.size() >= 8 && tiff.first(2) == "II") {
      m_little = true;
    } else if (tiff.size() >= 8 && tiff.first(2) == "MM") {
      m_little = false;
    } else {
      m_bad = true;
    }
  }
  qint64 Size() const { return m_tiff.size(); }
  bool Bad() const { return m_bad; }
  quint32 U16(qint64 at) { return quint32(Read(at, 2)); }
  quint32 U32(qint64 at) { return quint32(Read(at, 4)); }

 private:
  quint64 Read(qint64 at, int bytes) {
    if (m_bad || at < 0 || at + bytes > m_tiff.size()) {
      m_bad = true;
      return 0;
    }
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i) {
      const quint64 byte = uchar(m_tiff[at + (m_little ? bytes - 1 - i : i)]);
      value = (value << 8) | byte;
    }
    return value;
  }

  QByteArrayView m_tiff;
  bool m_little = true;
  bool m_bad = false;
};

// The thumbnail's place in a TIFF block (offset and length, from the block's start); length 0
// when IFD1 names none.
std::pair<qint64, qint64> TiffThumbnail(QByteArrayView tiff) {
  TiffReader reader(tiff);
  if (reader.Bad() || reader.U16(2) != 42) return {0, 0};
  const qint64 ifd0 = reader.U32(4);
  const qint64 ifd1 = reader.U32(ifd0 + 2 + 12 * qint64(reader.U16(ifd0)));
  if (reader.Bad() || ifd1 == 0) return {0, 0};
  const qint64 count = reader.U16(ifd1);
  qint64 offset = 0, length = 0;
  for (qint64 i = 0; i < count && !reader.Bad(); ++i) {
    const qint64 entry = ifd1 + 2 + 12 * i;
    const quint32 tag = reader.U16(entry);
    const quint32 type = reader.U16(entry + 2);
    // SHORT (3) values sit in the first two bytes of the value field, LONG (4) fill it.
    const qint64 value = type == 3 ? reader.U16(entry + 8) : reader.U32(entry + 8);
    if (tag == 0x0201) offset = value;
    if (tag == 0x0202) length = value;
  }
  if (reader.Bad() || length <= 0 || offset <= 0 || offset > tiff.size() ||
      length > tiff.size() - offset) {
    return {0, 0};
  }
  return {offset, length};
}

bool IsFrameHeader(uchar marker) {
  // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Whether the file's last bytes (past `from`) hold the JPEG end marker. Entropy-coded data
// never holds FF D9 (a data FF is followed by 00), so a file cut anywhere inside its picture
// lacks it.
bool EndsWhole(QFile& file, qint64 size, qint64 from) {
  const qint64 start = std::max({size - kTailBytes, from, qint64(2)});
  if (start >= size || !file.seek(start)) return false;
  const QByteArray tail = file.read(size - start);
  return tail.contains(QByteArrayView("\xFF\xD9", 2));
}

// The picture scaled to fit the box (taken back to the picture's orientation), then turned.
QImage FitAndTurn(const QImage& image, QSize box, int quarterTurns) {
  const QSize unturned = quarterTurns % 2 ? box.transposed() : box;
  QImage fitted = image;
  if (image.size() != image.size().scaled(unturned, Qt::KeepAspectRatio)) {
    fitted = image.scaled(unturned, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  if (fitted.format() != QImage::Format_RGB32)
    fitted = fitted.convertToFormat(QImage::Format_RGB32);
  return quarterTurns == 0 ? fitted : fitted.transformed(QTransform().rotate(90.0 * quarterTurns));
}

// A camera's thumbnail has the sensor's 4:3 shape whatever the picture's: a 3:2 picture's comes
// with black bars. Cropped back to the picture's shape, it fits its cell as the picture does.
QImage CropToShape(const QImage& thumbnail, QSize picture) {
  if (picture.isEmpty() || thumbnail.isNull()) return thumbnail;
  const QSize shape = picture.scaled(thumbnail.size(), Qt::KeepAspectRatio);
  if (std::abs(shape.width() - thumbnail.width()) <= 1 &&
      std::abs(shape.height() - thumbnail.height()) <= 1) {
    return thumbnail;
  }
  return thumbnail.copy((thumbnail.width() - shape.width()) / 2,
                        (thumbnail.height() - shape.height()) / 2, shape.width(), shape.height());
}

Thumbnail Failed(const QString& problem) {
  Thumbnail thumbnail;
  thumbnail.problem = problem;
  return thumbnail;
}

}  // namespace

FileStamp StampOf(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return {};
  return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

ExifThumbnail FindExifThumbnail(QByteArrayView head) {
  ExifThumbnail found;
  const auto byte = [&head](qint64 at) { return uchar(head[at]); };
  if (head.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return found;
  qint64 at = 2;
  while (at + 4 <= head.size()) {
    if (byte(at) != 0xFF) break;  // not a marker: the header is malformed
    const uchar marker = byte(at + 1);
    if (marker == 0xFF) {  // fill byte before a marker
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;  // the picture's data begins: no more headers
    const qint64 length = (qint64(byte(at + 2)) << 8) | byte(at + 3);
    if (length < 2) break;
    const qint64 body = at + 4;
    const qint64 end = at + 2 + length;
    if (marker == 0xE1 && found.jpeg.isEmpty() && end <= head.size() && length >= 8 &&
        head.sliced(body, 6) == QByteArrayView("Exif\0\0", 6)) {
      const qint64 tiff = body + 6;
      const auto [offset, size] = TiffThumbnail(head.sliced(tiff, end - tiff));
      const QByteArrayView jpeg = head.sliced(tiff + offset, size);
      if (size >= 4 && uchar(jpeg[0]) == 0xFF && uchar(jpeg[1]) == 0xD8) {
        found.jpeg = jpeg.toByteArray();
        found.end = tiff + offset + size;
      }
    }
    if (IsFrameHeader(marker)) {
      if (body + 5 <= head.size()) {
        const int height = (byte(body + 1) << 8) | byte(body + 2);
        const int width = (byte(body + 3) << 8) | byte(body + 4);
        found.picture = QSize(width, height);
      }
      break;
    }
    at = end;
  }
  return found;
}

Thumbnail MakeThumbnail(const QString& path, QSize box, int quarterTurns,
                        const std::function<bool()>& cancelled) {
  quarterTurns = ((quarterTurns % 4) + 4) % 4;
  if (box.isEmpty()) return Failed(QStringLiteral("no room"));
  CancellableFile file(path, cancelled);
  if (!file.open(QIODevice::ReadOnly)) {
    return Failed(file.exists() ? QStringLiteral("unreadable") : QStringLiteral("missing"));
  }
  const qint64 size = file.size();
  if (size == 0) return Failed(QStringLiteral("empty file"));
  const QByteArray head = file.read(kHeadBytes);
  const bool jpeg = head.startsWith(QByteArrayView("\xFF\xD8", 2));
  const ExifThumbnail exif = jpeg ? FindExifThumbnail(head) : ExifThumbnail{};
  // A page whose transfer broke has its head and its EXIF thumbnail whole: without this its
  // thumbnail would look like a good page.
  if (jpeg && !EndsWhole(file, size, exif.end)) return Failed(QStringLiteral("truncated"));
  if (cancelled && cancelled()) return Failed(QStringLiteral("cancelled"));

  if (!exif.jpeg.isEmpty()) {
    const QImage small = QImage::fromData(exif.jpeg, "JPEG");
    if (!small.isNull()) {
      Thumbnail thumbnail;
      thumbnail.image = FitAndTurn(CropToShape(small, exif.picture), box, quarterTurns);
      thumbnail.source = ThumbnailSource::kExif;
      return thumbnail;
    }
  }

  if (!file.seek(0)) return Failed(QStringLiteral("unreadable"));
  QImageReader reader(&file);
  reader.setAutoTransform(false);  // turned as the viewers turn it, by the side alone
  const QSize source = reader.size();
  if (source.isValid()) {
    const QSize unturned = quarterTurns % 2 ? box.transposed() : box;
    // The JPEG reader picks the DCT scale that reaches this size at least, then scales the rest
    // of the way smoothly: a camera picture is never held at full size.
    reader.setScaledSize(source.scaled(unturned, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  }
  const QImage image = reader.read();
  if (cancelled && cancelled()) return Failed(QStringLiteral("cancelled"));
  if (image.isNull()) {
    return Failed(jpeg || reader.canRead() ? QStringLiteral("unreadable")
                                           : QStringLiteral("not a picture"));
  }
  Thumbnail thumbnail;
  thumbnail.image = FitAndTurn(image, box, quarterTurns);
  thumbnail.source = ThumbnailSource::kDecode;
  return thumbnail;
}

// ThumbnailCache

qint64 ThumbnailCache::BytesOf(const Node& node) {
  return node.entry.thumbnail.image.sizeInBytes() + node.path.size() * 2 + kEntryOverhead;
}

const ThumbnailCache::Entry* ThumbnailCache::Use(const QString& path) {
  const auto found = m_index.constFind(path);
  if (found == m_index.constEnd()) return nullptr;
  m_order.splice(m_order.begin(), m_order, *found);
  return &(*found)->entry;
}

const ThumbnailCache::Entry* ThumbnailCache::Peek(const QString& path) const {
  const auto found = m_index.constFind(path);
  return found == m_index.constEnd() ? nullptr : &(*found)->entry;
}

void ThumbnailCache::Insert(const QString& path, Entry entry) {
  Remove(path);
  m_order.push_front(Node{path, std::move(entry), 0});
  m_order.front().bytes = BytesOf(m_order.front());
  m_bytes += m_order.front().bytes;
  m_index.insert(path, m_order.begin());
  Trim();
}

void ThumbnailCache::Remove(const QString& path) {
  const auto found = m_index.find(path);
  if (found == m_index.end()) return;
  m_bytes -= (*found)->bytes;
  m_order.erase(*found);
  m_index.erase(found);
}

void ThumbnailCache::Clear() {
  m_order.clear();
  m_index.clear();
  m_bytes = 0;
}

void ThumbnailCache::SetLimit(qint64 bytes) {
  m_limit = bytes;
  Trim();
}

void ThumbnailCache::Trim() {
  while (m_bytes > m_limit && !m_order.empty()) {
    m_bytes -= m_order.back().bytes;
    m_index.remove(m_order.back().path);
    m_order.pop_back();
  }
}

// Thumbnailer

// What the owner and its requests share. A path is made by one request at a time: the one its
// last Want queued, which claims it when it starts; another request of that path that starts
// (queued before, and taken by the lane just as it was asked again) makes nothing.
struct Thumbnailer::Shared {
  QMutex mutex;
  QHash<QString, quint64> wanted;  // the serial of the request that may make the path
  QSet<QString> running;           // claimed, until the result reaches the owner
  std::atomic<int> started{0};
};

Thumbnailer::Thumbnailer(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>()) {}

Thumbnailer::~Thumbnailer() {
  // What waits is dropped; what runs stops at its next read. Nothing reaches this object after.
  Lane().Cancel(this);
}

tasks::Queue& Thumbnailer::Lane() {
  // Two cores: one thread leaves the other to the capture, the viewers and the window.
  static tasks::Queue lane({QStringLiteral("thumbnails")});
  return lane;
}

int Thumbnailer::Started() const { return m_shared->started.load(); }

quint64 Thumbnailer::Want(const std::vector<Job>& jobs) {
  const quint64 serial = ++m_serial;
  const QMutexLocker lock(&m_shared->mutex);
  Lane().DropQueued(this);
  for (const Job& job : jobs) {
    if (m_shared->running.contains(job.path)) continue;
    m_shared->wanted.insert(job.path, serial);
    Lane().Post(
        this,
        [shared = m_shared, job, serial](tasks::Run& run) {
          return Work(*shared, job, serial, run);
        },
        [this](const std::optional<Result>& result) {
          if (!result) return;
          {
            const QMutexLocker lock(&m_shared->mutex);
            m_shared->running.remove(result->path);
          }
          emit made(*result);
        },
        QStringLiteral("thumbnail of %1").arg(job.path));
  }
  return serial;
}

std::optional<Thumbnailer::Result> Thumbnailer::Work(Shared& shared, const Job& job, quint64 serial,
                                                     const tasks::Run& run) {
  {
    const QMutexLocker lock(&shared.mutex);
    const auto wanted = shared.wanted.constFind(job.path);
    if (wanted == shared.wanted.constEnd() || *wanted != serial) return std::nullopt;
    shared.wanted.erase(wanted);
    shared.running.insert(job.path);
  }
  ++shared.started;
  const std::function<bool()> cancelled = [&run] { return run.Cancelled(); };
  Result result;
  result.path = job.path;
  result.quarterTurns = job.quarterTurns;
  result.box = job.box;
  result.serial = serial;
  result.stamp = StampOf(job.path);
  result.thumbnail = MakeThumbnail(job.path, job.box, job.quarterTurns, cancelled);
  return result;
}

}  // namespace display
