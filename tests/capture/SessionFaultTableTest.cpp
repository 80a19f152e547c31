// Paginor Capture tests. Faults of a camera at every stage of a pair, followed by what an operator
// presses next, on the capture session alone: no page is lost, overwritten, swapped or left
// half-written, and nothing hangs.
#include "SessionFixture.h"
#include "tests/FaultCases.h"

namespace sessiontest {
namespace {

using namespace faults;

class FaultTable : public SessionTest, public ::testing::WithParamInterface<int> {
 protected:
  // Waits until the exposure of `page` is awaited, then applies the control line.
  bool StrikeWhileAwaited(const QString& page, const std::string& line) {
    const bool awaited = QTest::qWaitFor(
        [&] {
          return m_session->Shot().Exposing() && m_session->Shot().Current()->fileName == page;
        },
        8000);
    return awaited && m_rig->ApplyControlLine(line).empty();
  }

  void DoFollowUp(FollowUp f) {
    auto times = [&](Key key, int n) {
      for (int i = 0; i < n; ++i) Press(key);
    };
    switch (f) {
      case FollowUp::kEnter:
        Press(Key::kEnter);
        break;
      case FollowUp::kDoubleReplace:
        times(Key::kDoubleReplace, 1);
        break;
      case FollowUp::kLeftReplace:
        times(Key::kLeftReplace, 1);
        break;
      case FollowUp::kRightReplace:
        times(Key::kRightReplace, 1);
        break;
      case FollowUp::kDoubleReplaceTwice:
        times(Key::kDoubleReplace, 2);
        break;
      case FollowUp::kLeftReplaceTwice:
        times(Key::kLeftReplace, 2);
        break;
      case FollowUp::kRightReplaceTwice:
        times(Key::kRightReplace, 2);
        break;
      case FollowUp::kTest:
        times(Key::kTest, 1);
        break;
      case FollowUp::kPageUp:
        Press(Key::kPageUp);
        break;
    }
  }
};

TEST_P(FaultTable, NoPageIsLostOverwrittenOrSwapped) {
  const Fault& fault = kFaults[GetParam()];
  for (const Stage stage : fault.stages) {
    for (const int side : {0, 1}) {
      if (stage == Stage::kBetween && side == 0) continue;
      for (const FollowUp followUp : kFollowUps) {
        // Timed capture pauses the same way whatever comes next: two follow-ups show it.
        if (stage == Stage::kTimed && followUp != FollowUp::kEnter &&
            followUp != FollowUp::kDoubleReplaceTwice) {
          continue;
        }
        SCOPED_TRACE(testing::Message()
                     << fault.name << ", " << (side ? "right" : "left") << " camera, "
                     << Name(stage) << ", then " << Name(followUp));
        sim::Options options = FastRig();
        // A fault that strikes while a picture is awaited (the right camera fires as soon as the
        // left picture is in, so "between the pages" is such a moment too) needs a shutter slow
        // enough to be caught open; the other stages run at the rig's quickest.
        options.shutterMs = stage == Stage::kBefore || stage == Stage::kTravels ? 5 : 40;
        if (stage == Stage::kTravels) {
          // Pictures of a few chunks that take a tenth of a second or more to travel.
          options.width = 1600;
          options.height = 1200;
          options.bandwidthMBps = 8;
        }
        RemovePages();
        m_timed = false;
        m_interval = 5;
        Start(options);
        m_session->SetShotDeadline(3000);
        const QString pattern = QString::fromUtf8(fault.line);
        const std::string line =
            (pattern.contains("%1") ? pattern.arg(side) : pattern).toStdString();
        const bool timed = stage == Stage::kTimed;
        if (timed) {
          m_timed = true;
          m_interval = 1;
          // A countdown second of a tenth of a second: the same countdown, ten times faster.
          m_session->SetCountdownSecond(100);
        }

        // A good pair first: the pages that must come through untouched.
        Press(Key::kEnter);
        ASSERT_TRUE(WaitFile("0002.JPG") && WaitSettled());
        const QByteArray page1 = Bytes(PagePath("0001.JPG"));
        const QByteArray page2 = Bytes(PagePath("0002.JPG"));
        m_messages.clear();

        // The fault strikes the pair 0003/0004, on the chosen side.
        const QString struck = side == 0 ? "0003.JPG" : "0004.JPG";
        switch (stage) {
          case Stage::kBefore:
            ASSERT_TRUE(m_rig->ApplyControlLine(line).empty());
            Press(Key::kEnter);
            break;
          case Stage::kDuring:
            Press(Key::kEnter);
            ASSERT_TRUE(StrikeWhileAwaited(struck, line));
            break;
          case Stage::kBetween: {
            // The moment the left page moves the start number on, before the right camera
            // fires.
            bool struckNow = false;
            const auto connection = QObject::connect(
                m_session.get(), &capture::CaptureSession::startNumberSet, [&](int value) {
                  if (value == 4 && !struckNow) struckNow = m_rig->ApplyControlLine(line).empty();
                });
            Press(Key::kEnter);
            ASSERT_TRUE(QTest::qWaitFor([&] { return struckNow; }, 8000));
            QObject::disconnect(connection);
            break;
          }
          case Stage::kTravels: {
            Press(Key::kEnter);
            const bool travels = QTest::qWaitFor(
                [&] {
                  return m_session->Shot().Current() &&
                         m_session->Shot().Current()->fileName == struck &&
                         Status().startsWith("Downloading");
                },
                8000);
            ASSERT_TRUE(travels && m_rig->ApplyControlLine(line).empty());
            break;
          }
          case Stage::kTimed:
            if (fault.line == std::string_view("shutdown %1") ||
                fault.line == std::string_view("unplug %1")) {
              ASSERT_TRUE(StrikeWhileAwaited(struck, line));
            } else {
              // Armed during the countdown; the countdown fires the pair.
              ASSERT_TRUE(m_session->IsTimerRunning(1));
              ASSERT_TRUE(m_rig->ApplyControlLine(line).empty());
              ASSERT_TRUE(QTest::qWaitFor(
                  [&] { return m_session->Shot().InFlight() || m_session->Shot().Pending(); }, 3000));
            }
            break;
        }
        ASSERT_TRUE(WaitSettled()) << "the shot neither completed nor failed";
        if (fault.fails) {
          EXPECT_TRUE(m_session->Shot().Pending());
          EXPECT_EQ(m_session->Shot().Current()->fileName, struck);
          EXPECT_FALSE(m_session->IsBusy() && !fault.removes);
          EXPECT_FALSE(QFile::exists(PagePath(struck)));
          EXPECT_EQ(m_messages.size(), fault.box ? 1 : 0) << m_messages.join(" | ").toStdString();
          if (stage == Stage::kTravels) {
            // The broken transfer is told as what it is, not as the camera layer's code.
            EXPECT_TRUE(m_messages.value(0).contains("was disconnected during its shot"))
                << m_messages.value(0).toStdString();
          }
          if (!fault.box) {
            EXPECT_EQ(Status(), "Focus failure.");
          }
          if (timed) {
            // Timed capture waits for the operator: three countdown seconds pass without a shot.
            QTest::qWait(300);
            EXPECT_FALSE(m_session->Shot().InFlight());
            EXPECT_FALSE(m_session->IsTimerRunning(1));
          }
        }
        const int failureMessages = static_cast<int>(m_messages.size());

        DoFollowUp(followUp);
        ASSERT_TRUE(WaitSettled());
        if (fault.removes) {
          // Nothing is shot with a camera of the pair missing: every shot command says why.
          for (qsizetype i = failureMessages; i < m_messages.size(); ++i) {
            EXPECT_TRUE(m_messages[i].contains("is not connected")) << m_messages[i].toStdString();
          }
          if (followUp != FollowUp::kPageUp) {
            EXPECT_GT(m_messages.size(), failureMessages);
          }
          EXPECT_TRUE(m_session->Shot().Pending());
        } else {
          // Whatever was pressed retook the failed page (or did nothing); Enter finishes it.
          for (int tries = 0; tries < 3 && m_session->Shot().Pending(); ++tries) {
            Press(Key::kEnter);
            ASSERT_TRUE(WaitSettled());
          }
          EXPECT_FALSE(m_session->Shot().Pending());
          EXPECT_EQ(m_messages.size(), failureMessages) << m_messages.join(" | ").toStdString();
        }
        if (timed) {
          Press(Key::kEnd);
          ASSERT_TRUE(QTest::qWaitFor([&] { return !m_session->IsTimerRunning(1); }, 3000));
          ASSERT_TRUE(WaitSettled());
        }

        // The pages saved before the fault are as they were, unless a replace pressed with
        // nothing pending rewrote them on purpose.
        if (fault.fails) {
          EXPECT_EQ(Bytes(PagePath("0001.JPG")), page1);
          EXPECT_EQ(Bytes(PagePath("0002.JPG")), page2);
        }
        ExpectBookIntact(2);

        if (fault.removes) {
          // Going on with one camera is the operator's choice, made with Refresh.
          m_session->AcceptCameras();
          EXPECT_FALSE(m_session->Shot().Pending());
          const QString next = QString::asprintf("%04d.JPG", m_start);
          Press(Key::kEnter);
          ASSERT_TRUE(WaitFile(next) && WaitSettled());
          EXPECT_EQ(CameraOf(PagePath(next)), side == 0 ? "B" : "A");
        } else {
          // The next pair lands where the start number says, from the cameras of its sides.
          const int start = m_start;
          Press(Key::kEnter);
          const QString left = QString::asprintf("%04d.JPG", start);
          const QString right = QString::asprintf("%04d.JPG", start + 1);
          ASSERT_TRUE(WaitFile(right) && WaitSettled());
          EXPECT_EQ(CameraOf(PagePath(left)), "A");
          EXPECT_EQ(CameraOf(PagePath(right)), "B");
          EXPECT_EQ(m_start, start + 2);
        }
        EXPECT_EQ(m_rig->OpenSessions(), 1);

        m_session.reset();
        m_rig.reset();
        RemovePages();
        if (HasFatalFailure()) return;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable,
                         ::testing::Range(0, static_cast<int>(std::size(kFaults))),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(kFaults[info.param].name);
                         });

}  // namespace
}  // namespace sessiontest
