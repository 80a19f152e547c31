// Paginor Capture. The main window's target pairs and exports.
#include "app/BookExtras.h"

#include <QDir>
#include <QFileInfo>

#include "app/ExportDlg.h"
#include "capture/Book.h"
#include "capture/BookJournal.h"
#include "capture/BookSession.h"
#include "capture/BookView.h"
#include "capture/CaptureSession.h"
#include "display/PageStrip.h"
#include "ui/MessageBox.h"

namespace {

// Keeps the strip's target pairs in step with the open book and opens the export window. When the
// book changes, LoadTargets builds the whole list from the journal on disk; when a pair is
// recorded, OnTargetsRecorded works that pair into the list the strip already holds, without
// reading the journal. Both make their entries here, with side 0 on the left and side 1 on the
// right. No copy of the list is kept in this class.
PageStrip::Spread TargetSpread(const QString& folder, const std::array<QString, 2>& files) {
  PageStrip::Spread spread;
  for (int side = 0; side < 2; ++side) {
    PageStrip::Page& page = side ? spread.right : spread.left;
    page.path = QDir(folder).filePath(files[side]);
    // "T001-L": the strip's cell is as wide as a page's name.
    page.name = QFileInfo(files[side]).completeBaseName();
  }
  return spread;
}

}  // namespace

// Both the session and the strip are held by reference and must outlive this object, which the
// window owns as its parent.
BookExtras::BookExtras(capture::CaptureSession& session, capture::BookSession& books,
                       PageStrip& strip, QWidget* window)
    : QObject(window), m_session(session), m_strip(strip), m_window(window) {
  connect(&books, &capture::BookSession::bookChanged, this, &BookExtras::LoadTargets);
  connect(&session, &capture::CaptureSession::targetsRecorded, this,
          &BookExtras::OnTargetsRecorded);
}

void BookExtras::LoadTargets() {
  std::vector<PageStrip::Spread> targets;
  if (const std::shared_ptr<book::Book>& open = m_session.CurrentBook()) {
    const book::Journal journal =
        book::ReadJournal(QDir(open->Folder()).filePath(QLatin1String(book::kJournalName)));
    if (journal.status == book::Journal::Status::kOk) {
      for (const book::TargetPair& pair : book::ViewOf(journal).targets)
        targets.push_back(TargetSpread(open->Folder(), {pair.sides[0].file, pair.sides[1].file}));
    }
  }
  // Reached without a book or with an unreadable journal too: the empty list then takes the former
  // book's pairs off the strip.
  m_strip.SetTargets(std::move(targets));
}

// A pair of a number shot before replaces it; a new one goes after the others.
void BookExtras::OnTargetsRecorded(const QString& folder, int number) {
  const std::shared_ptr<book::Book>& open = m_session.CurrentBook();
  // The pair may belong to a book that is no longer the open one; it is then left out. Cleaning
  // the paths makes "/books/a/" equal to "/books/a".
  if (!open || QDir::cleanPath(open->Folder()) != QDir::cleanPath(folder)) return;
  const PageStrip::Spread spread = TargetSpread(
      folder, {book::TargetFileName(number, false), book::TargetFileName(number, true)});
  std::vector<PageStrip::Spread> targets;
  bool replaced = false;
  // With pairs 1, 2 and 3 shown, a new pair 2 takes the second place and the list stays at three;
  // a pair 4 matches none and is appended.
  for (int i = 0; i < m_strip.TargetCount(); ++i) {
    PageStrip::Spread target = m_strip.TargetOf(i);
    if (target.left.path == spread.left.path) {
      target = spread;
      replaced = true;
      // The new pictures lie under the same paths as the old ones, so the paths alone would not
      // tell the strip that they changed.
      m_strip.Invalidate(spread.left.path);
      m_strip.Invalidate(spread.right.path);
    }
    targets.push_back(target);
  }
  if (!replaced) targets.push_back(spread);
  m_strip.SetTargets(std::move(targets));
}

void BookExtras::ExportBook() {
  if (!m_session.CurrentBook()) {
    ui::ShowMessage(m_window,
                    QStringLiteral("An export needs a book: open one with File > Open Book."),
                    ui::Tone::kInformation);
    return;
  }
  if (!m_export) {
    m_export = new ExportDlg(
        [this] {
          // Asked at each call and not stored, so the window, which is kept, follows a change of
          // book. An empty string means no book is open.
          const std::shared_ptr<book::Book>& open = m_session.CurrentBook();
          return open ? open->Folder() : QString();
        },
        m_window);
  }
  // The window may be open already, behind others; these calls bring it to the front.
  m_export->show();
  m_export->raise();
  m_export->activateWindow();
}
