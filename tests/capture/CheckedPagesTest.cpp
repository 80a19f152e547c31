// Paginor Capture tests. The page checks in the capture session on the rig: a page the rig
// spoils is flagged on its side's caption and the status line, a clean one is not, and F8 takes
// the flagged spread again under its own names while the numbering goes on.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>

#include "SessionFixture.h"

namespace sessiontest {
namespace {

class CheckedPages : public SessionTest {
 protected:
  void StartChecked() {
    Start(CheckedRig());
    QObject::connect(m_session.get(), &capture::CaptureSession::pageChecked,
                     [this](const capture::PageFindings& f) { m_found[f.file] = f.names; });
  }
  // Shoots the next pair and waits until both its pages were checked.
  void Pair() {
    const QString left = QString::asprintf("%04d.JPG", m_start);
    const QString right = QString::asprintf("%04d.JPG", m_start + 1);
    Press(Key::kEnter);
    ASSERT_TRUE(WaitFile(right) && WaitSettled()) << Status().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_found.contains(left) && m_found.contains(right); },
                                15000))
        << "the checks never reported " << right.toStdString();
    // A spread found the same as the one before is reported again right after its right page.
    QCoreApplication::processEvents();
  }
  QString Caption(shot::Side side) const {
    return m_session->state().sides[side == shot::Side::kRight ? 1 : 0].caption;
  }
  bool Warns(shot::Side side) const {
    return m_session->state().sides[side == shot::Side::kRight ? 1 : 0].warns;
  }
  std::map<QString, QStringList> m_found;
};

// Four clean pairs give each side its usual; the rig then spoils the fifth pair as the row says.
TEST_F(CheckedPages, RigFaultsAreFlaggedOnTheirPageAlone) {
  struct Row {
    std::vector<std::string> controls;
    QStringList left, right;
  };
  const Row rows[] = {
      {{}, {}, {}},
      {{"blur 0 8"}, {"blurred"}, {}},
      {{"blur 1 12"}, {}, {"blurred"}},
      {{"dark 1 0.3"}, {}, {"dark"}},
      {{"same 0", "same 1"}, {"same"}, {"same"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.controls.empty() ? std::string("clean") : row.controls.front());
    RemovePages();
    m_found.clear();
    StartChecked();
    for (int pair = 0; pair < 4; ++pair) Pair();
    for (const std::string& line : row.controls) ASSERT_EQ(m_rig->ApplyControlLine(line), "");
    Pair();
    EXPECT_EQ(m_found["0009.JPG"], row.left);
    EXPECT_EQ(m_found["0010.JPG"], row.right);
    for (const char* earlier : {"0001.JPG", "0004.JPG", "0008.JPG"})
      EXPECT_EQ(m_found[earlier], QStringList()) << earlier;

    // What the operator sees: the caption of a flagged page in the warning colour, the status
    // line naming the page and the key that takes its spread again.
    for (const auto& [side, names, file] :
         {std::tuple{shot::Side::kLeft, row.left, QStringLiteral("0009.JPG")},
          std::tuple{shot::Side::kRight, row.right, QStringLiteral("0010.JPG")}}) {
      EXPECT_EQ(Warns(side), !names.isEmpty()) << file.toStdString();
      if (names.contains("same")) {
        EXPECT_TRUE(Caption(side).contains(QStringLiteral("Check: same as %1?")
                                               .arg(side == shot::Side::kLeft ? "0007" : "0008")))
            << Caption(side).toStdString();
      } else if (!names.isEmpty()) {
        EXPECT_TRUE(Caption(side).contains("Check: " + names.front() + "?"))
            << Caption(side).toStdString();
      } else {
        EXPECT_FALSE(Caption(side).contains("Check:")) << Caption(side).toStdString();
      }
    }
    if (row.left.isEmpty() && row.right.isEmpty()) {
      EXPECT_EQ(Status(), "Completed.");
    } else {
      EXPECT_TRUE(Status().contains("F8 reshoots 0009.JPG and 0010.JPG")) << Status().toStdString();
    }
    m_session.reset();
  }
}

// F8 takes the last flagged spread again under its own names, after the operator went on: the
// start number stays, the pages after it stay as they are, and the next Enter goes on.
TEST_F(CheckedPages, F8ReshootsTheFlaggedSpreadAndTheNumberingGoesOn) {
  StartChecked();
  for (int pair = 0; pair < 3; ++pair) Pair();
  ASSERT_EQ(m_rig->ApplyControlLine("blur 1 12"), "");
  Pair();  // 0007 and 0008, the right page blurred
  ASSERT_EQ(m_found["0008.JPG"], QStringList({"blurred"}));
  Pair();  // 0009 and 0010
  const QByteArray before7 = Bytes(PagePath("0007.JPG"));
  const QByteArray before8 = Bytes(PagePath("0008.JPG"));
  const QByteArray page9 = Bytes(PagePath("0009.JPG"));
  const QByteArray page10 = Bytes(PagePath("0010.JPG"));
  ASSERT_EQ(m_start, 11);

  m_found.clear();
  m_session->ReshootFlagged();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_found.contains("0008.JPG"); }, 15000));
  ASSERT_TRUE(WaitSettled());
  EXPECT_NE(Bytes(PagePath("0007.JPG")), before7);
  EXPECT_NE(Bytes(PagePath("0008.JPG")), before8);
  EXPECT_EQ(Bytes(PagePath("0009.JPG")), page9);
  EXPECT_EQ(Bytes(PagePath("0010.JPG")), page10);
  EXPECT_EQ(m_start, 11);
  // The spread taken again is sharp now, and not the same as the spread before it.
  EXPECT_EQ(m_found["0007.JPG"], QStringList());
  EXPECT_EQ(m_found["0008.JPG"], QStringList());
  EXPECT_FALSE(m_session->NextFlagged());

  // Nothing flagged is left: F8 says so and takes nothing.
  m_session->ReshootFlagged();
  EXPECT_FALSE(m_session->Shot().InFlight());
  EXPECT_EQ(Status(), "No page was found wanting by the checks.");

  Pair();
  EXPECT_TRUE(QFileInfo::exists(PagePath("0012.JPG")));
  EXPECT_EQ(m_start, 13);
  EXPECT_EQ(FilesInDir().size(), 12);
}

