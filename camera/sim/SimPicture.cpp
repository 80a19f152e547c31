// Paginor Capture. The pictures of the simulated cameras: photographs of a book page.
#include "camera/sim/SimPicture.h"

#include <QCryptographicHash>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

namespace sim {
namespace {

const QColor kCradle(48, 46, 44);
const QColor kPaper(244, 239, 228);
const QColor kInk(32, 30, 28);
constexpr int kQuality = 90;

// The page as it lies in the picture: its size upright, and the transform from upright page
// coordinates (origin at the page's top left) to picture pixels.
struct PageGeometry {
  double width;
  double height;
  QTransform toPicture;
};

PageGeometry Geometry(bool leftPage, int width, int height) {
  // Turned a quarter, the page's height runs along the picture's width.
  const double pageHeight = 0.92 * width;
  const double pageWidth = std::min(0.92 * height, 0.7 * pageHeight);
  QTransform t;
  t.translate(width / 2.0, height / 2.0);
  // Top to the right for the left page (a 270 degree clockwise turn shows it upright), to the
  // left for the right page (a 90 degree turn).
  t.rotate(leftPage ? 90 : -90);
  t.translate(-pageWidth / 2, -pageHeight / 2);
  return {pageWidth, pageHeight, t};
}

QRectF StampRect(const PageGeometry& g) {
  const double margin = 0.09 * g.width;
  return QRectF(margin, 0.05 * g.height, g.width - 2 * margin, 0.075 * g.height);
}

QFont Font(double pixels, bool bold) {
  QFont font(QStringLiteral("DejaVu Serif"));
  font.setStyleHint(QFont::Serif);
  font.setPixelSize(std::max(1, static_cast<int>(pixels)));
  font.setBold(bold);
  return font;
}

// Words for the body text; the same page every time, different on the two sides.
const char* const kWords[] = {
    "the",     "book",   "of",      "pages",   "turned", "in",      "light",   "and",
    "every",   "leaf",   "was",     "written", "by",     "hand",    "before",  "a",
    "scanner", "caught", "its",     "margins", "while",  "ink",     "held",    "quiet",
    "lines",   "under",  "glass",   "where",   "two",    "cameras", "watched", "each",
    "side",    "one",    "picture", "at",      "time",   "with",    "care",    "for"};

// Sensor noise and paper grain, as in a photograph: without them a picture would compress to
// a fraction of a real camera's file, and transfers and decoding would be unrealistically fast.
void AddGrain(QImage* picture, std::uint32_t seed) {
  std::uint32_t state = seed | 1;
  for (int y = 0; y < picture->height(); ++y) {
    uchar* px = picture->scanLine(y);
    for (int x = 0; x < picture->width(); ++x, px += 3) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const int luma = static_cast<int>(state & 15) - 7;
      const int chroma = static_cast<int>((state >> 4) & 3) - 1;
      px[0] = static_cast<uchar>(std::clamp(px[0] + luma + chroma, 0, 255));
      px[1] = static_cast<uchar>(std::clamp(px[1] + luma, 0, 255));
      px[2] = static_cast<uchar>(std::clamp(px[2] + luma - chroma, 0, 255));
    }
  }
}

// The body text's lines, in upright page coordinates.
struct TextArea {
  double margin;
  double lineHeight;
  double top;
  int lines;
  int fixedLines;  // the upper lines, the same on every page; the others change with the page
};

TextArea Text(const PageGeometry& g) {
  TextArea t;
  t.margin = 0.09 * g.width;
  t.lineHeight = g.height * 0.028;
  t.top = StampRect(g).bottom() + 0.04 * g.height;
  const double bottom = g.height - 0.09 * g.height;
  t.lines = static_cast<int>((bottom - t.top) / t.lineHeight);
  t.fixedLines = t.lines / 3;
  return t;
}

// From here on the painter draws on the page as it reads, upright in page units, smoothly.
void DrawUpright(QPainter& p, const PageGeometry& g) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setTransform(g.toPicture);
}

