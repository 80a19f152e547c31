// Paginor Capture. One decode of a page for the viewer and the page checks.
#include "decode/PageDecode.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

#include "decode/JpegError.h"

namespace decode {
namespace {

// Reads JPEG files through libjpeg into packed BGRX pixels and averages a reduced grey out of the
// same rows. DecodeJpeg feeds each decoded row to a GreyMaker, and the finished grey travels in
// the Picture to its caller. From there Pending::Offer puts it into a process-wide exchange, where
// TakeGrey finds it by normalised path and file stamp. A Pending has to exist before TakeGrey is
// called for the taker to wait; without one, only a grey already offered is found.
constexpr unsigned kGreyLongerSideAtLeast = 400;
// The greys offered and not taken yet: the pages of both viewers and a few before them.
constexpr std::size_t kOffersKept = 6;

using decode::JpegError;
using decode::OnJpegError;
using decode::Quiet;

std::atomic<std::uint64_t> g_decodes{0};

// Asks the open descriptor rather than the path, so the stamp belongs to the bytes being read even
// if another file is renamed over the path meanwhile. A failure leaves bytes at -1, which Valid()
// refuses.
Stamp StampOfDescriptor(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return {};
  return {static_cast<qint64>(st.st_size),
          static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
          static_cast<qint64>(st.st_ino)};
}

// The greys on their way from the viewer's decodes to the checks.
struct Exchange {
  // Guards both pending and offers; changed is waited on with it.
  std::mutex mutex;
  std::condition_variable changed;
  // A count, since several decodes of one path can overlap.
  std::map<QString, int> pending;  // decodes under way, by path
  struct Offer {
    QString path;
    Stamp stamp;
    Grey grey;
  };
  std::deque<Offer> offers;
};

Exchange& TheExchange() {
  static Exchange exchange;
  return exchange;
}

// The grey of one row after another of the colour picture, each cell the mean of its block of
// `k` x `k` decoded pixels (fewer at the right and bottom edges), the luminance the file's own
// colour conversion started from.
class GreyMaker {
 public:
  GreyMaker(int width, int height, unsigned k, int greyWidth, int greyHeight)
      : m_width(width), m_height(height), m_k(static_cast<int>(k)) {
    m_grey.width = greyWidth;
    m_grey.height = greyHeight;
    m_grey.pixels.resize(static_cast<std::size_t>(greyWidth) * greyHeight);
    m_sums.assign(static_cast<std::size_t>(greyWidth), 0);
  }
  // Rows must come from top to bottom without gaps, because m_sums gathers a whole block row
  // before it is written out.
  void Row(int y, const std::uint8_t* bgrx) {
    for (int x = 0; x < m_width; ++x) {
      const std::uint8_t* p = bgrx + 4 * x;
      // The weights for blue, green and red add up to 65536, so a sum is the luminance times 65536
      // and white stays exactly 255.
      m_sums[static_cast<std::size_t>(x / m_k)] += (7471u * p[0] + 38470u * p[1] + 19595u * p[2]);
    }
    // A block row closes at its k-th line or at the picture's last: with k 4 and height 10, after
    // y = 3, 7 and 9, the last holding only 2 rows.
    if ((y + 1) % m_k != 0 && y + 1 != m_height) return;
    const int gy = y / m_k;
    const int rows = y - gy * m_k + 1;
    std::uint8_t* out = m_grey.pixels.data() + static_cast<std::size_t>(gy) * m_grey.width;
    for (int gx = 0; gx < m_grey.width; ++gx) {
      const int columns = std::min(m_k, m_width - gx * m_k);
      // The shift applies to the whole product, undoing the weights' scale: a full 4 x 4 block
      // divides by 16 * 65536. Adding n / 2 below rounds to nearest.
      const std::uint64_t n = static_cast<std::uint64_t>(rows) * columns << 16;
      out[gx] = static_cast<std::uint8_t>((m_sums[static_cast<std::size_t>(gx)] + n / 2) / n);
    }
    std::fill(m_sums.begin(), m_sums.end(), 0);
  }
  Grey Take() { return std::move(m_grey); }

