// Paginor Capture. The image viewer widget of the page viewers.
#include "display/KviewCtrl.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QTransform>
#include <algorithm>
#include <functional>
#include <vector>

#include "decode/PageDecode.h"

namespace viewer {

namespace {

// Behind the picture, and all there is when no picture can be shown.
const QColor kBackground(0x40, 0x40, 0x40);
// How long resizing must pause before the picture is decoded again at the new size.
constexpr int kResizeSettleMs = 150;
// How long a viewer that goes waits for its decodes, which it has told to stop, to end.
constexpr int kDecodeStopMs = 5000;
// Qt refuses to decode images over 128 MB unless told otherwise, which a full-size picture of
// more than ~33 MP needs. Above this the file is taken as unreadable rather than risk the memory.
constexpr qint64 kMaxFullDecodeMb = 1024;

// A file whose reads fail as soon as its decode has been overtaken, so that the JPEG decoder
// runs out of data and a stale decode ends early instead of holding a core.
class OvertakableFile : public QFile {
 public:
  OvertakableFile(const QString& name, std::function<bool()> overtaken)
      : QFile(name), m_overtaken(std::move(overtaken)) {}

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (m_overtaken()) return -1;
    return QFile::readData(data, maxSize);
  }

 private:
  std::function<bool()> m_overtaken;
};

}  // namespace

struct DecodeRequest {
  int generation = 0;
  QString file;
  viewmath::ViewSettings settings;
  QSize view;
  int scrollBarExtent = 0;
  // The part of the drawn picture (in its drawn, turned coordinates) worth holding when the
  // picture is read at full size; the whole picture is read when it covers everything.
  QRect region;
  std::shared_ptr<std::atomic<int>> latest;
  // The page checks of the file wait for this decode's grey rather than decode it again.
  std::shared_ptr<decode::Pending> pending;
};

struct DecodeResult {
  int generation = 0;
  QImage image;  // turned; null when the file can't be read or the decode was overtaken
  QSize source;  // the picture's size in its file
  // Where the image lies in the whole picture as decoded and turned (`whole`); the image is all
  // of it when `part` is the whole rectangle.
  QRect part;
  QSize whole;
};

