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
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  // Exporting a book needs no display and no camera, and takes options of its own.
  if (exportcommand::IsExportCommand(arguments)) return exportcommand::Run(arguments);
  // Our own options are checked before anything opens, so a bad one stops the program even
  // without a display; so do the commands that need none.
  LaunchOptions options;
  std::string error = CCaptureApp::ParseCommandLine(CCaptureApp::OwnArguments(arguments), &options);
  if (!error.empty()) return Refuse(error);
  if (const std::optional<int> status = CCaptureApp::RunWithoutWindow(options)) return *status;

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Paginor Capture"));
  QApplication::setDesktopFileName(QStringLiteral("paginor-capture"));
  // What Qt left over must be ours too.
  error = CCaptureApp::ParseCommandLine(app.arguments().mid(1), &options);
  if (!error.empty()) return Refuse(error);

  CCaptureApp captureApp;
  return captureApp.InitInstance(options);
}
