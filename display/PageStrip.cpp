// Paginor Capture. The strip of page thumbnails along the bottom of the main window.
#include "display/PageStrip.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

namespace {

constexpr int kPad = 4;         // around a thumbnail's box
constexpr int kSpreadGap = 10;  // between spreads, half on each side
constexpr int kFrame = 2;       // the chosen spread's and a marked page's frames
const QColor kPlaceholder(0xa0, 0xa0, 0xa0);
const QColor kPlaceholderText(0x30, 0x30, 0x30);
const QColor kWarning(0xb0, 0x30, 0x00);
const QColor kLabel(0x20, 0x40, 0x70);
const QColor kTargetsBand(0x30, 0x50, 0x80);
// As the viewers turn their pictures: the cameras stand on the scanner turned a quarter.
constexpr int kLeftTurns = 3;
constexpr int kRightTurns = 1;

// The four bars lie wholly inside rect. QRect's right() and bottom() name the last pixel, not the
// one after it, hence the + 1: in a rect 100 wide from 0 with width 2, the right bar starts at 99
// - 2 + 1 = 98.
void FillFrame(QPainter& painter, const QRect& rect, int width, const QColor& color) {
  painter.fillRect(rect.left(), rect.top(), rect.width(), width, color);
  painter.fillRect(rect.left(), rect.bottom() - width + 1, rect.width(), width, color);
  painter.fillRect(rect.left(), rect.top(), width, rect.height(), color);
  painter.fillRect(rect.right() - width + 1, rect.top(), width, rect.height(), color);
}

}  // namespace

// The scroll bar has to exist before ComputeMetrics, which takes its height off the strip's.
PageStrip::PageStrip(QWidget* parent) : QWidget(parent) {
  // The window gives the strip the keyboard with a key of its own; neither Tab nor a click does.
  setFocusPolicy(Qt::NoFocus);
  // Qt no longer clears the background before a paint, so paintEvent must cover the whole exposed
  // rect itself; its first fillRect does that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedHeight(m_height);
  m_bar = new QScrollBar(Qt::Horizontal, this);
  m_bar->setFocusPolicy(Qt::NoFocus);
  m_thumbnailer = new display::Thumbnailer(this);
  // Scrolling by the operator and by setValue both arrive here, but only when the value really
  // changes. Methods that change what is shown therefore still call update and ScheduleRequests
  // themselves.
  connect(m_bar, &QScrollBar::valueChanged, this, [this] {
    update();
    ScheduleRequests();
  });
  connect(m_thumbnailer, &display::Thumbnailer::made, this, &PageStrip::OnMade);
  ComputeMetrics();
}

// The thumbnailer goes first, while the cache and the invalidation marks that OnMade uses still
// exist. Left to QWidget's destructor as a child, it would outlive them.
PageStrip::~PageStrip() {
  // Workers still making thumbnails stop at their next read and post nothing more.
  delete m_thumbnailer;
}

// Derives all sizes from the strip's height, the font and the scroll bar. With height 120, bar 16,
// text 15 and a name 60 wide: content 104, box height 104 - 8 - 1 - 15 = 80, box 53 x 80, cell 60
// + 8 = 68, spread 2 * 68 + 10 = 146. The scroll range depends on the spread width, so UpdateRange
// has to follow a change.
void PageStrip::ComputeMetrics() {
  const QFontMetrics font = fontMetrics();
  Metrics metrics;
  metrics.textHeight = font.height();
  metrics.contentHeight = m_height - m_bar->sizeHint().height();
  // The single pixel is the gap between box and name, which PaintPage starts at bottom() + 2. The
  // lower bounds here and for the width keep the box from vanishing in a very low strip.
  const int boxHeight = std::max(8, metrics.contentHeight - 2 * kPad - 1 - metrics.textHeight);
  // Camera pictures are 3:2; turned upright, a page is 2:3.
  metrics.box = QSize(std::max(6, boxHeight * 2 / 3), boxHeight);
  metrics.cellWidth =
      std::max(metrics.box.width(), font.horizontalAdvance(QStringLiteral("0000.JPG"))) + 2 * kPad;
  metrics.spreadWidth = 2 * metrics.cellWidth + kSpreadGap;
  // Cached thumbnails were made to fit the old box. A font change that leaves the box alone keeps
  // them.
  if (metrics.box != m_metrics.box) m_cache.Clear();
  m_metrics = metrics;
}

