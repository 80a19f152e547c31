// Paginor Capture tests. Each camera keeps the side it shoots, by its serial number: a camera
// that comes back on another port takes its side and its pending page again without Refresh, a
// replaced body takes the free side and the one that stayed keeps its own, a camera held by
// another program holds every shot and then takes its own side, the sides remembered from an
// earlier run come back, two cameras without serial numbers are told apart by the operator, and
// a camera's memory full ends its shot at once.
#include <QTimer>

#include "SessionFixture.h"
#include "capture/Book.h"
#include "capture/BookJournal.h"

namespace sessiontest {
namespace {

using testsupport::CameraOf;

const QString kCameraA = QStringLiteral("Virtual Camera A #SIM00001");
const QString kCameraB = QStringLiteral("Virtual Camera B #SIM00002");

class SidesTest : public SessionTest {
 protected:
  void Pair() {
    const QString right = QString::asprintf("%04d.JPG", m_start + 1);
    Press(Key::kEnter);
    ASSERT_TRUE(WaitFile(right) && WaitSettled()) << Status().toStdString();
  }
  // Applies a rig command from the event loop once the camera of `side` was told to shoot.
  void OnFired(shot::Side side, const std::string& line) {
    QObject::connect(m_session.get(), &capture::CaptureSession::fired,
                     [this, side, line](shot::Side fired, const QString&) {
                       if (fired != side) return;
                       QTimer::singleShot(0, m_rig.get(), [this, line] {
                         EXPECT_EQ(m_rig->ApplyControlLine(line), "");
                       });
                     });
  }
  void Apply(const std::string& line) { ASSERT_EQ(m_rig->ApplyControlLine(line), ""); }
  // A pair, then the right camera unplugged during its shot of the next one: 0004.JPG waits.
  void LoseTheRightCameraDuringThe2ndPair() {
    sim::Options rig = FastRig();
    rig.shutterMs = 200;
    Start(rig);
    Pair();
    OnFired(shot::Side::kRight, "unplug 1");
    Press(Key::kEnter);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_session->Shot().Pending(); }, 8000));
    ASSERT_TRUE(WaitSettled());
    QObject::disconnect(m_session.get(), &capture::CaptureSession::fired, nullptr, nullptr);
  }
  bool WaitStatus(const QString& part) {
    return QTest::qWaitFor([&] { return Status().contains(part); }, 8000);
  }
};

TEST_F(SidesTest, ACameraBackOnAnotherPortRetakesItsPageWithoutRefresh) {
  ASSERT_NO_FATAL_FAILURE(LoseTheRightCameraDuringThe2ndPair());
  EXPECT_EQ(m_session->Shot().Current()->fileName, "0004.JPG");
  ASSERT_TRUE(WaitStatus("Virtual Camera B is not connected")) << Status().toStdString();
  EXPECT_TRUE(Status().contains("0004.JPG waits to be retaken.")) << Status().toStdString();

  // While it is away, Enter says why and shoots nothing.
  const qsizetype boxes = m_messages.size();
  Press(Key::kEnter);
  EXPECT_FALSE(m_session->Shot().InFlight());
  ASSERT_EQ(m_messages.size(), boxes + 1);
  EXPECT_TRUE(m_messages.last().contains("Virtual Camera B is not connected"));

  // The same body on a port of its own is the same camera: its side and its page wait for it.
  Apply("plug-back");
  ASSERT_TRUE(WaitStatus("Virtual Camera B was connected. Enter retakes 0004.JPG"))
      << Status().toStdString();
  EXPECT_EQ(m_session->Pair(), QStringList({kCameraA, kCameraB}));
  Press(Key::kEnter);
  ASSERT_TRUE(WaitFile("0004.JPG") && WaitSettled());
  EXPECT_FALSE(m_session->Shot().Pending());
  EXPECT_EQ(CameraOf(PagePath("0004.JPG")), "B");
  Pair();
  EXPECT_EQ(CameraOf(PagePath("0005.JPG")), "A");
  EXPECT_EQ(CameraOf(PagePath("0006.JPG")), "B");
  ExpectBookIntact(2);
}

