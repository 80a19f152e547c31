// Paginor Capture tests. The book as the rig delivered it: every page whole, from the camera of
// its side, byte for byte a picture the rig logged, numbered from 1 without a gap.
#pragma once

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <map>
#include <string>

#include "camera/sim/SimRig.h"

namespace testsupport {

// The rig's log (--sim-log): SHA-256 of every delivered picture -> the camera that made it.
inline std::map<QByteArray, QString> DeliveredPictures(const QString& logPath) {
  std::map<QByteArray, QString> pictures;
  QFile log(logPath);
  if (!log.open(QIODevice::ReadOnly)) return pictures;
  for (const QByteArray& line : log.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() == 4) pictures[fields[3]] = QString::fromUtf8(fields[0]);
  }
  return pictures;
}

// The camera named in the picture's JPEG comment ("Virtual Camera A #000003" -> "A").
inline std::string CameraOf(const QString& path) {
  const std::string comment = sim::ReadJpegCommentOfFile(path.toStdString());
  const auto hash = comment.find(" #");
  return hash == std::string::npos || hash == 0 ? std::string() : comment.substr(hash - 1, 1);
}

inline QByteArray Sha256(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Every page file in `folder` is whole, came from the camera of its side (with a pair of cameras:
// A on odd pages, B on even ones) and is a picture the rig logged; the pages run from 0001.JPG
// without a gap; nothing else is there but a test shot.
inline void ExpectBookIntact(const QString& folder, const QString& logPath, int pairCameras) {
  const std::map<QByteArray, QString> delivered = DeliveredPictures(logPath);
  QStringList pages;
  for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
    if (f == "test_cam.jpg" || f == "test_cam2.jpg") continue;
    EXPECT_TRUE(QRegularExpression("^\\d{4}\\.JPG$").match(f).hasMatch())
        << "stray " << f.toStdString();
    pages << f;
  }
  for (int i = 0; i < pages.size(); ++i) {
    const QString name = QString::asprintf("%04d.JPG", i + 1);
    ASSERT_EQ(pages[i], name) << "pages run from 1 without a gap";
    QFile page(QDir(folder).filePath(name));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const auto it = delivered.find(Sha256(page.readAll()));
    ASSERT_NE(it, delivered.end()) << name.toStdString() << " is not a picture a camera delivered";
    if (pairCameras == 2) {
      EXPECT_EQ(it->second, i % 2 == 0 ? "Virtual Camera A" : "Virtual Camera B")
          << name.toStdString();
    }
  }
}

}  // namespace testsupport