namespace {

// Runs on a worker thread; touches nothing but its request.
DecodeResult Decode(const DecodeRequest& request) {
  DecodeResult result;
  result.generation = request.generation;
  const auto overtaken = [&request] {
    return request.latest->load(std::memory_order_relaxed) != request.generation;
  };
  if (overtaken()) return result;

  OvertakableFile file(request.file, overtaken);
  if (!file.open(QIODevice::ReadOnly)) return result;
  QImageReader reader(&file);
  reader.setAutoTransform(false);  // the viewer's own rotation is the only one applied
  QSize source = reader.size();
  QImage image;
  if (source.isValid()) {
    const QSize display =
        viewmath::DisplaySize(source, request.settings, request.view, request.scrollBarExtent);
    const QSize decode = viewmath::DecodeSize(source, display, request.settings.rotation);
    if (decode.isEmpty()) return result;
    const int turns = viewmath::NormalizedQuarterTurns(request.settings.rotation);
    const QSize turned = viewmath::RotatedSize(decode, turns);
    result.whole = turned;
    result.part = QRect(QPoint(), turned);
    if (decode != source) {
      reader.setScaledSize(decode);
    } else {
      // At full size (actual size, or enlarged as it is drawn) only the part around the view is
      // read and held: a large picture whole would hold hundreds of megabytes for a view's worth
      // on screen. The drawn region is taken back to the picture's own pixels.
      // A region taken from the picture as drawn before (another picture, turn or scale) may
      // lie outside this one: it is moved inside, and the view asks again if it needs another.
      QRect wanted = request.region;
      wanted.moveLeft(std::clamp(wanted.left(), 0, std::max(0, display.width() - wanted.width())));
      wanted.moveTop(std::clamp(wanted.top(), 0, std::max(0, display.height() - wanted.height())));
      wanted &= QRect(QPoint(), display);
      const double sx = double(turned.width()) / display.width();
      const double sy = double(turned.height()) / display.height();
      const QRect turnedPart =
          QRectF(wanted.x() * sx, wanted.y() * sy, wanted.width() * sx, wanted.height() * sy)
              .toAlignedRect() &
          result.part;
      if (!turnedPart.isEmpty() && turnedPart != result.part) {
        const QTransform turn =
            QImage::trueMatrix(QTransform().rotate(90.0 * turns), source.width(), source.height());
        const QRect part = turn.inverted().mapRect(turnedPart) & QRect(QPoint(), source);
        reader.setClipRect(part);
        result.part = turn.mapRect(part);
      } else {
        const qint64 megabytes = (qint64(source.width()) * source.height() * 4 >> 20) + 1;
        if (megabytes > kMaxFullDecodeMb) return result;
        reader.setAllocationLimit(std::max<int>(reader.allocationLimit(), int(megabytes)));
      }
    }
    if (reader.format() == "jpeg" && reader.clipRect().isNull()) {
      // A JPEG read whole at its size on screen: libjpeg's pass that makes it gives the page
      // checks their grey too.
      decode::Picture picture =
          decode::DecodeJpeg(request.file, decode.width(), decode.height(), overtaken);
      if (request.pending) request.pending->Offer(picture.stamp, std::move(picture.grey));
      if (picture.Empty()) return result;
      auto* bytes = new std::vector<std::uint8_t>(std::move(picture.bgrx));
      image = QImage(
          bytes->data(), picture.width, picture.height, picture.width * 4, QImage::Format_RGB32,
          [](void* held) { delete static_cast<std::vector<std::uint8_t>*>(held); }, bytes);
      if (image.size() != decode)
        image = image.scaled(decode, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
      image = reader.read();
    }
  } else {
    // A format that only knows its size once read: read it whole, then scale.
    image = reader.read();
    source = image.size();
    if (!image.isNull()) {
      const QSize display =
          viewmath::DisplaySize(source, request.settings, request.view, request.scrollBarExtent);
      const QSize decode = viewmath::DecodeSize(source, display, request.settings.rotation);
      if (!decode.isEmpty() && decode != image.size())
        image = image.scaled(decode, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    result.whole = viewmath::RotatedSize(image.size(), request.settings.rotation);
    result.part = QRect(QPoint(), result.whole);
  }
  if (image.isNull() || overtaken()) return result;

  result.source = source;
  const int turns = viewmath::NormalizedQuarterTurns(request.settings.rotation);
  // Quarter turns take Qt's exact rotation path; turning after scaling keeps it cheap.
  result.image = turns == 0 ? image : image.transformed(QTransform().rotate(90.0 * turns));
  return result;
}

}  // namespace

// Draws the held picture over its area, scaled when its size differs from the area (an enlarged
// picture, or the last picture while resizing), pans the view when dragged, and reports a click
// that did not drag. The held picture may be a part of the whole (`part` of `whole`, in the
// picture's turned pixels); the rest of the canvas shows the background until its part is read.
class Canvas : public QWidget {
 public:
  Canvas(QScrollArea* scroll, const QImage* image, const QRect* part, const QSize* whole,
         std::function<void(QPoint)> clicked)
      : QWidget(scroll),
        m_scroll(scroll),
        m_image(image),
        m_part(part),
        m_whole(whole),
        m_clicked(std::move(clicked)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  // Where the held picture is drawn on the canvas.
  QRectF HeldArea() const {
    if (m_whole->isEmpty() || m_part->isEmpty()) return QRectF(rect());
    const double sx = double(width()) / m_whole->width();
    const double sy = double(height()) / m_whole->height();
    return QRectF(m_part->x() * sx, m_part->y() * sy, m_part->width() * sx, m_part->height() * sy);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (m_image->isNull() || isEmpty()) return;
    QPainter painter(this);
    const QRect exposed = event->rect();
    const QRectF area = HeldArea();
    if (!area.contains(QRectF(exposed))) painter.fillRect(exposed, kBackground);
    const QRectF shown = area & QRectF(exposed);
    if (shown.isEmpty()) return;
    if (QSizeF(m_image->size()) == area.size() && area.topLeft() == area.toRect().topLeft()) {
      const QRect target = shown.toRect();
      painter.drawImage(target.topLeft(), *m_image, target.translated(-area.toRect().topLeft()));
      return;
    }
    // Only the exposed part is scaled, so a picture enlarged to many times the view costs no
    // more to paint than the view.
    const double sx = m_image->width() / area.width();
    const double sy = m_image->height() / area.height();
    const QRectF source((shown.x() - area.x()) * sx, (shown.y() - area.y()) * sy,
                        shown.width() * sx, shown.height() * sy);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(shown, *m_image, source);
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_dragFrom = event->globalPosition().toPoint();
    m_dragging = true;
    m_moved = false;
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    if (!m_dragging) return QWidget::mouseMoveEvent(event);
    const QPoint at = event->globalPosition().toPoint();
    // A hand that shakes a little while clicking has not dragged.
    if (!m_moved && (at - m_dragFrom).manhattanLength() < QApplication::startDragDistance()) return;
    if (!m_moved) setCursor(Qt::ClosedHandCursor);
    m_moved = true;
    const QPoint delta = at - m_dragFrom;
    m_dragFrom = at;
    m_scroll->horizontalScrollBar()->setValue(m_scroll->horizontalScrollBar()->value() - delta.x());
    m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->value() - delta.y());
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const bool click = m_dragging && !m_moved;
    m_dragging = false;
    m_moved = false;
    unsetCursor();
    if (click && m_clicked) m_clicked(event->position().toPoint());
  }

 private:
  bool isEmpty() const { return width() <= 0 || height() <= 0; }

  QScrollArea* m_scroll;
  const QImage* m_image;
  const QRect* m_part;
  const QSize* m_whole;
  std::function<void(QPoint)> m_clicked;
  QPoint m_dragFrom;
  bool m_dragging = false;
  bool m_moved = false;
};

}  // namespace viewer

CKviewctrl1::CKviewctrl1(QWidget* parent)
    : QWidget(parent), m_latest(std::make_shared<std::atomic<int>>(0)) {
  // The viewer never takes the keyboard: the window's keys (Enter, Page Up, ...) stay its own.
  setFocusPolicy(Qt::NoFocus);
  m_scroll = new QScrollArea(this);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setFocusPolicy(Qt::NoFocus);
  m_scroll->setAlignment(Qt::AlignCenter);
  m_scroll->setWidgetResizable(false);
  QPalette palette = m_scroll->viewport()->palette();
  palette.setColor(QPalette::Window, viewer::kBackground);
  m_scroll->viewport()->setPalette(palette);
  m_scroll->viewport()->setBackgroundRole(QPalette::Window);
  m_scroll->viewport()->setAutoFillBackground(true);
  m_canvas = new viewer::Canvas(m_scroll, &m_image, &m_heldPart, &m_heldWhole,
                                [this](QPoint point) { ToggleFocusCheck(point); });
  m_scroll->setWidget(m_canvas);
  m_canvas->setAutoFillBackground(false);
  m_canvas->hide();
  m_scroll->setGeometry(rect());

  // The caption lets clicks through to the picture beneath it.
  m_caption = new QLabel(this);
  m_caption->setObjectName(QStringLiteral("caption"));
  m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_caption->setWordWrap(true);
  m_caption->setTextFormat(Qt::PlainText);
  SetCaptionWarning(false);
  m_caption->hide();
  // A view scrolled off the part of a large picture that is held reads the part it now shows.
  connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this,
          &CKviewctrl1::OnScrolled);
  connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &CKviewctrl1::OnScrolled);

