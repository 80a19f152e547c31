// Paginor Capture. The "Mark Spread" window: a spread's (or one of its pages') type and printed
// page number, chosen from the keyboard in a few keys.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

#include "capture/BookView.h"
#include "capture/PageMarks.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;

// Opens with the types' list in hand. A type's letter picks it (N normal, C cover, ...; the
// list shows them); a digit, "-" or one of i, v, x, l starts the printed number in its field,
// where the rest is typed; Left and Right move the choice of pages between the left page, both
// and the right page, wherever the keyboard is; Enter marks, Escape closes without a mark.
class MarkDlg : public QDialog {
  Q_OBJECT

 public:
  // The spread offered: its left page's number (odd), its files' names (empty: not shot), and
  // what the book says of its pages now.
  struct Offer {
    int firstPage = 1;
    QString left, right;
    book::ViewPage leftPage, rightPage;
  };
  explicit MarkDlg(const Offer& offer, QWidget* parent = nullptr);

  // The mark the window was accepted with: the type when one was picked (or offered and no
  // number typed), the number when one was typed.
  book::Mark Mark() const;
  marks::Pages Pages() const { return m_pages; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void accept() override;

 private:
  void SetPages(marks::Pages pages);
  // The list shows the chosen pages' type, while the operator has picked none.
  void OfferType();
  std::optional<book::PageType> ListedType() const;

  Offer m_offer;
  marks::Pages m_pages = marks::Pages::kBoth;
  bool m_typePicked = false;
  bool m_offering = false;
  std::optional<book::PrintedNumber> m_number;
  QListWidget* m_types = nullptr;
  QLineEdit* m_numberEdit = nullptr;
  QRadioButton* m_pageButtons[3] = {};
  QLabel* m_problem = nullptr;
};
