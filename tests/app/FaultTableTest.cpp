// Paginor Capture tests. A few rows of the fault table through the real window and its keys: each
// fault struck at its first stage (and while its picture travels), followed by Enter and by a
// replace key pressed twice. The capture session's own table (tests/capture) goes through every
// cell.
#include "Fixture.h"
#include "tests/FaultTable.h"

namespace {

using namespace faults;

class FaultTable : public MainWindowTest, public ::testing::WithParamInterface<int> {
 public:
  // What the fault table asks of a fixture.
  void Open(const sim::Options& options) {
    Start(options);
    m_rig->SetLogPath(LogPath().toStdString());
  }
  capture::CaptureSession& Session() { return m_dlg->Session(); }
  void SetTimed() {
    Ctl<QCheckBox>(res::IDC_TIMED_CAPTURE)->setChecked(true);
    // From five seconds down to one.
    for (int i = 0; i < 4; ++i) Ctl<CXTargetButton>(res::IDC_INTERVAL_DOWN)->click();
  }
  void Press(Key key) {
    switch (key) {
      case Key::kEnter:
        return MainWindowTest::Press(Qt::Key_Return);
      case Key::kDoubleReplace:
        return MainWindowTest::Press(Qt::Key_Minus, Qt::KeypadModifier);
      case Key::kLeftReplace:
        return MainWindowTest::Press(Qt::Key_Slash, Qt::KeypadModifier);
      case Key::kRightReplace:
        return MainWindowTest::Press(Qt::Key_Asterisk, Qt::KeypadModifier);
      case Key::kTest:
        return MainWindowTest::Press(Qt::Key_Plus, Qt::KeypadModifier);
      case Key::kPageUp:
        return MainWindowTest::Press(Qt::Key_PageUp);
      case Key::kEnd:
        return MainWindowTest::Press(Qt::Key_End);
    }
  }
  int StartNumber() const { return Text(res::IDC_START).toInt(); }
  QString Status() const { return Text(res::IDC_STATUS); }
  void Refresh() { Command(res::ID_REFRESH); }
  void Close() {
    m_dlg.reset();
    m_rig.reset();
  }
  QString LogPath() const { return m_logDir.filePath("rig.log"); }

  QTemporaryDir m_logDir;
};

TEST_P(FaultTable, NoPageIsLostOverwrittenOrSwapped) {
  const Fault& fault = kFaults[GetParam()];
  RunRow(*this, fault, [&](Stage stage, FollowUp followUp) {
    return (stage == fault.stages.front() || stage == Stage::kTravels) &&
           (followUp == FollowUp::kEnter || followUp == FollowUp::kDoubleReplaceTwice);
  });
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable,
                         ::testing::Range(0, static_cast<int>(std::size(kFaults))),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(kFaults[info.param].name);
                         });

}  // namespace
