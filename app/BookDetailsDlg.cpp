// Paginor Capture. The "Book Details" window.
#include "app/BookDetailsDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/WindowSettings.h"

namespace {

// Shows a book's details for editing and hands back what was entered, without touching the journal
// itself. The constructor fills the widgets from a Values, Run opens the window, and Result reads
// the widgets back into a new Values. Run first looks at the hook kept here, a single static
// shared by all these dialogs. SetRunHook writes through the returned reference, so a hook stays
// in force until another, or an empty one, is set.
BookDetailsDlg::RunHook& Hook() {
  static BookDetailsDlg::RunHook hook;
  return hook;
}

// The width is 48 times that of an "x" in the edit's own font, so it follows the font size. The
// edit has no parent yet; it gets one when the constructor adds the form to the window's layout.
QLineEdit* Field(const char* name, const QString& text) {
  auto* edit = new QLineEdit(text);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
  return edit;
}

}  // namespace

BookDetailsDlg::BookDetailsDlg(const QString& bookName, const Values& values, bool newBook,
                               QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("bookDetailsDialog"));
  setWindowTitle(newBook ? QStringLiteral("New Book: Details") : QStringLiteral("Book Details"));
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(
      QStringLiteral("The book \"%1\". Every field may stay empty; the exports give them on.")
          .arg(bookName));
  heading->setWordWrap(true);
  layout->addWidget(heading);

  const book::Details& d = values.details;
  m_title = Field("title", d.title);
  m_creator = Field("creator", d.creator);
  m_shelfMark = Field("shelfMark", d.shelfMark);
  m_identifier = Field("identifier", d.identifier);
  m_operator = Field("operator", d.operatorName);
  m_notes = Field("notes", d.notes);
  m_reading = new QComboBox;
  m_reading->setObjectName(QStringLiteral("reading"));
  // The order counts: index 1 is right to left both here and in Result.
  m_reading->addItems({QStringLiteral("Left to right"), QStringLiteral("Right to left")});
  m_reading->setCurrentIndex(d.rightToLeft ? 1 : 0);
  m_resolution = new QSpinBox;
  m_resolution->setObjectName(QStringLiteral("resolution"));
  // The range has to come before the value: a new spin box stops at 99, so a resolution of 400 set
  // first would be cut to 99. A value outside the range is moved to its nearer end.
  m_resolution->setRange(1, book::kMaxPixelsPerInch);
  m_resolution->setValue(values.pixelsPerInch);
  m_resolution->setSuffix(QStringLiteral(" pixels per inch"));

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&Title:"), m_title);
  form->addRow(QStringLiteral("&Author or creator:"), m_creator);
  form->addRow(QStringLiteral("&Shelf mark or call number:"), m_shelfMark);
  form->addRow(QStringLiteral("&Identifier:"), m_identifier);
  form->addRow(QStringLiteral("&Operator:"), m_operator);
  form->addRow(QStringLiteral("&Notes:"), m_notes);
  form->addRow(QStringLiteral("&Reading direction:"), m_reading);
  form->addRow(QStringLiteral("Re&solution:"), m_resolution);
  layout->addLayout(form);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  m_title->setFocus();
}

// Spaces around a text are dropped, so " Atlas " gives "Atlas" and a field of spaces alone counts
// as empty.
BookDetailsDlg::Values BookDetailsDlg::Result() const {
  Values values;
  values.details.title = m_title->text().trimmed();
  values.details.creator = m_creator->text().trimmed();
  values.details.shelfMark = m_shelfMark->text().trimmed();
  values.details.identifier = m_identifier->text().trimmed();
  values.details.operatorName = m_operator->text().trimmed();
  values.details.notes = m_notes->text().trimmed();
  values.details.rightToLeft = m_reading->currentIndex() == 1;
  values.pixelsPerInch = m_resolution->value();
  return values;
}

std::optional<BookDetailsDlg::Values> BookDetailsDlg::Run() {
  // A hook answers in place of exec, so no window appears; it can change the fields and return
  // Result().
  if (Hook()) return Hook()(*this);
  if (exec() != QDialog::Accepted) return std::nullopt;
  return Result();
}

void BookDetailsDlg::SetRunHook(RunHook hook) { Hook() = std::move(hook); }

// A setting that is missing or no number leaves ok false, and one such as 0 or -5 fails the range;
// each gives 400.
int BookDetailsDlg::DefaultPixelsPerInch() {
  bool ok = false;
  const int setting = prefs::OpenSettings()->value(QStringLiteral("Export/resolution")).toInt(&ok);
  return ok && setting >= 1 && setting <= book::kMaxPixelsPerInch ? setting : 400;
}
