// Paginor Capture. Thumbnails of page pictures for the page strip: made on worker threads, kept
// in a cache bounded in bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "tasks/Tasks.h"

namespace display {

// What identifies the content of a page's file, so that a page shot again under the same name
// gets a new thumbnail. A missing file has size -1.
struct FileStamp {
  qint64 size = -1;
  qint64 modified = 0;  // ms since the epoch
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const QString& path);

// The small JPEG a camera embeds in its picture's EXIF data (APP1 "Exif", IFD1's
// JPEGInterchangeFormat and JPEGInterchangeFormatLength), found in the head of the file.
struct ExifThumbnail {
  QByteArray jpeg;  // empty when the head holds none
  qint64 end = 0;   // the file offset just past the embedded thumbnail
  QSize picture;    // the main picture's size from its frame header, when the head reaches it
};
// Any bytes are safe: a malformed segment or directory gives an empty result.
ExifThumbnail FindExifThumbnail(QByteArrayView head);

enum class ThumbnailSource { kExif, kDecode, kFailed };

struct Thumbnail {
  QImage image;  // turned and fitted into the box it was made for; null when failed
  ThumbnailSource source = ThumbnailSource::kFailed;
  QString problem;  // a word or two on a failure, for the placeholder ("truncated")
};

// Makes the thumbnail of the picture in `path`, turned clockwise by `quarterTurns` and fitted
// into `box` (a box in the turned picture's orientation), aspect kept. The picture's own EXIF
// thumbnail is used when it has one (only the head of the file is read); otherwise the picture
// is decoded reduced (the JPEG decoder's DCT scaling) and scaled down smoothly. A JPEG whose
// end is missing is reported as truncated, whatever its head holds. Runs on any thread;
// `cancelled` (may be empty) is polled while reading, and a cancelled read gives a failure.
Thumbnail MakeThumbnail(const QString& path, QSize box, int quarterTurns,
                        const std::function<bool()>& cancelled = {});

// Thumbnails by page path, the least recently used dropped first once their bytes pass the
// limit. GUI thread only.
class ThumbnailCache {
 public:
  struct Entry {
    FileStamp stamp;
    int quarterTurns = 0;
    QSize box;
    Thumbnail thumbnail;
  };

  explicit ThumbnailCache(qint64 limitBytes) : m_limit(limitBytes) {}

  // The entry for `path`, marked as just used; null when there is none.
  const Entry* Use(const QString& path);
  // The entry without marking it used.
  const Entry* Peek(const QString& path) const;
  void Insert(const QString& path, Entry entry);
  void Remove(const QString& path);
  void Clear();
  void SetLimit(qint64 bytes);

  qint64 Limit() const { return m_limit; }
  qint64 Bytes() const { return m_bytes; }
  int Count() const { return int(m_index.size()); }

 private:
  struct Node {
    QString path;
    Entry entry;
    qint64 bytes = 0;
  };
  static qint64 BytesOf(const Node& node);
  void Trim();

  qint64 m_limit;
  qint64 m_bytes = 0;
  std::list<Node> m_order;  // most recently used first
  QHash<QString, std::list<Node>::iterator> m_index;
};

// Runs thumbnail requests on a lane of their own, the waiting ones in the order last asked for,
// and hands each result back on the GUI thread through `made`. Requests no longer wanted are
// dropped before they start. The object may be deleted with work in flight: its requests stop at
// their next read and their results are thrown away.
class Thumbnailer : public QObject {
  Q_OBJECT

 public:
  struct Job {
    QString path;
    int quarterTurns = 0;
    QSize box;
  };
  struct Result {
    QString path;
    int quarterTurns = 0;
    QSize box;
    quint64 serial = 0;  // that of the Want call the job was last queued by
    FileStamp stamp;     // the file as it was when its reading started
    Thumbnail thumbnail;
  };

  explicit Thumbnailer(QObject* parent = nullptr);
  ~Thumbnailer() override;

  // The lane thumbnails are made on: not Qt's global pool, which Qt's own painting uses, and
  // not the viewers' queue, so that a viewer's picture never waits behind a row of thumbnails.
  static tasks::Queue& Lane();

  // Replaces the jobs waiting by `jobs`, first one first; a path being made now is not queued
  // again. Returns the serial this call gives its jobs; serials only grow.
  quint64 Want(const std::vector<Job>& jobs);
  // The serial of the last Want call.
  quint64 Serial() const { return m_serial; }
  // How many jobs have started since this object was made.
  int Started() const;

 signals:
  void made(const display::Thumbnailer::Result& result);

 private:
  struct Shared;
  static std::optional<Result> Work(Shared& shared, const Job& job, quint64 serial,
                                    const tasks::Run& run);

  std::shared_ptr<Shared> m_shared;
  quint64 m_serial = 0;
};

}  // namespace display
