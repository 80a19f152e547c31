// Paginor Capture tests. Capture > Shoot Target through the window's real key on the rig: a pair
// of target pictures journaled as the book's targets and never as its pages, shown apart in the
// strip, taken by the exports as targets; a side that fails is retaken as a page is.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "Fixture.h"
#include "capture/Book.h"
#include "capture/BookJournal.h"
#include "display/PageStrip.h"
#include "export/Export.h"

namespace {

class TargetsWindow : public MainWindowTest {
 protected:
  book::Journal Journal() const {
    return book::ReadJournal(PagePath(QLatin1String(book::kJournalName)));
  }
  // Waits for the journal's targets line of pair `number`.
  bool WaitTargets(int number) {
    return QTest::qWaitFor(
        [&] {
          const book::Journal j = Journal();
          return !j.targets.empty() && j.targets.back().number == number;
        },
        8000);
  }
  void ShootTarget() { Press(Qt::Key_G, Qt::ControlModifier); }
};

// Ctrl+G takes T001-L.JPG with the left camera and T001-R.JPG with the right one, journaled as
// targets with their bytes' hashes; the start number, the labels and the figures stay, the strip
// shows the pair apart, the next pair of pages goes on where it was, and the bag keeps the
// targets under their own names.
TEST_F(TargetsWindow, ATargetPairIsJournaledAsTargetsAndNeverCountedAsPages) {
  OpenBook();
  Pair();
  Pair();
  const QString leftLabel = Text(res::IDC_PAGE_LEFT);
  const QString rightLabel = Text(res::IDC_PAGE_RIGHT);
  const QString total = Text(res::IDC_TOTAL_PAGES);
  const QString title = m_dlg->windowTitle();
  ASSERT_EQ(Text(res::IDC_START), "5");

  ShootTarget();
  ASSERT_TRUE(WaitTargets(1)) << Text(res::IDC_STATUS).toStdString();
  ASSERT_TRUE(WaitReady());
  EXPECT_EQ(CameraOf(PagePath("T001-L.JPG")), "A");
  EXPECT_EQ(CameraOf(PagePath("T001-R.JPG")), "B");
  const book::Journal journal = Journal();
  ASSERT_EQ(journal.targets.size(), 1u);
  EXPECT_EQ(journal.targets[0].sides[0].file, "T001-L.JPG");
  EXPECT_EQ(journal.targets[0].sides[1].file, "T001-R.JPG");
  EXPECT_EQ(journal.targets[0].sides[0].sha256, testsupport::Sha256(Bytes(PagePath("T001-L.JPG"))));
  EXPECT_EQ(journal.targets[0].sides[1].sha256, testsupport::Sha256(Bytes(PagePath("T001-R.JPG"))));
  // No page line, no count: the numbers, labels and figures are as they were.
  EXPECT_EQ(journal.pages.size(), 4u);
  EXPECT_EQ(Text(res::IDC_START), "5");
  EXPECT_EQ(Text(res::IDC_PAGE_LEFT), leftLabel);
  EXPECT_EQ(Text(res::IDC_PAGE_RIGHT), rightLabel);
  EXPECT_EQ(Text(res::IDC_TOTAL_PAGES), total);
  EXPECT_EQ(m_dlg->windowTitle(), title);
  EXPECT_EQ(m_dlg->Session().Statistics().TotalPagesText(), total);

  PageStrip* strip = m_dlg->Strip();
  ASSERT_TRUE(QTest::qWaitFor([&] { return strip->TargetCount() == 1; }, 5000));
  EXPECT_EQ(strip->SpreadCount(), 2);
  EXPECT_EQ(strip->TargetOf(0).left.path, PagePath("T001-L.JPG"));
  EXPECT_EQ(strip->TargetOf(0).right.path, PagePath("T001-R.JPG"));
  EXPECT_LT(strip->TargetRect(0).right(), strip->SpreadRect(0).left());

  // The next target is the pair after the last; the pages go on where they were.
  ShootTarget();
  ASSERT_TRUE(WaitTargets(2) && WaitReady()) << Text(res::IDC_STATUS).toStdString();
  Pair();
  EXPECT_TRUE(QFileInfo::exists(PagePath("0006.JPG")));
  EXPECT_EQ(Journal().pages.size(), 6u);
  EXPECT_EQ(strip->SpreadCount(), 3);
  EXPECT_EQ(strip->TargetCount(), 2);
  EXPECT_TRUE(book::Whole(book::Verify(m_dir.path())));

  // A book opened again shows its targets apart too.
  m_dlg.reset();
  m_rig.reset();
  OpenBook();
  EXPECT_EQ(m_dlg->Strip()->TargetCount(), 2);
  EXPECT_EQ(m_dlg->Strip()->SpreadCount(), 3);

  QTemporaryDir out;
  exports::Options options;
  options.to = out.path();
  const exports::Result bag = exports::Export(exports::Format::kBag, m_dir.path(), options);
  ASSERT_TRUE(bag.Ok()) << bag.error.toStdString();
  EXPECT_EQ(QDir(bag.path + "/data").entryList(QDir::Files, QDir::Name),
            QStringList({"0001.JPG", "0002.JPG", "0003.JPG", "0004.JPG", "0005.JPG", "0006.JPG",
                         "T001-L.JPG", "T001-R.JPG", "T002-L.JPG", "T002-R.JPG"}));
  EXPECT_EQ(Bytes(bag.path + "/data/T002-R.JPG"), Bytes(PagePath("T002-R.JPG")));
}

// The right target's transfer breaks: the left one is saved, nothing is journaled, and the target
// waits as a page does. Enter retakes the right target (not a page), and the pair is journaled.
TEST_F(TargetsWindow, ATargetWhoseRightSideFailsIsRetaken) {
  OpenBook();
  Pair();
  ASSERT_EQ(m_rig->ApplyControlLine("fail-download 1 50"), "");
  ShootTarget();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_dlg->Session().Shot().Pending(); }, 8000))
      << Text(res::IDC_STATUS).toStdString();
  ASSERT_TRUE(WaitReady());
  EXPECT_TRUE(QFileInfo::exists(PagePath("T001-L.JPG")));
  EXPECT_FALSE(QFileInfo::exists(PagePath("T001-R.JPG")));
  EXPECT_TRUE(Journal().targets.empty());
  ASSERT_FALSE(m_messages.isEmpty());
  EXPECT_TRUE(m_messages.last().contains("T001-R.JPG")) << m_messages.last().toStdString();
  EXPECT_TRUE(Text(res::IDC_STATUS).contains("T001-R.JPG")) << Text(res::IDC_STATUS).toStdString();
  EXPECT_EQ(m_dlg->Strip()->TargetCount(), 0);
  const QByteArray left = Bytes(PagePath("T001-L.JPG"));

  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitTargets(1) && WaitReady()) << Text(res::IDC_STATUS).toStdString();
  EXPECT_EQ(CameraOf(PagePath("T001-R.JPG")), "B");
  // The left target is not taken again; no page was shot by the retake.
  EXPECT_EQ(Bytes(PagePath("T001-L.JPG")), left);
  EXPECT_FALSE(QFileInfo::exists(PagePath("0003.JPG")));
  EXPECT_EQ(Text(res::IDC_START), "3");
  EXPECT_EQ(Journal().pages.size(), 2u);
  EXPECT_TRUE(QTest::qWaitFor([&] { return m_dlg->Strip()->TargetCount() == 1; }, 5000));
  Pair();
  EXPECT_TRUE(QFileInfo::exists(PagePath("0004.JPG")));
  EXPECT_TRUE(book::Whole(book::Verify(m_dir.path())));
}

