// Paginor Capture. The "Mark Spread" window.
#include "app/MarkDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The order on the screen, from left to right. The same index serves the radio buttons and their
// captions in the constructor, so all three must be changed together.
constexpr marks::Pages kPageOrder[] = {marks::Pages::kLeft, marks::Pages::kBoth,
                                       marks::Pages::kRight};

// A value not in the table counts as the middle place, both pages.
int PlaceOf(marks::Pages pages) {
  for (int i = 0; i < 3; ++i)
    if (kPageOrder[i] == pages) return i;
  return 1;
}

// The keys that begin a printed number rather than pick a type: digits, "-" for none, and the
// roman digits front matter starts with.
bool StartsNumber(const QString& text) {
  // Keys without a character, such as the arrows, give an empty text and end here. The roman
  // digits c, d and m are left out, so they go on to the type letters; in turn, a type with the
  // letter i, v, x or l could not be picked from the list by it.
  if (text.size() != 1) return false;
  const QChar c = text.at(0).toLower();
  return c.isDigit() || c == u'-' || c == u'i' || c == u'v' || c == u'x' || c == u'l';
}

}  // namespace

// The order matters towards the end: SetPages() uses the list, the number field and the page
// buttons, so it comes after all of them are made and connected.
MarkDlg::MarkDlg(const Offer& offer, QWidget* parent) : QDialog(parent), m_offer(offer) {
  setObjectName(QStringLiteral("markDialog"));
  setWindowTitle(QStringLiteral("Mark Spread"));
  auto* layout = new QVBoxLayout(this);

  const QString left = offer.left.isEmpty() ? QStringLiteral("(not shot)") : offer.left;
  const QString right = offer.right.isEmpty() ? QStringLiteral("(not shot)") : offer.right;
  auto* heading = new QLabel(QStringLiteral("Spread %1 \u00b7 %2").arg(left, right));
  heading->setObjectName(QStringLiteral("spread"));
  layout->addWidget(heading);

  m_types = new QListWidget;
  m_types->setObjectName(QStringLiteral("types"));
  // The rows stand in the order of marks::Types(), and a row's number is used as an index into it
  // by OfferType(), ListedType() and the key filter. Sorting the list would make them name the
  // wrong type.
  for (const marks::TypeEntry& entry : marks::Types())
    m_types->addItem(QStringLiteral("%1   %2").arg(QChar::fromLatin1(entry.letter),
                                                   QString::fromUtf8(entry.name)));
  // Every type in view at once, without a scroll bar.
  m_types->setMinimumHeight(m_types->sizeHintForRow(0) * m_types->count() +
                            2 * m_types->frameWidth() + 4);
  m_types->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(m_types);

  auto* numberRow = new QHBoxLayout;
  numberRow->addWidget(new QLabel(QStringLiteral("Printed page number:")));
  m_numberEdit = new QLineEdit;
  m_numberEdit->setObjectName(QStringLiteral("number"));
  numberRow->addWidget(m_numberEdit, 1);
  layout->addLayout(numberRow);

  auto* pagesRow = new QHBoxLayout;
  const char* names[] = {"Left page", "Both pages", "Right page"};
  for (int i = 0; i < 3; ++i) {
    m_pageButtons[i] = new QRadioButton(QString::fromUtf8(names[i]));
    m_pageButtons[i]->setObjectName(QStringLiteral("pages%1").arg(i));
    // Left and Right move the choice wherever the keyboard is; the buttons take no keys.
    m_pageButtons[i]->setFocusPolicy(Qt::NoFocus);
    // clicked comes from the operator only. The setChecked() in SetPages() does not raise it, so
    // the two do not call each other in a circle.
    connect(m_pageButtons[i], &QRadioButton::clicked, this, [this, i] { SetPages(kPageOrder[i]); });
    pagesRow->addWidget(m_pageButtons[i]);
  }
  layout->addLayout(pagesRow);

  auto* hint = new QLabel(
      QStringLiteral("A letter picks the type; 17, xiv or - (none) is the number printed on the "
                     "page, and the pages after it are counted on from there. Left and Right "
                     "choose the pages. Enter marks, Escape closes."));
  hint->setWordWrap(true);
  layout->addWidget(hint);
  m_problem = new QLabel;
  m_problem->setObjectName(QStringLiteral("problem"));
  m_problem->setStyleSheet(QStringLiteral("color: #b03000;"));
  m_problem->setWordWrap(true);
  m_problem->hide();
  layout->addWidget(m_problem);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Mark"));
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  // Enter marks from anywhere in the window; the buttons are reached with the mouse.
  for (QAbstractButton* button : buttons->buttons()) button->setFocusPolicy(Qt::NoFocus);
  connect(buttons, &QDialogButtonBox::accepted, this, &MarkDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &MarkDlg::reject);
  layout->addWidget(buttons);

  // OfferType() changes the row too. It sets m_offering meanwhile, so that an offer is not taken
  // for a pick, which would stop later offers.
  connect(m_types, &QListWidget::currentRowChanged, this, [this] {
    if (!m_offering) m_typePicked = true;
  });
  m_types->installEventFilter(this);
  m_numberEdit->installEventFilter(this);
  SetPages(marks::Pages::kBoth);
  m_types->setFocus();
  setMinimumWidth(sizeHint().width() * 5 / 4);
}

