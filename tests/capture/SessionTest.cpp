// Paginor Capture tests. The capture session's way out with a picture on its way, the order of
// what it says, and its message boxes raised only once a change is complete.
#include <QFileInfo>
#include <array>
#include <chrono>
#include <thread>

#include "SessionFixture.h"

namespace sessiontest {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class SessionWayOut : public SessionTest {
 protected:
  // A first pair saved whole, then the next pair started with the right camera's picture
  // standing still or crawling; waits until that picture travels.
  void ShootUntilTheRightPictureTravels(const std::string& rigLine = {}) {
    Press(Key::kEnter);
    ASSERT_TRUE(WaitFile("0002.JPG") && WaitSettled());
    if (!rigLine.empty()) {
      ASSERT_TRUE(m_rig->ApplyControlLine(rigLine).empty());
    }
    m_page1 = Bytes(PagePath("0001.JPG"));
    m_page2 = Bytes(PagePath("0002.JPG"));
    QObject::connect(m_session.get(), &capture::CaptureSession::changed, [this] {
      const QString status = m_session->state().status;
      if (m_statuses.isEmpty() || m_statuses.last() != status) m_statuses << status;
    });
    Press(Key::kEnter);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
          const shot::Exposure* e = m_session->Shot().Current();
          return e && e->fileName == "0004.JPG" && m_session->RunningTransfers() == 1 &&
                 Status().startsWith("Downloading");
        },
        10000));
  }

  QStringList m_statuses;
  QByteArray m_page1, m_page2;
};

TEST_F(SessionWayOut, APictureThatStallsIsGivenUpAfterTheGraceAndLeavesNoPartialPage) {
  Start();
  ShootUntilTheRightPictureTravels("stall-download 1 50");
  ASSERT_TRUE(WaitFile("0003.JPG"));

  const milliseconds grace(600);
  const auto started = steady_clock::now();
  const int left = m_session->Shutdown(grace);
  const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - started);
  std::printf("closing with a stalled picture took %lld ms (grace %lld ms)\n",
              static_cast<long long>(took.count()), static_cast<long long>(grace.count()));
  // The grace, the wait for the cancel, and room for a loaded machine's scheduling.
  EXPECT_LT(took, grace + capture::CaptureSession::kCancelWait + milliseconds(700));
  EXPECT_GE(took, grace);
  EXPECT_EQ(left, 1) << "the camera never answered: its transfer is still out";
  EXPECT_TRUE(m_statuses.contains(QStringLiteral("Saving 0004.JPG…")))
      << m_statuses.join(" | ").toStdString();
  EXPECT_TRUE(m_session->IsShutDown());

  // The camera answers at last: the transfer finds itself cancelled and leaves nothing behind.
  ASSERT_TRUE(m_rig->ApplyControlLine("resume 1").empty());
  ASSERT_TRUE(QTest::qWaitFor([this] { return m_session->RunningTransfers() == 0; }, 10000));
  EXPECT_EQ(FilesInDir(), QStringList({"0001.JPG", "0002.JPG", "0003.JPG"}));
  EXPECT_EQ(Bytes(PagePath("0001.JPG")), m_page1);
  EXPECT_EQ(Bytes(PagePath("0002.JPG")), m_page2);
  ExpectBookIntact(2);
  // No box over a closing window.
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(" | ").toStdString();
}

TEST_F(SessionWayOut, APictureThatArrivesWithinTheGraceIsSavedWhole) {
  sim::Options options = FastRig();
  // A picture of about a megabyte at 2 MB/s: half a second on its way.
  options.width = 1600;
  options.height = 1200;
  options.bandwidthMBps = 2;
  Start(options);
  ShootUntilTheRightPictureTravels();

  const auto started = steady_clock::now();
  EXPECT_EQ(m_session->Shutdown(milliseconds(10000)), 0);
  EXPECT_LT(steady_clock::now() - started, milliseconds(10000));
  EXPECT_TRUE(m_statuses.contains(QStringLiteral("Saving 0004.JPG…")));
  EXPECT_EQ(FilesInDir(), QStringList({"0001.JPG", "0002.JPG", "0003.JPG", "0004.JPG"}));
  ExpectBookIntact(2);
  // The page counted as it was saved; nothing fires after the way out was taken.
  EXPECT_EQ(m_start, 5);
  Press(Key::kEnter);
  EXPECT_FALSE(m_session->Shot().InFlight());
  EXPECT_EQ(m_rig->OpenSessions(), 0);
}

TEST_F(SessionTest, AMessageBoxComesOnlyOnceItsChangeIsComplete) {
  Start();
  // The left camera refuses: nothing else of the pair is on its way when the box opens.
  ASSERT_TRUE(m_rig->ApplyControlLine("refuse-shot 0 0x81").empty());
  struct Seen {
    QString text;
    bool pending;
    bool busy;
    QString status;
  };
  std::vector<Seen> seen;
  QObject::connect(m_session.get(), &capture::CaptureSession::message, [&](const QString& text) {
    seen.push_back({text, m_session->Shot().Pending(), m_session->IsBusy(), Status()});
  });
  Press(Key::kEnter);
  ASSERT_TRUE(WaitSettled());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].text.startsWith("Virtual Camera A: Device busy.")) << seen[0].text.toStdString();
  // By the time the box opens, the failure has been taken in whole: the page is pending and the
  // window is ready for the retake, and the status line says so.
  EXPECT_TRUE(seen[0].pending);
  EXPECT_FALSE(seen[0].busy);
  EXPECT_EQ(seen[0].status, "Enter retakes 0001.JPG");
}

