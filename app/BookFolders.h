// Paginor Capture. A folder chosen as a book's (File > Open Book, File > Recent Books): where the
// chooser starts, and how the folder is opened.
#pragma once

#include <QString>

class QWidget;

namespace books {

// Where Open Book's chooser starts: in the folder that holds the open book (among the books,
// not inside one), else in the target folder.
QString ChooserStart(const QString& openBookFolder, const QString& targetFolder);

enum class FolderOpening {
  kNone,    // the operator said no
  kOpen,    // the folder's book opens (or says what is wrong with its journal)
  kCreate,  // a new book is made in the folder, of the pages in it
};

// How `folder` opens: a folder with a book (or a journal of any kind) opens it; one without asks
// the operator whether to make a book in it.
FolderOpening HowToOpen(QWidget* parent, const QString& folder);

}  // namespace books