 private:
  int m_width, m_height, m_k;
  Grey m_grey;
  std::vector<std::uint64_t> m_sums;
};

}  // namespace

// A longer side of 2400 gives 300 at 1/8, which is too small, then 600 at 1/4, so the answer is 4.
unsigned GreyDenominator(unsigned width, unsigned height) {
  const unsigned longer = std::max(width, height);
  unsigned denom = 8;
  while (denom > 1 && longer / denom < kGreyLongerSideAtLeast) denom /= 2;
  return denom;
}

Stamp StampOf(const QString& path) {
  struct stat st {};
  if (stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return {static_cast<qint64>(st.st_size),
          static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
          static_cast<qint64>(st.st_ino)};
}

std::optional<std::pair<int, int>> JpegSize(const QString& path) {
  std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
  if (!file) return std::nullopt;
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  error.manager.emit_message = Quiet;
  // Must be set before the first libjpeg call that can fail; an error returns here a second time
  // with 1, and this branch releases the decoder and the file.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  const std::pair<int, int> size{static_cast<int>(info.image_width),
                                 static_cast<int>(info.image_height)};
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return size;
}

Picture DecodeJpeg(const QString& path, int width, int height, const std::function<bool()>& stop) {
  std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
  if (!file) return {};
  Picture picture;
  picture.stamp = StampOfDescriptor(fileno(file));
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  error.manager.emit_message = Quiet;  // a damaged page is answered as empty, not printed
  // Declared ahead of setjmp so that a jump back doesn't cross the construction of an object with
  // a destructor.
  std::optional<GreyMaker> grey;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return {};
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  picture.sourceWidth = static_cast<int>(info.image_width);
  picture.sourceHeight = static_cast<int>(info.image_height);
  unsigned denom = 8;
  // Sizes round up as libjpeg's do. For a 2480 x 3508 file wanted at 600 x 850, 1/8 gives a width
  // of 310, too small, and 1/4 gives 620 x 877, so denom ends at 4. A request larger than the file
  // ends at 1.
  while (denom > 1 && (static_cast<int>((info.image_width + denom - 1) / denom) < width ||
                       static_cast<int>((info.image_height + denom - 1) / denom) < height))
    denom /= 2;
  info.scale_num = 1;
  info.scale_denom = denom;
  info.out_color_space = JCS_EXT_BGRX;
  info.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&info);
  picture.denominator = denom;
  picture.width = static_cast<int>(info.output_width);
  picture.height = static_cast<int>(info.output_height);
  const std::size_t stride = static_cast<std::size_t>(picture.width) * 4;
  picture.bgrx.resize(stride * static_cast<std::size_t>(picture.height));
  const unsigned greyDenom = GreyDenominator(info.image_width, info.image_height);
  // Both denominators are powers of two, so the quotient is a whole block size: 8 over 2 averages
  // 4 x 4 pixels. A coarser picture lacks the detail and gets no grey.
  if (denom <= greyDenom) {
    grey.emplace(picture.width, picture.height, greyDenom / denom,
                 static_cast<int>((info.image_width + greyDenom - 1) / greyDenom),
                 static_cast<int>((info.image_height + greyDenom - 1) / greyDenom));
  }
  while (info.output_scanline < info.output_height) {
    if (stop && stop()) {
      // Destroyed without jpeg_finish_decompress, which raises an error while rows are still
      // unread.
      jpeg_destroy_decompress(&info);
      std::fclose(file);
      return {};
    }
    const int y = static_cast<int>(info.output_scanline);
    JSAMPROW row = picture.bgrx.data() + stride * static_cast<std::size_t>(y);
    jpeg_read_scanlines(&info, &row, 1);
    if (grey) grey->Row(y, row);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  if (grey) picture.grey = grey->Take();
  g_decodes.fetch_add(1, std::memory_order_relaxed);
  return picture;
}

std::uint64_t DecodeCount() { return g_decodes.load(std::memory_order_relaxed); }

namespace {
// Paths as both sides name them: the viewer's absolute one, the session's folder and name.
QString Normal(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }
}  // namespace

Pending::Pending(QString path) : m_path(Normal(path)) {
  Exchange& x = TheExchange();
  const std::lock_guard<std::mutex> lock(x.mutex);
  ++x.pending[m_path];
}

Pending::~Pending() { End(); }

void Pending::End() {
  // Offer, the caller and the destructor may each end the same Pending; only the first call lowers
  // the count.
  if (std::exchange(m_ended, true)) return;
  Exchange& x = TheExchange();
  {
    const std::lock_guard<std::mutex> lock(x.mutex);
    const auto at = x.pending.find(m_path);
    if (at != x.pending.end() && --at->second <= 0) x.pending.erase(at);
  }
  x.changed.notify_all();
}

// The grey is stored before End lowers the count, so a waiter never sees the decode gone while its
// grey is still to come. The inner block releases the mutex first, as End locks it again.
void Pending::Offer(const Stamp& stamp, Grey grey) {
  if (!grey.Empty() && stamp.Valid() && !m_ended) {
    Exchange& x = TheExchange();
    const std::lock_guard<std::mutex> lock(x.mutex);
    std::erase_if(x.offers, [this](const Exchange::Offer& o) { return o.path == m_path; });
    x.offers.push_back({m_path, stamp, std::move(grey)});
    while (x.offers.size() > kOffersKept) x.offers.pop_front();
  }
  End();
}

std::optional<Grey> TakeGrey(const QString& asked, const Stamp& stamp, int waitMs,
                             const std::function<bool()>& stop) {
  if (!stamp.Valid()) return std::nullopt;
  const QString path = Normal(asked);
  Exchange& x = TheExchange();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  std::unique_lock<std::mutex> lock(x.mutex);
  for (;;) {
    const auto offer = std::find_if(x.offers.begin(), x.offers.end(),
                                    [&](const Exchange::Offer& o) { return o.path == path; });
    // An offer with another stamp is left in place, until a newer one for the path replaces it or
    // it is pushed out.
    if (offer != x.offers.end() && offer->stamp == stamp) {
      Grey grey = std::move(offer->grey);
      x.offers.erase(offer);
      return grey;
    }
    // Checked after the offers, so a waitMs of 0 still takes a grey that is ready. stop runs with
    // the mutex held and must not call into the exchange itself.
    if (!x.pending.contains(path) || std::chrono::steady_clock::now() >= deadline ||
        (stop && stop()))
      return std::nullopt;
    // Wakes at least every 20 ms to ask stop and the deadline again, even when nothing is
    // notified.
    x.changed.wait_for(lock, std::chrono::milliseconds(20));
  }
}

}  // namespace decode
