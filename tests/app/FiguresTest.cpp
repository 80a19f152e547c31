// Paginor Capture tests. What the window says of each camera and of the target folder's disk: the
// battery and the card below each viewer, read while the pair is idle, the warnings before a shot
// would fail, a pair the disk cannot take refused, and the sitting's own rate.
#include <QFileInfo>
#include <optional>

#include "Fixture.h"
#include "tests/WaitFor.h"

namespace {

class FiguresTest : public MainWindowTest {
 protected:
  QLabel* Figures(bool right) const {
    return Ctl<QLabel>(right ? res::IDC_FIGURES_RIGHT : res::IDC_FIGURES_LEFT);
  }
  bool Warns(bool right) const { return Figures(right)->styleSheet().contains("#b03000"); }
  // The size of the largest of these pages.
  qint64 Largest(std::initializer_list<const char*> names) const {
    qint64 largest = 0;
    for (const char* name : names) largest = std::max(largest, QFileInfo(PagePath(name)).size());
    return largest;
  }
};

// Each side shows its own camera's battery and card, read after the shot rather than on its way;
// a card running out warns on its side before the shot that fails, and that shot fails as the
// camera says.
TEST_F(FiguresTest, EachCameraShowsItsBatteryAndCardAndWarnsBeforeAShotWouldFail) {
  sim::Options options = FastRig();
  options.battery = 80;
  options.card = 60;
  Start(options);
  // Read once the cameras are listed, before any shot.
  EXPECT_EVENTUALLY_EQ(Figures(false)->text(), QStringLiteral("Battery 80% \u00b7 60 shots left"),
                       5000);
  EXPECT_EQ(Figures(true)->text(), QStringLiteral("Battery 80% \u00b7 60 shots left"));
  EXPECT_FALSE(Warns(false));
  EXPECT_FALSE(Warns(true));

  ASSERT_TRUE(m_rig->ApplyControlLine("card 1 1").empty());
  ASSERT_TRUE(m_rig->ApplyControlLine("battery 0 101").empty());
  m_rig->ClearCalls();
  Pair();
  EXPECT_EVENTUALLY_EQ(Figures(true)->text(),
                       QStringLiteral("Battery 80% \u00b7 Card full: the next shot fails"), 5000);
  EXPECT_TRUE(Warns(true));
  EXPECT_EQ(Figures(false)->text(), QStringLiteral("Mains power \u00b7 59 shots left"));
  EXPECT_FALSE(Warns(false));
  // No figure was asked for between the first take-picture command and the last picture saved.
  const std::vector<std::string> calls = m_rig->Calls();
  const auto first = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
    return call.starts_with("SendCommand ");
  });
  const auto last = std::find_if(calls.rbegin(), calls.rend(), [](const std::string& call) {
                      return call.starts_with("DownloadComplete ");
                    }).base();
  ASSERT_TRUE(first != calls.end() && first < last);
  for (auto call = first; call != last; ++call) {
    EXPECT_FALSE(
        call->find("GetPropertyData") != std::string::npos &&
        (call->find(" 0x8 ") != std::string::npos || call->find(" 0x22 ") != std::string::npos))
        << *call;
  }

  // The full card refuses the right page, as the warning said it would.
  Press(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_dlg->Session().Shot().Pending(); }, 5000));
  ASSERT_FALSE(m_messages.isEmpty());
  EXPECT_TRUE(m_messages.last().contains("0004.JPG was not taken"))
      << m_messages.last().toStdString();
  EXPECT_TRUE(QFileInfo::exists(PagePath("0003.JPG")));
  EXPECT_FALSE(QFileInfo::exists(PagePath("0004.JPG")));
  // A new card, and the retake saves it; the figures follow.
  ASSERT_TRUE(m_rig->ApplyControlLine("card 1 50").empty());
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0004.JPG") && WaitReady());
  EXPECT_EVENTUALLY_EQ(Figures(true)->text(), QStringLiteral("Battery 80% \u00b7 49 shots left"),
                       5000);
  EXPECT_FALSE(Warns(true));
}

