// Paginor Capture. Benchmark of the simulated rig: the cost of making a full-size picture, the
// memory a camera's maker holds when it encodes its page once, and what a shot costs the GUI
// thread (shutter to picture, download at the set bandwidth, commit).
// Usage: bench_sim_rig [--simulate options, default "size=6000x4000"]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <string>
#include <utility>

#include "camera/sim/SimPicture.h"
#include "camera/sim/SimRig.h"

namespace {

// Runs the event loop until done() holds or ms have passed; answers done().
template <typename F>
bool RunUntil(F done, int ms) {
  // The limit is tested between passes, so a handler that runs long inside processEvents can carry
  // the wait past ms. A done that is always false makes this a plain wait with the event loop
  // still served.
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Without this pause the loop would spin a core at full load while the rig prepares pictures,
    // and disturb the timings.
    QThread::msleep(1);
  }
  // Asked once more after the loop, so an event that arrived in the last pass still counts as
  // success.
  return done();
}

// The state of one shot at a time, passed to the rig as the handler's context and reused for each
// shot. It does not own the rig, and it must stay alive while events can still arrive.
struct Shot {
  Shot(sim::SimRig* r, std::string t) : rig(r), target(std::move(t)) {}

  sim::SimRig* rig;
  std::string target;
  QElapsedTimer clock;
  // Negative means no transfer request has come since the shutter command; main waits for it to
  // reach zero or more.
  double eventMs = -1;
  double transferMs = 0;
  std::uint32_t bytes = 0;
  sdk::Error result = 0;

  // Takes the whole transfer inside the callback. eventMs is set first and the other results last,
  // without locking, so main's polling relies on the callback finishing before done() is asked
  // again.
  static sdk::Error OnObject(sdk::Event event, sdk::BaseRef item, void* context) {
    auto* s = static_cast<Shot*>(context);
    if (event != sdk::kObjectEventDirItemRequestTransfer) return 0;
    s->eventMs = s->clock.nsecsElapsed() / 1e6;
    sdk::DirectoryItemInfo info;
    sdk::StreamRef stream = nullptr;
    s->result = s->rig->SdkGetDirectoryItemInfo(item, &info);
    // From here each step runs only if those before it succeeded, so result keeps the first error.
    if (!s->result)
      s->result =
          s->rig->SdkCreateFileStream(s->target.c_str(), sdk::FileCreateDisposition::kCreateAlways,
                                      sdk::Access::kReadWrite, &stream);
    if (!s->result) s->result = s->rig->SdkDownload(item, info.size, stream);
    if (!s->result) s->result = s->rig->SdkDownloadComplete(item);
    // Tested on the stream, not on result, so a failed download still gives its stream back.
    if (stream) s->rig->SdkRelease(stream);
    s->bytes = info.size;
    s->transferMs = s->clock.nsecsElapsed() / 1e6 - s->eventMs;
    return s->result;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Must precede QGuiApplication, which picks its platform plugin when constructed. Offscreen lets
  // the bench run without a display; a value already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  sim::Options options;
  const std::string text = argc > 1 ? argv[1] : "size=6000x4000";
  if (const std::string error = sim::ParseOptions(text, &options); !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  std::printf("picture %dx%d, bandwidth %.1f MB/s, shutter %d ms\n", options.width, options.height,
              options.bandwidthMBps, options.shutterMs);

  QElapsedTimer clock;
  for (int i = 1; i <= 2; ++i) {
    clock.start();
    const std::string jpeg = sim::MakePicture("Virtual Camera A", true, static_cast<unsigned>(i),
                                              options.width, options.height);
    std::printf("from scratch (draw page, stamp, encode): %7.1f ms, %zu bytes\n",
                clock.nsecsElapsed() / 1e6, jpeg.size());
  }
  {
    // The block destroys this maker before the next one is built.
    sim::PictureMaker maker("Virtual Camera B", false, options.width, options.height);
    clock.start();
    maker.Take(1);
    std::printf("maker, first picture (draws the page):   %7.1f ms\n", clock.nsecsElapsed() / 1e6);
    for (unsigned serial = 2; serial <= 4; ++serial) {
      clock.start();
      maker.Take(serial);
      std::printf("maker, next picture (stamp, encode):     %7.1f ms\n",
                  clock.nsecsElapsed() / 1e6);
    }
    maker.Prepare(5);
    RunUntil([] { return false; }, 1500);  // the operator turns the page
    // Started after the wait, so only what Take itself still costs is timed, not the work done
    // ahead.
    clock.start();
    maker.Take(5);
    std::printf("maker, prepared picture, wait on take:   %7.1f ms\n", clock.nsecsElapsed() / 1e6);
  }

  {
    // Each page encoded once (stamp=0): what the maker holds once its pictures are made.
    sim::PictureMaker maker("Virtual Camera C", true, options.width, options.height, false);
    for (unsigned serial = 1; serial <= 3; ++serial) maker.Take(serial);
    maker.Prepare(4);
    // Gives the picture made ahead time to finish, so that HeldBytes can count it.
    RunUntil([] { return false; }, 1500);
    std::printf("maker, each page encoded once: %.1f MB held after 3 pictures and 1 made ahead\n",
                maker.HeldBytes() / 1e6);
  }

  QTemporaryDir dir;
  sim::SimRig rig(options);
  Shot shot(&rig, dir.filePath("page.jpg").toStdString());
  sdk::CameraListRef list = nullptr;
  sdk::CameraRef camera = nullptr;
  rig.SdkGetCameraList(&list);
  rig.SdkGetChildAtIndex(list, 0, &camera);
  rig.SdkRelease(list);
  rig.SdkSetObjectEventHandler(camera, sdk::kObjectEventAll, &Shot::OnObject, &shot);
  rig.SdkOpenSession(camera);
  const std::uint32_t host = sdk::kSaveToHost;
  // The 4 is the size of host in bytes.
  rig.SdkSetPropertyData(camera, sdk::kPropSaveTo, 0, 4, &host);
  for (int i = 0; i < 3; ++i) {
    RunUntil([] { return false; },
             1500);  // the page is turned; the rig prepares its next picture meanwhile
    // Without this reset the previous shot's time would end the wait at once and its figures would
    // be printed again.
    shot.eventMs = -1;
    shot.clock.start();
    rig.SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0);
    if (!RunUntil([&] { return shot.eventMs >= 0; }, 30000)) {
      std::printf("no picture\n");
      return 1;
    }
    // Bytes per microsecond equal MB/s: 6,000,000 bytes in 120 ms give 6,000,000 / 120,000 = 50
    // MB/s.
    std::printf(
        "shot: command to picture event %6.1f ms (shutter %d ms), transfer of %u bytes %6.1f ms "
        "(%.1f MB/s), result 0x%x\n",
        shot.eventMs, options.shutterMs, shot.bytes, shot.transferMs,
        shot.bytes / (shot.transferMs * 1e3), shot.result);
  }
  rig.SdkCloseSession(camera);
  rig.SdkRelease(camera);
  return 0;
}