// The first pairs of a new book have no usual of their own: a blurred page of them is found
// beside the other camera's pages, and the clean pages around it are not flagged.
TEST_F(CheckedPages, ABlurInTheFirstPairsOfANewBookIsFlagged) {
  struct Row {
    int pair;  // 0 for the first
    int camera;
  };
  for (const Row row : {Row{0, 0}, Row{0, 1}, Row{1, 0}, Row{2, 0}, Row{2, 1}}) {
    SCOPED_TRACE(testing::Message() << "pair " << row.pair + 1 << ", camera " << row.camera);
    RemovePages();
    m_found.clear();
    StartChecked();
    std::shared_ptr<book::Book> open(book::Book::Open(m_dir.path(), true, "new", {}, nullptr));
    ASSERT_TRUE(open);
    m_session->SetBook(open);
    for (int pair = 0; pair < 4; ++pair) {
      if (pair == row.pair) {
        ASSERT_EQ(m_rig->ApplyControlLine("blur " + std::to_string(row.camera) + " 8"), "");
      }
      Pair();
    }
    const QString blurred = QString::asprintf("%04d.JPG", 2 * row.pair + 1 + row.camera);
    for (int page = 1; page <= 8; ++page) {
      const QString file = QString::asprintf("%04d.JPG", page);
      EXPECT_EQ(m_found[file], file == blurred ? QStringList{"blurred"} : QStringList())
          << file.toStdString();
    }
    ASSERT_TRUE(m_session->NextFlagged());
    EXPECT_EQ(m_session->NextFlagged()->firstPage, 2 * row.pair + 1);
    m_session->SetBook(nullptr);
    open.reset();
    m_session.reset();
    QCoreApplication::processEvents();
    const QDir dir(m_dir.path());
    for (const QString& f : dir.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
      QFile::remove(dir.filePath(f));
  }
}

// A book opened again judges its pages against its journal's from the first pair of the
// sitting on: a pair blurred on both sides has nothing of this sitting to be told by.
TEST_F(CheckedPages, ABookOpenedAgainJudgesItsFirstPairByItsJournal) {
  StartChecked();
  {
    std::shared_ptr<book::Book> open(book::Book::Open(m_dir.path(), true, "again", {}, nullptr));
    ASSERT_TRUE(open);
    m_session->SetBook(open);
    for (int pair = 0; pair < 3; ++pair) Pair();
    // Every page measured has its measures in the journal, found wanting or not.
    ASSERT_TRUE(QTest::qWaitFor([&] { return open->Measures().size() == 6; }, 15000));
    m_session->SetBook(nullptr);
  }
  m_session.reset();
  m_rig.reset();
  m_found.clear();

  StartChecked();
  m_start = 7;
  QString error;
  std::shared_ptr<book::Book> again(book::Book::Open(m_dir.path(), false, {}, {}, &error));
  ASSERT_TRUE(again) << error.toStdString();
  ASSERT_EQ(again->Measures().size(), 6u);
  m_session->SetBook(again);
  ASSERT_EQ(m_rig->ApplyControlLine("blur 0 8"), "");
  ASSERT_EQ(m_rig->ApplyControlLine("blur 1 8"), "");
  Pair();  // 0007 and 0008
  EXPECT_EQ(m_found["0007.JPG"], QStringList{"blurred"});
  EXPECT_EQ(m_found["0008.JPG"], QStringList{"blurred"});
  Pair();
  EXPECT_EQ(m_found["0009.JPG"], QStringList());
  EXPECT_EQ(m_found["0010.JPG"], QStringList());
}

// Every open flag is kept, in page order, until its page is counted again: F8 takes them one
// after the other, the lowest page first, and says so once none is left.
TEST_F(CheckedPages, F8TakesEachOpenFlagInPageOrder) {
  StartChecked();
  for (int pair = 0; pair < 3; ++pair) Pair();
  ASSERT_EQ(m_rig->ApplyControlLine("blur 1 8"), "");
  Pair();  // 0008 blurred
  Pair();
  ASSERT_EQ(m_rig->ApplyControlLine("blur 0 8"), "");
  Pair();  // 0011 blurred
  ASSERT_EQ(m_session->Flags().Count(), 2);
  EXPECT_EQ(m_session->Flags().Open()[0].file, "0008.JPG");
  EXPECT_EQ(m_session->Flags().Open()[1].file, "0011.JPG");
  EXPECT_TRUE(Status().contains("2 pages are flagged; F8 reshoots 0007.JPG and 0008.JPG first."))
      << Status().toStdString();
  for (const auto& [left, right, before] :
       {std::tuple{"0007.JPG", "0008.JPG", 2}, std::tuple{"0011.JPG", "0012.JPG", 1}}) {
    ASSERT_EQ(m_session->Flags().Count(), before);
    const QByteArray old = Bytes(PagePath(right));
    m_found.clear();
    m_session->ReshootFlagged();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_found.contains(left) && m_found.contains(right); }, 15000));
    ASSERT_TRUE(WaitSettled());
    EXPECT_NE(Bytes(PagePath(right)), old);
    EXPECT_EQ(m_session->Flags().Count(), before - 1);
    EXPECT_EQ(m_start, 13);
  }
  m_session->ReshootFlagged();
  EXPECT_FALSE(m_session->Shot().InFlight());
  EXPECT_EQ(Status(), "No page was found wanting by the checks.");
}

