// Paginor Capture tests. Faults of a camera during a pair, followed by what an operator presses
// next, through the real window and its keys: no page is lost, overwritten, swapped or left
// half-written, and nothing hangs. The capture session's own table (tests/capture) goes through
// every stage and every follow-up; here each fault is struck at its first stage (and while its
// picture travels), followed by Enter and by a replace key pressed twice.
#include <QTimer>

#include "Fixture.h"
#include "tests/BookCheck.h"
#include "tests/FaultCases.h"

namespace {

using namespace faults;

class FaultTable : public MainWindowTest, public ::testing::WithParamInterface<int> {
 protected:
  bool WaitSettled(int timeoutMs = 8000) {
    return QTest::qWaitFor(
        [this] { return !m_dlg->Session().Shot().InFlight() && !m_dlg->Session().IsTimerRunning(2); }, timeoutMs);
  }

  // Waits until the exposure of `page` is awaited, then applies the control line.
  bool StrikeWhileAwaited(const QString& page, const std::string& line) {
    const bool awaited = QTest::qWaitFor(
        [&] { return m_dlg->Session().Shot().Exposing() && m_dlg->Session().Shot().Current()->fileName == page; },
        8000);
    return awaited && m_rig->ApplyControlLine(line).empty();
  }

  void DoFollowUp(FollowUp f) {
    auto keypad = [&](Qt::Key key, int times) {
      for (int i = 0; i < times; ++i) Press(key, Qt::KeypadModifier);
    };
    switch (f) {
      case FollowUp::kEnter:
        Press(Qt::Key_Return);
        break;
      case FollowUp::kDoubleReplace:
        keypad(Qt::Key_Minus, 1);
        break;
      case FollowUp::kLeftReplace:
        keypad(Qt::Key_Slash, 1);
        break;
      case FollowUp::kRightReplace:
        keypad(Qt::Key_Asterisk, 1);
        break;
      case FollowUp::kDoubleReplaceTwice:
        keypad(Qt::Key_Minus, 2);
        break;
      case FollowUp::kLeftReplaceTwice:
        keypad(Qt::Key_Slash, 2);
        break;
      case FollowUp::kRightReplaceTwice:
        keypad(Qt::Key_Asterisk, 2);
        break;
      case FollowUp::kTest:
        keypad(Qt::Key_Plus, 1);
        break;
      case FollowUp::kPageUp:
        Press(Qt::Key_PageUp);
        break;
    }
  }