// The left body replaced: the right one keeps its side, the new one takes the left, and the
// status line says so; nothing is re-sorted by the list's order.
TEST_F(SidesTest, AReplacedBodyTakesTheFreeSideOnly) {
  Start();
  Pair();
  Apply("unplug 0");
  Apply("plug");
  ASSERT_TRUE(WaitStatus("Virtual Camera A is not connected")) << Status().toStdString();
  Press(Key::kEnter);
  EXPECT_FALSE(m_session->Shot().InFlight());
  m_session->AcceptCameras();
  EXPECT_TRUE(
      Status().contains("Virtual Camera A no longer shoots the left page. Virtual Camera C "
                        "shoots the left page."))
      << Status().toStdString();
  EXPECT_EQ(m_session->SideCameraName(shot::Side::kLeft), "Virtual Camera C");
  EXPECT_EQ(m_session->SideCameraName(shot::Side::kRight), "Virtual Camera B");
  Pair();
  EXPECT_EQ(CameraOf(PagePath("0003.JPG")), "C");
  EXPECT_EQ(CameraOf(PagePath("0004.JPG")), "B");
}

// The right camera lost during its shot and another plugged in: after Refresh the new camera
// takes the right side and retakes the pending page under its own number; left pages stay odd.
TEST_F(SidesTest, AReplacementRetakesThePendingPageOfItsSide) {
  ASSERT_NO_FATAL_FAILURE(LoseTheRightCameraDuringThe2ndPair());
  Apply("plug");
  ASSERT_TRUE(WaitStatus("Virtual Camera C was connected.")) << Status().toStdString();
  EXPECT_TRUE(Status().contains("Virtual Camera B is not connected")) << Status().toStdString();
  m_session->AcceptCameras();
  EXPECT_TRUE(m_session->Shot().Pending()) << "Refresh gave the page up";
  EXPECT_TRUE(
      Status().contains("Virtual Camera B no longer shoots the right page. Virtual Camera "
                        "C shoots the right page. Enter retakes 0004.JPG"))
      << Status().toStdString();
  Press(Key::kEnter);
  ASSERT_TRUE(WaitFile("0004.JPG") && WaitSettled());
  EXPECT_EQ(CameraOf(PagePath("0004.JPG")), "C");
  Pair();
  EXPECT_EQ(CameraOf(PagePath("0005.JPG")), "A");
  EXPECT_EQ(CameraOf(PagePath("0006.JPG")), "C");
  EXPECT_EQ(FilesInDir().size(), 6);
}

// A camera held elsewhere at start shoots nothing and lets the other shoot nothing either; once
// freed it takes the side it had in the last run, here the left one.
TEST_F(SidesTest, AHeldCameraHoldsTheShotsThenTakesItsOwnSide) {
  m_beforeInitialize = [this] {
    m_session->SetRememberedPair({kCameraB, kCameraA});
    Apply("hold 1");
  };
  Start();
  EXPECT_TRUE(
      Status().contains("Virtual Camera B on usb:sim,002 cannot be opened, so no page is "
                        "taken: The camera is in use by another program. Free it, then "
                        "choose Refresh in the Settings menu."))
      << Status().toStdString();
  EXPECT_EQ(m_session->state().cameraRows,
            QStringList({"Virtual Camera A", "Virtual Camera B (not opened)"}));
  Press(Key::kEnter);
  Press(Key::kTest);
  EXPECT_FALSE(m_session->Shot().InFlight());
  ASSERT_EQ(m_messages.size(), 2);
  EXPECT_TRUE(m_messages[0].contains("cannot be opened")) << m_messages[0].toStdString();
  // Refresh while it is held lets its side go, but still shoots nothing with half a pair.
  m_session->AcceptCameras();
  Press(Key::kEnter);
  EXPECT_FALSE(m_session->Shot().InFlight());
  EXPECT_TRUE(FilesInDir().isEmpty());

  Apply("release 1");
  ASSERT_TRUE(WaitStatus("Virtual Camera B shoots the left page.")) << Status().toStdString();
  Pair();
  EXPECT_EQ(CameraOf(PagePath("0001.JPG")), "B");
  EXPECT_EQ(CameraOf(PagePath("0002.JPG")), "A");
}

