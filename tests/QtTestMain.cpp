// Paginor Capture tests. The main of every test program: Qt's application object (without widgets
// for the programs that test the layers below them), then gtest.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#if defined(PAGINOR_TEST_WITHOUT_WIDGETS)
#include <QCoreApplication>
using Application = QCoreApplication;
#elif defined(PAGINOR_TEST_WITHOUT_WINDOWS)
// The simulated rig draws its pages with Qt Gui; the code under test uses no widget.
#include <QGuiApplication>
using Application = QGuiApplication;
#else
#include <QApplication>
using Application = QApplication;
#endif

int main(int argc, char** argv) {
  // The tests render offscreen; the build's test listing runs without a display too.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Settings the program remembers go to a configuration folder of the test program's own, never
  // to the user's.
  QTemporaryDir config;
  if (!config.isValid()) return 3;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  Application app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
