// Paginor Capture. The main window's side of the book: File > New Book, Open Book and Verify Book
// with their questions and boxes, the fields a book sets, its title, the strip of its pages, and a
// spread chosen in the strip taken again by the replace commands.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>

#include "app/BookFolders.h"
#include "app/BookMarks.h"
#include "app/CaptureDlg.h"
#include "app/FlaggedPagesDlg.h"
#include "app/NamingFields.h"
#include "app/WindowSettings.h"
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

}  // namespace

book::Naming CCaptureDlg::CurrentNaming() const {
  book::Naming n;
  n.prefix = m_edtPrefix->text();
  n.digits = naming::IntegerValue(m_edtDigit->text());
  n.suffix = m_edtSuffix->text();
  n.extension = naming::ExtensionForFormat(m_cboFormat->currentIndex());
  return n;
}

// The fields follow a book as it opens: its naming, its folder (whose pages move the start number
// on), the start number after its last page, and "Invert" for the sides it knew its cameras on.
void CCaptureDlg::SetBookFields(const capture::BookFieldsChange& change) {
  if (change.naming) {
    m_edtPrefix->setText(change.naming->prefix);
    m_edtDigit->setText(QString::number(change.naming->digits));
    m_edtSuffix->setText(change.naming->suffix);
  }
  if (!change.folder.isEmpty()) m_edtTargetFolder->setText(change.folder);
  if (change.start) m_edtStart->setText(QString::number(*change.start));
  if (change.flipInvert) m_chkInvert->setChecked(!m_chkInvert->isChecked());
}

void CCaptureDlg::OpenBook(const QString& folder, bool create, const QString& name) {
  if (m_bookSession->Open(folder, create, name) == capture::BookSession::Opening::kOpened)
    SaveSettings();
}

void CCaptureDlg::FollowTargetFolder() {
  if (m_bookSession->FollowTargetFolder()) SaveSettings();
}

void CCaptureDlg::OnNewBook() {
  // A new book goes beside the book open now, not inside it.
  const std::shared_ptr<book::Book>& open = m_session->CurrentBook();
  const QString target =
      open ? QFileInfo(open->Folder()).absolutePath() : m_edtTargetFolder->text();
  if (!QDir::isAbsolutePath(target) || !QFileInfo(target).isDir()) {
    ui::ShowMessage(this,
                    QStringLiteral("A new book's folder is made in the target folder: "
                                   "choose a target folder first."),
                    ui::Tone::kInformation);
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
  if (!m_marks->AskNewBookDetails(name->trimmed())) return;  // the details, or no book
  OpenBook(folder, true, name->trimmed());
  m_marks->RecordNewBook(folder);
}

void CCaptureDlg::OnOpenBook() {
  const std::shared_ptr<book::Book>& open = m_session->CurrentBook();
  const QUrl chosen = ui::ChooseFolder(
      this, QStringLiteral("Open a book's folder"),
      books::ChooserStart(open ? open->Folder() : QString(), m_edtTargetFolder->text()));
  if (chosen.isEmpty() || !chosen.isLocalFile()) return;
  OpenBookFolder(chosen.toLocalFile());
}

void CCaptureDlg::OpenBookFolder(const QString& folder) {
  const books::FolderOpening how = books::HowToOpen(this, folder);
  if (how != books::FolderOpening::kNone)
    OpenBook(folder, how == books::FolderOpening::kCreate, {});
}

void CCaptureDlg::OnVerifyBook() {
  if (!m_bookSession->Verify())
    ui::ShowMessage(this, QStringLiteral("No book is open: open one with File > Open Book."),
                    ui::Tone::kInformation);
}

void CCaptureDlg::UpdateBookTitle() {
  const QString caption = QString::fromUtf8(res::MainDialogTemplate().caption);
  const std::shared_ptr<book::Book>& open = m_session->CurrentBook();
  if (!open) {
    setWindowTitle(caption);
    return;
  }
  const capture::BookFigures figures = m_bookSession->Figures();
  // The template's caption ends in a space of its own; the book's title joins its parts with one.
  setWindowTitle(QStringLiteral("%1 \u2014 %2: %3 pages, %4%5")
                     .arg(caption.trimmed(), open->Name())
                     .arg(figures.Pages())
                     .arg(SpentText(figures.Seconds()),
                          open->ReadOnly() ? QStringLiteral(" (read only)") : QString()));
}

// --- The strip

int CCaptureDlg::SpreadOfPage(int page) { return page < 1 ? -1 : (page - 1) / 2; }

void CCaptureDlg::LoadStrip() {
  const std::shared_ptr<book::Book>& open = m_session->CurrentBook();
  std::vector<PageStrip::Spread> spreads;
  if (open) {
    for (const book::PageRecord& r : open->Pages()) {
      const int spread = SpreadOfPage(r.page);
      if (spread < 0) continue;
      if (spread >= static_cast<int>(spreads.size())) spreads.resize(spread + 1);
      PageStrip::Page& p = r.page % 2 ? spreads[spread].left : spreads[spread].right;
      p.path = QDir(open->Folder()).filePath(r.file);
      p.name = r.file;
    }
  }
  m_strip->SetSpreads(std::move(spreads));
  m_flagged->StripLoaded();  // the marks of the book's open flags, from every sitting
  m_strip->setVisible(open && m_stripWanted);
}

// A page of the book was counted: the strip shows it at its place.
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
  // A page the strip had is a reshoot: its thumbnail is made again.
  if (rewritten) m_strip->Invalidate(path);
}

// A click in the strip: its spread's pages go to the viewers, and the replace commands take
// them again; -1 returns to the newest pair.
void CCaptureDlg::OnSpreadChosen(int index) {
  if (index < 0) {
    // The newest pair, as the session last showed it (not a spread of the strip reshot since).
    m_session->ShowNewestPair();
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
  spread.left = s.left.name.isEmpty() ? m_naming->PageFileName(spread.firstPage) : s.left.name;
  spread.right =
      s.right.name.isEmpty() ? m_naming->PageFileName(spread.firstPage + 1) : s.right.name;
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
