// Paginor Capture. Drives two cameras to digitise bound books.
#include <cstdio>

#include <QApplication>

#include "app/CaptureApp.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Paginor Capture"));
  QApplication::setDesktopFileName(QStringLiteral("paginor-capture"));

  LaunchOptions options;
  const std::string error = CCaptureApp::ParseCommandLine(app.arguments().mid(1), &options);
  if (!error.empty()) {
    std::fprintf(stderr, "paginor-capture: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(CCaptureApp::Usage(), stdout);
    return 0;
  }
  CCaptureApp captureApp;
  return captureApp.InitInstance(options);
}