// The one way to change the choice of pages, for the buttons, the arrow keys and the constructor
// alike: it keeps the checked button, the offered type and the number's hint in step. A number
// already typed stays.
void MarkDlg::SetPages(marks::Pages pages) {
  m_pages = pages;
  m_pageButtons[PlaceOf(pages)]->setChecked(true);
  OfferType();
  const book::ViewPage& page = pages == marks::Pages::kRight ? m_offer.rightPage : m_offer.leftPage;
  // The counted number is only a placeholder: the field's text stays empty, so accept() does not
  // read it as typed. For both pages it is the left page's number.
  m_numberEdit->setPlaceholderText(page.number
                                       ? QStringLiteral("%1, as counted on").arg(page.Label())
                                       : QStringLiteral("none: 17, xiv, or - for none"));
}

// Once a type is picked it holds for whichever pages are chosen afterwards; until then each change
// of pages offers afresh.
void MarkDlg::OfferType() {
  if (m_typePicked) return;
  std::optional<book::PageType> type;
  switch (m_pages) {
    case marks::Pages::kLeft:
      type = m_offer.leftPage.type;
      break;
    case marks::Pages::kRight:
      type = m_offer.rightPage.type;
      break;
    case marks::Pages::kBoth:
      // Pages of two types offer none: a number alone then changes neither.
      if (m_offer.leftPage.type == m_offer.rightPage.type) type = m_offer.leftPage.type;
      break;
  }
  // The list signals its change of row from within setCurrentRow(), so the flag needs to stand
  // only around these calls.
  m_offering = true;
  int row = -1;
  for (int i = 0; i < int(marks::Types().size()); ++i)
    if (type && marks::Types()[size_t(i)].type == *type) row = i;
  m_types->setCurrentRow(row);
  if (row < 0) m_types->clearSelection();
  m_offering = false;
}

// A row can be current without being selected, for instance when the list only receives the focus.
// Only a selected one counts as a type.
std::optional<book::PageType> MarkDlg::ListedType() const {
  const int row = m_types->currentRow();
  if (row < 0 || !m_types->item(row)->isSelected()) return std::nullopt;
  return marks::Types()[size_t(row)].type;
}

// Sees the keys of the list and of the number field before they do. The order of the tests gives
// the arrows their meaning in both, and leaves everything else in the number field to the field
// itself.
bool MarkDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // The arrows and digits of the keypad carry this modifier; without it they pass the same tests
  // as the others.
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::NoModifier && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)) {
    const int step = key->key() == Qt::Key_Left ? -1 : 1;
    // From both pages (place 1) Left goes to 0, the left page; a second Left would give -1 and is
    // held at 0, so the choice does not wrap round.
    SetPages(kPageOrder[std::clamp(PlaceOf(m_pages) + step, 0, 2)]);
    return true;
  }
  if (watched == m_numberEdit && mods == Qt::NoModifier &&
      (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
    // The type list answers Up and Down from the number's field too.
    const int row = m_types->currentRow() + (key->key() == Qt::Key_Up ? -1 : 1);
    // With no current row (-1), Down gives 0 and Up gives -2, held at 0: either key starts at the
    // first type. A change of row made here counts as a pick.
    m_types->setCurrentRow(std::clamp(row, 0, m_types->count() - 1));
    return true;
  }
  // Shift is let through so that capitals work as well; keys with Ctrl, Alt or Meta go on to the
  // list untouched.
  if (watched != m_types || (mods & ~Qt::ShiftModifier) != Qt::NoModifier) return false;
  const QString text = key->text();
  if (StartsNumber(text)) {
    // This press belongs to the list and ends here, so its character is put into the field by
    // hand; the following ones arrive there by themselves.
    m_numberEdit->setFocus();
    m_numberEdit->insert(text);
    return true;
  }
  if (text.size() == 1 && text.at(0).isLetter()) {
    // A letter no type has picks nothing (the list would jump to a row by its first letter).
    if (const marks::TypeEntry* entry = marks::TypeOfLetter(text.at(0))) {
      // Set by hand, as the list signals nothing when the letter names the row already offered,
      // and that press is a pick too.
      m_typePicked = true;
      // The row is the entry's distance from the start of the table, which holds only while
      // TypeOfLetter() returns a pointer into marks::Types() itself.
      m_types->setCurrentRow(int(entry - marks::Types().data()));
    }
    return true;
  }
  return false;
}

// What ReadNumber() objects to is shown first; having neither a number nor a type is a problem
// only after that. Either way the window stays open with its fields as they are. m_number is read
// anew at each attempt, and Mark() relies on the last one.
void MarkDlg::accept() {
  QString problem;
  m_number = marks::ReadNumber(m_numberEdit->text(), &problem);
  if (problem.isEmpty() && !m_number && !ListedType())
    problem = QStringLiteral("Pick a type with its letter, or type the page's printed number.");
  if (!problem.isEmpty()) {
    m_problem->setText(problem);
    m_problem->show();
    return;
  }
  QDialog::accept();
}

book::Mark MarkDlg::Mark() const {
  std::optional<book::PageType> type = ListedType();
  // A type only offered is said again only when nothing else is: a number typed alone leaves
  // the pages' types as they are.
  if (!m_typePicked && m_number) type.reset();
  return marks::MarkOf(m_offer.firstPage, m_pages, type, m_number);
}
