// Paginor Capture. A folder chosen as a book's.
#include "app/BookFolders.h"

#include <QDir>
#include <QFileInfo>

#include "capture/Book.h"
#include "ui/MessageBox.h"

namespace books {

QString ChooserStart(const QString& openBookFolder, const QString& targetFolder) {
  if (openBookFolder.isEmpty()) return targetFolder;
  return QFileInfo(QDir::cleanPath(openBookFolder)).absolutePath();
}

FolderOpening HowToOpen(QWidget* parent, const QString& folder) {
  // A journal that is there but not a book's own is no folder without a book: opening it says
  // what is wrong with it, rather than asking to make a book over it.
  const QFileInfo journal(QDir(folder).filePath(QLatin1String(book::kJournalName)));
  if (book::HoldsBook(folder) || journal.exists() || journal.isSymLink())
    return FolderOpening::kOpen;
  // A folder without a book: an empty one starts a new book, one with pages becomes a book of
  // them, once the operator says so.
  const bool empty = QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  const QString question =
      empty ? QStringLiteral("\"%1\" holds no book. Start a new book in it?").arg(folder)
            : QStringLiteral(
                  "\"%1\" holds no book. Make it a book? The pages in it are taken "
                  "into the book's journal as they are.")
                  .arg(folder);
  return ui::Ask(parent, question) ? FolderOpening::kCreate : FolderOpening::kNone;
}

}  // namespace books