  QTemporaryDir m_logDir;
};

TEST_P(FaultTable, NoPageIsLostOverwrittenOrSwapped) {
  const Fault& fault = kFaults[GetParam()];
  for (const Stage stage : fault.stages) {
    for (const int side : {0, 1}) {
      if (stage == Stage::kBetween && side == 0) continue;
      for (const FollowUp followUp : kFollowUps) {
        if (stage != fault.stages.front() && stage != Stage::kTravels) continue;
        if (followUp != FollowUp::kEnter && followUp != FollowUp::kDoubleReplaceTwice) continue;
        SCOPED_TRACE(testing::Message()
                     << fault.name << ", " << (side ? "right" : "left") << " camera, "
                     << Name(stage) << ", then " << Name(followUp));
        sim::Options options = FastRig();
        options.shutterMs = 40;
        if (stage == Stage::kTravels) {
          // Pictures of a few chunks that take a tenth of a second or more to travel.
          options.width = 1600;
          options.height = 1200;
          options.bandwidthMBps = 3;
        }
        QFile::remove(m_logDir.filePath("rig.log"));
        Start(options);
        m_rig->SetLogPath(m_logDir.filePath("rig.log").toStdString());
        m_dlg->Session().SetShotDeadline(3000);
        const std::string line = QString::fromUtf8(fault.line).arg(side).toStdString();
        const bool timed = stage == Stage::kTimed;
        if (timed) {
          Ctl<QCheckBox>(res::IDC_TIMED_CAPTURE)->setChecked(true);
          for (int i = 0; i < 4; ++i) Ctl<CXTargetButton>(res::IDC_INTERVAL_DOWN)->click();
        }

        // A good pair first: the pages that must come through untouched.
        Press(Qt::Key_Return);
        ASSERT_TRUE(WaitFile("0002.JPG") && WaitSettled());
        const QByteArray page1 = Bytes(PagePath("0001.JPG"));
        const QByteArray page2 = Bytes(PagePath("0002.JPG"));
        m_messages.clear();

        // The fault strikes the pair 0003/0004, on the chosen side.
        const QString struck = side == 0 ? "0003.JPG" : "0004.JPG";
        switch (stage) {
          case Stage::kBefore:
            ASSERT_TRUE(m_rig->ApplyControlLine(line).empty());
            Press(Qt::Key_Return);
            break;
          case Stage::kDuring:
            Press(Qt::Key_Return);
            ASSERT_TRUE(StrikeWhileAwaited(struck, line));
            break;
          case Stage::kBetween: {
            // The moment the left page moves the start number on, before the right camera
            // fires.
            bool struckNow = false;
            const auto connection = QObject::connect(
                Edit(res::IDC_START), &QLineEdit::textChanged, [&](const QString& text) {
                  if (text == "4" && !struckNow) struckNow = m_rig->ApplyControlLine(line).empty();
                });
            Press(Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return struckNow; }, 8000));
            QObject::disconnect(connection);
            break;
          }
          case Stage::kTravels: {
            Press(Qt::Key_Return);
            const bool travels = QTest::qWaitFor(
                [&] {
                  return m_dlg->Session().Shot().Current() && m_dlg->Session().Shot().Current()->fileName == struck &&
                         Text(res::IDC_STATUS).startsWith("Downloading");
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
              ASSERT_TRUE(m_dlg->Session().IsTimerRunning(1));
              ASSERT_TRUE(m_rig->ApplyControlLine(line).empty());
              ASSERT_TRUE(QTest::qWaitFor(
                  [&] { return m_dlg->Session().Shot().InFlight() || m_dlg->Session().Shot().Pending(); }, 3000));
            }
            break;
        }
        ASSERT_TRUE(WaitSettled()) << "the shot neither completed nor failed";
        if (fault.fails) {
          EXPECT_TRUE(m_dlg->Session().Shot().Pending());
          EXPECT_EQ(m_dlg->Session().Shot().Current()->fileName, struck);
          EXPECT_FALSE(m_dlg->Session().IsBusy() && !fault.removes);
          EXPECT_FALSE(QFile::exists(PagePath(struck)));
          EXPECT_EQ(m_messages.size(), fault.box ? 1 : 0) << m_messages.join(" | ").toStdString();
          if (stage == Stage::kTravels) {
            // The broken transfer is told as what it is, not as the camera layer's code.
            EXPECT_TRUE(m_messages.value(0).contains("was disconnected during its shot"))
                << m_messages.value(0).toStdString();
          }
          if (!fault.box) {
            EXPECT_EQ(Text(res::IDC_STATUS), "Focus failure.");
          }
          if (timed) {
            // Timed capture waits for the operator.
            QTest::qWait(1100);
            EXPECT_FALSE(m_dlg->Session().Shot().InFlight());
            EXPECT_FALSE(m_dlg->Session().IsTimerRunning(1));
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
          EXPECT_TRUE(m_dlg->Session().Shot().Pending());
        } else {
          // Whatever was pressed retook the failed page (or did nothing); Enter finishes it.
          for (int tries = 0; tries < 3 && m_dlg->Session().Shot().Pending(); ++tries) {
            Press(Qt::Key_Return);
            ASSERT_TRUE(WaitSettled());
          }
          EXPECT_FALSE(m_dlg->Session().Shot().Pending());
          EXPECT_EQ(m_messages.size(), failureMessages) << m_messages.join(" | ").toStdString();
        }
        if (timed) {
          Press(Qt::Key_End);
          ASSERT_TRUE(QTest::qWaitFor([&] { return !m_dlg->Session().IsTimerRunning(1); }, 3000));
          ASSERT_TRUE(WaitSettled());
        }

        // The pages saved before the fault are as they were, unless a replace pressed with
        // nothing pending rewrote them on purpose.
        if (fault.fails) {
          EXPECT_EQ(Bytes(PagePath("0001.JPG")), page1);
          EXPECT_EQ(Bytes(PagePath("0002.JPG")), page2);
        }
        testsupport::ExpectBookIntact(m_dir.path(), m_logDir.filePath("rig.log"), 2);

        if (fault.removes) {
          // Going on with one camera is the operator's choice, made with Refresh.
          Command(res::ID_REFRESH);
          EXPECT_FALSE(m_dlg->Session().Shot().Pending());
          const QString next = Text(res::IDC_SAMPLE);
          Press(Qt::Key_Return);
          ASSERT_TRUE(WaitFile(next) && WaitSettled());
          EXPECT_EQ(CameraOf(PagePath(next)), side == 0 ? "B" : "A");
        } else {
          // The next pair lands where the start number says, from the cameras of its sides.
          const int start = Text(res::IDC_START).toInt();
          Press(Qt::Key_Return);
          const QString left = QString::asprintf("%04d.JPG", start);
          const QString right = QString::asprintf("%04d.JPG", start + 1);
          ASSERT_TRUE(WaitFile(right) && WaitSettled());
          EXPECT_EQ(CameraOf(PagePath(left)), "A");
          EXPECT_EQ(CameraOf(PagePath(right)), "B");
          EXPECT_EQ(Text(res::IDC_START), QString::number(start + 2));
        }
        EXPECT_EQ(m_rig->OpenSessions(), 1);

        m_dlg.reset();
        m_rig.reset();
        for (const QString& f : FilesInDir()) QFile::remove(PagePath(f));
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