// What the session says during a pair, in order: the left page counts before the right one
// whichever picture is saved first.
TEST_F(SessionTest, APairIsToldInOrderOneAtATimeAndTogether) {
  for (const bool together : {false, true}) {
    SCOPED_TRACE(together ? "together" : "one at a time");
    RemovePages();
    Start();
    m_session->SetShootTogether(together);
    QStringList told;
    const auto side = [](shot::Side s) { return s == shot::Side::kLeft ? "L" : "R"; };
    QObject::connect(m_session.get(), &capture::CaptureSession::fired,
                     [&](shot::Side s, const QString& f) { told << QString("fired %1 %2").arg(side(s), f); });
    QObject::connect(m_session.get(), &capture::CaptureSession::pageCounted,
                     [&](shot::Side s, const QString& f) {
                       told << QString("counted %1 %2").arg(side(s), f);
                     });
    QObject::connect(m_session.get(), &capture::CaptureSession::settled,
                     [&] { told << "settled"; });
    Press(Key::kEnter);
    ASSERT_TRUE(WaitFile("0002.JPG") && WaitSettled());
    const QStringList expected =
        together ? QStringList{"fired L 0001.JPG", "fired R 0002.JPG", "counted L 0001.JPG",
                               "counted R 0002.JPG", "settled"}
                 : QStringList{"fired L 0001.JPG", "counted L 0001.JPG", "fired R 0002.JPG",
                               "counted R 0002.JPG", "settled"};
    // One at a time, the right camera may fire while the left file is still being saved.
    QStringList sorted = told;
    if (!together && told.indexOf("fired R 0002.JPG") < told.indexOf("counted L 0001.JPG")) {
      sorted.swapItemsAt(1, 2);
    }
    EXPECT_EQ(sorted, expected) << told.join(" | ").toStdString();
    EXPECT_EQ(m_start, 3);
    EXPECT_EQ(m_session->state().sides[0].pageLabel, "Page 1");
    EXPECT_EQ(m_session->state().sides[1].pageLabel, "Page 2");
    ExpectBookIntact(2);
    m_session.reset();
    m_rig.reset();
  }
}

// Each side's controller tells its own side's news and holds its own side's view, whichever
// camera delivers first.
TEST_F(SessionTest, EachSideControllerTellsOnlyItsOwnSide) {
  for (const bool together : {false, true}) {
    SCOPED_TRACE(together ? "together" : "one at a time");
    RemovePages();
    Start();
    m_session->SetShootTogether(together);
    std::array<QStringList, 2> told;
    for (const shot::Side side : {shot::Side::kLeft, shot::Side::kRight}) {
      capture::SideController* controller = &m_session->Side(side);
      QStringList* list = &told[side == shot::Side::kRight];
      QObject::connect(controller, &capture::SideController::fired,
                       [list](const QString& file) { *list << "fired " + file; });
      QObject::connect(
          controller, &capture::SideController::pageSaved,
          [list](const QString& path) { *list << "saved " + QFileInfo(path).fileName(); });
    }
    Press(Key::kEnter);
    ASSERT_TRUE(WaitFile("0002.JPG") && WaitSettled());
    EXPECT_EQ(told[0], QStringList({"fired 0001.JPG", "saved 0001.JPG"}));
    EXPECT_EQ(told[1], QStringList({"fired 0002.JPG", "saved 0002.JPG"}));
    const capture::SideController& left = m_session->Side(shot::Side::kLeft);
    const capture::SideController& right = m_session->Side(shot::Side::kRight);
    EXPECT_EQ(left.ShownFile(), PagePath("0001.JPG"));
    EXPECT_EQ(right.ShownFile(), PagePath("0002.JPG"));
    EXPECT_EQ(left.PageLabel(), "Page 1");
    EXPECT_EQ(right.PageLabel(), "Page 2");
    EXPECT_EQ(left.CameraName(), "Virtual Camera A");
    EXPECT_EQ(right.CameraName(), "Virtual Camera B");
    EXPECT_TRUE(left.State().caption.contains("0001.JPG")) << left.State().caption.toStdString();
    EXPECT_TRUE(right.State().caption.contains("0002.JPG")) << right.State().caption.toStdString();
    EXPECT_EQ(left.TransferRecords() + right.TransferRecords(), m_session->TransferRecords());
    m_session.reset();
    m_rig.reset();
  }
}

