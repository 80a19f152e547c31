// Paginor Capture. The application object: command line, camera backend, the main window.
#include "app/CaptureApp.h"

#include <malloc.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "app/CaptureDlg.h"
#include "camera/DeviceWatcher.h"
#include "camera/gphoto/GphotoSdk.h"
#include "capture/Book.h"

namespace {

// How an option takes its value.
enum class Value {
  kNone,            // a switch: --help
  kAttached,        // --book=FOLDER, never empty
  kAttachedOrNext,  // --verify=FOLDER, or the next argument: --verify FOLDER
  kOptional,        // --simulate, or --simulate=KEYS (which may be empty)
};

// What an option is for, which says where --help shows it.
enum class Use {
  kWindow,   // sets up the window's run
  kCommand,  // runs instead of the window
  kAbout,    // tells about the program
};

// Each of the program's options, in the order --help lists them. A command that runs without
// the window is a row of kCommand that sets its field of LaunchOptions, and a line in
// RunWithoutWindow.
struct Option {
  const char* name;
  Value value;
  const char* valueName;  // FOLDER, PATH
  Use use;
  const char* help;     // what it does; several lines separated by '\n'
  const char* missing;  // what a kAttachedOrNext given last lacks
  // Takes the option's value (empty for a switch); answers a message when the value is bad.
  std::string (*take)(const QString& value, LaunchOptions* out);
  const char* shortName = nullptr;  // taken with a single "-"
};

const Option kOptions[] = {
    {"book", Value::kAttached, "FOLDER", Use::kWindow,
     "open the book in FOLDER (a new or empty folder becomes one)", nullptr,
     [](const QString& value, LaunchOptions* out) {
       out->book = value;
       return std::string();
     }},
    {"verify", Value::kAttachedOrNext, "FOLDER", Use::kCommand,
     "check every page of the book in FOLDER against its journal,\n"
     "one line per problem; exit status 0 when whole, 1 when not",
     "a book's folder",
     [](const QString& value, LaunchOptions* out) {
       out->verify = value;
       return std::string();
     }},
    // Taken apart by the export command itself (app/ExportCommand), before this table is
    // read: the row is here for --help.
    {"export", Value::kAttached, "FORMAT FOLDER --to=DIR", Use::kCommand,
     "write the book in FOLDER into DIR as a BagIt bag (bag), a project of\n"
     "the page-splitting tool (scantailor) or one PDF (pdf); --organization=NAME\n"
     "for the bag, --resolution=PPI for a book without one; exit status 0\n"
     "when written, 1 when not",
     nullptr,
     [](const QString&, LaunchOptions*) {
       return std::string("--export comes first, with its folder and --to=DIR");
     }},
    {"simulate", Value::kOptional, "KEY=VALUE,...", Use::kWindow,
     "simulated cameras instead of real ones, two unless told otherwise by\n"
     "KEY=VALUE items (their defaults in brackets):",
     nullptr,
     [](const QString& value, LaunchOptions* out) {
       out->simulate = true;
       return sim::ParseOptions(value.toStdString(), &out->rig);
     }},
    {"sim-control", Value::kAttached, "PATH", Use::kWindow,
     "read rig commands from a file or FIFO, one a line (N is a camera's\n"
     "index in the list); the commands:",
     nullptr,
     [](const QString& value, LaunchOptions* out) {
       out->controlPath = value.toStdString();
       return std::string();
     }},
    {"sim-log", Value::kAttached, "PATH", Use::kWindow, "append one line per delivered picture",
     nullptr,
     [](const QString& value, LaunchOptions* out) {
       out->logPath = value.toStdString();
       return std::string();
     }},
    {"help", Value::kNone, nullptr, Use::kAbout, "print this text", nullptr,
     [](const QString&, LaunchOptions* out) {
       out->help = true;
       return std::string();
     },
     "h"},
    {"version", Value::kNone, nullptr, Use::kAbout, "print the program's version", nullptr,
     [](const QString&, LaunchOptions* out) {
       out->version = true;
       return std::string();
     }},
};

// The rig's own tables, listed under the option that takes them.
std::vector<sim::HelpLine> Listed(const Option& option) {
  const std::string_view name = option.name;
  if (name == "simulate") return sim::OptionKeys();
  if (name == "sim-control") return sim::ControlCommands();
  return {};
}

// The option as it is written, with its value's name.
std::string Form(const Option& option) {
  const std::string name = std::string("--") + option.name;
  switch (option.value) {
    case Value::kNone:
      return name;
    case Value::kAttached:
      return name + '=' + option.valueName;
    case Value::kAttachedOrNext:
      return name + ' ' + option.valueName;
    case Value::kOptional:
      return name + "[=" + option.valueName + ']';
  }
  return name;
}

// The option an argument names ("--book=x" names book, "-h" help), or nullptr.
const Option* Named(const QString& argument) {
  for (const Option& option : kOptions) {
    if (option.shortName && argument == QLatin1String("-") + QLatin1String(option.shortName))
      return &option;
    const QString name = QLatin1String("--") + QLatin1String(option.name);
    if (argument == name || argument.startsWith(name + QLatin1Char('='))) return &option;
  }
  return nullptr;
}

std::string Unknown(const QString& argument) {
  return "unknown argument \"" + argument.toStdString() + "\" (see --help)";
}

}  // namespace

