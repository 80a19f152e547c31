// Paginor Capture. Benchmark of the libgphoto2 backend on two virtual PTP cameras inside the
// real libgphoto2 (tests/vcam, built by scripts/test): the cost of the first listing, which opens
// the cameras, and of each later listing (the window lists before every exposure); a shot from
// the take-picture command to the saved file; the download rate; the connections opened.
// Usage: bench_gphoto [shots, default 20] [picture width, default 3000]
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "camera/gphoto/GphotoSdk.h"

namespace {

template <typename F>
bool RunUntil(F done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return done();
}

struct Transfer {
  sdk::ICameraSdk* sdk = nullptr;
  std::string target;
  int pictures = 0;
  sdk::Error result = 0;
  std::uint32_t bytes = 0;
  double downloadMs = 0;
};

sdk::Error OnObject(sdk::Event event, sdk::BaseRef item, void* context) {
  auto* t = static_cast<Transfer*>(context);
  if (event != sdk::kObjectEventDirItemRequestTransfer) return 0;
  QElapsedTimer clock;
  clock.start();
  sdk::DirectoryItemInfo info{};
  sdk::StreamRef stream = nullptr;
  sdk::Error e = t->sdk->SdkGetDirectoryItemInfo(item, &info);
  if (!e)
    e = t->sdk->SdkCreateFileStream(t->target.c_str(), sdk::FileCreateDisposition::kCreateAlways,
                                    sdk::Access::kReadWrite, &stream);
  if (!e) e = t->sdk->SdkDownload(item, info.size, stream);
  if (!e) e = t->sdk->SdkDownloadComplete(item);
  if (stream) t->sdk->SdkRelease(stream);
  t->downloadMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  t->bytes = info.size;
  t->result = e;
  ++t->pictures;
  return e;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const int shots = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int width = argc > 2 ? std::max(64, std::atoi(argv[2])) : 3000;
  const QString iolibs = QStringLiteral(PAGINOR_VCAM_IOLIBS);
  if (!QFile::exists(iolibs + QStringLiteral("/vusb.so"))) {
    std::fprintf(stderr, "bench_gphoto: build the virtual cameras first (scripts/test does)\n");
    return 1;
  }
  QTemporaryDir dir;
  const QString root = dir.path();
  QDir().mkpath(root + QStringLiteral("/ctl"));
  QDir().mkpath(root + QStringLiteral("/home"));
  qputenv("IOLIBS", iolibs.toUtf8());
  qputenv("HOME", (root + QStringLiteral("/home")).toUtf8());
  qputenv("VUSB_CAMERAS", "2");
  qputenv("VCAMERA_MAX_CAPTURES", "4900");
  qint64 pictureBytes = 0;
  for (int port = 1; port <= 2; ++port) {
    const QString folder = root + QStringLiteral("/cam%1/DCIM/100TEST").arg(port);
    QDir().mkpath(folder);
    const int height = width * 2 / 3;
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(static_cast<quint32>(port));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) image.setPixel(x, y, random.generate() | 0xFF000000u);
    image.save(folder + QStringLiteral("/PAGE0001.JPG"), "JPEG", 90);
    pictureBytes = QFile(folder + QStringLiteral("/PAGE0001.JPG")).size();
    qputenv(QStringLiteral("VCAMERADIR_%1").arg(port).toUtf8(),
            (root + QStringLiteral("/cam%1").arg(port)).toUtf8());
  }

  gphoto::GphotoSdk sdk;
  sdk.SdkInitialize();
  QElapsedTimer clock;
  clock.start();
  sdk::CameraListRef list = nullptr;
  sdk.SdkGetCameraList(&list);
  const double firstListMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  std::uint32_t count = 0;
  sdk.SdkGetChildCount(list, &count);
  std::vector<sdk::BaseRef> cameras(count);
  for (std::uint32_t i = 0; i < count; ++i)
    sdk.SdkGetChildAtIndex(list, static_cast<std::int32_t>(i), &cameras[i]);
  sdk.SdkRelease(list);
  if (count != 2) {
    std::fprintf(stderr, "bench_gphoto: %u cameras found, expected 2\n", count);
    return 1;
  }

  std::vector<double> listMs;
  for (int i = 0; i < 20; ++i) {
    clock.restart();
    sdk.SdkGetCameraList(&list);
    listMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    sdk.SdkRelease(list);
  }

  Transfer t;
  t.sdk = &sdk;
  std::vector<double> shotMs, downloadMs;
  int failures = 0;
  for (int i = 0; i < shots; ++i) {
    const sdk::BaseRef camera = cameras[static_cast<std::size_t>(i % 2)];
    t.target = (root + QStringLiteral("/%1.JPG").arg(i, 4, 10, QChar('0'))).toStdString();
    clock.restart();
    sdk.SdkSetObjectEventHandler(camera, sdk::kObjectEventAll, &OnObject, &t);
    sdk.SdkOpenSession(camera);
    const std::uint32_t saveTo = sdk::kSaveToHost;
    sdk.SdkSetPropertyData(camera, sdk::kPropSaveTo, 0, 4, &saveTo);
    const int before = t.pictures;
    if (sdk.SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0) != sdk::kOk ||
        !RunUntil([&] { return t.pictures > before; }, 30000) || t.result != sdk::kOk) {
      ++failures;
    } else {
      shotMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
      downloadMs.push_back(t.downloadMs);
    }
    sdk.SdkCloseSession(camera);
  }
  for (sdk::BaseRef camera : cameras) sdk.SdkRelease(camera);

  const double mb = static_cast<double>(pictureBytes) / 1e6;
  std::printf("libgphoto2 backend on 2 virtual PTP cameras, picture %.2f MB\n", mb);
  std::printf("first listing (opens both cameras): %8.1f ms\n", firstListMs);
  std::printf("later listing, median of 20:        %8.1f ms\n", Median(listMs));
  std::printf("shot, command to saved file, median:%8.1f ms (%d shots, %d failed)\n",
              Median(shotMs), shots, failures);
  std::printf("download and commit, median:        %8.1f ms (%.1f MB/s)\n", Median(downloadMs),
              Median(downloadMs) > 0 ? mb / (Median(downloadMs) / 1000) : 0.0);
  std::printf("connections opened:                 %8d\n", sdk.CameraOpens());
  sdk.SdkTerminate();
  return failures == 0 ? 0 : 1;
}
