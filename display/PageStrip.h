// Paginor Capture. The strip of page thumbnails along the bottom of the main window.
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

#include "display/Thumbnailer.h"

class QScrollBar;

// The book's pages as thumbnails, two to a spread (the left page, then the right one), the
// newest spread at the end, with a horizontal scroll bar of its own. Painted by hand: a book of
// thousands of pages costs a paint and a scroll what the visible spreads cost.
//
// Thumbnails are turned as the viewers turn their pictures (left pages by 270 degrees, right
// pages by 90) and made on a worker thread for the spreads in view and a few beside them only;
// a page shows a grey placeholder with its name until its thumbnail is there, or one that says
// why there is none. They are kept in a cache bounded in bytes, by path, and made again when the
// file changes (its size or time) or on Invalidate.
//
// A click on a spread chooses it and raises spreadChosen(index); a click on the newest spread
// clears the choice and raises spreadChosen(-1): the window shows the newest pair again. The
// strip takes the keyboard only when the window gives it (a click leaves the focus where it is).
// With the keyboard, a frame marks the spread the keys are on: Left and Right (Up and Down) move
// it, Home and End take it to the first and the newest spread, and Enter chooses that spread as
// a click does; the frame moving chooses nothing, so no stray arrow moves what the replace
// commands take. Escape gives the keyboard back, and so does the strip hiding with it.
//
// All members are called on the GUI thread and return at once.
class PageStrip : public QWidget {
  Q_OBJECT

 public:
  struct Page {
    QString path;  // empty: the slot is empty (a page not shot yet)
    QString name;  // "0005.JPG"
    QString mark;  // a short warning ("blurred?"); empty: none
    QString label;  // its type and printed number as the book marks them ("Plate · xiv")
  };
  struct Spread {
    Page left, right;
  };

  static constexpr qint64 kDefaultCacheBytes = 32 << 20;
  // The strip's heights, in pixels: its thumbnails grow and shrink with it.
  static constexpr int kDefaultHeight = 110;
  static constexpr int kLowestHeight = 80;
  static constexpr int kHighestHeight = 290;
  static constexpr int kHeightStep = 30;

  explicit PageStrip(QWidget* parent = nullptr);
  ~PageStrip() override;

  // The whole book. The view goes to the end unless a spread is chosen, which is kept in view
  // (and cleared if the book no longer has it).
  void SetSpreads(std::vector<Spread> spreads);
  // Changes spread `index`, or appends it when index == SpreadCount(); other indexes are
  // ignored. A view that showed the end follows it, unless a spread is chosen.
  void SetSpread(int index, const Spread& spread);
  void SetMark(int index, bool right, const QString& mark);
  // A page's label, in a band across the top of its thumbnail; empty: none.
  void SetLabel(int index, bool right, const QString& label);
  int SpreadCount() const { return int(m_spreads.size()); }
  // Spread `index` as set; an empty one for an index the book does not have.
  Spread SpreadOf(int index) const {
    return index >= 0 && index < SpreadCount() ? m_spreads[std::size_t(index)] : Spread{};
  }

  // The book's target pairs (the left camera's picture, then the right one's), drawn apart before
  // the first spread under a "Targets" band. They are no spreads: neither a click nor a key
  // chooses one, and the spreads' indexes are what they are without them.
  void SetTargets(std::vector<Spread> targets);
  int TargetCount() const { return int(m_targets.size()); }
  Spread TargetOf(int index) const {
    return index >= 0 && index < TargetCount() ? m_targets[std::size_t(index)] : Spread{};
  }
  QRect TargetRect(int index) const;

  // The chosen spread, or -1 when none is (the viewers show the newest pair).
  int ChosenSpread() const { return m_chosen; }
  // Chooses spread `index` and scrolls it into view, raising no signal; -1 (or an index the
  // book doesn't have) clears the choice and shows the end.
  void ChooseSpread(int index);