// Lines `first` to `last - 1` of text from `seed`, in paragraphs of `paragraph` lines.
void DrawLines(QPainter& p, const PageGeometry& g, const TextArea& t, int first, int last,
               std::uint32_t seed, int paragraph) {
  p.setFont(Font(t.lineHeight * 0.62, false));
  const QFontMetricsF metrics(p.font());
  const double usable = g.width - 2 * t.margin;
  std::uint32_t state = seed;
  auto nextWord = [&state] {
    state = state * 1103515245u + 12345u;
    return QString::fromLatin1(kWords[(state >> 16) % std::size(kWords)]);
  };
  QString word = nextWord();
  for (int line = first; line < last; ++line) {
    // Indented first line, short last line.
    const int at = (line - first) % paragraph;
    const double indent = at == 0 ? t.lineHeight : 0;
    const bool ends = at == paragraph - 1 || line == last - 1;
    const double width =
        ends ? usable * (0.25 + 0.5 * ((state >> 8) % 100) / 100.0) : usable - indent;
    QString text = word;
    for (word = nextWord(); metrics.horizontalAdvance(text + ' ' + word) <= width;
         word = nextWord())
      text += ' ' + word;
    if (ends) text += '.';
    p.drawText(QPointF(t.margin + indent, t.top + line * t.lineHeight + t.lineHeight * 0.75), text);
  }
}

// The page's parts that never change: the cradle, the paper, the rule under the stamp, the
// upper lines of text and the footer, with the grain over all.
void DrawPage(QImage* picture, bool leftPage) {
  picture->fill(kCradle);
  const PageGeometry g = Geometry(leftPage, picture->width(), picture->height());
  const TextArea t = Text(g);
  QPainter p(picture);
  DrawUpright(p, g);
  p.fillRect(QRectF(0, 0, g.width, g.height), kPaper);

  const QRectF stamp = StampRect(g);
  p.setPen(QPen(kInk, std::max(1.0, g.height / 1500)));
  p.drawLine(QPointF(t.margin, stamp.bottom() + 0.01 * g.height),
             QPointF(g.width - t.margin, stamp.bottom() + 0.01 * g.height));
  p.setPen(kInk);
  DrawLines(p, g, t, 0, t.fixedLines, leftPage ? 1u : 2u, 7);
  p.setFont(Font(t.lineHeight * 0.55, false));
  const QRectF footer(t.margin, g.height - 0.07 * g.height, g.width - 2 * t.margin, t.lineHeight);
  p.drawText(footer, leftPage ? Qt::AlignLeft : Qt::AlignRight,
             QStringLiteral("Paginor test book"));
  p.end();
  AddGrain(picture, leftPage ? 0x9E3779B9u : 0x85EBCA6Bu);
}

// The pixels of the lower text, which change with the page.
QRect LowerTextPixels(const QImage& picture, bool leftPage) {
  const PageGeometry g = Geometry(leftPage, picture.width(), picture.height());
  const TextArea t = Text(g);
  const QRectF upright(t.margin / 2, t.top + t.fixedLines * t.lineHeight, g.width - t.margin,
                       (t.lines - t.fixedLines) * t.lineHeight);
  return g.toPicture.mapRect(upright).toAlignedRect().intersected(picture.rect());
}

// Writes the lower text of the book's page `pageNumber` on fresh paper: its own words, its own
// paragraph length, and every fourth page a chapter's end half way down.
void DrawLowerText(QImage* picture, bool leftPage, std::uint32_t pageNumber) {
  const QRect area = LowerTextPixels(*picture, leftPage);
  for (int y = area.top(); y <= area.bottom(); ++y) {
    uchar* px = picture->scanLine(y) + 3 * area.left();
    for (int x = 0; x < area.width(); ++x, px += 3) {
      px[0] = static_cast<uchar>(kPaper.red());
      px[1] = static_cast<uchar>(kPaper.green());
      px[2] = static_cast<uchar>(kPaper.blue());
    }
  }
  const std::uint32_t seed = pageNumber * 2654435761u + (leftPage ? 1u : 2u);
  QImage lower(picture->scanLine(area.top()) + 3 * area.left(), area.width(), area.height(),
               picture->bytesPerLine(), QImage::Format_RGB888);
  AddGrain(&lower, seed);
  const PageGeometry g = Geometry(leftPage, picture->width(), picture->height());
  const TextArea t = Text(g);
  QPainter p(picture);
  DrawUpright(p, g);
  p.setPen(kInk);
  const int rest = t.lines - t.fixedLines;
  const int last = t.fixedLines + (pageNumber % 4 == 3 ? rest / 2 : rest);
  DrawLines(p, g, t, t.fixedLines, last, seed, 3 + static_cast<int>(pageNumber % 6));
}

