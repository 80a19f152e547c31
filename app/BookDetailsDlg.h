// Paginor Capture. The "Book Details" window: a book's title, creator, shelf mark, identifier,
// operator, notes, reading direction and resolution, as the exports give them on. File > New
// Book asks for them after the name, File > Book Details shows and changes them later.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "capture/BookJournal.h"

class QComboBox;
class QLineEdit;
class QSpinBox;

class BookDetailsDlg : public QDialog {
  Q_OBJECT

 public:
  struct Values {
    book::Details details;
    int pixelsPerInch = 400;
  };
  // `bookName` heads the window; `newBook` says it is New Book's second step.
  BookDetailsDlg(const QString& bookName, const Values& values, bool newBook,
                 QWidget* parent = nullptr);

  // What the fields say now.
  Values Result() const;

  // Runs the window modally: the values accepted, nothing when it was cancelled. Tests answer
  // with a function given the window as it would open (empty: the window itself runs).
  std::optional<Values> Run();
  using RunHook = std::function<std::optional<Values>(BookDetailsDlg& dialog)>;
  static void SetRunHook(RunHook hook);

  // A new book's resolution: the "Export/resolution" setting, which the exports also take for a
  // book that names none, else 400.
  static int DefaultPixelsPerInch();

 private:
  QLineEdit* m_title = nullptr;
  QLineEdit* m_creator = nullptr;
  QLineEdit* m_shelfMark = nullptr;
  QLineEdit* m_identifier = nullptr;
  QLineEdit* m_operator = nullptr;
  QLineEdit* m_notes = nullptr;
  QComboBox* m_reading = nullptr;
  QSpinBox* m_resolution = nullptr;
};