std::string CCaptureApp::Usage() {
  std::string window, commands, about;
  for (const Option& option : kOptions) {
    if (option.use == Use::kWindow) window += " [" + Form(option) + ']';
    if (option.use == Use::kCommand) commands += "   or: paginor-capture " + Form(option) + '\n';
    if (option.use == Use::kAbout) about += (about.empty() ? "" : " | ") + Form(option);
  }
  std::string text = "Usage: paginor-capture" + window + '\n' + commands +
                     "   or: paginor-capture " + about +
                     "\n"
                     "Photographs both pages of a bound book with two cameras, saves them in the "
                     "book's\n"
                     "folder and records each in the book's journal.\n"
                     "\n";
  constexpr std::size_t kColumn = 24;     // where an option's description starts
  constexpr std::size_t kFormWidth = 26;  // of a key or command of the rig, listed after kColumn
  // The head at indent, then the rest from the column after it (kColumn for an option), on the
  // next line when the head reaches it.
  const auto line = [&text](std::size_t indent, const std::string& head, std::string_view rest) {
    const std::size_t column = indent < kColumn ? kColumn : indent + kFormWidth;
    std::string start(indent, ' ');
    start += head;
    if (start.size() + 2 > column) {
      text += start;
      text += '\n';
      start.clear();
    }
    start.resize(column, ' ');
    text += start;
    for (char c : rest) {
      text += c;
      if (c == '\n') text.append(column, ' ');
    }
    text += '\n';
  };
  for (const Option& option : kOptions) {
    line(2, (option.shortName ? std::string("-") + option.shortName + ", " : "") + Form(option),
         option.help);
    // The rig's keys and commands, further in.
    for (const sim::HelpLine& listed : Listed(option))
      line(kColumn + 2, std::string(listed.form), listed.meaning);
  }
  return text;
}

const char* CCaptureApp::Version() { return PAGINOR_VERSION; }

QStringList CCaptureApp::OwnArguments(const QStringList& arguments) {
  QStringList ours;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    const Option* option = Named(argument);
    if (!option && !argument.startsWith(QLatin1String("--"))) continue;
    ours << argument;
    if (option && option->value == Value::kAttachedOrNext &&
        argument == QLatin1String("--") + QLatin1String(option->name) && i + 1 < arguments.size())
      ours << arguments[++i];
  }
  return ours;
}

std::string CCaptureApp::ParseCommandLine(const QStringList& arguments, LaunchOptions* out) {
  // Each argument's form is checked here, so that a message names the argument as it was given;
  // the parser then takes the values.
  QStringList given;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    const Option* option = Named(argument);
    if (!option) return Unknown(argument);
    const bool bare = !argument.contains(QLatin1Char('='));
    const bool empty = argument.endsWith(QLatin1Char('='));
    switch (option->value) {
      case Value::kNone:
        if (!bare) return Unknown(argument);
        break;
      case Value::kAttached:
        if (bare || empty) return Unknown(argument);
        break;
      case Value::kAttachedOrNext:
        if (empty) return Unknown(argument);
        if (bare) {
          if (i + 1 >= arguments.size())
            return std::string("--") + option->name + " needs " + option->missing;
          given << argument;
          given << arguments[++i];
          continue;
        }
        break;
      case Value::kOptional:
        // QCommandLineParser knows no optional value: the bare option is its empty value.
        if (bare) {
          given << argument + QLatin1Char('=');
          continue;
        }
        break;
    }
    given << argument;
  }

  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  std::vector<QCommandLineOption> declared;
  for (const Option& option : kOptions) {
    QStringList names{QLatin1String(option.name)};
    if (option.shortName) names << QLatin1String(option.shortName);
    declared.emplace_back(names);
    if (option.value != Value::kNone) declared.back().setValueName(QLatin1String(option.valueName));
    parser.addOption(declared.back());
  }
  if (!parser.parse(QStringList{QStringLiteral("paginor-capture")} + given))
    return parser.errorText().toStdString();
  if (!parser.positionalArguments().isEmpty())
    return Unknown(parser.positionalArguments().constFirst());

  LaunchOptions options;
  for (std::size_t i = 0; i < declared.size(); ++i) {
    const Option& option = kOptions[i];
    if (!parser.isSet(declared[i])) continue;
    const QStringList values =
        option.value == Value::kNone ? QStringList{QString()} : parser.values(declared[i]);
    // Given more than once, the last one counts; each must be good.
    for (const QString& value : values)
      if (std::string error = option.take(value, &options); !error.empty()) return error;
  }
  if (!options.simulate && (!options.controlPath.empty() || !options.logPath.empty())) {
    return "--sim-control and --sim-log need --simulate";
  }
  *out = options;
  return {};
}

std::optional<int> CCaptureApp::RunWithoutWindow(const LaunchOptions& options) {
  if (options.help) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("paginor-capture %s\n", Version());
    return 0;
  }
  // Verifying a book needs no display and no camera.
  if (!options.verify.isEmpty()) return VerifyBook(options.verify);
  return std::nullopt;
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
