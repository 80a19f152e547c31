// Paginor Capture. The main window's side of a book's marks and details, kept out of the
// window's own files: Capture > Mark Spread, File > Book Details and New Book's details, the
// strip's labels of each page's type and printed number, and the viewers' line for them.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>

#include "app/BookDetailsDlg.h"

class PageStrip;
class QMenuBar;
class QWidget;

namespace capture {
class BookSession;
class CaptureSession;
}  // namespace capture

// Made once the window has connected its own handlers to the sessions, so that the strip it
// loads for a book, or a page it adds there, is labelled after it. Everything runs on the GUI
// thread.
class BookMarks : public QObject {
  Q_OBJECT

 public:
  // `render` draws the window afresh (the viewers' captions).
  BookMarks(QWidget& window, capture::CaptureSession& session, capture::BookSession& books,
            PageStrip& strip, std::function<void()> render);

  // Takes the menu's entries' commands (Mark Spread, Book Details) from the window's menu bar.
  void Start(QMenuBar& menuBar);

  // Capture > Mark Spread: the spread chosen in the strip, else the last one shot, marked in the
  // mark window.
  void MarkSpread();
  // File > Book Details.
  void EditDetails();
  // File > New Book's second step, for the book about to be made under `name`: false when the
  // operator cancelled it (no book is made then). The details are kept for RecordNewBook.
  bool AskNewBookDetails(const QString& name);
  // The new book in `folder` is open: the details asked for go into its journal.
  void RecordNewBook(const QString& folder);

  // A viewer's caption with the line of the page it shows (`shownPath`), if the book marks it.
  QString Captioned(const QString& caption, const QString& shownPath) const;

 private:
  // The strip's labels and the viewers' lines, from the book as it is now.
  void Relabel();
  void OnPageCounted(const QString& fileName);

  QWidget& m_window;
  capture::CaptureSession& m_session;
  capture::BookSession& m_books;
  PageStrip& m_strip;
  std::function<void()> m_render;
  int m_lastPage = 0;                         // the page counted last into the open book
  std::map<QString, QString> m_captionLines;  // by the page's path
  std::optional<BookDetailsDlg::Values> m_newBookDetails;
};
