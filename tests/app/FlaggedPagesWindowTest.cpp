// Paginor Capture tests. View > Flagged Pages in the main window: every open flag listed in the
// order F8 takes them, the count beside the menu, the strip's marks, all three following each
// flag as it closes, whichever command took its page again.
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "Fixture.h"
#include "app/FlaggedPagesDlg.h"
#include "display/PageStrip.h"

namespace {

class FlaggedPagesWindow : public MainWindowTest {
 protected:
  // A book of eight pairs, 0010.JPG (the right camera's) and 0013.JPG (the left one's) blurred,
  // with the list open once both flags are in.
  void FlagTwoPages() {
    m_rig = std::make_unique<sim::SimRig>(CheckedRig());
    m_dlg = std::make_unique<CCaptureDlg>(*m_rig);
    m_dlg->SetStartBook(m_dir.path());
    m_dlg->OnInitDialog();
    ASSERT_TRUE(m_dlg->Session().CurrentBook());
    for (int pair = 0; pair < 8; ++pair) {
      if (pair == 4) {
        ASSERT_EQ(m_rig->ApplyControlLine("blur 1 12"), "");
      }
      if (pair == 6) {
        ASSERT_EQ(m_rig->ApplyControlLine("blur 0 12"), "");
      }
      Pair();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return Count() == "2 flagged"; }, 15000))
        << Count().toStdString();
    m_dlg->OnCommand(res::ID_FLAGGED_PAGES);
    ASSERT_NE(List(), nullptr);
    ASSERT_TRUE(List()->isVisible());
  }
  FlaggedPagesDlg* List() const { return m_dlg->findChild<FlaggedPagesDlg*>("flaggedPagesDialog"); }
  QTreeWidget* Rows() const { return List()->findChild<QTreeWidget*>("flaggedList"); }
  QString Count() const {
    auto* label = m_dlg->findChild<QLabel*>("flaggedCount");
    return label && label->isVisible() ? label->text() : QString();
  }
  QString Mark(int spread, bool right) const {
    const PageStrip::Spread s = m_dlg->Strip()->SpreadOf(spread);
    return right ? s.right.mark : s.left.mark;
  }
  static constexpr const char* kFirst = "0009.JPG\u20130010.JPG\t0010.JPG\tblurred?";
  static constexpr const char* kSecond = "0013.JPG\u20130014.JPG\t0013.JPG\tblurred?";
};

// F8 takes the open flags one after the other, the lowest page first, from the main window and
// from the list alike; the list, the count and the strip lose each flag as its page is counted.
TEST_F(FlaggedPagesWindow, F8TakesBothFlagsInPageOrderAndEverythingFollows) {
  FlagTwoPages();
  EXPECT_EQ(List()->Rows(), QStringList({QString::fromUtf8(kFirst), QString::fromUtf8(kSecond)}));
  EXPECT_EQ(Mark(4, true), "blurred?");
  EXPECT_EQ(Mark(6, false), "blurred?");
  EXPECT_EQ(Mark(4, false), "");

  const QByteArray page10 = Bytes(PagePath("0010.JPG"));
  const QByteArray page13 = Bytes(PagePath("0013.JPG"));
  Press(Qt::Key_F8);
  ASSERT_TRUE(QTest::qWaitFor([&] { return List()->Rows().size() == 1; }, 15000));
  ASSERT_TRUE(WaitReady());
  EXPECT_NE(Bytes(PagePath("0010.JPG")), page10);
  EXPECT_EQ(Bytes(PagePath("0013.JPG")), page13);
  EXPECT_EQ(List()->Rows(), QStringList({QString::fromUtf8(kSecond)}));
  EXPECT_EQ(Count(), "1 flagged");
  EXPECT_EQ(Mark(4, true), "");
  EXPECT_EQ(Mark(6, false), "blurred?");

  // F8 in the list too; whichever row is chosen, the first flag goes first.
  QTest::keyClick(Rows(), Qt::Key_F8);
  ASSERT_TRUE(QTest::qWaitFor([&] { return List()->Rows().isEmpty(); }, 15000));
  ASSERT_TRUE(WaitReady());
  EXPECT_NE(Bytes(PagePath("0013.JPG")), page13);
  EXPECT_EQ(Count(), "");
  EXPECT_EQ(Mark(6, false), "");
  EXPECT_FALSE(List()->findChild<QPushButton*>("reshootFlagged")->isEnabled());
  EXPECT_EQ(Text(res::IDC_START), "17");

  Press(Qt::Key_F8);
  EXPECT_EQ(Text(res::IDC_STATUS), "No page was found wanting by the checks.");
}

// Enter in the list reshoots the row chosen; Space shows a row's spread in the strip, and the
// replace key that takes it again closes its flag as F8 would have. The flags come back from the
// journal in the next sitting.
TEST_F(FlaggedPagesWindow, TheListReshootsOrShowsItsRowAndAPlainReshootClosesAFlag) {
  FlagTwoPages();
  Rows()->setCurrentItem(Rows()->topLevelItem(1));
  const QByteArray page10 = Bytes(PagePath("0010.JPG"));
  const QByteArray page13 = Bytes(PagePath("0013.JPG"));
  QTest::keyClick(Rows(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return List()->Rows().size() == 1; }, 15000));
  ASSERT_TRUE(WaitReady());
  EXPECT_NE(Bytes(PagePath("0013.JPG")), page13);
  EXPECT_EQ(Bytes(PagePath("0010.JPG")), page10);
  EXPECT_EQ(List()->Rows(), QStringList({QString::fromUtf8(kFirst)}));

  // A restart keeps the open flag.
  m_dlg.reset();
  m_rig.reset();
  Open(CheckedRig());
  ASSERT_TRUE(m_dlg->Session().CurrentBook());
  EXPECT_EQ(Count(), "1 flagged");
  EXPECT_EQ(Mark(4, true), "blurred?");
  m_dlg->OnCommand(res::ID_FLAGGED_PAGES);
  ASSERT_NE(List(), nullptr);
  EXPECT_EQ(List()->Rows(), QStringList({QString::fromUtf8(kFirst)}));

  QTest::keyClick(Rows(), Qt::Key_Space);
  EXPECT_EQ(m_dlg->Strip()->ChosenSpread(), 4);
  m_dlg->activateWindow();
  Press(Qt::Key_Minus, Qt::KeypadModifier);  // Double Replace of the chosen spread
  ASSERT_TRUE(QTest::qWaitFor([&] { return List()->Rows().isEmpty(); }, 15000));
  ASSERT_TRUE(WaitReady());
  EXPECT_NE(Bytes(PagePath("0010.JPG")), page10);
  EXPECT_EQ(Count(), "");
  EXPECT_EQ(Mark(4, true), "");
}

}  // namespace