// The choice is an index, not a page: it survives a new list as long as that index exists, and
// otherwise falls back to -1, the newest. spreadChosen is not raised for this.
void PageStrip::SetSpreads(std::vector<Spread> spreads) {
  m_spreads = std::move(spreads);
  if (m_chosen >= SpreadCount()) m_chosen = -1;
  // An empty list brings the cursor to -1, which paintEvent matches with no spread and Enter
  // ignores.
  m_cursor = std::min(m_cursor, SpreadCount() - 1);
  UpdateRange();
  if (m_chosen < 0) {
    ScrollToEnd();
  } else {
    ScrollIntoView(m_chosen);
  }
  update();
  ScheduleRequests();
}

// The targets stand before the spreads, so a change in their number shifts every spread sideways.
// The view follows only if it stood at the end with nothing chosen.
void PageStrip::SetTargets(std::vector<Spread> targets) {
  const bool follow = AtEnd() && m_chosen < 0;
  m_targets = std::move(targets);
  UpdateRange();
  if (follow) ScrollToEnd();
  update();
  ScheduleRequests();
}

// An index equal to the count appends a spread; a larger or negative one is ignored. Replacing a
// spread also replaces the marks and labels set on its pages, as they are stored in it.
void PageStrip::SetSpread(int index, const Spread& spread) {
  if (index < 0 || index > SpreadCount()) return;
  // Asked before UpdateRange raises the maximum. Ten spreads of 146 in a view 1000 wide end at
  // 460; an eleventh moves the end to 606, and a bar still at 460 would no longer count as at the
  // end.
  const bool follow = AtEnd() && m_chosen < 0;
  if (index == SpreadCount()) {
    m_spreads.push_back(spread);
    UpdateRange();
  } else {
    m_spreads[size_t(index)] = spread;
  }
  if (follow) ScrollToEnd();
  update();
  ScheduleRequests();
}

// Repainting the one spread is enough: the mark's frame reaches kFrame pixels outside the box,
// which is less than kPad.
void PageStrip::SetMark(int index, bool right, const QString& mark) {
  if (index < 0 || index >= SpreadCount()) return;
  Spread& spread = m_spreads[size_t(index)];
  (right ? spread.right : spread.left).mark = mark;
  update(SpreadRect(index));
}

void PageStrip::SetLabel(int index, bool right, const QString& label) {
  if (index < 0 || index >= SpreadCount()) return;
  QString& now = (right ? m_spreads[size_t(index)].right : m_spreads[size_t(index)].left).label;
  if (now == label) return;
  now = label;
  update(SpreadRect(index));
}

// Sets the choice without raising spreadChosen. An index out of range clears it. The last index
// stays a fixed choice here, whereas MoveChoice and a click turn it into -1.
void PageStrip::ChooseSpread(int index) {
  Choose(index >= 0 && index < SpreadCount() ? index : -1, false);
}

// Steps count from the newest spread when nothing is chosen, and reaching the newest clears the
// choice. With ten spreads and none chosen, -1 leads to index 8, and +1 from there to 9, which
// becomes -1.
void PageStrip::MoveChoice(int steps) {
  if (m_spreads.empty()) return;
  const int last = SpreadCount() - 1;
  const int from = m_chosen < 0 ? last : m_chosen;
  const int to = std::clamp(from + steps, 0, last);
  const int choice = to == last ? -1 : to;
  // A step against either end changes nothing and raises no signal, but still brings that spread
  // back into view.
  if (choice != m_chosen) {
    Choose(choice, true);
  } else {
    ScrollIntoView(to);
  }
}

// With a single spread the first is also the newest, so the choice is -1 as it is for an empty
// strip.
void PageStrip::ChooseFirst() {
  const int choice = SpreadCount() > 1 ? 0 : -1;
  if (choice != m_chosen) Choose(choice, true);
}

void PageStrip::ChooseNewest() {
  if (m_chosen != -1) Choose(-1, true);
}

void PageStrip::ClearChoice() { ChooseNewest(); }

