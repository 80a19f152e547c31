// Paginor Capture tests. What a failed shot or a gone camera leaves is let go once nothing can
// need it: a camera replaced and no longer named is forgotten, one away but bound to a side keeps
// its name, a camera without a serial number replugged again and again still reads apart from
// its old self, and faults struck again and again leave no reference in the camera layer and no
// record of a transfer behind.
#include <QTimer>

#include "SessionFixture.h"

namespace sessiontest {
namespace {

using testsupport::CameraOf;

class ForgettingTest : public SessionTest {
 protected:
  void Pair() {
    const QString right = QString::asprintf("%04d.JPG", m_start + 1);
    Press(Key::kEnter);
    ASSERT_TRUE(WaitFile(right) && WaitSettled()) << Status().toStdString();
    ASSERT_FALSE(m_session->Shot().Pending()) << Status().toStdString();
  }
  void Apply(const std::string& line) { ASSERT_EQ(m_rig->ApplyControlLine(line), ""); }
  bool WaitStatus(const QString& part) {
    return QTest::qWaitFor([&] { return Status().contains(part); }, 8000);
  }
};

// The left or right camera unplugged and replaced, again and again: the one replaced keeps its
// side and its name while it is away, and is forgotten once Refresh gave its side away and the
// viewers show the new camera's pictures. A forgotten camera plugged back is a camera like any
// other, and what it raises before the session opens it again reaches no record that is gone.
TEST_F(ForgettingTest, AReplacedCameraIsForgottenOnceNothingNamesIt) {
  Start();
  Pair();
  EXPECT_EQ(m_session->KnownCameras(), 2);
  // The rig lists A and B, then each plug last; "unplug 0" takes the first listed.
  const char* const gone[] = {"A", "B", "C", "D"};
  for (int cycle = 0; cycle < 4; ++cycle) {
    SCOPED_TRACE(cycle);
    const QString name = QStringLiteral("Virtual Camera %1").arg(gone[cycle]);
    const shot::Side side = cycle % 2 == 0 ? shot::Side::kLeft : shot::Side::kRight;
    Apply("unplug 0");
    Apply("plug");
    ASSERT_TRUE(WaitStatus(name + " is not connected")) << Status().toStdString();
    EXPECT_EQ(m_session->SideCameraName(side), name);
    EXPECT_EQ(m_session->KnownCameras(), 3);
    m_session->AcceptCameras();
    EXPECT_TRUE(Status().contains(name + " no longer shoots")) << Status().toStdString();
    Pair();
    EXPECT_EQ(m_session->KnownCameras(), 2);
  }
  EXPECT_EQ(m_session->SideCameraName(shot::Side::kLeft), "Virtual Camera E");
  EXPECT_EQ(m_session->SideCameraName(shot::Side::kRight), "Virtual Camera F");

  // D comes back: listed, it is known again, and shuts down before it was ever opened again.
  Apply("plug-back");
  ASSERT_TRUE(WaitStatus("Virtual Camera D was connected.")) << Status().toStdString();
  EXPECT_EQ(m_session->KnownCameras(), 3);
  Apply("shutdown 2");
  QTest::qWait(20);
  Pair();
  EXPECT_EQ(CameraOf(PagePath(QString::asprintf("%04d.JPG", m_start - 2))), "E");
  EXPECT_EQ(CameraOf(PagePath(QString::asprintf("%04d.JPG", m_start - 1))), "F");
  ExpectBookIntact(0);
}

// A camera without a serial number is another camera on each port: replugged and taken on by
// Refresh again and again, it reads apart from the camera it was before, and only as many
// records as that needs are kept.
TEST_F(ForgettingTest, ACameraWithoutASerialReadsApartAcrossReplugs) {
  m_beforeInitialize = [this] { Apply("no-serial 1"); };
  Start();
  Pair();
  for (int port = 3; port <= 7; ++port) {
    SCOPED_TRACE(port);
    Apply("unplug 1");
    // Named by its port from the moment another camera of its model is known.
    const QString away = port == 3 ? QStringLiteral("Virtual Camera B")
                                   : QString::asprintf("Virtual Camera B (usb:sim,%03d)", port - 1);
    ASSERT_TRUE(WaitStatus(away + " is not connected")) << Status().toStdString();
    Apply("plug-back");
    const QString name = QString::asprintf("Virtual Camera B (usb:sim,%03d)", port);
    ASSERT_TRUE(WaitStatus(name + " was connected.")) << Status().toStdString();
    m_session->AcceptCameras();
    EXPECT_EQ(m_session->SideCameraName(shot::Side::kRight), name);
    Pair();
    EXPECT_EQ(m_session->SideCameraName(shot::Side::kRight), name);
    EXPECT_LE(m_session->KnownCameras(), 3);
  }
  EXPECT_EQ(CameraOf(PagePath(QString::asprintf("%04d.JPG", m_start - 1))), "B");
}

// Each fault of a camera, struck again and again, then its page retaken: what the camera layer
// lent is given back, and no record of a camera or a transfer stays behind.
TEST_F(ForgettingTest, FaultsStruckAgainAndAgainLeaveNothingBehind) {
  struct Row {
    const char* line;  // for camera %1
    bool whenFired;    // struck once the side's camera was told to shoot, else before the pair
  };
  const Row rows[] = {
      {"focus-fail %1", false},       {"refuse-shot %1 0x81", false}, {"fail-download %1 0", false},
      {"fail-download %1 50", false}, {"shutdown %1", true},
  };
  Start();
  Pair();
  const int references = m_rig->OutstandingReferences();
  for (const Row& row : rows) {
    for (int strike = 0; strike < 4; ++strike) {
      const int side = strike % 2;
      const std::string line = QString::fromLatin1(row.line).arg(side).toStdString();
      SCOPED_TRACE(line);
      QMetaObject::Connection hook;
      if (row.whenFired) {
        hook = QObject::connect(m_session.get(), &capture::CaptureSession::fired,
                                [this, side, line](shot::Side fired, const QString&) {
                                  if (static_cast<int>(fired) != side) return;
                                  QTimer::singleShot(0, m_rig.get(), [this, line] {
                                    EXPECT_EQ(m_rig->ApplyControlLine(line), "");
                                  });
                                });
      } else {
        Apply(line);
      }
      Press(Key::kEnter);
      ASSERT_TRUE(QTest::qWaitFor([this] { return m_session->Shot().Pending(); }, 8000))
          << Status().toStdString();
      ASSERT_TRUE(WaitSettled());
      QObject::disconnect(hook);
      Press(Key::kEnter);  // retakes the failed page, and the rest of its pair
      ASSERT_TRUE(QTest::qWaitFor([this] { return !m_session->Shot().InFlight(); }, 8000));
      ASSERT_TRUE(WaitSettled());
      ASSERT_FALSE(m_session->Shot().Pending()) << Status().toStdString();
      EXPECT_EQ(m_rig->OutstandingReferences(), references);
      EXPECT_EQ(m_session->KnownCameras(), 2);
      EXPECT_LE(m_session->TransferRecords(), 2);
    }
  }
  ExpectBookIntact(2);
}

}  // namespace
}  // namespace sessiontest