// A battery running low warns on its side; a rig that tells nothing of its card shows the
// battery alone.
TEST_F(FiguresTest, ALowBatteryWarnsOnItsSideAlone) {
  sim::Options options = FastRig();
  options.battery = 12;
  Start(options);
  EXPECT_EVENTUALLY_EQ(Figures(false)->text(), QStringLiteral("Battery 12%: change it soon"), 5000);
  EXPECT_TRUE(Warns(false));
  ASSERT_TRUE(m_rig->ApplyControlLine("battery 1 90").empty());
  Pair();
  EXPECT_EVENTUALLY_EQ(Figures(true)->text(), QStringLiteral("Battery 90%"), 5000);
  EXPECT_FALSE(Warns(true));
  EXPECT_TRUE(Warns(false));
  // A camera that went says nothing of its battery until it is back.
  ASSERT_TRUE(m_rig->ApplyControlLine("unplug 1").empty());
  EXPECT_EVENTUALLY_EQ(Figures(true)->text(), QString(), 5000);
  EXPECT_EQ(Figures(false)->text(), QStringLiteral("Battery 12%: change it soon"));
}

// The disk of the target folder must take the pair's pictures (as large as the last ones, or a
// safe estimate before the first): a pair it cannot take is refused before any camera fires,
// and the status line warns while fewer than 200 pages fit.
TEST_F(FiguresTest, APairTheDiskCannotTakeIsRefusedAndTheStatusLineWarnsEarly) {
  Start();
  qint64 free = 50'000'000;
  m_dlg->Session().SetFreeSpace([&free](const QString&) { return std::optional<qint64>(free); });
  m_rig->ClearCalls();
  Press(Qt::Key_Return);
  ASSERT_EVENTUALLY_EQ(m_messages.size(), 1, 5000);
  EXPECT_EQ(m_messages[0],
            "The disk of the target folder has 50 MB free, and the pair needs about 96 MB: "
            "nothing was shot. Make room on the disk, or choose another folder.");
  EXPECT_TRUE(FilesInDir().isEmpty());
  for (const std::string& call : m_rig->Calls()) EXPECT_FALSE(call.starts_with("SendCommand "));
  EXPECT_EQ(Text(res::IDC_START), "1");

  free = 200'000'000;
  Pair();
  EXPECT_FALSE(Text(res::IDC_STATUS).contains("room for")) << Text(res::IDC_STATUS).toStdString();

  // Room for some 150 pages more once the next pair is in.
  free = 16'000'000 + 152 * Largest({"0001.JPG", "0002.JPG"});
  Pair();
  const qint64 left =
      (free - 16'000'000) / Largest({"0001.JPG", "0002.JPG", "0003.JPG", "0004.JPG"});
  ASSERT_LT(left, 200);
  EXPECT_TRUE(Text(res::IDC_STATUS)
                  .contains(QStringLiteral("The disk of the target folder has room for about %1 "
                                           "more pages.")
                                .arg(left)))
      << Text(res::IDC_STATUS).toStdString();

  // Room for one picture only: the pair is refused whole.
  free = 16'000'000 + Largest({"0001.JPG", "0002.JPG", "0003.JPG", "0004.JPG"}) + 10;
  m_messages.clear();
  Press(Qt::Key_Return);
  ASSERT_EVENTUALLY_EQ(m_messages.size(), 1, 5000);
  EXPECT_TRUE(m_messages[0].contains("nothing was shot")) << m_messages[0].toStdString();
  EXPECT_EQ(FilesInDir().filter(".JPG").size(), 4);
  EXPECT_EQ(Text(res::IDC_START), "5");
  EXPECT_FALSE(m_dlg->Session().Shot().Pending());
}

// Beside the last 20 seconds' rate, the sitting's own: its pages over the time from its first
// shot to its last page, which stays when the shots pause.
TEST_F(FiguresTest, TheSittingsRateStandsBesideTheLastSecondsRate) {
  Start();
  EXPECT_EQ(Text(res::IDC_SITTING_RATE), "Sitting: -");
  Pair();
  EXPECT_EQ(Text(res::IDC_SITTING_RATE), "Sitting: -");  // too short a time to tell a rate
  m_now += 120;
  Pair();
  EXPECT_EQ(Text(res::IDC_SITTING_RATE), "Sitting: 120/hour");
  m_now += 3600;  // an hour's pause changes nothing until the next page
  EXPECT_EQ(Text(res::IDC_SITTING_RATE), "Sitting: 120/hour");
}

}  // namespace