// The signal comes last, so that a handler finds the choice and the scroll position settled. It is
// raised even when the operator picks the spread already chosen.
void PageStrip::Choose(int index, bool byOperator) {
  m_chosen = index;
  if (index < 0) {
    ScrollToEnd();
  } else {
    ScrollIntoView(index);
  }
  update();
  if (byOperator) emit spreadChosen(index);
}

void PageStrip::Invalidate(const QString& path) {
  if (path.isEmpty()) return;
  // The old thumbnail stays on screen until the new one is there; a result already on its way
  // shows the old picture and is not taken.
  m_invalidated.insert(path, m_thumbnailer->Serial());
  ScheduleRequests();
}

// The value is clamped before it is compared, so asking again for a height beyond the limit does
// no work.
void PageStrip::SetStripHeight(int pixels) {
  const int height = std::clamp(pixels, kLowestHeight, kHighestHeight);
  if (height == m_height) return;
  // Read before anything else, because the new height and the new spread width both move the end
  // of the range.
  const bool atEnd = AtEnd();
  m_height = height;
  setFixedHeight(m_height);
  // The spreads widen with their thumbnails: the view keeps the chosen spread, or the end.
  ComputeMetrics();
  UpdateRange();
  if (m_chosen >= 0) {
    ScrollIntoView(m_chosen);
  } else if (atEnd) {
    ScrollToEnd();
  }
  update();
  ScheduleRequests();
}

void PageStrip::SetCacheLimit(qint64 bytes) {
  m_cache.SetLimit(bytes);
  update();
}

int PageStrip::DecodesStarted() const { return m_thumbnailer->Started(); }

// Returns first and last inclusive; {0, -1} means none, so that a loop over the pair does not run.
// At bar value 300 with no targets, spreads 146 wide and a view of 1000, it gives 300 / 146 = 2
// and 1299 / 146 = 8.
std::pair<int, int> PageStrip::VisibleSpreads() const {
  if (m_spreads.empty() || width() <= 0) return {0, -1};
  // Position within the spreads alone: negative while targets are still in view, and the next line
  // catches a view filled by targets.
  const int value = m_bar->value() - TargetsWidth();
  if (value + width() <= 0) return {0, -1};
  // Division rounds towards zero, so without the max a value of -200 would give -1 as the first
  // index.
  const int first = std::min(std::max(0, value) / m_metrics.spreadWidth, SpreadCount() - 1);
  const int last = std::min((value + width() - 1) / m_metrics.spreadWidth, SpreadCount() - 1);
  return {first, last};
}

// A page that could not be read counts as ready, since its entry is in the cache with a null
// image. Size, turn and file stamp are not compared here; RequestThumbnails does that.
bool PageStrip::VisibleReady() const {
  const auto [first, last] = VisibleSpreads();
  std::vector<const Spread*> shown;
  for (int index = 0; index < TargetCount(); ++index) {
    if (TargetRect(index).intersects(rect())) shown.push_back(&m_targets[size_t(index)]);
  }
  for (int index = first; index <= last; ++index) shown.push_back(&m_spreads[size_t(index)]);
  for (const Spread* spread : shown) {
    for (const Page* page : {&spread->left, &spread->right}) {
      if (page->path.isEmpty()) continue;
      if (!m_cache.Peek(page->path) || m_invalidated.contains(page->path)) return false;
    }
  }
  return true;
}

// Empty both for a page with a picture and for one with no entry yet.
QString PageStrip::ThumbnailProblem(const QString& path) const {
  const display::ThumbnailCache::Entry* entry = m_cache.Peek(path);
  return entry && entry->thumbnail.image.isNull() ? entry->thumbnail.problem : QString();
}

QRect PageStrip::SpreadRect(int index) const {
  return QRect(TargetsWidth() + index * m_metrics.spreadWidth - m_bar->value(), 0,
               m_metrics.spreadWidth, m_metrics.contentHeight);
}

QRect PageStrip::TargetRect(int index) const {
  return QRect(index * m_metrics.spreadWidth - m_bar->value(), 0, m_metrics.spreadWidth,
               m_metrics.contentHeight);
}

// The targets, then a gap as wide as a spread's own that sets them apart.
int PageStrip::TargetsWidth() const {
  // Two targets in spreads of 146 take 2 * 146 + 10 = 302 pixels before the first spread.
  return m_targets.empty() ? 0 : TargetCount() * m_metrics.spreadWidth + kSpreadGap;
}