// A page pending is retaken first, by Shoot Target as by any shot command; no target is taken.
TEST_F(TargetsWindow, APendingPageIsRetakenBeforeAnyTarget) {
  OpenBook();
  ASSERT_EQ(m_rig->ApplyControlLine("fail-download 1 50"), "");
  Press(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_dlg->Session().Shot().Pending(); }, 8000));
  ASSERT_TRUE(WaitReady());
  ASSERT_FALSE(QFileInfo::exists(PagePath("0002.JPG")));
  ShootTarget();
  ASSERT_TRUE(WaitFile("0002.JPG") && WaitReady()) << Text(res::IDC_STATUS).toStdString();
  EXPECT_EQ(CameraOf(PagePath("0002.JPG")), "B");
  EXPECT_FALSE(QFileInfo::exists(PagePath("T001-L.JPG")));
  EXPECT_EQ(Text(res::IDC_START), "3");
  ShootTarget();
  EXPECT_TRUE(WaitTargets(1)) << Text(res::IDC_STATUS).toStdString();
}

// Without a book there is no journal for a target: the key says so and no camera fires; so does
// Export Book.
TEST_F(TargetsWindow, WithoutABookShootTargetAndExportBookSayTheyNeedOne) {
  Start();
  ShootTarget();
  ASSERT_EQ(m_messages.size(), 1);
  EXPECT_TRUE(m_messages[0].startsWith("Targets are shot into a book"))
      << m_messages[0].toStdString();
  EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
  EXPECT_FALSE(m_dlg->Session().Shot().plan());
  Command(res::ID_EXPORT_BOOK);
  ASSERT_EQ(m_messages.size(), 2);
  EXPECT_EQ(m_messages[1], "An export needs a book: open one with File > Open Book.");
}

}  // namespace