// A first run binds by serial number, and a camera held by another program at start has none to
// tell yet: the free camera waits for it, so the same two bodies shoot the same pages whether or
// not one of them was held. Nothing is shot meanwhile, and the status line says why.
TEST_F(SidesTest, AFirstRunWaitsForAHeldCameraBeforeTakingSides) {
  m_beforeInitialize = [this] { Apply("hold 0"); };
  Start();
  EXPECT_TRUE(m_session->Pair() == QStringList({"", ""}))
      << m_session->Pair().join('|').toStdString();
  EXPECT_TRUE(
      Status().contains("Virtual Camera A on usb:sim,001 cannot be opened, so no page is "
                        "taken"))
      << Status().toStdString();
  EXPECT_TRUE(
      Status().contains("Virtual Camera B waits for it before it takes a side: the "
                        "camera with the lower serial number shoots the left page."))
      << Status().toStdString();
  for (const Key key : {Key::kEnter, Key::kTest, Key::kLeftReplace}) {
    Press(key);
    EXPECT_FALSE(m_session->Shot().InFlight());
  }
  EXPECT_EQ(m_messages.size(), 3);
  EXPECT_TRUE(FilesInDir().isEmpty());

  Apply("release 0");
  ASSERT_TRUE(
      WaitStatus("Virtual Camera A shoots the left page. Virtual Camera B shoots the "
                 "right page."))
      << Status().toStdString();
  EXPECT_EQ(m_session->Pair(), QStringList({kCameraA, kCameraB}));
  Pair();
  EXPECT_EQ(CameraOf(PagePath("0001.JPG")), "A");
  EXPECT_EQ(CameraOf(PagePath("0002.JPG")), "B");
}

// A camera without a serial number is known by its port, and the status line says so: back on
// another port it is another camera, which takes the side only when Refresh frees it.
TEST_F(SidesTest, ACameraWithoutASerialIsKnownByItsPort) {
  m_beforeInitialize = [this] { Apply("no-serial 1"); };
  Start();
  EXPECT_TRUE(
      Status().contains("Virtual Camera B has no serial number: it is known by its port "
                        "usb:sim,002"))
      << Status().toStdString();
  Pair();
  Apply("unplug 1");
  Apply("plug-back");
  ASSERT_TRUE(WaitStatus("Virtual Camera B (usb:sim,002) is not connected"))
      << Status().toStdString();
  EXPECT_EQ(m_session->state().cameraRows,
            QStringList({"Virtual Camera A", "Virtual Camera B (usb:sim,003)"}));
  m_session->AcceptCameras();
  EXPECT_EQ(m_session->SideCameraName(shot::Side::kRight), "Virtual Camera B (usb:sim,003)");
  Pair();
  EXPECT_EQ(CameraOf(PagePath("0004.JPG")), "B");
}

TEST_F(SidesTest, TheSidesOfTheLastRunComeBack) {
  m_beforeInitialize = [this] { m_session->SetRememberedPair({kCameraB, kCameraA}); };
  Start();
  EXPECT_EQ(m_session->SideCameraName(shot::Side::kLeft), "Virtual Camera B");
  Pair();
  EXPECT_EQ(CameraOf(PagePath("0001.JPG")), "B");
  EXPECT_EQ(CameraOf(PagePath("0002.JPG")), "A");
  EXPECT_EQ(m_session->Pair(), QStringList({kCameraB, kCameraA}));

  // A remembered camera that is not there holds the shots until Refresh.
  Close();
  m_beforeInitialize = [this] {
    m_session->SetRememberedPair({QStringLiteral("Virtual Camera Q #SIM00099"), kCameraA});
  };
  Start();
  EXPECT_TRUE(Status().contains("Virtual Camera Q is not connected")) << Status().toStdString();
  Press(Key::kEnter);
  EXPECT_FALSE(m_session->Shot().InFlight());
  m_session->AcceptCameras();
  EXPECT_EQ(m_session->Pair(), QStringList({kCameraB, kCameraA}));
}