QRect PageStrip::ThumbnailRect(int index, bool right) const {
  return BoxIn(SpreadRect(index), right);
}

// Half the gap goes before the left cell, and the box is centred in its cell. With a spread at 0,
// cells of 68 and a box of 53, the left box starts at 5 + 7 = 12 and the right one at 73 + 7 = 80.
QRect PageStrip::BoxIn(const QRect& spread, bool right) const {
  const int cell = spread.left() + kSpreadGap / 2 + (right ? m_metrics.cellWidth : 0);
  return QRect(QPoint(cell + (m_metrics.cellWidth - m_metrics.box.width()) / 2, kPad),
               m_metrics.box);
}

// Gives -1 for the targets, the gap after them, the scroll bar and the space past the last spread.
int PageStrip::SpreadAt(QPoint point) const {
  if (point.y() < 0 || point.y() >= m_metrics.contentHeight) return -1;
  const int x = point.x() + m_bar->value() - TargetsWidth();
  // Must come before the division, which would turn a small negative x into spread 0.
  if (x < 0) return -1;
  const int index = x / m_metrics.spreadWidth;
  return index < SpreadCount() ? index : -1;
}

// The maximum puts the last spread's right edge at the view's right edge, or is 0 when everything
// fits. Shrinking the range can move the bar's value too. The product is taken in 64 bits so that
// it can't overflow an int.
void PageStrip::UpdateRange() {
  const qint64 content = qint64(SpreadCount()) * m_metrics.spreadWidth + TargetsWidth();
  m_bar->setRange(0, int(std::max<qint64>(0, content - width())));
  m_bar->setPageStep(std::max(1, width()));
  m_bar->setSingleStep(m_metrics.spreadWidth);
}

// Also true while everything fits, so a strip that fills up starts following the newest spread by
// itself.
bool PageStrip::AtEnd() const { return m_bar->value() >= m_bar->maximum(); }

void PageStrip::ScrollToEnd() { m_bar->setValue(m_bar->maximum()); }

// Scrolls the least distance that shows the spread: one ending at pixel 1099 in a view 1000 wide
// moves the bar by 100.
void PageStrip::ScrollIntoView(int index) {
  const QRect spread = SpreadRect(index);
  if (spread.left() < 0) {
    m_bar->setValue(m_bar->value() + spread.left());
  } else if (spread.right() >= width()) {
    m_bar->setValue(m_bar->value() + spread.right() + 1 - width());
  }
}

// Many calls in a row lead to one pass, run once control is back in the event loop. The flag is
// cleared before that pass, so that a call made during it schedules another.
void PageStrip::ScheduleRequests() {
  if (m_requestsScheduled) return;
  m_requestsScheduled = true;
  QTimer::singleShot(0, this, [this] {
    m_requestsScheduled = false;
    RequestThumbnails();
  });
}

