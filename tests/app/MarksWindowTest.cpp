// Paginor Capture tests. Page types and printed numbers marked while shooting, through the real
// keys of the window and of its mark window: shown in the strip and the viewers, counted on over
// the spreads after them, changed from the strip, kept over a reshoot, and journaled; and a
// book's details asked by New Book and changed by Book Details.
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "Fixture.h"
#include "app/Commands.h"
#include "capture/BookJournal.h"
#include "capture/BookView.h"
#include "display/KviewCtrl.h"
#include "display/PageStrip.h"

namespace {

using book::PageType;
using Style = book::PrintedNumber::Style;

class MarksWindow : public MainWindowTest {
 protected:
  // Presses Ctrl+M, and `keys` in the mark window once it is open; a window the keys left
  // open is closed.
  void Mark(const std::function<void(QDialog&)>& keys) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      ASSERT_EQ(dialog->objectName(), "markDialog");
      seen = true;
      keys(*dialog);
      if (dialog->isVisible()) dialog->reject();
    });
    Press(Qt::Key_M, Qt::ControlModifier);
    ASSERT_TRUE(seen);
    // The main window is active again once the window over it is gone, as a desktop makes it.
    m_dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
  }
  // Typed one character at a time wherever the mark window has the keyboard then.
  static void Type(QDialog& dialog, const QString& text) {
    for (const QChar c : text) QTest::keyClicks(dialog.focusWidget(), QString(c));
  }
  static void Key(QDialog& dialog, Qt::Key key) { QTest::keyClick(dialog.focusWidget(), key); }

  book::Journal Journal() const { return book::ReadJournal(PagePath(book::kJournalName)); }
  // The strip's label of a page: its spread, and which of its pages.
  QString Label(int spread, bool right) const {
    const PageStrip::Spread s = m_dlg->Strip()->SpreadOf(spread);
    return right ? s.right.label : s.left.label;
  }
  QStringList Labels() const {
    QStringList labels;
    for (int i = 0; i < m_dlg->Strip()->SpreadCount(); ++i)
      labels << Label(i, false) + "|" + Label(i, true);
    return labels;
  }
  QString Caption(int viewer) const { return Ctl<CKviewctrl1>(viewer)->Caption(); }
  void ChooseInStrip(int spread) {
    PageStrip* strip = m_dlg->Strip();
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->SpreadRect(spread).center());
  }
};

// Ctrl+M, P, Enter types the last spread shot a plate; Right, B, Enter its right page blank.
// Escape and a number that cannot be one record nothing.
TEST_F(MarksWindow, ASpreadIsTypedThroughItsRealKeys) {
  OpenBook();
  for (int pair = 0; pair < 3; ++pair) Pair();
  Mark([](QDialog& d) {
    Type(d, "p");
    Key(d, Qt::Key_Return);
  });
  std::vector<book::Mark> marks = Journal().marks;
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].page, 5);
  EXPECT_TRUE(marks[0].spread);
  EXPECT_EQ(marks[0].type, PageType::kPlate);
  EXPECT_FALSE(marks[0].number);
  EXPECT_EQ(Labels(), QStringList({"|", "|", "Plate|Plate"}));
  EXPECT_TRUE(Caption(res::IDC_LEFT_VIEW).contains("\nPlate"))
      << Caption(res::IDC_LEFT_VIEW).toStdString();
  EXPECT_TRUE(Caption(res::IDC_RIGHT_VIEW).contains("\nPlate"));
  EXPECT_TRUE(Text(res::IDC_STATUS).contains("Marked 0005.JPG (Plate) and 0006.JPG (Plate)."))
      << Text(res::IDC_STATUS).toStdString();

  Mark([](QDialog& d) {
    Key(d, Qt::Key_Right);
    Type(d, "b");
    Key(d, Qt::Key_Return);
  });
  marks = Journal().marks;
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[1].page, 6);
  EXPECT_FALSE(marks[1].spread);
  EXPECT_EQ(marks[1].type, PageType::kBlank);
  EXPECT_EQ(Labels(), QStringList({"|", "|", "Plate|Blank"}));
  EXPECT_TRUE(Caption(res::IDC_RIGHT_VIEW).contains("\nBlank"));

  Mark([](QDialog& d) {
    Type(d, "d");
    Key(d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
  });
  bool stayed = false;
  Mark([&](QDialog& d) {
    Type(d, "0");
    Key(d, Qt::Key_Return);
    stayed = d.isVisible() && d.findChild<QLabel*>("problem")->isVisible();
  });
  EXPECT_TRUE(stayed);
  EXPECT_EQ(Journal().marks.size(), 2u);
  EXPECT_EQ(Labels(), QStringList({"|", "|", "Plate|Blank"}));
}

