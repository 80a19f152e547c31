// Paginor Capture. The main window's sounds, recent books and thumbnail size.
#include "app/WindowExtras.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>

#include "capture/Book.h"
#include "capture/BookSession.h"
#include "capture/CaptureSession.h"
#include "display/PageStrip.h"
#include "resources/Templates.h"

namespace {

// Finds the entry by its object name, "cmd" and the command's number, at any depth below the menu
// bar. The answer is null when there is no such entry, and each caller tests for that.
QAction* CommandAction(QMenuBar& menuBar, int id) {
  return menuBar.findChild<QAction*>(QStringLiteral("cmd%1").arg(id));
}

}  // namespace

WindowExtras::WindowExtras(capture::CaptureSession& session, capture::BookSession& books,
                           PageStrip& strip, QObject* parent)
    : QObject(parent), m_session(session), m_strip(strip) {
  m_sounds = new sounds::Sounds(session, this);
  m_sounds->setObjectName(QStringLiteral("sounds"));
  // Connected before Start has run; until then OnBookChanged returns early, as the remembered list
  // has not been read.
  connect(&books, &capture::BookSession::bookChanged, this, &WindowExtras::OnBookChanged);
}

// To be called once: a second call would connect the entries again, and each command would then
// run twice.
void WindowExtras::Start(QMenuBar& menuBar, std::function<void(const QString&)> openBook) {
  m_openBook = std::move(openBook);
  m_options = prefs::ReadOptions(*prefs::OpenSettings());
  // Set only after the options are read. Save does nothing before this, so the defaults can never
  // overwrite what is stored.
  m_started = true;
  m_sounds->SetEnabled(m_options.sounds);
  // A height of zero or less counts as none remembered, and the strip keeps its own.
  if (m_options.stripHeight > 0) m_strip.SetStripHeight(m_options.stripHeight);

  if (QAction* sounds = CommandAction(menuBar, res::ID_SOUNDS)) {
    sounds->setChecked(m_options.sounds);
    connect(sounds, &QAction::triggered, this, [this](bool on) {
      m_options.sounds = on;
      m_sounds->SetEnabled(on);
      Save();
    });
  }
  if (QAction* recent = CommandAction(menuBar, res::ID_RECENT_BOOKS)) {
    m_recentMenu = new QMenu(&menuBar);
    m_recentMenu->setObjectName(QStringLiteral("recentBooks"));
    recent->setMenu(m_recentMenu);
    connect(m_recentMenu, &QMenu::aboutToShow, this, &WindowExtras::FillRecentBooks);
    // Filled now as well, so the list has its entries before the menu is first opened.
    FillRecentBooks();
  }
  if (QAction* larger = CommandAction(menuBar, res::ID_LARGER_THUMBNAILS))
    connect(larger, &QAction::triggered, this, [this] { StepStrip(+1); });
  if (QAction* smaller = CommandAction(menuBar, res::ID_SMALLER_THUMBNAILS))
    connect(smaller, &QAction::triggered, this, [this] { StepStrip(-1); });
}

// Writes the whole set of options each time, not just the one that changed.
void WindowExtras::Save() {
  if (m_started) prefs::WriteOptions(*prefs::OpenSettings(), m_options);
}

// A book opened (however: New Book, Open Book, at start-up or from the list) goes to the front of
// the list; the oldest beyond the list's length is forgotten. A book whose folder is gone stays
// remembered (its disk may only be away) but is not offered.
void WindowExtras::OnBookChanged() {
  const std::shared_ptr<book::Book>& open = m_session.CurrentBook();
  if (!open || !m_started) return;
  const QString folder = QDir::cleanPath(open->Folder());
  // The opened book is put first and dropped from its old place: with A, B, C remembered, opening
  // B gives B, A, C. Paths are compared cleaned, so a trailing slash does not make a second entry.
  QStringList books{folder};
  for (const QString& b : m_options.recentBooks) {
    if (QDir::cleanPath(b) != folder) books << b;
  }
  m_options.recentBooks = books.mid(0, prefs::kRecentBooks);
  Save();
  FillRecentBooks();
}

void WindowExtras::FillRecentBooks() {
  // There is no menu before Start, or when the menu bar lacks the entry.
  if (!m_recentMenu) return;
  m_recentMenu->clear();
  int shown = 0;
  for (const QString& folder : m_options.recentBooks) {
    if (!book::HoldsBook(folder)) continue;
    // Counts only the books offered, so the numbers have no gaps: if the second of three is gone,
    // the others show as 1 and 2.
    ++shown;
    // "&1 Book 2027-01-04   /home/scans/Book 2027-01-04"
    QAction* entry =
        m_recentMenu->addAction(QStringLiteral("&%1 %2\t%3")
                                    .arg(shown)
                                    .arg(QDir(folder).dirName(), QDir::toNativeSeparators(folder)));
    entry->setData(folder);
    connect(entry, &QAction::triggered, this, [this, folder] {
      if (m_openBook) m_openBook(folder);
    });
  }
  // A greyed entry stands in when nothing can be offered, so the menu is never empty.
  if (shown == 0) m_recentMenu->addAction(QStringLiteral("(None)"))->setEnabled(false);
}

// The height is read back from the strip after it is set, so what is remembered is the height the
// strip really took, even if it differs from the one asked for.
void WindowExtras::StepStrip(int steps) {
  m_strip.SetStripHeight(m_strip.StripHeight() + steps * PageStrip::kHeightStep);
  m_options.stripHeight = m_strip.StripHeight();
  Save();
}