  // The operator's moves, as the window's keys make them; each raises spreadChosen when the
  // choice changes. Moving onto the newest spread clears the choice, as a click on it does.
  void MoveChoice(int steps);  // Left -1, Right +1; from no choice, the newest spread is the start
  void ChooseFirst();          // Home
  void ChooseNewest();         // End: clears the choice
  void ClearChoice();          // Escape

  // Takes the keyboard from the control that has it; ReturnKeyboard (Escape, the strip hiding)
  // gives it back to that control, or raises leaveRequested when it can take it no more.
  void TakeKeyboard();
  void ReturnKeyboard();
  // The keys the strip keeps for itself while it has the keyboard.
  static bool TakesKey(const QKeyEvent& key);
  // The spread the keyboard is on: -1 while the strip has no spreads.
  int KeyboardSpread() const { return m_cursor; }

  // A page's picture changed on disk (a reshoot): its thumbnail is made again.
  void Invalidate(const QString& path);

  // The strip's height, kLowestHeight to kHighestHeight (a height beyond is taken as the nearest
  // one); the thumbnails are made again at their new size for the spreads in view.
  void SetStripHeight(int pixels);
  int StripHeight() const { return m_height; }

  void SetCacheLimit(qint64 bytes);
  qint64 CacheLimit() const { return m_cache.Limit(); }

  // Figures and geometry, for tests and the benchmark.
  int CachedThumbnails() const { return m_cache.Count(); }
  qint64 CacheBytes() const { return m_cache.Bytes(); }
  int DecodesStarted() const;
  // Whether every page of the spreads in view has its thumbnail, or is known to have none.
  bool VisibleReady() const;
  // Why a page has no thumbnail ("truncated", "not a picture"); empty when it has one or it has
  // not been tried yet.
  QString ThumbnailProblem(const QString& path) const;
  // Where a spread, and a page's thumbnail box, are drawn now, in the strip's coordinates.
  QRect SpreadRect(int index) const;
  QRect ThumbnailRect(int index, bool right) const;
  QScrollBar* horizontalScrollBar() const { return m_bar; }

 signals:
  void spreadChosen(int index);
  // The keyboard is to go back to the window, the control that had it being gone or disabled.
  void leaveRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Sizes that follow from the font and the strip's height.
  struct Metrics {
    int textHeight = 0;
    QSize box;  // a thumbnail's box, a page upright
    int cellWidth = 0;
    int spreadWidth = 0;
    int contentHeight = 0;  // above the scroll bar
  };

  void ComputeMetrics();
  void UpdateRange();
  bool AtEnd() const;
  void ScrollToEnd();
  void ScrollIntoView(int index);
  // The spreads at least partly in view: [first, last]; last < first when none is.
  std::pair<int, int> VisibleSpreads() const;
  int SpreadAt(QPoint point) const;
  void Choose(int index, bool byOperator);
  void MoveCursor(int to);
  bool HasKeyboard() const;
  // Asks for the thumbnails of the spreads in view and beside them, once the current event is
  // done, so that a burst of scroll steps or changes asks once.
  void ScheduleRequests();
  void RequestThumbnails();
  void OnMade(const display::Thumbnailer::Result& result);
  void PaintPage(QPainter& painter, const Page& page, QRect cell, int quarterTurns);
  // The width the targets take before the first spread: none without targets.
  int TargetsWidth() const;
  QRect BoxIn(const QRect& spread, bool right) const;

  std::vector<Spread> m_spreads;
  std::vector<Spread> m_targets;
  int m_height = kDefaultHeight;
  int m_chosen = -1;
  int m_cursor = -1;                 // the keyboard's spread
  QPointer<QWidget> m_keyboardFrom;  // the control that had the keyboard before the strip
  Metrics m_metrics;
  QScrollBar* m_bar = nullptr;
  display::ThumbnailCache m_cache{kDefaultCacheBytes};
  display::Thumbnailer* m_thumbnailer = nullptr;
  // Paths invalidated while their thumbnail may be in the making, with the serial of the last
  // request made before: a result of that serial or older shows the old picture.
  QHash<QString, quint64> m_invalidated;
  bool m_requestsScheduled = false;
};