// A roman number on the first spread counts on over every spread after it; an arabic 1 on a later
// left page counts on from there, also over the pages shot afterwards; "-" ends the numbers.
TEST_F(MarksWindow, APrintedNumberIsCountedOnOverTheSpreadsThatFollow) {
  OpenBook();
  for (int pair = 0; pair < 4; ++pair) Pair();
  ChooseInStrip(0);
  ASSERT_EQ(m_dlg->Strip()->ChosenSpread(), 0);
  Mark([](QDialog& d) {
    Type(d, "xiv");
    Key(d, Qt::Key_Return);
  });
  EXPECT_EQ(Labels(), QStringList({"xiv|xv", "xvi|xvii", "xviii|xix", "xx|xxi"}));

  ChooseInStrip(2);
  ASSERT_EQ(m_dlg->Strip()->ChosenSpread(), 2);
  Mark([](QDialog& d) {
    Key(d, Qt::Key_Left);
    Type(d, "1");
    Key(d, Qt::Key_Return);
  });
  EXPECT_EQ(Labels(), QStringList({"xiv|xv", "xvi|xvii", "1|2", "3|4"}));
  ChooseInStrip(3);  // the newest spread: the choice is cleared
  ASSERT_EQ(m_dlg->Strip()->ChosenSpread(), -1);
  Pair();
  EXPECT_EQ(Labels(), QStringList({"xiv|xv", "xvi|xvii", "1|2", "3|4", "5|6"}));
  EXPECT_TRUE(Caption(res::IDC_RIGHT_VIEW).contains("\nPrinted page 6"))
      << Caption(res::IDC_RIGHT_VIEW).toStdString();

  // What the journal says, read afresh, is what the strip shows.
  const std::vector<book::Mark> marks = Journal().marks;
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[1].page, 5);
  EXPECT_FALSE(marks[1].spread);
  EXPECT_EQ(marks[1].number, (book::PrintedNumber{Style::kArabic, 1}));
  const book::BookView view = book::ViewOf(Journal());
  ASSERT_EQ(view.pages.size(), 10u);
  EXPECT_EQ(view.pages[0].Label(), "xiv");
  EXPECT_EQ(view.pages[3].Label(), "xvii");
  EXPECT_EQ(view.pages[9].Label(), "6");

  Mark([](QDialog& d) {
    Type(d, "-");
    Key(d, Qt::Key_Return);
  });
  Pair();
  EXPECT_EQ(Labels(), QStringList({"xiv|xv", "xvi|xvii", "1|2", "3|4", "|", "|"}));
}

// A spread marked once is chosen in the strip from the keyboard and marked again: the last mark
// holds, the number the first gave stays. Its pages shot again keep both.
TEST_F(MarksWindow, AMarkIsChangedFromTheStripAndSurvivesAReshoot) {
  OpenBook();
  for (int pair = 0; pair < 3; ++pair) Pair();
  Mark([](QDialog& d) {
    Type(d, "h17");
    Key(d, Qt::Key_Return);
  });
  Pair();
  EXPECT_EQ(Labels(), QStringList({"|", "|", "Chapter \u00b7 17|Chapter \u00b7 18", "19|20"}));

  Press(Qt::Key_F6);
  ASSERT_EQ(m_dlg->focusWidget(), m_dlg->Strip());
  Press(Qt::Key_Left);
  Press(Qt::Key_Return);
  ASSERT_EQ(m_dlg->Strip()->ChosenSpread(), 2);
  Mark([](QDialog& d) {
    Type(d, "p");
    Key(d, Qt::Key_Return);
  });
  EXPECT_EQ(Labels(), QStringList({"|", "|", "Plate \u00b7 17|Plate \u00b7 18", "19|20"}));

  const QByteArray before = Bytes(PagePath("0005.JPG"));
  Press(Qt::Key_D, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Bytes(PagePath("0005.JPG")) != before; }, 8000));
  ASSERT_TRUE(WaitReady()) << Text(res::IDC_STATUS).toStdString();
  const book::Journal journal = Journal();
  ASSERT_EQ(journal.pages.size(), 10u);  // the spread's two pages again
  EXPECT_EQ(journal.pages[8].kind, book::Kind::kReplace);
  EXPECT_EQ(Labels(), QStringList({"|", "|", "Plate \u00b7 17|Plate \u00b7 18", "19|20"}));
  EXPECT_TRUE(Caption(res::IDC_LEFT_VIEW).contains("\nPlate \u00b7 printed page 17"))
      << Caption(res::IDC_LEFT_VIEW).toStdString();
  const book::BookView view = book::ViewOf(journal);
  ASSERT_EQ(view.pages.size(), 8u);
  EXPECT_EQ(view.pages[4].type, PageType::kPlate);
  EXPECT_EQ(view.pages[4].Label(), "17");
  EXPECT_EQ(view.pages[5].type, PageType::kPlate);
  EXPECT_EQ(view.pages[6].type, PageType::kNormal);
  EXPECT_EQ(view.pages[6].Label(), "19");
}

