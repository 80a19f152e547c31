// Paginor Capture. The application object: command line, camera backend, the main window.
#pragma once

#include <QStringList>
#include <optional>
#include <string>

#include "camera/sim/SimRig.h"

// What the command line chose.
struct LaunchOptions {
  bool simulate = false;    // the simulated rig instead of real cameras
  sim::Options rig;         // its options
  std::string controlPath;  // --sim-control=PATH
  std::string logPath;      // --sim-log=PATH
  QString book;             // --book=FOLDER: the book to open (or start) at start-up
  QString verify;           // --verify FOLDER: check that book and end
  bool help = false;
  bool version = false;  // --version: print "paginor-capture VERSION" and end
};

class CCaptureApp {
 public:
  // The arguments that are the program's own, taken before QApplication takes Qt's (which needs
  // a display): those that start with "--", "-h", and the value after an option that may take
  // it as the next argument ("--verify FOLDER"). Qt's own start with a single "-" and are left,
  // with their values, for later.
  static QStringList OwnArguments(const QStringList& arguments);
  // Parses the program's arguments (without the program name). Answers an empty string on
  // success, else a one-line message naming the bad part. Called on OwnArguments before Qt
  // starts, and on what Qt left after.
  static std::string ParseCommandLine(const QStringList& arguments, LaunchOptions* out);
  // The --help text, made from the table the command line is parsed with.
  static std::string Usage();
  // A command that runs without the window (--help, --version, --verify): runs it and answers
  // its exit status; nullopt when the options chose the window.
  static std::optional<int> RunWithoutWindow(const LaunchOptions& options);
  // The program's version, from the build (the project's version, which the package carries too).
  static const char* Version();
  // --verify: checks the book in `folder`, one line per problem on standard output; answers 0
  // when the book is whole, 1 when not.
  static int VerifyBook(const QString& folder);

  // Every picture passes through memory several times a minute, in buffers of megabytes made and
  // freed on different threads. The allocator is told to give each such buffer its own pages
  // and to hand them back when it is freed, instead of keeping them in its heaps, where the
  // resident memory of a long session would grow by whole pictures. Called once, at the start.
  static void KeepLargeBuffersApart();

  // Runs the main window modally on the chosen cameras; answers the program's exit code.
  int InitInstance(const LaunchOptions& options);
};
