// Paginor Capture tests. The capture session on a simulated rig, without a window: the fields a
// window would hold are plain members here, and the operator's keys are the calls the window
// makes for them.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

#include "camera/sim/SimRig.h"
#include "capture/CaptureSession.h"
#include "capture/FileNaming.h"
#include "tests/BookCheck.h"
#include "tests/FaultTable.h"
#include "tests/FolderTest.h"

// Lets gtest print QStrings readably.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace sessiontest {

using faults::Key;

class SessionTest : public testsupport::FolderTest {
 public:
  void SetUp() override {
    FolderTest::SetUp();
    ASSERT_TRUE(m_logDir.isValid());
  }

  void TearDown() override {
    if (m_session && m_rig) {
      // A camera left standing still answers again, so that no transfer outlives the rig.
      for (int i = 0; i < 8; ++i) m_rig->ApplyControlLine("resume " + std::to_string(i));
      EXPECT_TRUE(QTest::qWaitFor([this] { return m_session->RunningTransfers() == 0; }, 10000))
          << "a transfer outlives the test";
    }
    // The session goes before the rig.
    m_session.reset();
    m_rig.reset();
    FolderTest::TearDown();
  }

  // A session on a new rig, its cameras listed, the pages going to the test's folder from 1.
  void Start(const sim::Options& options = FastRig()) {
    m_start = 1;
    m_messages.clear();
    m_rig = m_makeRig ? m_makeRig(options) : std::make_unique<sim::SimRig>(options);
    m_rig->SetLogPath(LogPath().toStdString());
    m_session = std::make_unique<capture::CaptureSession>(*m_rig);
    m_session->SetClock([this] { return m_now; });
    m_session->SetFields([this] {
      capture::Fields f;
      f.folder = m_dir.path();
      f.start = m_startText ? *m_startText : QString::number(m_start);
      f.pageName = [this](int n) {
        return naming::BuildFileName(m_prefix, QStringLiteral("4"), QString::number(n),
                                     QString(), 0);
      };
      f.timed = m_timed;
      f.interval = m_interval;
      return f;
    });
    QObject::connect(m_session.get(), &capture::CaptureSession::startNumberSet,
                     [this](int value) { m_start = value; });
    QObject::connect(m_session.get(), &capture::CaptureSession::message,
                     [this](const QString& text) { m_messages << text; });
    // The operator's answer when a pair would write over pages in the folder.
    QObject::connect(m_session.get(), &capture::CaptureSession::askedToShootOver,
                     [this](const QString& text) {
                       m_questions << text;
                       m_session->AnswerShootOver(m_answer);
                     });
    // The operator's answer when asked which of two cameras without serial numbers shoots the
    // left page: the camera named m_leftAnswer, as the question names it; none while empty.
    QObject::connect(m_session.get(), &capture::CaptureSession::askedForSides,
                     [this](const QString& text, const QStringList& cameras) {
                       m_sideQuestions << text;
                       m_sideChoices = cameras;
                       if (!m_leftAnswer.isEmpty()) m_session->AnswerSides(m_leftAnswer);
                     });
    QObject::connect(m_rig.get(), &sim::SimRig::devicesChanged, m_session.get(),
                     &capture::CaptureSession::DevicesChanged);
    if (m_beforeInitialize) m_beforeInitialize();
    m_session->Initialize();
  }

  void Press(Key key) {
    switch (key) {
      case Key::kEnter:
        if (!m_session->IsBusy()) m_session->Start(shot::Command::kDoubleShoot);
        break;
      case Key::kDoubleReplace:
        m_session->Start(shot::Command::kDoubleReplace);
        break;
      case Key::kLeftReplace:
        m_session->Start(shot::Command::kLeftReplace);
        break;
      case Key::kRightReplace:
        m_session->Start(shot::Command::kRightReplace);
        break;
      case Key::kTest:
        m_session->Start(shot::Command::kTest);
        break;
      case Key::kPageUp:
        m_start = naming::StepStartNumber(m_start, +1).value;
        break;
      case Key::kEnd:
        m_timed = false;
        m_session->StopTimedCapture();
        break;
    }
  }

  QString Status() const { return m_session->state().status; }
  bool WaitFile(const QString& name, int timeoutMs = 8000) {
    return QTest::qWaitFor([&] { return QFile::exists(PagePath(name)); }, timeoutMs);
  }
  // Nothing in flight and the next camera not about to fire.
  bool WaitSettled(int timeoutMs = 8000) {
    return QTest::qWaitFor(
        [this] {
          return !m_session->Shot().InFlight() &&
                 !m_session->IsTimerRunning(capture::CaptureSession::kNextCameraTimer);
        },
        timeoutMs);
  }

  void ExpectBookIntact(int pairCameras) {
    testsupport::ExpectBookIntact(m_dir.path(), LogPath(), pairCameras);
  }

  // What the fault table asks of a fixture.
  void Open(const sim::Options& options) {
    m_timed = false;
    m_interval = 5;
    Start(options);
  }
  capture::CaptureSession& Session() { return *m_session; }
  void SetTimed() {
    m_timed = true;
    m_interval = 1;
  }
  int StartNumber() const { return m_start; }
  void Refresh() { m_session->AcceptCameras(); }
  void Close() {
    m_session.reset();
    m_rig.reset();
  }
  QString LogPath() const { return m_logDir.filePath("rig.log"); }

  void RemovePages() {
    for (const QString& f : FilesInDir()) QFile::remove(PagePath(f));
    QFile::remove(m_logDir.filePath("rig.log"));
  }

  QTemporaryDir m_logDir;
  QStringList m_messages;
  QStringList m_questions;
  bool m_answer = false;
  QStringList m_sideQuestions;  // the sides' questions asked
  QStringList m_sideChoices;    // the cameras the last of them offered
  QString m_leftAnswer;
  std::optional<QString> m_startText;  // the Start field as typed, when not m_start
  QString m_prefix;
  std::int64_t m_now = 1'700'000'000;
  int m_start = 1;
  bool m_timed = false;
  int m_interval = 5;
  std::unique_ptr<sim::SimRig> m_rig;
  // Makes the rig, when a test needs one that behaves otherwise; a plain rig without it.
  std::function<std::unique_ptr<sim::SimRig>(const sim::Options&)> m_makeRig;
  std::unique_ptr<capture::CaptureSession> m_session;
  // What happens between the rig's making and the session's first listing (a remembered pair, a
  // camera held elsewhere at start).
  std::function<void()> m_beforeInitialize;
};

}  // namespace sessiontest
