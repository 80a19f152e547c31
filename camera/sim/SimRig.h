// Paginor Capture. The simulated camera rig: the program's embedded default camera backend.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "camera/Sdk.h"

namespace sim {

// The rig as chosen with --simulate[=KEY=VALUE,...].
struct Options {
  int cameras = 2;           // 0 to 8
  int width = 6000;          // picture size in pixels (landscape)
  int height = 4000;
  double bandwidthMBps = 40; // transfer rate in MB/s (10^6 bytes); 0 for no limit
  int shutterMs = 250;       // delay from the take-picture command to the picture
  int battery = 75;          // battery level of every camera
  sdk::Error failInit = 0;   // SdkInitialize answers this code when not 0
};

// Parses the text after "--simulate=" (may be empty) into options. Answers an empty string on
// success, otherwise a one-line message that names the bad part.
std::string ParseOptions(std::string_view text, Options* out);

// Operations whose next call a test can make fail with a chosen code.
enum class Op {
  kInitialize,
  kTerminate,
  kGetCameraList,
  kGetChildCount,
  kGetChildAtIndex,
  kGetDeviceInfo,
  kOpenSession,
  kCloseSession,
  kGetPropertySize,
  kGetPropertyData,
  kSetPropertyData,
  kGetPropertyDesc,
  kSendCommand,
  kSendStatusCommand,
  kGetDirectoryItemInfo,
  kDownload,
  kDownloadComplete,
  kCreateFileStream,
  kSetProgressCallback,
  kSetPropertyEventHandler,
  kSetObjectEventHandler,
  kSetCameraStateEventHandler,
  kRelease,
};

class SimRig : public QObject, public sdk::ICameraSdk {
  Q_OBJECT

 public:
  explicit SimRig(const Options& options, QObject* parent = nullptr);
  ~SimRig() override;

  // --sim-control=PATH: commands read from a file or FIFO while the rig runs, one a line.
  void SetControlPath(const std::string& path);
  // --sim-log=PATH: one line per delivered picture: camera name, serial, byte count, SHA-256.
  void SetLogPath(const std::string& path);

  // The next `count` calls of op answer code instead of doing their work.
  void FailNext(Op op, sdk::Error code, int count = 1);

  // Applies one control-channel line ("plug", "unplug 1", ...). Answers an empty string when
  // the line was applied, else a message naming what was wrong; the rig goes on either way.
  std::string ApplyControlLine(const std::string& line);

  // Every SDK call made, one string each: the operation's name without "Sdk", then its camera
  // (by the camera's number, 0 for the first camera made) and arguments, e.g.
  // "OpenSession 1", "SendStatusCommand 1 0", "SetPropertyData 1 0xb 4 2", "GetChildAtIndex 1".
  const std::vector<std::string>& Calls() const;
  void ClearCalls();

  // ... the sdk::ICameraSdk operations, overridden.

 signals:
  // A camera was plugged in or removed.
  void devicesChanged();
};

}  // namespace sim
