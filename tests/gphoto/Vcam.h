// Paginor Capture tests. Virtual PTP cameras inside the real libgphoto2 (tests/vcam): each test
// gets its own cameras, picture folders, fault folder and HOME.
#pragma once

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Where the test command builds the virtual cameras' port driver.
#ifndef PAGINOR_VCAM_IOLIBS
#error "PAGINOR_VCAM_IOLIBS must name the folder of vusb.so"
#endif

class Vcam {
 public:
  // Cameras on ports usb:001,001 ... with the given serial numbers, each serving a picture of
  // its own (noise, so that every byte counts). Call before the SDK detects anything.
  void Start(const std::vector<std::string>& serials, int width = 640, int height = 480) {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QFile::exists(QStringLiteral(PAGINOR_VCAM_IOLIBS "/vusb.so")))
        << "the virtual cameras are not built: run tests/vcam/build.sh build/vcam";
    const QString root = dir_.path();
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("ctl")));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("home")));
    Set("IOLIBS", PAGINOR_VCAM_IOLIBS);
    Set("HOME", (root + "/home").toStdString());
    Set("VCAMERA_CTL", (root + "/ctl").toStdString());
    Set("VUSB_CAMERAS", std::to_string(serials.size()));
    Set("VCAMERA_MAX_CAPTURES", "200");
    pictures_.clear();
    for (std::size_t i = 0; i < serials.size(); ++i) {
      const int port = static_cast<int>(i) + 1;
      const QString folder = root + QStringLiteral("/cam%1/DCIM/100TEST").arg(port);
      ASSERT_TRUE(QDir().mkpath(folder));
      QImage image(width, height, QImage::Format_RGB32);
      QRandomGenerator random(static_cast<quint32>(port));
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, random.generate() | 0xFF000000u);
      QByteArray jpeg;
      QBuffer buffer(&jpeg);
      buffer.open(QIODevice::WriteOnly);
      ASSERT_TRUE(image.save(&buffer, "JPEG", 95));
      QFile file(folder + QStringLiteral("/PAGE0001.JPG"));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      ASSERT_EQ(file.write(jpeg), jpeg.size());
      pictures_.push_back(jpeg);
      Set("VCAMERADIR_" + std::to_string(port),
          (root + QStringLiteral("/cam%1").arg(port)).toStdString());
      Set("VCAMERA_SERIAL_" + std::to_string(port), serials[i]);
    }
  }

  // The picture camera `port` (1, 2, ...) serves.
  const QByteArray& Picture(int port) const {
    return pictures_.at(static_cast<std::size_t>(port - 1));
  }
  static std::string Port(int port) { return "usb:001,00" + std::to_string(port); }

  // A fault file of camera `port`: "capture.once" with "busy", "getobject" with "error", ...
  // The file appears whole at once (written aside, then renamed): the cameras read it while the
  // program runs, and a file caught half-written would read as another fault.
  void Fault(int port, const std::string& name, const std::string& content) {
    const QString path = CtlPath(port, name);
    const QString aside =
        QFileInfo(path).dir().filePath(QStringLiteral("writing.") + QFileInfo(path).fileName());
    QFile file(aside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content.c_str()), static_cast<qint64>(content.size()));
    file.close();
    ASSERT_EQ(std::rename(aside.toLocal8Bit().constData(), path.toLocal8Bit().constData()), 0);
  }
  void ClearFault(int port, const std::string& name) { QFile::remove(CtlPath(port, name)); }
  void Unplug(int port) { Fault(port, "unplugged", "1"); }
  void Replug(int port) { ClearFault(port, "unplugged"); }

  QString Path() const { return dir_.path(); }

 private:
  static void Set(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  QString CtlPath(int port, const std::string& name) const {
    return dir_.path() + QStringLiteral("/ctl/cam%1.").arg(port) + QString::fromStdString(name);
  }

  QTemporaryDir dir_;
  std::vector<QByteArray> pictures_;
};
