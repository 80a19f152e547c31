// Paginor Capture. The application object: command line, camera backend, the main window.
#include "app/CaptureApp.h"

#include <malloc.h>

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/CaptureDlg.h"
#include "capture/Book.h"
#include "camera/DeviceWatcher.h"
#include "camera/gphoto/GphotoSdk.h"

const char* CCaptureApp::Usage() {
  return "Usage: paginor-capture [--book=FOLDER] [--simulate[=KEY=VALUE,...]] "
         "[--sim-control=PATH] [--sim-log=PATH]\n"
         "   or: paginor-capture --verify FOLDER\n"
         "   or: paginor-capture --export=bag|scantailor|pdf FOLDER --to=DIR\n"
         "   or: paginor-capture --help | --version\n"
         "Photographs both pages of a bound book with two cameras, saves them in the book's\n"
         "folder and records each in the book's journal.\n"
         "\n"
         "  --book=FOLDER         open the book in FOLDER (a new or empty folder becomes one)\n"
         "  --verify FOLDER       check every page of the book in FOLDER against its journal,\n"
         "                        one line per problem; exit status 0 when whole, 1 when not\n"
         "  --export=FORMAT FOLDER  write the book in FOLDER into DIR (--to=DIR) as a BagIt\n"
         "                        bag, a project of the page-splitting tool or one PDF;\n"
         "                        --organization=NAME for the bag, --resolution=PPI for a\n"
         "                        book without one; exit status 0 when written, 1 when not\n"
         "  --simulate            two simulated cameras instead of real ones\n"
         "  --simulate=cameras=N,size=WxH,bandwidth=MBPS,shutter=MS,battery=N,fail-init=CODE\n"
         "  --sim-control=PATH    read rig commands (plug, unplug N, focus-fail N, shutdown N,\n"
         "                        fail-download N PERCENT, stall-download N PERCENT, resume N,\n"
         "                        refuse-shot N CODE, battery N VALUE)\n"
         "  --sim-log=PATH        append one line per delivered picture\n"
         "  --help                print this text\n"
         "  --version             print the program's version\n";
}

const char* CCaptureApp::Version() { return PAGINOR_VERSION; }

std::string CCaptureApp::ParseCommandLine(const QStringList& arguments, LaunchOptions* out) {
  LaunchOptions options;
  for (const QString& argument : arguments) {
    const std::string arg = argument.toStdString();
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--simulate") {
      options.simulate = true;
    } else if (arg.starts_with("--simulate=")) {
      options.simulate = true;
      const std::string error = sim::ParseOptions(arg.substr(11), &options.rig);
      if (!error.empty()) return error;
    } else if (arg.starts_with("--sim-control=") && arg.size() > 14) {
      options.controlPath = arg.substr(14);
    } else if (arg.starts_with("--sim-log=") && arg.size() > 10) {
      options.logPath = arg.substr(10);
    } else if (argument.startsWith(QLatin1String("--book=")) && argument.size() > 7) {
      options.book = argument.mid(7);
    } else if (argument.startsWith(QLatin1String("--verify=")) && argument.size() > 9) {
      options.verify = argument.mid(9);
    } else {
      return "unknown argument \"" + arg + "\" (see --help)";
    }
  }
  if (!options.simulate && (!options.controlPath.empty() || !options.logPath.empty())) {
    return "--sim-control and --sim-log need --simulate";
  }
  *out = options;
  return {};
}

int CCaptureApp::VerifyBook(const QString& folder) {
  // Only a folder without any journal holds no book; what is wrong with a journal that is there
  // (foreign, damaged, newer, not a file) is Verify's to say.
  const QFileInfo journal(QDir(folder).filePath(QLatin1String(book::kJournalName)));
  if (!journal.exists() && !journal.isSymLink()) {
    std::printf("%s: holds no book (no %s)\n", qPrintable(folder), book::kJournalName);
    return 1;
  }
  // Notes (a manifest behind the journal, the remains of a torn line) are printed, but leave the
  // book whole.
  const std::vector<book::Problem> problems = book::Verify(folder);
  for (const book::Problem& p : problems) std::printf("%s\n", qPrintable(p.text));
  const bool whole = book::Whole(problems);
  if (whole) std::printf("%s: the book is whole\n", qPrintable(folder));
  return whole ? 0 : 1;
}

int CCaptureApp::InitInstance(const LaunchOptions& options) {
  DeviceWatcher watcher;
  std::unique_ptr<sdk::ICameraSdk> cameras;
  gphoto::GphotoSdk* real = nullptr;
  if (options.simulate) {
    auto rig = std::make_unique<sim::SimRig>(options.rig);
    if (!options.controlPath.empty()) rig->SetControlPath(options.controlPath);
    if (!options.logPath.empty()) rig->SetLogPath(options.logPath);
    watcher.Follow(rig.get(), &sim::SimRig::devicesChanged);
    cameras = std::move(rig);
  } else {
    auto gphoto = std::make_unique<gphoto::GphotoSdk>();
    real = gphoto.get();
    cameras = std::move(gphoto);
    watcher.StartUdev();
  }

  bool transfersLeft = false;
  {
    CCaptureDlg dlg(*cameras);
    if (!options.book.isEmpty()) dlg.SetStartBook(options.book);
    QObject::connect(&watcher, &DeviceWatcher::devicesChanged, &dlg, &CCaptureDlg::OnDeviceChange);
    // A camera that stops answering in use is a device change too, even before udev tells.
    if (real)
      QObject::connect(real, &gphoto::GphotoSdk::devicesChanged, &dlg,
                       &CCaptureDlg::OnDeviceChange);
    dlg.OnInitDialog();
    dlg.exec();
    transfersLeft = dlg.Session().RunningTransfers() > 0;
  }
  if (transfersLeft) {
    // A camera that never answered holds a picture's transfer inside the camera layer even after
    // the grace and the cancel. Its page stays as it was (the unfinished file has no name), the
    // settings are saved: the program ends now rather than wait on the camera, and the camera
    // layer, still in use by that transfer, is not taken down.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  // The window and its camera model are gone; no camera event may arrive after this.
  cameras->SdkTerminate();
  if (real && real->WorkersLeftBehind() > 0) {
    // A camera's worker is still inside a call the camera does not answer (a shot command, an
    // open): every page is saved, and the program ends now rather than wait on the camera,
    // without taking down the camera layer the worker still uses.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

void CCaptureApp::KeepLargeBuffersApart() {
  // A fixed threshold also stops the allocator from raising it after each large free, which is
  // what would send the next picture's buffer into a heap.
  constexpr int kLargeBufferBytes = 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kLargeBufferBytes);
}