// Two cameras without serial numbers are known by their ports only: plugged back in the other
// order, nothing in them says which body is which. The operator is asked (at the first run too),
// no shot starts until the answer, and the journal's cameras line records it.
TEST_F(SidesTest, TheOperatorSaysWhichCameraWithoutASerialShootsTheLeftPage) {
  m_beforeInitialize = [this] {
    Apply("no-serial 0");
    Apply("no-serial 1");
  };
  m_leftAnswer = "Virtual Camera A on usb:sim,001";
  Start();
  ASSERT_EQ(m_sideQuestions.size(), 1);
  EXPECT_EQ(m_sideChoices,
            QStringList({"Virtual Camera A on usb:sim,001", "Virtual Camera B on usb:sim,002"}));
  QString error;
  std::shared_ptr<book::Book> open(book::Book::Open(m_dir.path(), true, "test", {}, &error));
  ASSERT_TRUE(open) << error.toStdString();
  m_session->SetBook(open);
  Pair();

  // Both away, then back in the other order, each on a port of its own.
  m_leftAnswer.clear();
  Apply("unplug 0");
  Apply("unplug 0");
  ASSERT_TRUE(WaitStatus("are not connected")) << Status().toStdString();
  Apply("plug-back");
  Apply("plug-back");
  ASSERT_TRUE(QTest::qWaitFor([this] { return Status().contains("were connected."); }, 8000))
      << Status().toStdString();
  m_session->AcceptCameras();
  ASSERT_EQ(m_sideQuestions.size(), 2);
  EXPECT_EQ(m_sideChoices,
            QStringList({"Virtual Camera B on usb:sim,003", "Virtual Camera A on usb:sim,004"}));
  EXPECT_TRUE(m_sideQuestions.last().contains("Which camera shoots the left page?"))
      << m_sideQuestions.last().toStdString();
  // Unanswered, no shot starts: the status line says why, and each shot command asks again.
  EXPECT_TRUE(Status().contains("No page is taken until then.")) << Status().toStdString();
  for (const Key key : {Key::kEnter, Key::kTest, Key::kRightReplace}) {
    Press(key);
    EXPECT_FALSE(m_session->Shot().InFlight());
  }
  EXPECT_EQ(m_sideQuestions.size(), 5);
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
  // An answer naming no camera of the question changes nothing.
  m_session->AnswerSides("Virtual Camera A on usb:sim,001");
  Press(Key::kEnter);
  EXPECT_FALSE(m_session->Shot().InFlight());
  EXPECT_EQ(m_sideQuestions.size(), 6);

  m_session->AnswerSides("Virtual Camera A on usb:sim,004");
  EXPECT_TRUE(
      Status().startsWith("Left page: Virtual Camera A (usb:sim,004), right page: "
                          "Virtual Camera B (usb:sim,003)."))
      << Status().toStdString();
  Pair();
  EXPECT_EQ(CameraOf(PagePath("0003.JPG")), "A");
  EXPECT_EQ(CameraOf(PagePath("0004.JPG")), "B");
  EXPECT_EQ(CameraOf(PagePath("0001.JPG")), "A");
  EXPECT_EQ(CameraOf(PagePath("0002.JPG")), "B");
  m_session->SetBook(nullptr);
  open.reset();
  const book::Journal journal = book::ReadJournal(PagePath(book::kJournalName));
  ASSERT_EQ(journal.cameras.size(), 2u);
  EXPECT_EQ(journal.cameras.back().cameras[0].serial, "port:usb:sim,004");
  EXPECT_EQ(journal.cameras.back().cameras[1].serial, "port:usb:sim,003");
  EXPECT_TRUE(book::Whole(book::Verify(m_dir.path())));
}

// A camera whose memory is full says so as soon as it knows: the page waits under its own name.
TEST_F(SidesTest, AFullMemoryEndsTheShotAtOnceAndSaysSo) {
  Start();
  Apply("memory-full 1");
  Press(Key::kEnter);
  ASSERT_TRUE(QTest::qWaitFor([this] { return m_session->Shot().Pending(); }, 3000));
  ASSERT_EQ(m_messages.size(), 1);
  EXPECT_TRUE(
      m_messages[0].startsWith("Virtual Camera B: Device memory full. 0002.JPG was not "
                               "taken."))
      << m_messages[0].toStdString();
  EXPECT_EQ(Status(), "Enter retakes 0002.JPG");
  Press(Key::kEnter);
  ASSERT_TRUE(WaitFile("0002.JPG") && WaitSettled());
  EXPECT_EQ(CameraOf(PagePath("0002.JPG")), "B");
}

}  // namespace
}  // namespace sessiontest
