// Paginor Capture. The book session: opening, making, resuming, verifying and closing a book.
#include "capture/BookSession.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "capture/BookResume.h"
#include "capture/FileNaming.h"

namespace capture {

bool InvertFlipsForJournal(const std::optional<std::array<book::Camera, 2>>& journalCameras,
                           const QString& leftSerialNow) {
  if (!journalCameras || leftSerialNow.isEmpty()) return false;
  const std::array<book::Camera, 2>& cameras = *journalCameras;
  return leftSerialNow == cameras[1].serial && cameras[0].serial != cameras[1].serial;
}

BookSession::BookSession(CaptureSession& session, QObject* parent)
    : QObject(parent), m_session(session) {
  // A page is shot under the naming the book's journal knows.
  connect(&m_session, &CaptureSession::fired, this, &BookSession::FollowNaming);
  connect(&m_session, &CaptureSession::pageCounted, this,
          [this](shot::Side, const QString& fileName) { OnPageCounted(fileName); });
  tasks::Options verify;
  verify.name = QStringLiteral("verify");
  // Below the capture chain: a verify reads every page while the operator may go on shooting.
  verify.priority = tasks::Priority::kLow;
  m_verifyQueue = std::make_unique<tasks::Queue>(verify);
}

BookSession::~BookSession() {
  // The verify looks at its flag between chunks of a page: it ends at once, unless a read hangs,
  // which the end of the program does not wait for beyond the bound.
  m_verifyQueue->Stop(static_cast<int>(kVerifyStopWait.count()));
}

void BookSession::SetFields(std::function<Fields()> fields, std::function<book::Naming()> naming,
                            std::function<void(const BookFieldsChange&)> write) {
  m_fields = std::move(fields);
  m_naming = std::move(naming);
  m_write = std::move(write);
}

BookSession::Opening BookSession::Open(const QString& folder, bool create, const QString& name) {
  if (m_session.Shot().InFlight() || m_session.Shot().Pending()) {
    m_session.Note(
        QStringLiteral("The book stays as it is until the pages of the running shot "
                       "are saved or given up."));
    return Opening::kRefused;
  }
  const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  if (const std::shared_ptr<book::Book>& open = m_session.CurrentBook();
      open && QDir::cleanPath(open->Folder()) == absolute) {
    if (open->JournalIsItsOwn()) {
      // The book open is the one asked for: it goes on as it is, with its lock and its journal.
      m_session.Note(QStringLiteral("The book \"%1\" is open already: it goes on as it is.")
                         .arg(open->Name()));
      return Opening::kKept;
    }
    // Its journal was moved, deleted or replaced behind its back: the book lets go of the file it
    // held (and its lock), and is opened afresh from the journal that is there now.
    Close();
  }
  // The book open now stays open until the other one has opened: a book that cannot be opened
  // changes nothing.
  QString error;
  std::shared_ptr<book::Book> opened(
      book::Book::Open(absolute, create, name, ReadNaming(), &error));
  if (!opened) {
    emit message(error);
    return Opening::kRefused;
  }
  m_session.SetBook(opened);
  // The fields follow the book: its naming, its folder (whose pages move the start number on).
  BookFieldsChange fields;
  fields.naming = opened->naming();
  fields.folder = absolute;
  m_opening = true;
  Write(fields);
  m_opening = false;
  const book::Resume& resume = opened->resume();
  if (naming::IntegerValue(ReadFields().start) < resume.nextPage) {
    BookFieldsChange start;
    start.start = resume.nextPage;
    Write(start);
  }
  m_basePages = resume.pageCount;
  m_baseSeconds = resume.secondsSpent;
  m_basePageFiles.clear();
  for (const book::PageRecord& r : opened->Pages()) m_basePageFiles.insert(r.file);
  m_pagesThisSitting.clear();
  ReadMarks(absolute);
  // The cameras stand on the sides the book knew them on.
  if (!m_session.Shot().plan() &&
      InvertFlipsForJournal(resume.cameras, m_session.SideCameraSerial(shot::Side::kLeft))) {
    BookFieldsChange invert;
    invert.flipInvert = true;
    Write(invert);
  }
  emit bookChanged();
  const Fields f = ReadFields();
  QStringList status;
  status << QStringLiteral("Book \"%1\": %2 pages, next %3.")
                .arg(opened->Name())
                .arg(resume.pageCount)
                .arg(f.pageName ? f.pageName(naming::IntegerValue(f.start)) : QString());
  if (opened->ReadOnly())
    status << QStringLiteral(
        "Its folder cannot be written: it is open for viewing and "
        "verifying only.");
  status << resume.notes;
  m_session.Note(status.join(QLatin1Char(' ')));
  ResumeMissingPage(*opened, absolute);
  return Opening::kOpened;
}

BookSession::Opening BookSession::OpenAtStart(const QString& remembered) {
  if (!m_startBook.isEmpty()) {
    const bool fresh =
        !QFileInfo::exists(m_startBook) ||
        QDir(m_startBook).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (book::HoldsBook(m_startBook) || fresh) return Open(m_startBook, fresh, {});
    emit message(QStringLiteral("\"%1\" holds no book and is not empty: a new book "
                                "is made only in an empty or new folder.")
                     .arg(m_startBook));
    return Opening::kRefused;
  }
  if (remembered.isEmpty()) return Opening::kRefused;
  if (book::HoldsBook(remembered)) return Open(remembered, false, {});
  m_session.Note(QStringLiteral("The book in \"%1\" is gone: pages go to the folder "
                                "without a book.")
                     .arg(remembered));
  return Opening::kRefused;
}

// A stop mid-pair left the last spread without one of its pages: it is taken first, by its
// side's camera, so that left pages keep their odd numbers.
void BookSession::ResumeMissingPage(const book::Book& opened, const QString& folder) {
  const book::Resume& resume = opened.resume();
  const bool twoCameras = resume.cameras && !(*resume.cameras)[1].serial.isEmpty();
  if (!twoCameras || opened.ReadOnly()) return;
  const std::optional<book::MissingPage> missing = book::MissingFromLastSpread(opened.Pages());
  if (!missing) return;
  // What the opening found stays on the status line, followed by the page Enter takes now.
  const QString found = m_session.state().status;
  if (missing->right) {
    BookFieldsChange start;
    start.start = missing->page;
    Write(start);
  }
  const Fields f = ReadFields();
  m_session.ResumeMissingPage(folder, missing->right ? shot::Side::kRight : shot::Side::kLeft,
                              missing->page, f.pageName ? f.pageName(missing->page) : QString());
  m_session.Note(found + QLatin1Char(' ') + m_session.state().status);
}

void BookSession::Close() {
  if (!m_session.CurrentBook()) return;
  m_session.SetBook(nullptr);
  m_marks.clear();
  m_details = {};
  m_pixelsPerInch.reset();
  emit bookChanged();
}

bool BookSession::FollowTargetFolder() {
  const std::shared_ptr<book::Book>& open = m_session.CurrentBook();
  if (!open || m_opening) return false;
  const QString target = QDir::cleanPath(QFileInfo(ReadFields().folder).absoluteFilePath());
  if (target == QDir::cleanPath(open->Folder())) return false;
  Close();
  return true;
}

void BookSession::FollowNaming() {
  const std::shared_ptr<book::Book>& open = m_session.CurrentBook();
  if (!open || m_opening || open->ReadOnly()) return;
  const book::Naming n = ReadNaming();
  if (n.digits < 1 || n == open->naming()) return;
  const QString error = open->RecordNaming(n);
  if (!error.isEmpty()) m_session.Note(error);
}

// A page counted under the name fields' naming is the book's; one it did not have is new to it
// (a reshoot writes a page it has).
void BookSession::OnPageCounted(const QString& fileName) {
  if (!m_session.CurrentBook()) return;
  const std::optional<int> page = ReadNaming().PageOf(fileName);
  if (!page || *page < 1) return;
  if (!m_basePageFiles.contains(fileName)) m_pagesThisSitting.insert(fileName);
  emit figuresChanged();
}

BookFigures BookSession::Figures() const {
  BookFigures figures;
  if (!m_session.CurrentBook()) return figures;
  figures.basePages = m_basePages;
  figures.baseSeconds = m_baseSeconds;
  figures.pagesThisSitting = static_cast<int>(m_pagesThisSitting.size());
  const stats::CaptureStatistics& sitting = m_session.Statistics();
  if (sitting.TimeStart() != 0 && sitting.TimeLast() > sitting.TimeStart())
    figures.secondsThisSitting = sitting.TimeLast() - sitting.TimeStart();
  return figures;
}

// Verifying reads every page: it runs on the verify lane, the window goes on meanwhile.
bool BookSession::Verify() {
  const std::shared_ptr<book::Book>& open = m_session.CurrentBook();
  if (!open) return false;
  if (m_verify) {
    // Chosen again while it runs: the verify stops at its next chunk.
    StopVerify();
    return true;
  }
  m_session.Note(QStringLiteral("Verifying the book \"%1\"… (File > Verify Book again stops it)")
                     .arg(open->Name()));
  StartVerifyTask(open->Folder());
  return true;
}

void BookSession::StopVerify() {
  // Through its token alone: a verify not started yet still runs, sees it and ends at once, so
  // that its end is said.
  if (m_verify) m_verify->Token().Cancel();
}

void BookSession::StartVerifyTask(const QString& folder) {
  const std::uint64_t serial = ++m_verifySerial;
  m_verifyFolder = folder;
  // The task holds only the folder: the session may go while it runs, and then hears nothing.
  m_verify = m_verifyQueue->Post(
      this, [folder](tasks::Run& run) { return book::Verify(folder, run.Token().Flag()); },
      [this, serial](std::vector<book::Problem> problems) {
        OnVerifyEnded(serial, std::move(problems));
      });
}

void BookSession::OnVerifyEnded(std::uint64_t serial, std::vector<book::Problem> problems) {
  if (serial != m_verifySerial || !m_verify) return;
  const bool stopped = m_verify->Token().Cancelled();
  m_verify.reset();
  if (stopped) {
    m_session.Note(
        QStringLiteral("The verify was stopped: the book is not known to be whole until it "
                       "runs to its end."));
  } else if (book::Whole(problems)) {
    m_session.Note(QStringLiteral("The book is whole: every page is as it was saved."));
  } else {
    // Notes leave the book whole: only the problems are listed.
    std::erase_if(problems, [](const book::Problem& p) { return p.note; });
    QStringList lines;
    for (const book::Problem& p : problems) lines << p.text;
    const int shown = 20;
    QString text = QStringLiteral("The book in %1 has %2 problem(s):\n")
                       .arg(m_verifyFolder)
                       .arg(problems.size());
    text += QStringList(lines.mid(0, shown)).join(QLatin1Char('\n'));
    if (lines.size() > shown)
      text += QStringLiteral("\n… and %1 more (paginor-capture --verify lists them all).")
                  .arg(lines.size() - shown);
    m_session.Note(QStringLiteral("The book has %1 problem(s).").arg(problems.size()));
    emit message(text);
  }
  emit verifyEnded();
}

// The book read its journal as it opened, but keeps only its pages: its marks, details and
// resolution are read once more here, and followed from then on as they are recorded.
void BookSession::ReadMarks(const QString& folder) {
  const book::Journal journal = book::ReadJournal(QDir(folder).filePath(book::kJournalName));
  m_marks = journal.marks;
  m_details = journal.details.value_or(book::Details());
  m_pixelsPerInch = journal.pixelsPerInch;
}

bool BookSession::Mark(book::Mark mark) {
  const std::shared_ptr<book::Book>& open = m_session.CurrentBook();
  if (!open) {
    m_session.Note(
        QStringLiteral("Marks are kept in a book's journal: open one with File > Open Book, or "
                       "start one with File > New Book."));
    return false;
  }
  if (!mark.time.isValid()) mark.time = QDateTime::currentDateTimeUtc();
  const QString error = open->RecordMark(mark);
  if (!error.isEmpty()) {
    m_session.Note(error);
    return false;
  }
  m_marks.push_back(mark);
  emit marksChanged();
  return true;
}

bool BookSession::SetDetails(const book::Details& details, int pixelsPerInch) {
  const std::shared_ptr<book::Book>& open = m_session.CurrentBook();
  if (!open) return false;
  QString error;
  if (details != m_details) {
    error = open->RecordDetails(details);
    if (error.isEmpty()) m_details = details;
  }
  if (error.isEmpty() && m_pixelsPerInch != pixelsPerInch) {
    error = open->RecordResolution(pixelsPerInch);
    if (error.isEmpty()) m_pixelsPerInch = pixelsPerInch;
  }
  if (!error.isEmpty()) m_session.Note(error);
  return error.isEmpty();
}

book::BookView BookSession::View() const {
  const std::shared_ptr<book::Book>& open = m_session.CurrentBook();
  if (!open) return {};
  book::Journal journal;
  journal.status = book::Journal::Status::kOk;
  journal.name = open->Name();
  journal.naming = open->naming();
  journal.pages = open->Pages();
  journal.marks = m_marks;
  journal.details = m_details;
  journal.pixelsPerInch = m_pixelsPerInch;
  return book::ViewOf(journal);
}

}  // namespace capture