// Works out afresh which thumbnails are missing or outdated and hands them over in order of need:
// targets in view, spreads in view, then neighbours. A hidden strip asks for none.
void PageStrip::RequestThumbnails() {
  const auto [first, last] = VisibleSpreads();
  // The targets in view go with the spreads in view.
  std::vector<const Spread*> targets;
  for (int index = 0; index < TargetCount(); ++index) {
    if (TargetRect(index).intersects(rect())) targets.push_back(&m_targets[size_t(index)]);
  }
  if (!isVisible() || (last < first && targets.empty())) {
    m_thumbnailer->Want({});
    return;
  }
  // The spreads in view first, then those a short scroll away on either side.
  const int shown = last - first + 1;
  // With spreads 2 to 8 in view the margin is 3, and 9, 1, 10, 0, 11 follow as far as they exist.
  // With only targets in view the range is 0 to -1, so spreads 0 and 1 are made ready.
  const int margin = std::max(2, shown / 2);
  std::vector<int> order;
  order.reserve(size_t(shown + 2 * margin));
  for (int index = first; index <= last; ++index) order.push_back(index);
  for (int step = 1; step <= margin; ++step) {
    if (last + step < SpreadCount()) order.push_back(last + step);
    if (first - step >= 0) order.push_back(first - step);
  }
  // Never more than the cache holds, or the last thumbnails made would push out the first.
  const qint64 perPage = qint64(m_metrics.box.width()) * m_metrics.box.height() * 4 + 512;
  // Room is counted in pages, at 4 bytes a pixel and 512 for the rest of an entry. A box of 53 x
  // 80 takes 17472 bytes, so a limit of 1048576 has room for 60. The floor is two pages for each
  // spread in view.
  qint64 room = std::max<qint64>(2 * shown, m_cache.Limit() / perPage);

  std::vector<const Spread*> wanted = targets;
  for (const int index : order) wanted.push_back(&m_spreads[size_t(index)]);
  std::vector<display::Thumbnailer::Job> jobs;
  jobs.reserve(wanted.size() * 2);
  for (const Spread* wantedSpread : wanted) {
    const Spread& spread = *wantedSpread;
    for (const bool right : {false, true}) {
      const Page& page = right ? spread.right : spread.left;
      if (page.path.isEmpty()) continue;
      // Pages already cached count as well, since they fill the cache too. The break leaves only
      // this spread's pair, but room stays below zero, so later pages get no job either.
      if (--room < 0) break;
      const int turns = right ? kRightTurns : kLeftTurns;
      // The file's stamp is compared last, so the file is looked at only when all else matches. An
      // unreadable page has an entry too and is not tried again until its file changes or
      // Invalidate names it.
      const display::ThumbnailCache::Entry* entry = m_cache.Use(page.path);
      // A page shot again under its name shows a new size or time.
      if (entry && entry->box == m_metrics.box && entry->quarterTurns == turns &&
          !m_invalidated.contains(page.path) && entry->stamp == display::StampOf(page.path)) {
        continue;
      }
      jobs.push_back({page.path, turns, m_metrics.box});
    }
  }
  m_thumbnailer->Want(jobs);
}

void PageStrip::OnMade(const display::Thumbnailer::Result& result) {
  const auto invalidated = m_invalidated.constFind(result.path);
  if (invalidated != m_invalidated.constEnd()) {
    // If Invalidate noted serial 7, results up to 7 are dropped and the page is asked for again; 8
    // is taken and lifts the mark.
    if (result.serial <= *invalidated) {  // read before the page changed
      ScheduleRequests();
      return;
    }
    m_invalidated.erase(invalidated);
  }
  // SetStripHeight can change the box as well. The request scheduled with such a change asks for
  // the new size.
  if (result.box != m_metrics.box) return;  // made for a font gone since
  m_cache.Insert(result.path, {result.stamp, result.quarterTurns, result.box, result.thumbnail});
  update();
}

// Later painting covers earlier: background, targets and their band, pages, then the frames of
// choice and cursor.
void PageStrip::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), palette().color(QPalette::Window));
  if (!m_targets.empty()) {
    // The gap after the last target is left out, so that it keeps the window colour and separates
    // the targets from the spreads.
    const QRect region(-m_bar->value(), 0, TargetsWidth() - kSpreadGap, m_metrics.contentHeight);
    if (region.intersects(event->rect())) {
      painter.fillRect(region, palette().color(QPalette::AlternateBase));
      for (int index = 0; index < TargetCount(); ++index) {
        const QRect target = TargetRect(index);
        PaintPage(painter, m_targets[size_t(index)].left, BoxIn(target, false), kLeftTurns);
        PaintPage(painter, m_targets[size_t(index)].right, BoxIn(target, true), kRightTurns);
      }
      // The band over their tops says what they are.
      const QRect band(region.left(), 0, region.width(), m_metrics.textHeight);
      painter.fillRect(band, kTargetsBand);
      painter.setPen(Qt::white);
      painter.drawText(band, Qt::AlignCenter, QStringLiteral("Targets"));
    }
  }
  const auto [first, last] = VisibleSpreads();
  for (int index = first; index <= last; ++index) {
    const QRect spread = SpreadRect(index);
    if (!spread.intersects(event->rect())) continue;
    const Spread& pages = m_spreads[size_t(index)];
    PaintPage(painter, pages.left, ThumbnailRect(index, false), kLeftTurns);
    PaintPage(painter, pages.right, ThumbnailRect(index, true), kRightTurns);
    if (index == m_chosen) {
      FillFrame(painter, spread.adjusted(1, 0, -1, 0), kFrame,
                palette().color(QPalette::Highlight));
    }
    if (index == m_cursor && HasKeyboard()) {
      // Inside the chosen spread's frame, so that both show on one spread.
      painter.setPen(QPen(palette().color(QPalette::Text), kFrame, Qt::DashLine));
      painter.setBrush(Qt::NoBrush);
      // drawRect's outline runs one pixel past the rect on the right and at the bottom, so those
      // insets are one larger than the opposite ones.
      painter.drawRect(spread.adjusted(kFrame + 3, 2, -(kFrame + 4), -3));
    }
  }
}