  m_resizeTimer = new QTimer(this);
  m_resizeTimer->setSingleShot(true);
  m_resizeTimer->setInterval(viewer::kResizeSettleMs);
  connect(m_resizeTimer, &QTimer::timeout, this, &CKviewctrl1::Update);
}

CKviewctrl1::~CKviewctrl1() {
  // Queued decodes are dropped; running ones notice this and stop at their next read. They end
  // before the widget does, so that none is left running while Qt itself is taken down at the end
  // of the program (a decode scales its picture on Qt's own pool); one whose file does not answer
  // within the bound is left to end on its own: it holds only its request.
  m_latest->store(++m_generation);
  QDeadlineTimer deadline(viewer::kDecodeStopMs);
  for (const tasks::Task& decode : m_decodes) {
    decode.Cancel();
    decode.Wait(int(std::max<qint64>(deadline.remainingTime(), 0)));
  }
}

void CKviewctrl1::SetImageFile(const QString& path) { m_imageFile = path; }
void CKviewctrl1::SetFitWidth(bool fit) {
  m_fitWidth = fit;
  m_fitOrZoomPut = true;
}
void CKviewctrl1::SetFitHeight(bool fit) {
  m_fitHeight = fit;
  m_fitOrZoomPut = true;
}
void CKviewctrl1::SetRotation(int quarterTurns) { m_rotation = quarterTurns; }
void CKviewctrl1::SetZoomIn(short value) {
  m_zoomIn = value;
  m_fitOrZoomPut = true;
}
void CKviewctrl1::SetZoomOut(short value) {
  m_zoomOut = value;
  m_fitOrZoomPut = true;
}
void CKviewctrl1::SetOption(Option option, int value) { m_options[option] = value; }
int CKviewctrl1::OptionValue(Option option) const {
  const auto it = m_options.find(option);
  return it == m_options.end() ? 0 : it->second;
}

