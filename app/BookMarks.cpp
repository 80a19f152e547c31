// Paginor Capture. The main window's side of a book's marks and details.
#include "app/BookMarks.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QStringList>
#include <array>
#include <utility>
#include <vector>

#include "app/Commands.h"
#include "app/MarkDlg.h"
#include "capture/BookSession.h"
#include "capture/CaptureSession.h"
#include "capture/PageMarks.h"
#include "display/PageStrip.h"
#include "resources/Templates.h"
#include "ui/MessageBox.h"

namespace {

// Runs the mark and details commands and turns a book's marks into strip labels and caption lines.
// The commands open a dialog and write through m_books; the display follows by signals, as a
// changed book, changed marks or a counted page lead to Relabel, which works from a fresh view of
// the book. A new book takes two calls: AskNewBookDetails holds the answer until RecordNewBook
// finds the book open. Caption lines are stored and looked up under the absolute, cleaned path
// made here, so two spellings of a path meet; symbolic links are not resolved.
QString PathKey(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// "0005.JPG (Plate · xiv)": a page as the status line names it after a mark.
QString MarkedText(const book::ViewPage& page) {
  const QString label = marks::StripLabel(page);
  return QStringLiteral("%1 (%2)").arg(page.record.file,
                                       label.isEmpty() ? marks::TypeName(page.type) : label);
}

}  // namespace

BookMarks::BookMarks(QWidget& window, capture::CaptureSession& session, capture::BookSession& books,
                     PageStrip& strip, std::function<void()> render)
    : QObject(&window),
      m_window(window),
      m_session(session),
      m_books(books),
      m_strip(strip),
      m_render(std::move(render)) {
  connect(&books, &capture::BookSession::bookChanged, this, [this] {
    // The number belongs to the former book; kept, it would lead Mark Spread to a spread that has
    // nothing to do with this one.
    m_lastPage = 0;
    Relabel();
  });
  connect(&books, &capture::BookSession::marksChanged, this, &BookMarks::Relabel);
  // The side is not needed: the file name gives the page number, and odd pages are left, even ones
  // right.
  connect(&session, &capture::CaptureSession::pageCounted, this,
          [this](shot::Side, const QString& fileName) { OnPageCounted(fileName); });
}

// To be called once, since a second call would connect the commands again and run each twice. An
// entry the menu lacks is passed over.
void BookMarks::Start(QMenuBar& menuBar) {
  if (QAction* mark = commands::ActionOf(menuBar, res::ID_MARK_SPREAD))
    connect(mark, &QAction::triggered, this, &BookMarks::MarkSpread);
  if (QAction* details = commands::ActionOf(menuBar, res::ID_BOOK_DETAILS))
    connect(details, &QAction::triggered, this, &BookMarks::EditDetails);
}

void BookMarks::MarkSpread() {
  if (!m_books.IsOpen()) {
    m_books.Mark({});  // which says that marks need a book
    return;
  }
  const book::BookView view = m_books.View();
  if (view.pages.empty()) {
    m_session.Note(QStringLiteral("The book has no pages yet."));
    return;
  }
  // The spread chosen in the strip, else the one the last page counted belongs to, else the
  // book's last.
  int firstPage = 0;
  // Spreads count from 0 and pages from 1: spread 3 holds pages 7 and 8, so firstPage is 7.
  if (const int chosen = m_strip.ChosenSpread(); chosen >= 0) {
    firstPage = 2 * chosen + 1;
  } else {
    const int last = m_lastPage > 0 ? m_lastPage : view.pages.back().record.page;
    // A spread starts on an odd page: 7 stays 7, and 8 goes back to 7.
    firstPage = last % 2 ? last : last - 1;
  }
  MarkDlg::Offer offer;
  offer.firstPage = firstPage;
  // Both numbers are set before the search, so a side whose page is not in the book still carries
  // its number, with an empty file name.
  offer.leftPage.record.page = firstPage;
  offer.rightPage.record.page = firstPage + 1;
  for (const book::ViewPage& page : view.pages) {
    if (page.record.page == firstPage) offer.leftPage = page;
    if (page.record.page == firstPage + 1) offer.rightPage = page;
  }
  offer.left = offer.leftPage.record.file;
  offer.right = offer.rightPage.record.file;
  MarkDlg dialog(offer, &m_window);
  if (dialog.exec() != QDialog::Accepted || !m_books.Mark(dialog.Mark())) return;

  QStringList marked;
  // The view is taken again because the one above dates from before the mark, and the note should
  // give the new labels. Only pages on the sides chosen in the dialog are named; if none of them
  // is in the book, no note appears.
  for (const book::ViewPage& page : m_books.View().pages) {
    const bool left = page.record.page == firstPage && dialog.Pages() != marks::Pages::kRight;
    const bool right = page.record.page == firstPage + 1 && dialog.Pages() != marks::Pages::kLeft;
    if (left || right) marked << MarkedText(page);
  }
  if (!marked.isEmpty())
    m_session.Note(QStringLiteral("Marked %1.").arg(marked.join(QStringLiteral(" and "))));
}

void BookMarks::EditDetails() {
  const std::shared_ptr<book::Book>& open = m_session.CurrentBook();
  if (!open) {
    ui::ShowMessage(&m_window, QStringLiteral("No book is open: open one with File > Open Book."),
                    ui::Tone::kInformation);
    return;
  }
  const book::BookView view = m_books.View();
  BookDetailsDlg::Values values;
  values.details = view.details;
  // A book without a resolution is offered the default, and accepting the window passes that
  // number to SetDetails even if the operator left it alone.
  values.pixelsPerInch = view.pixelsPerInch.value_or(BookDetailsDlg::DefaultPixelsPerInch());
  BookDetailsDlg dialog(open->Name(), values, false, &m_window);
  const std::optional<BookDetailsDlg::Values> changed = dialog.Run();
  if (!changed) return;
  if (m_books.SetDetails(changed->details, changed->pixelsPerInch))
    m_session.Note(
        QStringLiteral("The details of the book \"%1\" are in its journal.").arg(open->Name()));
}

bool BookMarks::AskNewBookDetails(const QString& name) {
  BookDetailsDlg::Values values;
  values.pixelsPerInch = BookDetailsDlg::DefaultPixelsPerInch();
  BookDetailsDlg dialog(name, values, true, &m_window);
  // Cancelling stores nothing over any earlier answer, so old details cannot reach a later book.
  m_newBookDetails = dialog.Run();
  return m_newBookDetails.has_value();
}

void BookMarks::RecordNewBook(const QString& folder) {
  // The details are taken out before the checks, so they are used up even when the folder does not
  // match, and a second call finds none.
  const std::optional<BookDetailsDlg::Values> values = std::exchange(m_newBookDetails, {});
  const std::shared_ptr<book::Book>& open = m_session.CurrentBook();
  if (!values || !open || PathKey(open->Folder()) != PathKey(folder)) return;
  m_books.SetDetails(values->details, values->pixelsPerInch);
}

// An empty path, or a page without a stored line, gives the caption back unchanged.
QString BookMarks::Captioned(const QString& caption, const QString& shownPath) const {
  if (shownPath.isEmpty()) return caption;
  const auto found = m_captionLines.find(PathKey(shownPath));
  return found == m_captionLines.end() ? caption : marks::WithCaptionLine(caption, found->second);
}

void BookMarks::OnPageCounted(const QString& fileName) {
  const std::shared_ptr<book::Book>& open = m_session.CurrentBook();
  if (!open) return;
  // A name that gives no page number leaves the last page as it was.
  if (const std::optional<int> page = open->naming().PageOf(fileName); page && *page > 0)
    m_lastPage = *page;
  Relabel();
}

// A mark changes the numbers of the pages after it, a page counted may be one a mark holds for:
// every page's label is worked out again from the book (a pass over its pages in memory).
void BookMarks::Relabel() {
  const std::shared_ptr<book::Book>& open = m_session.CurrentBook();
  std::map<QString, QString> lines;
  // Each label starts empty and all are set below, so a page that lost its mark, or a strip
  // without a book, loses its old label.
  std::vector<std::array<QString, 2>> labels(size_t(m_strip.SpreadCount()));
  if (open) {
    const QDir folder(open->Folder());
    for (const book::ViewPage& page : m_books.View().pages) {
      // Page 5 gives spread 2, left; page 6 gives spread 2, right. Page 0 would also come out as
      // spread 0, since the division rounds towards zero, hence the test for numbers below 1. A
      // page beyond the strip's spreads is skipped and gets no caption line either.
      const int spread = (page.record.page - 1) / 2;
      if (page.record.page < 1 || spread >= int(labels.size())) continue;
      labels[size_t(spread)][page.record.page % 2 ? 0 : 1] = marks::StripLabel(page);
      const QString line = marks::CaptionLine(page);
      if (!line.isEmpty()) lines[PathKey(folder.filePath(page.record.file))] = line;
    }
  }
  for (int i = 0; i < int(labels.size()); ++i) {
    m_strip.SetLabel(i, false, labels[size_t(i)][0]);
    m_strip.SetLabel(i, true, labels[size_t(i)][1]);
  }
  // The window is drawn again only when a line differs. The new lines are stored first, so that a
  // Captioned call made while drawing finds them.
  if (lines != m_captionLines) {
    m_captionLines = std::move(lines);
    if (m_render) m_render();
  }
}