// A rig whose cameras keep the take-picture command of one call (the first of the run is 1) for
// a while before they answer it, as a body that libgphoto2 keeps in its own busy loop does.
class SlowToAnswerRig : public sim::SimRig {
 public:
  using SimRig::SimRig;
  sdk::Error SdkSendCommand(sdk::CameraRef camera, sdk::CameraCommand command,
                            std::int32_t param) override {
    if (command == sdk::kCameraCommandTakePicture && ++m_calls == m_slowCall) {
      std::this_thread::sleep_for(m_hold);
    }
    return SimRig::SdkSendCommand(camera, command, param);
  }
  int m_slowCall = 0;
  milliseconds m_hold{0};

 private:
  int m_calls = 0;
};

// The time a camera spends inside the take-picture call counts against its deadline: a body that
// keeps the call longer than the deadline has failed its exposure by the time it answers, and its
// picture coming after that is not saved as the page. The retake saves the page.
TEST_F(SessionTest, AShotsDeadlineRunsFromTheTakePictureCommand) {
  for (const int slowCall : {1, 2}) {
    const QString page = slowCall == 1 ? "0001.JPG" : "0002.JPG";
    SCOPED_TRACE(page.toStdString());
    RemovePages();
    SlowToAnswerRig* rig = nullptr;
    m_makeRig = [&rig, slowCall](const sim::Options& options) {
      auto made = std::make_unique<SlowToAnswerRig>(options);
      made->m_slowCall = slowCall;
      // Well past the deadline, so that the deadline has run out when the call returns.
      made->m_hold = milliseconds(2500);
      rig = made.get();
      return made;
    };
    Start();
    ASSERT_NE(rig, nullptr);
    m_session->SetShotDeadline(1000);
    Press(Key::kEnter);
    ASSERT_TRUE(WaitSettled(15000));
    ASSERT_TRUE(m_session->Shot().Pending());
    EXPECT_EQ(m_session->Shot().Current()->fileName, page);
    ASSERT_EQ(m_messages.size(), 1) << m_messages.join(" | ").toStdString();
    EXPECT_TRUE(m_messages[0].contains(
        QStringLiteral("delivered no picture within 1 seconds: %1 was not taken.").arg(page)))
        << m_messages[0].toStdString();
    EXPECT_FALSE(QFile::exists(PagePath(page)));

    // Enter retakes the page; the late picture of the slow call went nowhere.
    Press(Key::kEnter);
    ASSERT_TRUE(WaitFile("0002.JPG") && WaitSettled());
    EXPECT_FALSE(m_session->Shot().Pending());
    EXPECT_EQ(m_start, 3);
    ExpectBookIntact(2);
    m_session.reset();
    m_rig.reset();
  }
}

// A picture that travels longer than its side's deadline is given up: its page is pending with
// the side's failure named, the pages before it stay as they were, and Enter retakes it.
TEST_F(SessionTest, ATransferThatOutlastsItsSidesDeadlineIsGivenUpAndRetaken) {
  for (const shot::Side side : {shot::Side::kLeft, shot::Side::kRight}) {
    const int camera = side == shot::Side::kLeft ? 0 : 1;
    const QString struck = camera == 0 ? "0003.JPG" : "0004.JPG";
    SCOPED_TRACE(struck.toStdString());
    RemovePages();
    m_messages.clear();
    Start();
    m_session->SetShotDeadline(1000);
    Press(Key::kEnter);
    ASSERT_TRUE(WaitFile("0002.JPG") && WaitSettled());
    const QByteArray page1 = Bytes(PagePath("0001.JPG"));
    const QByteArray page2 = Bytes(PagePath("0002.JPG"));

    // The camera stops answering halfway through the picture, and takes no cancel until it
    // answers again.
    ASSERT_TRUE(
        m_rig->ApplyControlLine("stall-download " + std::to_string(camera) + " 50").empty());
    Press(Key::kEnter);
    capture::SideController& struckSide = m_session->Side(side);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const shot::Exposure* e = m_session->Shot().Current();
          return e && e->fileName == struck && struckSide.RunningTransfers() == 1;
        },
        10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !struckSide.DeadlineRunning(); }, 10000));
    EXPECT_TRUE(m_session->Shot().InFlight());
    ASSERT_TRUE(m_rig->ApplyControlLine("resume " + std::to_string(camera)).empty());
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(m_session->Shot().Pending());
    EXPECT_EQ(m_session->Shot().Current()->fileName, struck);
    ASSERT_EQ(m_messages.size(), 1) << m_messages.join(" | ").toStdString();
    EXPECT_EQ(m_messages[0],
              QStringLiteral("The transfer of %1 from %2 did not end within 1 seconds: %1 was "
                             "not saved.")
                  .arg(struck, m_session->SideCameraName(side)));
    EXPECT_FALSE(QFile::exists(PagePath(struck)));
    EXPECT_EQ(Bytes(PagePath("0001.JPG")), page1);
    EXPECT_EQ(Bytes(PagePath("0002.JPG")), page2);

    Press(Key::kEnter);
    ASSERT_TRUE(WaitFile("0004.JPG") && WaitSettled());
    EXPECT_FALSE(m_session->Shot().Pending());
    EXPECT_EQ(m_start, 5);
    ExpectBookIntact(2);
    m_session.reset();
    m_rig.reset();
  }
}

}  // namespace
}  // namespace sessiontest
