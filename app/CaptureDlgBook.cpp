// Paginor Capture. The main window's book: opening, making and verifying a book, the strip of its
// pages, and a spread chosen in the strip taken again by the replace commands.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QMenuBar>
#include <QtConcurrent/QtConcurrentRun>

#include "app/CaptureDlg.h"
#include "app/WindowSettings.h"
#include "capture/BookResume.h"
#include "capture/FileNaming.h"
#include "display/KviewCtrl.h"
#include "display/PageStrip.h"
#include "resources/Templates.h"
#include "ui/MessageBox.h"

namespace {

// "5 h 12 min", "12 min".
QString SpentText(qint64 seconds) {
  const qint64 minutes = seconds / 60;
  if (minutes < 60) return QStringLiteral("%1 min").arg(minutes);
  return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

// Why a book's name cannot be a folder's name in the target folder; empty when it can.
QString BookNameProblem(const QString& name) {
  if (name.trimmed().isEmpty()) return QStringLiteral("A book needs a name.");
  if (name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
    return QStringLiteral("The book's name \"%1\" cannot be a folder's name: leave out \"/\" "
                          "and a leading dot.")
        .arg(name);
  if (name.toUtf8().size() > naming::kMaxNameBytes)
    return QStringLiteral("The book's name is too long for a folder's name.");
  return {};
}

// A page's mark in the strip: "blurred?", "dark? same?".
QString MarkText(const QStringList& findings) {
  QStringList marks;
  for (const QString& name : findings) marks << name + QLatin1Char('?');
  return marks.join(QLatin1Char(' '));
}

}  // namespace

book::Naming CCaptureDlg::CurrentNaming() const {
  book::Naming n;
  n.prefix = m_edtPrefix->text();
  n.digits = naming::IntegerValue(m_edtDigit->text());
  n.suffix = m_edtSuffix->text();
  n.extension = naming::ExtensionForFormat(m_cboFormat->currentIndex());
  return n;
}

// Opens (or with `create`, starts) the book in `folder`. The book's folder becomes the target
// folder, its naming the name fields', and the numbering goes on after its last page.
bool CCaptureDlg::OpenBook(const QString& folder, bool create, const QString& name) {
  if (m_session->Shot().InFlight() || m_session->Shot().Pending()) {
    m_session->Note(QStringLiteral("The book stays as it is until the pages of the running shot "
                                   "are saved or given up."));
    return false;
  }
  QString error;
  const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  if (const std::shared_ptr<book::Book>& open = m_session->CurrentBook();
      open && QDir::cleanPath(open->Folder()) == absolute) {
    if (open->JournalIsItsOwn()) {
      // The book open is the one asked for: it goes on as it is, with its lock and its journal.
      m_session->Note(QStringLiteral("The book \"%1\" is open already: it goes on as it is.")
                          .arg(open->Name()));
      return true;
    }
    // Its journal was moved, deleted or replaced behind its back: the book lets go of the file it
    // held (and its lock), and is opened afresh from the journal that is there now.
    CloseBook();
  }
  // The book open now stays open until the other one has opened: a book that cannot be opened
  // changes nothing.
  std::shared_ptr<book::Book> opened(
      book::Book::Open(absolute, create, name, CurrentNaming(), &error));
  if (!opened) {
    ui::ShowMessage(this, error);
    return false;
  }
  m_session->SetBook(opened);
  // The fields follow the book: its naming, its folder (whose pages move the start number on).
  const book::Naming n = opened->naming();
  m_bookOpening = true;
  m_edtPrefix->setText(n.prefix);
  m_edtDigit->setText(QString::number(n.digits));
  m_edtSuffix->setText(n.suffix);
  m_edtTargetFolder->setText(absolute);
  m_bookOpening = false;
  const book::Resume& resume = opened->resume();
  if (naming::IntegerValue(m_edtStart->text()) < resume.nextPage)
    m_edtStart->setText(QString::number(resume.nextPage));
  m_bookBasePages = resume.pageCount;
  m_bookBaseSeconds = resume.secondsSpent;
  m_bookPagesThisSitting.clear();
  // The cameras stand on the sides the book knew them on.
  if (resume.cameras && !m_session->Shot().plan()) {
    // By serial number: two bodies of one model are told apart.
    const QString left = m_session->SideCameraSerial(shot::Side::kLeft);
    if (!left.isEmpty() && left == (*resume.cameras)[1].serial &&
        (*resume.cameras)[0].serial != (*resume.cameras)[1].serial) {
      m_chkInvert->setChecked(!m_chkInvert->isChecked());
    }
  }
  LoadStrip();
  UpdateBookTitle();
  QStringList status;
  status << QStringLiteral("Book \"%1\": %2 pages, next %3.")
                .arg(opened->Name())
                .arg(resume.pageCount)
                .arg(PageFileName(naming::IntegerValue(m_edtStart->text())));
  if (opened->ReadOnly())
    status << QStringLiteral("Its folder cannot be written: it is open for viewing and "
                             "verifying only.");
  status << resume.notes;
  m_session->Note(status.join(QLatin1Char(' ')));
  ResumeMissingPage(*opened, absolute);
  SaveSettings();
  return true;
}

// A stop mid-pair left the last spread without one of its pages: it is taken first, by its
// side's camera, so that left pages keep their odd numbers.
void CCaptureDlg::ResumeMissingPage(const book::Book& opened, const QString& folder) {
  const book::Resume& resume = opened.resume();
  const bool twoCameras = resume.cameras && !(*resume.cameras)[1].serial.isEmpty();
  if (!twoCameras || opened.ReadOnly()) return;
  const std::optional<book::MissingPage> missing = book::MissingFromLastSpread(opened.Pages());
  if (!missing) return;
  // What the opening found stays on the status line, followed by the page Enter takes now.
  const QString found = m_session->state().status;
  if (missing->right) m_edtStart->setText(QString::number(missing->page));
  m_session->ResumeMissingPage(folder, missing->right ? shot::Side::kRight : shot::Side::kLeft,
                               missing->page, PageFileName(missing->page));
  m_session->Note(found + QLatin1Char(' ') + m_session->state().status);
}

void CCaptureDlg::CloseBook() {
  if (!m_session->CurrentBook()) return;
  m_session->SetBook(nullptr);
  m_strip->SetSpreads({});
  m_strip->setVisible(false);
  UpdateBookTitle();
}

// The target folder changed: a book stays open only while its folder is the target.
void CCaptureDlg::FollowTargetFolder() {
  const std::shared_ptr<book::Book>& open = m_session->CurrentBook();
  if (!open || m_bookOpening) return;
  const QString target = QDir::cleanPath(QFileInfo(m_edtTargetFolder->text()).absoluteFilePath());
  if (target != QDir::cleanPath(open->Folder())) {
    CloseBook();
    SaveSettings();
  }
}

// The naming changed by hand while a book is open: its journal learns the new naming, so that
// its pages under it stay the book's.
void CCaptureDlg::FollowNaming() {
  const std::shared_ptr<book::Book>& open = m_session->CurrentBook();
  if (!open || m_bookOpening || open->ReadOnly()) return;
  const book::Naming n = CurrentNaming();
  if (n.digits < 1 || n == open->naming()) return;
  const QString error = open->RecordNaming(n);
  if (!error.isEmpty()) m_session->Note(error);
}

void CCaptureDlg::OnNewBook() {
  // A new book goes beside the book open now, not inside it.
  const std::shared_ptr<book::Book>& open = m_session->CurrentBook();
  const QString target =
      open ? QFileInfo(open->Folder()).absolutePath() : m_edtTargetFolder->text();
  if (!QDir::isAbsolutePath(target) || !QFileInfo(target).isDir()) {
    ui::ShowMessage(this, QStringLiteral("A new book's folder is made in the target folder: "
                                         "choose a target folder first."));
    return;
  }
  const std::optional<QString> name =
      ui::AskText(this, QStringLiteral("New Book"),
                  QStringLiteral("The book's name (its folder in %1):").arg(target),
                  QStringLiteral("Book %1").arg(QDate::currentDate().toString(Qt::ISODate)));
  if (!name) return;
  const QString problem = BookNameProblem(*name);
  if (!problem.isEmpty()) {
    ui::ShowMessage(this, problem);
    return;
  }
  const QString folder = QDir(target).filePath(name->trimmed());
  if (QFileInfo(folder).exists() && !QDir(folder).isEmpty()) {
    ui::ShowMessage(this, QStringLiteral("The folder \"%1\" is there already and not empty: "
                                         "choose another name, or open it with Open Book.")
                              .arg(folder));
    return;
  }
  OpenBook(folder, true, name->trimmed());
}

void CCaptureDlg::OnOpenBook() {
  const QUrl chosen = ui::ChooseFolder(this, QStringLiteral("Open a book's folder"),
                                       m_edtTargetFolder->text());
  if (chosen.isEmpty() || !chosen.isLocalFile()) return;
  const QString folder = chosen.toLocalFile();
  // A journal that is there but not a book's own is no folder without a book: opening it says
  // what is wrong with it, rather than asking to make a book over it.
  const QFileInfo journal(QDir(folder).filePath(QLatin1String(book::kJournalName)));
  if (book::HoldsBook(folder) || journal.exists() || journal.isSymLink()) {
    OpenBook(folder, false, {});
    return;
  }
  // A folder without a book: an empty one starts a new book, one with pages becomes a book of
  // them, once the operator says so.
  const bool empty = QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  const QString question =
      empty ? QStringLiteral("\"%1\" holds no book. Start a new book in it?").arg(folder)
            : QStringLiteral("\"%1\" holds no book. Make it a book? The pages in it are taken "
                             "into the book's journal as they are.")
                  .arg(folder);
  if (ui::Ask(this, question)) OpenBook(folder, true, {});
}

// Verifying reads every page: it runs on a thread of the pool, the window goes on meanwhile.
void CCaptureDlg::OnVerifyBook() {
  const std::shared_ptr<book::Book>& open = m_session->CurrentBook();
  if (!open) {
    ui::ShowMessage(this, QStringLiteral("No book is open: open one with File > Open Book."));
    return;
  }
  if (m_verifying) {
    // Chosen again while it runs: the verify stops at its next chunk.
    m_verifyCancel->store(true);
    return;
  }
  m_verifying = true;
  m_verifyCancel = std::make_shared<std::atomic<bool>>(false);
  const std::shared_ptr<std::atomic<bool>> cancel = m_verifyCancel;
  const QString folder = open->Folder();
  m_session->Note(QStringLiteral("Verifying the book \"%1\"… (File > Verify Book again stops it)")
                      .arg(open->Name()));
  auto* watcher = new QFutureWatcher<std::vector<book::Problem>>(this);
  connect(watcher, &QFutureWatcher<std::vector<book::Problem>>::finished, this,
          [this, watcher, folder] {
            watcher->deleteLater();
            m_verifying = false;
            if (m_verifyCancel->load()) {
              m_session->Note(
                  QStringLiteral("The verify was stopped: the book is not known to "
                                 "be whole until it runs to its end."));
              return;
            }
            std::vector<book::Problem> problems = watcher->result();
            if (book::Whole(problems)) {
              m_session->Note(QStringLiteral("The book is whole: every page is as it was saved."));
              return;
            }
            // Notes leave the book whole: only the problems are listed.
            std::erase_if(problems, [](const book::Problem& p) { return p.note; });
            QStringList lines;
            for (const book::Problem& p : problems) lines << p.text;
            const int shown = 20;
            QString text = QStringLiteral("The book in %1 has %2 problem(s):\n")
                               .arg(folder)
                               .arg(problems.size());
            text += QStringList(lines.mid(0, shown)).join(QLatin1Char('\n'));
            if (lines.size() > shown)
              text += QStringLiteral("\n… and %1 more (paginor-capture --verify lists them all).")
                          .arg(lines.size() - shown);
            m_session->Note(QStringLiteral("The book has %1 problem(s).").arg(problems.size()));
            ui::ShowMessage(this, text);
          });
  // The task holds only the folder and the flag: the window may go while it runs.
  watcher->setFuture(
      QtConcurrent::run([folder, cancel] { return book::Verify(folder, cancel.get()); }));
}

void CCaptureDlg::UpdateBookTitle() {
  const QString caption = QString::fromUtf8(res::MainDialogTemplate().caption);
  const std::shared_ptr<book::Book>& open = m_session->CurrentBook();
  if (!open) {
    setWindowTitle(caption);
    return;
  }
  const stats::CaptureStatistics& sitting = m_session->Statistics();
  const qint64 seconds =
      m_bookBaseSeconds + (sitting.TimeStart() != 0 && sitting.TimeLast() > sitting.TimeStart()
                               ? sitting.TimeLast() - sitting.TimeStart()
                               : 0);
  setWindowTitle(QStringLiteral("%1 \u2014 %2: %3 pages, %4%5")
                     .arg(caption, open->Name())
                     .arg(m_bookBasePages + static_cast<int>(m_bookPagesThisSitting.size()))
                     .arg(SpentText(seconds),
                          open->ReadOnly() ? QStringLiteral(" (read only)") : QString()));
}

// --- The strip

int CCaptureDlg::SpreadOfPage(int page) { return page < 1 ? -1 : (page - 1) / 2; }

void CCaptureDlg::LoadStrip() {
  const std::shared_ptr<book::Book>& open = m_session->CurrentBook();
  std::vector<PageStrip::Spread> spreads;
  if (open) {
    // The marks of the checks' findings, from every sitting of the book.
    const std::map<QString, QStringList> findings = open->Findings();
    for (const book::PageRecord& r : open->Pages()) {
      const int spread = SpreadOfPage(r.page);
      if (spread < 0) continue;
      if (spread >= static_cast<int>(spreads.size())) spreads.resize(spread + 1);
      PageStrip::Page& p = r.page % 2 ? spreads[spread].left : spreads[spread].right;
      p.path = QDir(open->Folder()).filePath(r.file);
      p.name = r.file;
      if (const auto found = findings.find(r.file); found != findings.end())
        p.mark = MarkText(found->second);
    }
  }
  m_strip->SetSpreads(std::move(spreads));
  m_strip->setVisible(open && m_stripWanted);
}

// A page of the book was counted: the strip shows it at its place, and the book's figures grow.
void CCaptureDlg::OnPageCountedInBook(shot::Side, const QString& fileName) {
  const std::shared_ptr<book::Book>& open = m_session->CurrentBook();
  if (!open) return;
  const std::optional<int> page = CurrentNaming().PageOf(fileName);
  if (!page) return;
  const int spread = SpreadOfPage(*page);
  if (spread < 0) return;
  PageStrip::Spread s;
  if (spread < m_strip->SpreadCount()) s = m_strip->SpreadOf(spread);
  PageStrip::Page& p = *page % 2 ? s.left : s.right;
  const QString path = QDir(open->Folder()).filePath(fileName);
  const bool rewritten = p.path == path;
  p.path = path;
  p.name = fileName;
  p.mark.clear();
  while (m_strip->SpreadCount() < spread) m_strip->SetSpread(m_strip->SpreadCount(), {});
  m_strip->SetSpread(spread, s);
  // A page the strip had is a reshoot; any other is new to the book.
  if (rewritten) {
    m_strip->Invalidate(path);
  } else {
    m_bookPagesThisSitting.insert(fileName);
  }
  UpdateBookTitle();
}

void CCaptureDlg::OnPageCheckedInBook(const capture::PageFindings& findings) {
  if (!m_session->CurrentBook()) return;
  const std::optional<int> page = CurrentNaming().PageOf(findings.file);
  const int spread = page ? SpreadOfPage(*page) : -1;
  if (spread < 0 || spread >= m_strip->SpreadCount()) return;
  m_strip->SetMark(spread, *page % 2 == 0, MarkText(findings.names));
}

// A click in the strip: its spread's pages go to the viewers, and the replace commands take
// them again; -1 returns to the newest pair.
void CCaptureDlg::OnSpreadChosen(int index) {
  if (index < 0) {
    // The newest pair, as the session last showed it.
    for (const shot::Side side : {shot::Side::kLeft, shot::Side::kRight}) {
      const QString shown = m_session->ShownFile(side);
      if (!shown.isEmpty()) ShowPage(side, shown);
    }
    Render();
    return;
  }
  const PageStrip::Spread s = m_strip->SpreadOf(index);
  if (!s.left.path.isEmpty()) ShowPage(shot::Side::kLeft, s.left.path);
  if (!s.right.path.isEmpty()) ShowPage(shot::Side::kRight, s.right.path);
  Render();
}

std::optional<capture::Spread> CCaptureDlg::ChosenSpread() const {
  const std::shared_ptr<book::Book>& open = m_session->CurrentBook();
  const int index = m_strip ? m_strip->ChosenSpread() : -1;
  if (!open || index < 0) return std::nullopt;
  const PageStrip::Spread s = m_strip->SpreadOf(index);
  capture::Spread spread;
  spread.folder = QDir::cleanPath(open->Folder());
  spread.firstPage = 2 * index + 1;
  spread.left = s.left.name.isEmpty() ? PageFileName(spread.firstPage) : s.left.name;
  spread.right = s.right.name.isEmpty() ? PageFileName(spread.firstPage + 1) : s.right.name;
  return spread;
}

// A replace command: the spread chosen in the strip, or the last pair as ever.
void CCaptureDlg::StartReplace(shot::Command command) {
  if (const std::optional<capture::Spread> spread = ChosenSpread()) {
    m_session->ReshootSpread(command, *spread);
  } else {
    m_session->Start(command);
  }
}

void CCaptureDlg::OnShowStrip(bool shown) {
  m_stripWanted = shown;
  m_strip->setVisible(shown && m_session->CurrentBook());
}