// A flagged spread taken again by any command is no longer flagged: F8 never writes over the
// fresh pages. Here by the replace key (keypad "-", the last pair), either after the check of the
// blurred picture reported, or before (the old picture's findings then count for nothing, in the
// session and in the book's journal).
class ReshootFlag : public CheckedPages {
 protected:
  void ReshootByTheReplaceKey(bool early) {
    StartChecked();
    QString error;
    std::shared_ptr<book::Book> open(book::Book::Open(m_dir.path(), true, "flags", {}, &error));
    ASSERT_TRUE(open) << error.toStdString();
    m_session->SetBook(open);
    auto* checks = m_session->findChild<capture::PageCheckRunner*>();
    ASSERT_NE(checks, nullptr);
    for (int pair = 0; pair < 4; ++pair) Pair();
    ASSERT_EQ(m_rig->ApplyControlLine("blur 0 12"), "");
    if (early) {
      checks->SetHeld(true);
      Press(Key::kEnter);
      ASSERT_TRUE(WaitFile("0010.JPG") && WaitSettled()) << Status().toStdString();
      // The blurred picture has been measured; its findings wait.
      ASSERT_TRUE(QTest::qWaitFor([&] { return checks->Holding(); }, 15000));
    } else {
      Pair();
      ASSERT_EQ(m_found["0009.JPG"], QStringList({"blurred"}));
      ASSERT_TRUE(m_session->NextFlagged());
    }
    const QByteArray blurred = Bytes(PagePath("0009.JPG"));
    Press(Key::kDoubleReplace);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Bytes(PagePath("0009.JPG")) != blurred; }, 15000));
    ASSERT_TRUE(WaitSettled());
    checks->SetHeld(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return checks->Queued() == 0; }, 15000));
    // What the checks' thread posted last is taken in.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_session->NextFlagged());
    EXPECT_FALSE(open->Findings().count("0009.JPG"))
        << open->Findings()["0009.JPG"].join(' ').toStdString();
    const QByteArray fresh = Bytes(PagePath("0009.JPG"));
    m_session->ReshootFlagged();
    EXPECT_FALSE(m_session->Shot().InFlight());
    EXPECT_EQ(Status(), "No page was found wanting by the checks.");
    EXPECT_EQ(Bytes(PagePath("0009.JPG")), fresh);
  }
};

TEST_F(ReshootFlag, AfterTheCheckReported) { ReshootByTheReplaceKey(false); }
TEST_F(ReshootFlag, BeforeTheCheckReported) { ReshootByTheReplaceKey(true); }

}  // namespace
}  // namespace sessiontest
