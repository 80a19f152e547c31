// Paginor Capture tests. What every test of pages on disk starts from: a folder of its own, the
// current directory while the test runs (test shots land there), and small, fast rig pictures.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "camera/sim/SimRig.h"

namespace testsupport {

// Its members are public, for the helpers that drive any fixture of this kind (the fault table).
class FolderTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_oldCwd = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
  }
  void TearDown() override { QDir::setCurrent(m_oldCwd); }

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
  // Fast pictures large enough for the page checks to measure their print.
  static sim::Options CheckedRig() {
    sim::Options options = FastRig();
    options.width = 1200;
    options.height = 800;
    return options;
  }

  QString PagePath(const QString& name) const { return m_dir.filePath(name); }
  static QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Every file of the folder, hidden ones too, by name.
  QStringList FilesInDir() const {
    return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }

  QTemporaryDir m_dir;
  QString m_oldCwd;
};

}  // namespace testsupport