// A box blur of `radius` pixels, across then down, twice (close to a lens out of focus).
void Blur(QImage* picture, int radius) {
  const int w = picture->width();
  const int h = picture->height();
  std::vector<int> line;
  std::vector<uchar> out;
  // One line of `n` pixels, `step` bytes apart.
  const auto blurLine = [&](uchar* first, int n, std::ptrdiff_t step) {
    line.assign(static_cast<std::size_t>(n) * 3, 0);
    out.resize(static_cast<std::size_t>(n) * 3);
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) line[3 * i + c] = first[i * step + c];
    const int span = 2 * radius + 1;
    for (int c = 0; c < 3; ++c) {
      int sum = 0;
      for (int i = -radius; i <= radius; ++i) sum += line[3 * std::clamp(i, 0, n - 1) + c];
      for (int i = 0; i < n; ++i) {
        out[3 * i + c] = static_cast<uchar>(sum / span);
        sum +=
            line[3 * std::min(i + radius + 1, n - 1) + c] - line[3 * std::max(i - radius, 0) + c];
      }
    }
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) first[i * step + c] = out[3 * i + c];
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < h; ++y) blurLine(picture->scanLine(y), w, 3);
    for (int x = 0; x < w; ++x) blurLine(picture->scanLine(0) + 3 * x, h, picture->bytesPerLine());
  }
}

void Darken(QImage* picture, double factor) {
  uchar table[256];
  for (int v = 0; v < 256; ++v)
    table[v] = static_cast<uchar>(std::clamp(static_cast<int>(v * factor + 0.5), 0, 255));
  for (int y = 0; y < picture->height(); ++y) {
    uchar* px = picture->scanLine(y);
    for (int i = 0; i < 3 * picture->width(); ++i) px[i] = table[px[i]];
  }
}

void Spoil(QImage* picture, const PictureFault& fault) {
  if (fault.blurRadius > 0) Blur(picture, fault.blurRadius);
  if (fault.darkFactor != 1.0) Darken(picture, fault.darkFactor);
}

// The pixels of the stamp area in the picture.
QRect StampPixels(const QImage& picture, bool leftPage) {
  const PageGeometry g = Geometry(leftPage, picture.width(), picture.height());
  return g.toPicture.mapRect(StampRect(g)).toAlignedRect().intersected(picture.rect());
}

