// Paginor Capture tests. The capture session on a simulated rig, without a window: the fields a
// window would hold are plain members here, and the operator's keys are the calls the window
// makes for them.
#pragma once

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>

#include "camera/sim/SimRig.h"
#include "capture/CaptureSession.h"
#include "capture/FileNaming.h"

// Lets gtest print QStrings readably.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace sessiontest {

// What an operator presses, as the window passes it on.
enum class Key { kEnter, kDoubleReplace, kLeftReplace, kRightReplace, kTest, kPageUp, kEnd };

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(m_logDir.isValid());
    m_oldCwd = QDir::currentPath();
    // Test shots land in the current directory.
    QDir::setCurrent(m_dir.path());
  }

  void TearDown() override {
    if (m_session && m_rig) {
      // A camera left standing still answers again, so that no transfer outlives the rig.
      for (int i = 0; i < 8; ++i) m_rig->ApplyControlLine("resume " + std::to_string(i));
      QTest::qWaitFor([this] { return m_session->RunningTransfers() == 0; }, 10000);
    }
    // The session goes before the rig.
    m_session.reset();
    m_rig.reset();
    QDir::setCurrent(m_oldCwd);
  }

  // Small, fast pictures unless a test says otherwise.
  static sim::Options FastRig(int cameras = 2) {
    sim::Options options;
    options.cameras = cameras;
    options.width = 480;
    options.height = 320;
    options.bandwidthMBps = 0;
    options.shutterMs = 5;
    return options;
  }

  // A session on a new rig, its cameras listed, the pages going to the test's folder from 1.
  void Start(const sim::Options& options = FastRig()) {
    m_start = 1;
    m_messages.clear();
    m_rig = std::make_unique<sim::SimRig>(options);
    m_rig->SetLogPath(m_logDir.filePath("rig.log").toStdString());
    m_session = std::make_unique<capture::CaptureSession>(*m_rig);
    m_session->SetClock([this] { return m_now; });
    m_session->SetFields([this] {
      capture::Fields f;
      f.folder = m_dir.path();
      f.start = QString::number(m_start);
      f.pageName = [](int n) {
        return naming::BuildFileName(QString(), QStringLiteral("4"), QString::number(n),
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
    QObject::connect(m_rig.get(), &sim::SimRig::devicesChanged, m_session.get(),
                     &capture::CaptureSession::DevicesChanged);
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
  QString PagePath(const QString& name) const { return m_dir.filePath(name); }
  QByteArray Bytes(const QString& path) const {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QStringList FilesInDir() const {
    return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
  // The camera named in the picture's JPEG comment ("Virtual Camera A #000003" -> "A").
  std::string CameraOf(const QString& path) const {
    const std::string comment = sim::ReadJpegCommentOfFile(path.toStdString());
    const auto hash = comment.find(" #");
    return hash == std::string::npos || hash == 0 ? std::string() : comment.substr(hash - 1, 1);
  }

  bool WaitFile(const QString& name, int timeoutMs = 8000) {
    return QTest::qWaitFor([&] { return QFile::exists(PagePath(name)); }, timeoutMs);
  }
  // Nothing in flight and the next camera not about to fire.
  bool WaitSettled(int timeoutMs = 8000) {
    return QTest::qWaitFor(
        [this] { return !m_session->Shot().InFlight() && !m_session->IsTimerRunning(2); },
        timeoutMs);
  }

  // The rig's log: SHA-256 of every delivered picture -> the camera that made it.
  std::map<QByteArray, QString> DeliveredPictures() const {
    std::map<QByteArray, QString> pictures;
    QFile log(m_logDir.filePath("rig.log"));
    if (!log.open(QIODevice::ReadOnly)) return pictures;
    for (const QByteArray& line : log.readAll().split('\n')) {
      const QList<QByteArray> fields = line.split('\t');
      if (fields.size() == 4) pictures[fields[3]] = QString::fromUtf8(fields[0]);
    }
    return pictures;
  }
  static QByteArray Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
  }

  // Every page file is whole, came from the camera of its side and is the picture that camera
  // delivered; the pages run from 1 without a gap; nothing else is in the folder.
  void ExpectBookIntact(int pairCameras) {
    const std::map<QByteArray, QString> delivered = DeliveredPictures();
    QStringList pages;
    for (const QString& f : FilesInDir()) {
      if (f == "test_cam.jpg") continue;
      EXPECT_TRUE(QRegularExpression("^\\d{4}\\.JPG$").match(f).hasMatch())
          << "stray " << f.toStdString();
      pages << f;
    }
    for (int i = 0; i < pages.size(); ++i) {
      const QString name = QString::asprintf("%04d.JPG", i + 1);
      ASSERT_EQ(pages[i], name) << "pages run from 1 without a gap";
      const auto it = delivered.find(Sha256(Bytes(PagePath(name))));
      ASSERT_NE(it, delivered.end())
          << name.toStdString() << " is not a picture a camera delivered";
      if (pairCameras == 2) {
        EXPECT_EQ(it->second, i % 2 == 0 ? "Virtual Camera A" : "Virtual Camera B")
            << name.toStdString();
      }
    }
  }

  void RemovePages() {
    for (const QString& f : FilesInDir()) QFile::remove(PagePath(f));
    QFile::remove(m_logDir.filePath("rig.log"));
  }

  QTemporaryDir m_dir;
  QTemporaryDir m_logDir;
  QString m_oldCwd;
  QStringList m_messages;
  std::int64_t m_now = 1'700'000'000;
  int m_start = 1;
  bool m_timed = false;
  int m_interval = 5;
  std::unique_ptr<sim::SimRig> m_rig;
  std::unique_ptr<capture::CaptureSession> m_session;
};

}  // namespace sessiontest
