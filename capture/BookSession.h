// Paginor Capture. The book the pages go into, as the operator opens, makes, verifies and closes
// it: its opening with the fields and the cameras following it, its figures, its verify. Free of
// widgets.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "capture/Book.h"
#include "capture/BookJournal.h"
#include "capture/BookView.h"
#include "capture/CaptureSession.h"
#include "tasks/Tasks.h"

namespace capture {

// A change of the window's fields that a book asks for; what is left empty stays as it is.
struct BookFieldsChange {
  std::optional<book::Naming> naming;  // the name fields
  QString folder;                      // the target folder
  std::optional<int> start;            // the start number
  bool flipInvert = false;             // "Invert" changes: the cameras swap sides
};

// The open book's figures for the window's title.
struct BookFigures {
  int basePages = 0;              // its pages when it was opened
  qint64 baseSeconds = 0;         // the time spent on it in the sittings before
  int pagesThisSitting = 0;       // pages new to the book since it was opened
  qint64 secondsThisSitting = 0;  // the time of this sitting's shots, as the statistics count it
  int Pages() const { return basePages + pagesThisSitting; }
  qint64 Seconds() const { return baseSeconds + secondsThisSitting; }
  bool operator==(const BookFigures&) const = default;
};

// Whether "Invert" must change so that the cameras stand on the sides the book's journal last
// knew them on ([left, right] of its last cameras line), given the serial number of the camera
// the left page is shot with now. Told apart by serial number, so two bodies of one model are
// too; a journal whose two cameras share a serial number tells nothing.
bool InvertFlipsForJournal(const std::optional<std::array<book::Camera, 2>>& journalCameras,
                           const QString& leftSerialNow);

// The book session: holds what the window asks of a book and what a book asks of the window.
// The book itself is held by the capture session (which journals each page into it); this holds
// what belongs to the book's sitting: its figures, the opening in progress, the verify running.
// Boxes go out through message(); the status line's texts go to the capture session's Note().
//
// Threads: everything here runs on the thread that made it (the GUI thread), except the verify's
// reading of the pages, which runs on a thread of Qt's global pool, holding only the book's folder
// and its stop flag, and hands its result back to this thread.
class BookSession : public QObject {
  Q_OBJECT

 public:
  // How long the end of a book session waits for a stopped verify to finish its chunk.
  static constexpr std::chrono::milliseconds kVerifyStopWait{1000};

  enum class Opening {
    kRefused,  // nothing changed: a shot holds the book, or the book could not be opened
    kKept,     // the book asked for is the one open, and goes on as it is
    kOpened,   // the book asked for is open now
  };

  explicit BookSession(CaptureSession& session, QObject* parent = nullptr);
  // Stops a verify that runs and waits for it kVerifyStopWait at most; its result is dropped.
  ~BookSession() override;

  // Where the book reads the window's fields (the target folder, the start number, the pages'
  // names) and its name fields' naming, and where it writes them.
  void SetFields(std::function<Fields()> fields, std::function<book::Naming()> naming,
                 std::function<void(const BookFieldsChange&)> write);
  // The book to open at start-up (made in a new or empty folder); it comes before the book
  // remembered from the last run.
  void SetStartBook(const QString& folder) { m_startBook = folder; }

  // --- Commands
  // Opens (or with `create`, starts) the book in `folder`. The book's folder becomes the target
  // folder, its naming the name fields', the numbering goes on after its last page, the cameras
  // stand on the sides the book knew them on, and a page the last spread lacks waits to be taken
  // first. A book that cannot be opened changes nothing: the book open stays open.
  Opening Open(const QString& folder, bool create, const QString& name);
  // At start-up: the start book, else the book `remembered` from the last run (empty: none).
  Opening OpenAtStart(const QString& remembered);
  // The book is let go; nothing when none is open.
  void Close();
  // The target folder changed: a book stays open only while its folder is the target. Answers
  // whether the book was closed.
  bool FollowTargetFolder();
  // File > Verify Book: starts the verify of the open book, or stops the one that runs. Answers
  // false, doing nothing, when no book is open. The verify's end is said on the status line, and
  // its problems in a box.
  bool Verify();
  // Stops the verify that runs at its next chunk; its end says so.
  void StopVerify();
  // A page's (or its spread's) type and printed number, journaled in the open book; the status
  // line says what was marked, or why nothing was (no book, a book open for viewing only).
  // Answers whether the mark is in the journal.
  bool Mark(book::Mark mark);
  // The book's details and resolution: each journaled when it differs from what the journal
  // says now (a new book's journal says nothing). Answers whether all that differed is in it.
  bool SetDetails(const book::Details& details, int pixelsPerInch);

  // --- What the window shows and tests read
  bool IsOpen() const { return m_session.CurrentBook() != nullptr; }
  bool Verifying() const { return m_verify.has_value(); }
  // The open book's figures; all zero without one.
  BookFigures Figures() const;
  // The open book as its journal says it is now: each page's type and printed number, counted
  // on from the marks, its details and resolution. Empty without a book.
  book::BookView View() const;

 signals:
  // A book was opened or closed: the strip and the title are drawn afresh.
  void bookChanged();
  // A page new to the book was counted: the title's figures grew.
  void figuresChanged();
  // A message box to show.
  void message(const QString& text);
  // The verify ended (ran to its end, or was stopped), after its texts went out.
  void verifyEnded();
  // A mark was journaled: the pages' types and printed numbers may have changed.
  void marksChanged();

 private:
  Fields ReadFields() const { return m_fields ? m_fields() : Fields{}; }
  book::Naming ReadNaming() const { return m_naming ? m_naming() : book::Naming{}; }
  void Write(const BookFieldsChange& change) {
    if (m_write) m_write(change);
  }
  void ResumeMissingPage(const book::Book& opened, const QString& folder);
  // The naming changed by hand while a book is open: its journal learns it when a page is shot,
  // so that the pages under it stay the book's.
  void FollowNaming();
  void OnPageCounted(const QString& fileName);
  void ReadMarks(const QString& folder);
  // The one place the verify leaves this thread: reads the book in `folder` on the verify lane
  // and calls OnVerifyEnded here with what it found, unless this session is gone by then.
  void StartVerifyTask(const QString& folder);
  void OnVerifyEnded(std::uint64_t serial, std::vector<book::Problem> problems);

  CaptureSession& m_session;
  std::function<Fields()> m_fields;
  std::function<book::Naming()> m_naming;
  std::function<void(const BookFieldsChange&)> m_write;
  QString m_startBook;
  bool m_opening = false;  // the fields are being set to the book's
  // The figures when the book was opened, and the pages it gained since (by file name).
  int m_basePages = 0;
  qint64 m_baseSeconds = 0;
  std::set<QString> m_basePageFiles;
  std::set<QString> m_pagesThisSitting;
  // What the open book's journal says beyond its pages: read when it opens, followed since.
  std::vector<book::Mark> m_marks;
  book::Details m_details;
  std::optional<int> m_pixelsPerInch;
  // The verify running (none when empty), its number, the book's folder it reads, and its lane.
  std::optional<tasks::Task> m_verify;
  std::uint64_t m_verifySerial = 0;
  QString m_verifyFolder;
  std::unique_ptr<tasks::Queue> m_verifyQueue;
};

}  // namespace capture
