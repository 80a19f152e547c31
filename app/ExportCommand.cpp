// Paginor Capture. The export command.
#include "app/ExportCommand.h"

#include <QDir>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "app/WindowSettings.h"
#include "capture/BookJournal.h"
#include "export/Export.h"

namespace exportcommand {
namespace {

// Namespace scope because a signal handler is given no context. OnInterrupt sets it, and the
// export reads it through options.cancel.
std::atomic<bool> g_cancel{false};

// The handler does nothing but store to the flag, as very little is allowed inside a signal
// handler. The program is not ended here, so the export gets to stop by itself and clear up.
extern "C" void OnInterrupt(int) { g_cancel.store(true); }

int Refuse(const QString& error) {
  std::fprintf(stderr, "paginor-capture: %s\n", qPrintable(error));
  return 2;
}

}  // namespace

bool IsExportCommand(const QStringList& arguments) {
  for (const QString& argument : arguments) {
    // The "=" belongs to the match, so "--exports" is not taken. A bare --export counts too, and
    // Run then answers it with the list of formats.
    if (argument == QLatin1String("--export") || argument.startsWith(QLatin1String("--export="))) {
      return true;
    }
  }
  return false;
}

int Run(const QStringList& arguments) {
  QString format;
  QString folder;
  exports::Options options;
  // The settings are read before the arguments, so that an option on the command line overrides
  // them.
  const std::unique_ptr<QSettings> settings = prefs::OpenSettings();
  options.sourceOrganization =
      settings->value(QStringLiteral("Export/sourceOrganization")).toString();
  bool ok = false;
  const int setting = settings->value(QStringLiteral("Export/resolution")).toInt(&ok);
  // A setting that is missing or out of range is passed over and the default stays, whereas a bad
  // --resolution is refused.
  if (ok && setting >= 1 && setting <= book::kMaxPixelsPerInch) {
    options.defaultPixelsPerInch = setting;
  }
  for (const QString& argument : arguments) {
    if (argument == QLatin1String("--export")) {
      format.clear();
    } else if (argument.startsWith(QLatin1String("--export="))) {
      format = argument.mid(9);
    } else if (argument.startsWith(QLatin1String("--to=")) && argument.size() > 5) {
      options.to = argument.mid(5);
    } else if (argument.startsWith(QLatin1String("--organization="))) {
      options.sourceOrganization = argument.mid(15);
    } else if (argument.startsWith(QLatin1String("--resolution="))) {
      const int ppi = argument.mid(13).toInt(&ok);
      if (!ok || ppi < 1 || ppi > book::kMaxPixelsPerInch) {
        return Refuse(QStringLiteral("--resolution needs a number of pixels per inch, 1 to %1")
                          .arg(book::kMaxPixelsPerInch));
      }
      options.defaultPixelsPerInch = ppi;
    } else if (!argument.startsWith(QLatin1String("--")) && folder.isEmpty()) {
      // The first plain argument is the book's folder; a second one is refused as unknown.
      folder = argument;
    } else {
      return Refuse(QStringLiteral("unknown argument \"%1\" (see --help)").arg(argument));
    }
  }
  const std::optional<exports::Format> chosen = exports::FormatOf(format);
  if (!chosen) {
    return Refuse(QStringLiteral("--export needs a format: bag, scantailor or pdf"));
  }
  if (folder.isEmpty()) return Refuse(QStringLiteral("--export needs a book's folder"));
  if (options.to.isEmpty() && *chosen != exports::Format::kScanTailor) {
    return Refuse(
        QStringLiteral("--export=%1 needs --to=DIR, the folder to write it into").arg(format));
  }

  // The handlers stand only around the export. Before and after it, Ctrl+C ends the program at
  // once.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  options.cancel = &g_cancel;
  const exports::Result result = exports::Export(*chosen, folder, options);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  if (!result.Ok()) {
    std::fprintf(stderr, "paginor-capture: %s\n", qPrintable(result.error));
    for (const book::Problem& p : result.problems) {
      std::fprintf(stderr, "%s\n", qPrintable(p.text));
    }
    return 1;
  }
  std::printf("%s: exported to %s\n", qPrintable(folder),
              qPrintable(QDir::toNativeSeparators(result.path)));
  return 0;
}

}  // namespace exportcommand