// Writes the camera's name and the serial over the page's stamp area, whose blank paper is
// `blank` (cut from the drawn page).
void StampPage(QImage* picture, bool leftPage, const QImage& blank, const std::string& comment) {
  const PageGeometry g = Geometry(leftPage, picture->width(), picture->height());
  const QRectF stamp = StampRect(g);
  QPainter p(picture);
  p.drawImage(StampPixels(*picture, leftPage).topLeft(), blank);
  DrawUpright(p, g);
  p.setPen(kInk);
  QFont font = Font(stamp.height() * 0.62, true);
  const QString text = QString::fromStdString(comment);
  // Long camera names shrink to fit the line.
  const double advance = QFontMetricsF(font).horizontalAdvance(text);
  if (advance > stamp.width())
    font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * stamp.width() / advance)));
  p.setFont(font);
  p.drawText(stamp, Qt::AlignCenter, text);
}

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Encodes an RGB888 picture as a camera would (YCbCr 4:2:0), with the comment as a COM
// segment. "" if the encoder fails.
std::string Encode(const QImage& picture, const std::string& comment) {
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(picture.width());
  info.image_height = static_cast<JDIMENSION>(picture.height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(comment.data()),
                    static_cast<unsigned>(comment.size()));
  while (info.next_scanline < info.image_height) {
    JSAMPROW row =
        const_cast<JSAMPROW>(picture.constScanLine(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

}  // namespace

std::string PictureComment(const std::string& cameraName, std::uint32_t serial) {
  char number[16];
  std::snprintf(number, sizeof number, "#%06u", serial);
  return cameraName + ' ' + number;
}

PictureMaker::PictureMaker(std::string cameraName, bool leftPage, int width, int height,
                           bool stampEach, bool hashEach)
    : name_(std::move(cameraName)),
      leftPage_(leftPage),
      width_(width),
      height_(height),
      stampEach_(stampEach),
      hashEach_(hashEach) {}

PictureMaker::~PictureMaker() {
  if (prepared_.valid()) prepared_.wait();
}

void PictureMaker::Prepare(std::uint32_t serial) {
  if (prepared_.valid() && preparedSerial_ == serial) return;
  if (prepared_.valid()) prepared_.wait();
  preparedSerial_ = serial;
  const std::uint32_t pageNumber = PageOf(serial);
  prepared_ = std::async(std::launch::async, [this, serial, pageNumber] {
                return Make(serial, pageNumber, {});
              }).share();
}

std::shared_ptr<const std::string> PictureMaker::Take(std::uint32_t serial,
                                                      const PictureFault& fault,
                                                      std::string* sha256) {
  Made made;
  if (!fault.Any() && prepared_.valid() && preparedSerial_ == serial) {
    made = std::exchange(prepared_, {}).get();
  } else {
    if (prepared_.valid()) prepared_.wait();
    prepared_ = {};
    if (fault.samePage && serial > 1) ++repeats_;
    made = Make(serial, PageOf(serial), fault);
  }
  if (sha256) *sha256 = std::move(made.sha256);
  return made.bytes;
}

void PictureMaker::Release() {
  // Not waited for here: the picture under way is finished on a thread of its own, which then
  // lets go of it and of the drawn page. What comes next waits for that as for any work ahead.
  preparedSerial_ = 0;
  prepared_ = std::async(std::launch::async, [this, under = std::move(prepared_)]() mutable {
                if (under.valid()) under.wait();
                under = {};
                const std::lock_guard<std::mutex> lock(pageMutex_);
                page_ = QImage();
                blank_ = QImage();
                std::string().swap(encoded_);
                return Made{};
              }).share();
}

std::size_t PictureMaker::HeldBytes() const {
  std::size_t bytes = 0;
  if (prepared_.valid() &&
      prepared_.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
      prepared_.get().bytes)
    bytes += prepared_.get().bytes->size();
  const std::lock_guard<std::mutex> lock(pageMutex_);
  return bytes + static_cast<std::size_t>(page_.sizeInBytes() + blank_.sizeInBytes()) +
         encoded_.size();
}

PictureMaker::Made PictureMaker::Make(std::uint32_t serial, std::uint32_t pageNumber,
                                      const PictureFault& fault) {
  Made made;
  made.bytes = Picture(serial, pageNumber, fault);
  if (hashEach_)
    made.sha256 = QCryptographicHash::hash(QByteArrayView(*made.bytes), QCryptographicHash::Sha256)
                      .toHex()
                      .toStdString();
  return made;
}

void PictureMaker::DrawUnstampedPage() {
  page_ = QImage(width_, height_, QImage::Format_RGB888);
  DrawPage(&page_, leftPage_);
  blank_ = page_.copy(StampPixels(page_, leftPage_));
  DrawLowerText(&page_, leftPage_, 0);
  StampPage(&page_, leftPage_, blank_, name_);
}

std::shared_ptr<const std::string> PictureMaker::Picture(std::uint32_t serial,
                                                         std::uint32_t pageNumber,
                                                         const PictureFault& fault) {
  const std::lock_guard<std::mutex> lock(pageMutex_);
  const std::string comment = PictureComment(name_, serial);
  if (!stampEach_) {
    if (!fault.Any() && !encoded_.empty())
      return std::make_shared<const std::string>(WithComment(encoded_, comment));
    if (page_.isNull()) DrawUnstampedPage();
    if (!fault.Any()) {
      encoded_ = Encode(page_, comment);
      // Every later picture is this encoding: the drawn page (tens of MB at full size) goes.
      page_ = QImage();
      blank_ = QImage();
      return std::make_shared<const std::string>(encoded_);
    }
    // A spoilt picture spoils the drawn page, which goes with it; the encoding stays good.
    Spoil(&page_, fault);
    auto bytes = std::make_shared<const std::string>(Encode(page_, comment));
    page_ = QImage();
    blank_ = QImage();
    return bytes;
  }
  if (page_.isNull()) {
    page_ = QImage(width_, height_, QImage::Format_RGB888);
    DrawPage(&page_, leftPage_);
    blank_ = page_.copy(StampPixels(page_, leftPage_));
    DrawLowerText(&page_, leftPage_, pageNumber);
    drawnPage_ = pageNumber;
  }
  if (drawnPage_ != pageNumber) DrawLowerText(&page_, leftPage_, pageNumber);
  drawnPage_ = pageNumber;
  StampPage(&page_, leftPage_, blank_, comment);
  if (!fault.Any()) return std::make_shared<const std::string>(Encode(page_, comment));
  // A spoilt picture spoils the drawn page: the next picture draws it afresh.
  Spoil(&page_, fault);
  auto bytes = std::make_shared<const std::string>(Encode(page_, comment));
  page_ = QImage();
  return bytes;
}

std::string WithComment(const std::string& jpeg, const std::string& comment) {
  const auto at = [&jpeg](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  if (jpeg.size() < 4 || at(0) != 0xFF || at(1) != 0xD8 || comment.size() > 65533) return jpeg;
  // The segments before the picture data: FF xx, then a two-byte length that counts itself.
  for (std::size_t i = 2; i + 4 <= jpeg.size() && at(i) == 0xFF;) {
    const unsigned marker = at(i + 1);
    const std::size_t length = (std::size_t(at(i + 2)) << 8) | at(i + 3);
    if (marker == 0xDA || length < 2 || i + 2 + length > jpeg.size()) break;
    if (marker == 0xFE) {
      std::string out;
      out.reserve(jpeg.size() - length + comment.size() + 2);
      out.append(jpeg, 0, i);
      const std::size_t newLength = comment.size() + 2;
      out += '\xFF';
      out += '\xFE';
      out += static_cast<char>(newLength >> 8);
      out += static_cast<char>(newLength & 0xFF);
      out += comment;
      out.append(jpeg, i + 2 + length, std::string::npos);
      return out;
    }
    i += 2 + length;
  }
  return jpeg;
}

std::string MakePicture(const std::string& cameraName, bool leftPage, std::uint32_t serial,
                        int width, int height, const PictureFault& fault) {
  QImage picture(width, height, QImage::Format_RGB888);
  DrawPage(&picture, leftPage);
  const QImage blank = picture.copy(StampPixels(picture, leftPage));
  DrawLowerText(&picture, leftPage, serial);
  const std::string comment = PictureComment(cameraName, serial);
  StampPage(&picture, leftPage, blank, comment);
  Spoil(&picture, fault);
  return Encode(picture, comment);
}

std::string ReadJpegComment(std::string_view bytes) {
  const auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() < 4 || at(0) != 0xFF || at(1) != 0xD8) return {};
  std::size_t i = 2;
  // Segments up to the start of the scan; a COM segment among them carries the comment.
  while (i + 4 <= bytes.size()) {
    if (at(i) != 0xFF) return {};
    const unsigned char marker = at(i + 1);
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return {};
    const std::size_t length = (static_cast<std::size_t>(at(i + 2)) << 8) | at(i + 3);
    if (length < 2 || i + 2 + length > bytes.size()) return {};
    if (marker == 0xFE) return std::string(bytes.substr(i + 4, length - 2));
    i += 2 + length;
  }
  return {};
}

std::string ReadJpegCommentOfFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  // The comment sits in the header; the first 64 KiB hold it for any picture of the rig.
  std::string head(64 * 1024, '\0');
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(file.gcount()));
  return ReadJpegComment(head);
}

}  // namespace sim