void CKviewctrl1::Refresh() {
  const QString file =
      m_imageFile.isEmpty() ? QString() : QFileInfo(m_imageFile).absoluteFilePath();
  const FileStamp stamp = StampOf(file);
  const viewmath::ViewSettings settings{
      m_fitWidth, m_fitHeight, viewmath::NormalizedQuarterTurns(m_rotation), m_zoomIn, m_zoomOut};
  // Another picture, or a view mode chosen again, ends the focus check; a Refresh that changes
  // nothing keeps it.
  const bool endFocusCheck = m_focusCheck && (file != m_appliedFile || stamp != m_appliedStamp ||
                                              settings != m_applied || m_fitOrZoomPut);
  m_fitOrZoomPut = false;
  m_appliedFile = file;
  m_appliedStamp = stamp;
  m_applied = settings;
  m_resizeTimer->stop();
  if (endFocusCheck) {
    m_focusCheck = false;
    m_focusCentrePending = false;
  }
  Update();
  if (endFocusCheck) {
    ShowCaption();
    emit focusCheckChanged(false);
  }
}

void CKviewctrl1::ToggleFocusCheck(QPoint point) {
  if (m_focusCheck) {
    m_focusCheck = false;
    m_focusCentrePending = false;
    m_resizeTimer->stop();
    Update();
    ShowCaption();
    emit focusCheckChanged(false);
    return;
  }
  if (m_image.isNull() || m_canvas->isHidden() || m_canvas->width() <= 0 ||
      m_canvas->height() <= 0) {
    return;
  }
  m_focusCentre = QPointF(std::clamp((point.x() + 0.5) / m_canvas->width(), 0.0, 1.0),
                          std::clamp((point.y() + 0.5) / m_canvas->height(), 0.0, 1.0));
  m_focusCheck = true;
  m_focusCentrePending = true;
  m_resizeTimer->stop();
  Update();
  // The scroll area settles its bars once its viewport has its final size: centre again then.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!m_focusCheck || !m_focusCentrePending) return;
        Relayout();
        m_focusCentrePending = false;
      },
      Qt::QueuedConnection);
  ShowCaption();
  emit focusCheckChanged(true);
}

void CKviewctrl1::SetCaption(const QString& text) {
  m_captionText = text;
  ShowCaption();
}

void CKviewctrl1::SetCaptionWarning(bool warning) {
  if (warning == m_captionWarns && !m_caption->styleSheet().isEmpty()) return;
  m_captionWarns = warning;
  m_caption->setStyleSheet(
      warning ? QStringLiteral("QLabel { background-color: rgba(176, 48, 0, 220); color: white; "
                               "padding: 2px 6px; font-weight: bold; }")
              : QStringLiteral(
                    "QLabel { background-color: rgba(0, 0, 0, 170); color: white; padding: 2px 6px; }"));
  // The warning's bold letters are wider: the caption is measured again in them.
  PlaceCaption();
}

void CKviewctrl1::ShowCaption() {
  QString shown = m_captionText;
  if (m_focusCheck) {
    if (!shown.isEmpty()) shown += QLatin1Char('\n');
    shown += QStringLiteral("100% \u00b7 click again for the whole page");
  }
  if (m_caption->text() == shown && m_caption->isHidden() == shown.isEmpty()) return;
  m_caption->setText(shown);
  m_caption->setVisible(!shown.isEmpty());
  PlaceCaption();
}

QRect CKviewctrl1::CaptionRect() const {
  return m_caption->isHidden() ? QRect() : m_caption->geometry();
}

