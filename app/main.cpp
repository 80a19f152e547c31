// Paginor Capture. Drives two cameras to digitise bound books.
#include <QApplication>
#include <cstdio>

#include "app/CaptureApp.h"
#include "app/ExportCommand.h"

namespace {

int Refuse(const std::string& error) {
  std::fprintf(stderr, "paginor-capture: %s\n", error.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  CCaptureApp::KeepLargeBuffersApart();
  // Exporting a book needs no display and no camera, and takes options of its own.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (exportcommand::IsExportCommand(arguments)) return exportcommand::Run(arguments);
  // Our own options all start with "--" and are checked before anything opens, so a bad one
  // stops the program even without a display. Qt's options start with a single "-".
  QStringList ours;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg == QLatin1String("--verify")) {
      // "--verify FOLDER": the folder is the next argument.
      if (i + 1 >= argc) return Refuse("--verify needs a book's folder");
      ours << QStringLiteral("--verify=") + QString::fromLocal8Bit(argv[++i]);
    } else if (arg.startsWith(QLatin1String("--"))) {
      ours << arg;
    }
  }
  LaunchOptions options;
  std::string error = CCaptureApp::ParseCommandLine(ours, &options);
  if (!error.empty()) return Refuse(error);
  if (options.help) {
    std::fputs(CCaptureApp::Usage(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("paginor-capture %s\n", CCaptureApp::Version());
    return 0;
  }
  // Verifying a book needs no display and no camera.
  if (!options.verify.isEmpty()) return CCaptureApp::VerifyBook(options.verify);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Paginor Capture"));
  QApplication::setDesktopFileName(QStringLiteral("paginor-capture"));
  // What Qt left over must be ours too.
  error = CCaptureApp::ParseCommandLine(app.arguments().mid(1), &options);
  if (!error.empty()) return Refuse(error);

  CCaptureApp captureApp;
  return captureApp.InitInstance(options);
}
