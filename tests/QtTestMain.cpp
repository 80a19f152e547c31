// Paginor Capture tests. The main of every test program: Qt's application object, then gtest.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  // The tests render offscreen; the build's test listing runs without a display too.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