// New Book asks for the details after the name, the resolution offered from the setting; Cancel
// there makes no book. Book Details shows them again and journals what changed only.
TEST_F(MarksWindow, NewBookAsksForItsDetailsAndBookDetailsChangesThem) {
  Start();
  {
    const std::unique_ptr<QSettings> settings = prefs::OpenSettings();
    settings->setValue("Export/resolution", 600);
    settings->sync();
  }
  ui::SetTextHook(
      [](QWidget*, const QString&, const QString&) { return std::optional<QString>("Vol 1"); });
  BookDetailsDlg::SetRunHook({});
  const auto inDetails = [](bool* seen, const std::function<void(QDialog&)>& act) {
    QTimer::singleShot(0, [seen, act] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      ASSERT_EQ(dialog->objectName(), "bookDetailsDialog");
      *seen = true;
      act(*dialog);
      if (dialog->isVisible()) dialog->reject();
    });
  };
  bool seen = false;
  inDetails(&seen, [](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "New Book: Details");
    EXPECT_EQ(d.findChild<QSpinBox*>("resolution")->value(), 600);
    QTest::keyClick(d.focusWidget(), Qt::Key_Escape);
  });
  Command(res::ID_NEW_BOOK);
  ASSERT_TRUE(seen);
  EXPECT_FALSE(m_dlg->Session().CurrentBook());
  EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("Vol 1")));

  seen = false;
  inDetails(&seen, [](QDialog& d) {
    QTest::keyClicks(d.findChild<QLineEdit*>("title"), "The Voyage Out");
    QTest::keyClicks(d.findChild<QLineEdit*>("creator"), "A. Writer");
    QTest::keyClicks(d.findChild<QLineEdit*>("shelfMark"), "MS 12");
    QTest::keyClick(d.findChild<QComboBox*>("reading"), Qt::Key_Down);
    QSpinBox* resolution = d.findChild<QSpinBox*>("resolution");
    QTest::keyClick(resolution, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(resolution, "500");
    d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  Command(res::ID_NEW_BOOK);
  ASSERT_TRUE(seen);
  ASSERT_TRUE(m_dlg->Session().CurrentBook());
  const QString journalPath = m_dir.filePath("Vol 1/") + book::kJournalName;
  book::Journal journal = book::ReadJournal(journalPath);
  ASSERT_TRUE(journal.details);
  EXPECT_EQ(journal.details->title, "The Voyage Out");
  EXPECT_EQ(journal.details->creator, "A. Writer");
  EXPECT_EQ(journal.details->shelfMark, "MS 12");
  EXPECT_TRUE(journal.details->rightToLeft);
  EXPECT_EQ(journal.pixelsPerInch, 500);

  seen = false;
  inDetails(&seen, [](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Book Details");
    EXPECT_EQ(d.findChild<QLineEdit*>("title")->text(), "The Voyage Out");
    EXPECT_EQ(d.findChild<QComboBox*>("reading")->currentIndex(), 1);
    EXPECT_EQ(d.findChild<QSpinBox*>("resolution")->value(), 500);
    QTest::keyClicks(d.findChild<QLineEdit*>("notes"), "Foxed throughout");
    QTest::keyClick(d.findChild<QLineEdit*>("notes"), Qt::Key_Return);
  });
  commands::ActionOf(*m_dlg->MenuBar(), res::ID_BOOK_DETAILS)->trigger();
  ASSERT_TRUE(seen);
  journal = book::ReadJournal(journalPath);
  ASSERT_TRUE(journal.details);
  EXPECT_EQ(journal.details->notes, "Foxed throughout");
  EXPECT_EQ(journal.details->title, "The Voyage Out");
  EXPECT_EQ(book::ViewOf(journal).pixelsPerInch, 500);
  EXPECT_EQ(Bytes(journalPath).count("\"resolution\""), 1) << "the resolution was not changed";
  EXPECT_TRUE(Text(res::IDC_STATUS).contains("are in its journal"))
      << Text(res::IDC_STATUS).toStdString();
  ui::SetTextHook({});
}

// Without a book the mark key opens nothing and says that marks need a book; Book Details says
// that no book is open.
TEST_F(MarksWindow, TheCommandsWithoutABookSaySo) {
  Start();
  Pair();
  QStringList opened;
  QTimer::singleShot(0, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      opened << modal->objectName();
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    }
  });
  Press(Qt::Key_M, Qt::ControlModifier);
  QCoreApplication::processEvents();
  EXPECT_TRUE(opened.isEmpty()) << opened.join(' ').toStdString();
  EXPECT_EQ(Text(res::IDC_STATUS),
            "Marks are kept in a book's journal: open one with File > Open Book, or start one "
            "with File > New Book.");
  EXPECT_FALSE(QFileInfo::exists(PagePath(book::kJournalName)));
  commands::ActionOf(*m_dlg->MenuBar(), res::ID_BOOK_DETAILS)->trigger();
  ASSERT_FALSE(m_messages.isEmpty());
  EXPECT_EQ(m_messages.last(), "No book is open: open one with File > Open Book.");
  EXPECT_EQ(commands::ActionOf(*m_dlg->MenuBar(), res::ID_MARK_SPREAD)->text(),
            "&Mark Spread...\tCtrl+M");
}

}  // namespace