// A page's thumbnail (or its placeholder) in `box`, its name below, its label over the top and
// its mark over the bottom.
void PageStrip::PaintPage(QPainter& painter, const Page& page, QRect box, int quarterTurns) {
  // Undoes the centring of BoxIn with the same rounding: 12 - 7 gives the cell's left edge, 5.
  const int cellLeft = box.left() - (m_metrics.cellWidth - box.width()) / 2;
  const QRect nameRect(cellLeft, box.bottom() + 2, m_metrics.cellWidth, m_metrics.textHeight);
  if (page.path.isEmpty()) {  // not shot yet: an outline where it will be
    painter.setPen(QPen(palette().color(QPalette::Mid), 1, Qt::DashLine));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
  } else {
    // An outdated thumbnail is still drawn until its successor arrives; one turned differently
    // gives way to the placeholder.
    const display::ThumbnailCache::Entry* entry = m_cache.Use(page.path);
    const bool shown =
        entry && !entry->thumbnail.image.isNull() && entry->quarterTurns == quarterTurns;
    if (shown) {
      const QImage& image = entry->thumbnail.image;
      painter.drawImage(box.left() + (box.width() - image.width()) / 2,
                        box.top() + (box.height() - image.height()) / 2, image);
    } else {
      painter.fillRect(box, kPlaceholder);
      painter.setPen(kPlaceholderText);
      // Plain lines: a word-wrapped text costs a text layout per page and paint.
      const bool failed = entry && entry->thumbnail.image.isNull();
      const int lines = failed ? 2 : 1;
      // Centres the lines as a block. In a box from 4 to 83 with text 15 high, a name alone starts
      // at 43 - 7 = 36; with the problem below it, it starts at 43 - 15 = 28.
      QRect line(box.left() + 1, box.center().y() - lines * m_metrics.textHeight / 2,
                 box.width() - 2, m_metrics.textHeight);
      painter.drawText(line, Qt::AlignCenter, page.name);
      if (failed)
        painter.drawText(line.translated(0, line.height()), Qt::AlignCenter,
                         entry->thumbnail.problem);
    }
  }
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop, page.name);
  if (!page.label.isEmpty()) {
    // A label too wide for its thumbnail takes a line for each of its parts ("Chapter", "17").
    const QString separator = QStringLiteral(" \u00b7 ");
    const bool fits = fontMetrics().horizontalAdvance(page.label) <= box.width() - 2;
    // A label without the separator stays in one piece, and any part still too wide is elided
    // below.
    const QStringList lines = fits ? QStringList{page.label} : page.label.split(separator);
    painter.setPen(Qt::white);
    for (qsizetype i = 0; i < lines.size(); ++i) {
      const QRect band(box.left(), box.top() + int(i) * m_metrics.textHeight, box.width(),
                       m_metrics.textHeight);
      painter.fillRect(band, kLabel);
      painter.drawText(band, Qt::AlignCenter,
                       fontMetrics().elidedText(lines[i], Qt::ElideRight, band.width() - 2));
    }
  }
  if (!page.mark.isEmpty()) {
    // The frame is drawn around the box, in its padding, and so hides nothing of the picture.
    FillFrame(painter, box.adjusted(-kFrame, -kFrame, kFrame, kFrame), kFrame, kWarning);
    const QRect band(box.left(), box.bottom() + 1 - m_metrics.textHeight, box.width(),
                     m_metrics.textHeight);
    painter.fillRect(band, kWarning);
    painter.setPen(Qt::white);
    painter.drawText(band, Qt::AlignCenter,
                     fontMetrics().elidedText(page.mark, Qt::ElideRight, band.width() - 2));
  }
}

void PageStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int bar = m_bar->sizeHint().height();
  m_bar->setGeometry(0, height() - bar, width(), bar);
  // Asked before UpdateRange, since a narrower view raises the maximum: from 1000 to 800 wide, an
  // end at 460 moves to 660.
  const bool follow = AtEnd() && m_chosen < 0;
  UpdateRange();
  if (follow) ScrollToEnd();
  ScheduleRequests();
}

// While hidden, RequestThumbnails asks for nothing, so the pages in view have to be requested now.
void PageStrip::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ScheduleRequests();
}

void PageStrip::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The text height and name width come from the font, the scroll bar's height from the style;
  // both feed the metrics.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    ComputeMetrics();
    UpdateRange();
    update();
    ScheduleRequests();
  }
}

void PageStrip::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const int index = SpreadAt(event->position().toPoint());
  if (index < 0) return;
  // Without the keyboard the cursor is not drawn, and focusInEvent places it anew anyway.
  if (HasKeyboard()) MoveCursor(index);
  // The newest spread is what the viewers show when nothing is chosen.
  Choose(index == SpreadCount() - 1 ? -1 : index, true);
}

void PageStrip::wheelEvent(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  const int steps = delta.x() != 0 ? delta.x() : delta.y();
  // One wheel notch is 120 and moves one spread. Multiplying first keeps finer steps: 30 * 146 /
  // 120 gives 36 pixels, where dividing first would give 0.
  m_bar->setValue(m_bar->value() - steps * m_metrics.spreadWidth / 120);
  event->accept();
}

// Keys with Shift, Ctrl or Alt are refused. The keypad modifier is let through, because Enter and
// the arrows on the keypad carry it.
bool PageStrip::TakesKey(const QKeyEvent& key) {
  if (key.modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) return false;
  switch (key.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      return true;
    default:
      return false;
  }
}

void PageStrip::keyPressEvent(QKeyEvent* event) {
  if (!TakesKey(*event)) return QWidget::keyPressEvent(event);
  const int last = SpreadCount() - 1;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      MoveCursor(m_cursor - 1);
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      MoveCursor(m_cursor + 1);
      break;
    case Qt::Key_Home:
      MoveCursor(0);
      break;
    case Qt::Key_End:
      MoveCursor(last);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The newest spread is what the viewers show when nothing is chosen.
      if (m_cursor >= 0) Choose(m_cursor == last ? -1 : m_cursor, true);
      break;
    // TakesKey has let through only the keys handled above and Escape, so this is Escape. A key
    // added there needs a case here.
    default:
      ReturnKeyboard();
      break;
  }
  event->accept();
}

void PageStrip::TakeKeyboard() {
  QWidget* from = window()->focusWidget();
  // A second call while the strip has the keyboard must not make it the place to return to.
  if (from != this) m_keyboardFrom = from;
  setFocus();
}

// The remembered control is forgotten before the focus moves. If there is none, or it is hidden or
// disabled, leaveRequested leaves it to the listener to place the keyboard.
void PageStrip::ReturnKeyboard() {
  QWidget* from = m_keyboardFrom;
  m_keyboardFrom = nullptr;
  if (from && from->isVisible() && from->isEnabled()) {
    from->setFocus();
  } else {
    emit leaveRequested();
  }
}

// Moves only the dashed frame; the choice changes when Enter is pressed. The old place is marked
// for repainting before the scroll and the new one after it, because SpreadRect depends on the
// bar's value.
void PageStrip::MoveCursor(int to) {
  if (m_spreads.empty()) return;
  const int cursor = std::clamp(to, 0, SpreadCount() - 1);
  if (m_cursor >= 0) update(SpreadRect(m_cursor));
  m_cursor = cursor;
  ScrollIntoView(cursor);
  update(SpreadRect(cursor));
}

// The window's focus, whether or not Qt counts the window as the active one.
bool PageStrip::HasKeyboard() const { return window()->focusWidget() == this; }

void PageStrip::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The keys start from the chosen spread, else the newest.
  m_cursor = -1;
  // In an empty strip MoveCursor returns at once and the cursor stays at -1.
  MoveCursor(m_chosen >= 0 ? m_chosen : SpreadCount() - 1);
  update();
}

void PageStrip::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void PageStrip::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Qt would hand the keyboard to the next control along, a name field perhaps.
  if (HasKeyboard()) ReturnKeyboard();
}