// In the top-left corner, as wide as its text needs up to the view's width, and always short of
// the view's centre, where the page's content is.
void CKviewctrl1::PlaceCaption() {
  if (m_caption->isHidden()) return;
  constexpr int kMargin = 4;
  const int maxWidth = std::max(1, width() - 2 * kMargin);
  // As wide as its longest line, plus the style sheet's padding and some room for the label's own
  // text margins, so that lines break only where the view is too narrow for them.
  int textWidth = 0;
  for (const QString& line : m_caption->text().split(QLatin1Char('\n'))) {
    textWidth = std::max(textWidth, m_caption->fontMetrics().horizontalAdvance(line));
  }
  const int width = std::min(textWidth + 2 * 6 + 20, maxWidth);
  const int maxHeight = std::max(1, height() / 2 - kMargin - 1);
  const int height = std::min(m_caption->heightForWidth(width), maxHeight);
  m_caption->setGeometry(kMargin, kMargin, width, std::max(1, height));
  m_caption->raise();
}

viewmath::ViewSettings CKviewctrl1::Effective() const {
  viewmath::ViewSettings settings = m_applied;
  if (m_focusCheck) {
    settings.fitWidth = false;
    settings.fitHeight = false;
    settings.zoomIn = 1;
    settings.zoomOut = 1;
  }
  return settings;
}

QString CKviewctrl1::DisplayedFile() const { return m_image.isNull() ? QString() : m_shownFile; }

QSize CKviewctrl1::DisplayedImageSize() const {
  return m_image.isNull() || m_canvas->isHidden() ? QSize() : m_canvas->size();
}

void CKviewctrl1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
  if (!m_appliedFile.isEmpty()) m_resizeTimer->start();
  if (event->oldSize() != event->size()) emit viewResized();
}

CKviewctrl1::FileStamp CKviewctrl1::StampOf(const QString& file) {
  if (file.isEmpty()) return {};
  const QFileInfo info(file);
  if (!info.exists()) return {};
  return {true, info.size(), info.lastModified().toMSecsSinceEpoch(),
          info.metadataChangeTime().toMSecsSinceEpoch()};
}

CKviewctrl1::Request CKviewctrl1::CurrentRequest() const {
  return {m_appliedFile, m_appliedStamp, Effective(), ViewSize(), ScrollBarExtent(),
          WantedRegion()};
}

QRect CKviewctrl1::VisibleRect() const {
  if (m_canvas->isHidden()) return {};
  const QPoint at = m_canvas->mapFrom(m_scroll->viewport(), QPoint(0, 0));
  return QRect(at, m_scroll->viewport()->size()) & m_canvas->rect();
}

// What the view shows, and a quarter of the view on every side, so that a short scroll finds
// its picture already held.
QRect CKviewctrl1::WantedRegion() const {
  const QRect visible = VisibleRect();
  if (visible.isEmpty()) return QRect(QPoint(), m_scroll->viewport()->size());
  const QSize view = m_scroll->viewport()->size();
  return visible.adjusted(-view.width() / 4, -view.height() / 4, view.width() / 4,
                          view.height() / 4);
}

QRect CKviewctrl1::HeldArea() const {
  return m_image.isNull() || m_canvas->isHidden() ? QRect() : m_canvas->HeldArea().toRect();
}

bool CKviewctrl1::HeldCoversView() const {
  const QRect visible = VisibleRect();
  return visible.isEmpty() || m_canvas->HeldArea().contains(QRectF(visible));
}

void CKviewctrl1::OnScrolled() {
  if (m_image.isNull() || m_heldPart == QRect(QPoint(), m_heldWhole)) return;
  if (HeldCoversView()) return;
  Update();
}

