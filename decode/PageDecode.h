// Paginor Capture. One decode of a page for both who look at it: the viewer's picture at the
// size it is shown, and the page checks' reduced grey, made from the same pass of libjpeg, so
// that a page's entropy decoding (the most of its cost) is done once. Qt Core and libjpeg only;
// every function may be called on any thread.
#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace decode {

// A grey picture, one byte a pixel, rows packed.
struct Grey {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  bool Empty() const { return pixels.empty(); }
};

// The reduction the page checks look at a picture with: 8, or less for a small picture so that
// its longer side keeps 400 pixels or more.
unsigned GreyDenominator(unsigned width, unsigned height);

// A file as it is on the disk: a page written over (a new file renamed over it) has another.
struct Stamp {
  qint64 bytes = -1;
  qint64 mtimeNs = 0;
  qint64 inode = 0;
  bool Valid() const { return bytes >= 0; }
  bool operator==(const Stamp&) const = default;
};
Stamp StampOf(const QString& path);

struct Picture {
  int width = 0;  // as decoded: the file's size reduced by `denominator`
  int height = 0;
  int sourceWidth = 0;  // the file's
  int sourceHeight = 0;
  unsigned denominator = 1;
  // 4 bytes a pixel (blue, green, red, unused), rows packed: a QImage::Format_RGB32's bytes.
  std::vector<std::uint8_t> bgrx;
  // The checks' grey of the same pass, at 1/GreyDenominator of the file; empty when the picture
  // was decoded coarser than that.
  Grey grey;
  Stamp stamp;  // of the file that was read
  bool Empty() const { return bgrx.empty(); }
};

// The size of the JPEG in the file, from its header; nothing when it is no JPEG.
std::optional<std::pair<int, int>> JpegSize(const QString& path);

// Decodes the JPEG in the file at the coarsest of 1/8, 1/4, 1/2 and 1/1 that is at least
// `width` x `height`, in colour, with the checks' grey beside it. `stop` is asked between
// rows: a decode told to stop answers an empty picture. Empty too for a file that is no JPEG.
Picture DecodeJpeg(const QString& path, int width, int height, const std::function<bool()>& stop);

// How many pictures DecodeJpeg decoded (for tests and the benchmark).
std::uint64_t DecodeCount();

// The hand-over of the grey from the viewer's decode to the checks, by the page's path. A
// decode under way holds a Pending for its path from the moment it is asked for: the checks of
// that page wait for it (a bound given) instead of decoding the page again.
class Pending {
 public:
  explicit Pending(QString path);
  ~Pending();  // a decode that ended without offering lets its waiters go
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  // The grey of the file of `stamp`, for one Take (only the latest few are kept); the decode
  // has ended.
  void Offer(const Stamp& stamp, Grey grey);
  // The decode has ended (with or without an offer): its waiters go on. Once only.
  void End();

 private:
  QString m_path;
  bool m_ended = false;
};

// The grey offered for the file at `path` as it is now (`stamp`), taken (no second Take finds
// it); with a decode of the path under way, waits for it at most `waitMs` (`stop` is asked every
// few milliseconds). Nothing when no decode of the file was there, or it gave none.
std::optional<Grey> TakeGrey(const QString& path, const Stamp& stamp, int waitMs,
                             const std::function<bool()>& stop);

}  // namespace decode