// Brings the screen to the last Refresh at the current size: re-lays out the held picture when
// that is enough, and decodes otherwise.
void CKviewctrl1::Update() {
  const Request wanted = CurrentRequest();
  if (wanted.file.isEmpty()) {
    CancelDecode();
    m_image = QImage();
    m_shownFile.clear();
    m_shownStamp = {};
    m_shownSource = {};
    Relayout();
    return;
  }
  // Nothing can be seen in an empty view; the next resize comes back here.
  if (wanted.view.isEmpty()) {
    CancelDecode();
    Relayout();
    return;
  }
  if (m_shownFile == wanted.file && m_shownStamp == wanted.stamp) {
    if (m_image.isNull()) {  // unreadable, and unchanged since
      CancelDecode();
      Relayout();
      return;
    }
    const QSize display =
        viewmath::DisplaySize(m_shownSource, wanted.settings, wanted.view, wanted.scrollBarExtent);
    const QSize decode = viewmath::DecodeSize(m_shownSource, display, wanted.settings.rotation);
    if (wanted.settings.rotation == m_shownRotation &&
        viewmath::RotatedSize(decode, m_shownRotation) == m_heldWhole && HeldCoversView()) {
      CancelDecode();
      Relayout();
      return;
    }
  }
  // The held picture is drawn with the new settings until the decode is ready.
  Relayout();
  if (m_decoding && m_decodingRequest == wanted) return;
  StartDecode(wanted);
}

tasks::Queue& CKviewctrl1::DecodeQueue() {
  static tasks::Queue queue({QStringLiteral("decode"), std::max(2, QThread::idealThreadCount())});
  return queue;
}

void CKviewctrl1::StartDecode(const Request& request) {
  const int generation = ++m_generation;
  m_latest->store(generation);
  m_decoding = true;
  m_decodingRequest = request;
  const viewer::DecodeRequest job{generation,
                                  request.file,
                                  request.settings,
                                  request.view,
                                  request.scrollBarExtent,
                                  request.region,
                                  m_latest,
                                  std::make_shared<decode::Pending>(request.file)};
  // A decode still queued is overtaken already: it never starts.
  DecodeQueue().DropQueued(this);
  m_decodes.removeIf([](const tasks::Task& decode) { return decode.Ended(); });
  m_decodes.append(DecodeQueue().Post(
      this,
      [job](tasks::Run&) {
        viewer::DecodeResult result = viewer::Decode(job);
        job.pending->End();
        return result;
      },
      [this](const viewer::DecodeResult& result) { OnDecoded(result); }));
}

void CKviewctrl1::CancelDecode() {
  if (!m_decoding) return;
  m_latest->store(++m_generation);
  m_decoding = false;
}

void CKviewctrl1::OnDecoded(const viewer::DecodeResult& result) {
  if (result.generation != m_generation) return;  // overtaken
  m_decoding = false;
  m_image = result.image;
  m_heldPart = result.part;
  m_heldWhole = result.whole;
  m_shownFile = m_decodingRequest.file;
  m_shownStamp = m_decodingRequest.stamp;
  m_shownSource = result.source;
  m_shownRotation = m_decodingRequest.settings.rotation;
  Relayout();
  if (!m_image.isNull() && (m_shownFile != m_announcedFile || m_shownStamp != m_announcedStamp)) {
    m_announcedFile = m_shownFile;
    m_announcedStamp = m_shownStamp;
    emit newPictureShown();
  }
  emit pictureShown();
  // The view may have moved on while the part was read.
  if (!m_image.isNull() && !HeldCoversView()) Update();
}

void CKviewctrl1::Relayout() {
  m_scroll->setGeometry(rect());
  PlaceCaption();
  QSize display;
  if (!m_image.isNull()) {
    // Drawn as held: the rotation it was decoded with, even while a turned one is on its way.
    viewmath::ViewSettings layout = Effective();
    layout.rotation = m_shownRotation;
    display = viewmath::DisplaySize(m_shownSource, layout, ViewSize(), ScrollBarExtent());
  }
  if (display.isEmpty()) {
    m_canvas->hide();
    return;
  }
  if (m_canvas->size() != display) m_canvas->resize(display);
  m_canvas->show();
  m_canvas->update();
  if (m_focusCheck && m_focusCentrePending) {
    // The clicked point goes to the middle of the view.
    QScrollBar* h = m_scroll->horizontalScrollBar();
    QScrollBar* v = m_scroll->verticalScrollBar();
    const QSize viewport = m_scroll->viewport()->size();
    h->setValue(qRound(m_focusCentre.x() * display.width() - viewport.width() / 2.0));
    v->setValue(qRound(m_focusCentre.y() * display.height() - viewport.height() / 2.0));
  }
}

QSize CKviewctrl1::ViewSize() const { return size(); }

int CKviewctrl1::ScrollBarExtent() const {
  return m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                        m_scroll->verticalScrollBar());
}
