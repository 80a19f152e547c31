// Paginor Capture. The simulated camera rig: the program's embedded default camera backend.
#pragma once

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "camera/BackendBase.h"
#include "camera/Sdk.h"

class QTimer;

namespace sim {

// The rig as chosen with --simulate[=KEY=VALUE,...].
struct Options {
  int cameras = 2;   // 0 to 8
  int width = 6000;  // picture size in pixels (landscape)
  int height = 4000;
  double bandwidthMBps = 40;  // transfer rate in MB/s (10^6 bytes); 0 for no limit
  int shutterMs = 250;        // delay from the take-picture command to the picture
  int battery = 75;           // battery level of every camera; above 100: on mains power
  // Each picture's serial drawn on its page and the picture encoded anew. When false, a camera
  // encodes its page once and its pictures differ only in their comment (serial included): the
  // rig then costs next to nothing, for benchmarks of the program on the same cores.
  bool stampEachPicture = true;
  sdk::Error failInit = 0;    // SdkInitialize answers this code when not 0
};

// Parses the text after "--simulate=" (may be empty) into options. Answers an empty string on
// success, otherwise a one-line message that names the bad part.
std::string ParseOptions(std::string_view text, Options* out);

// A line of the rig's help: a key of --simulate or a control-channel command, as it is written
// and what it does. The rig parses with the same tables, so the help lists what it takes.
struct HelpLine {
  std::string_view name;     // "cameras", "fail-download"
  std::string_view form;     // "cameras=N", "fail-download N PERCENT"
  std::string_view meaning;  // a short phrase, the default in brackets
};
// The keys of --simulate=KEY=VALUE,..., in the order the rig's messages name them.
std::vector<HelpLine> OptionKeys();
// The commands of the control channel (--sim-control), in the same order.
std::vector<HelpLine> ControlCommands();

// The text of the first comment (COM segment) of a JPEG, or "" when it has none or the bytes are
// not a JPEG. Every rig picture carries "<camera name> #<serial, six digits>" there.
std::string ReadJpegComment(std::string_view jpegBytes);
// The same for a JPEG file; "" when the file cannot be read.
std::string ReadJpegCommentOfFile(const std::string& path);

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

struct Camera;
class PictureMaker;

// A rig of simulated cameras that behave as tethered cameras do: sessions, properties with
// allowed-value lists, pictures that arrive as object events after the shutter delay and are
// downloaded at the configured bandwidth, faults injected through the control channel.
//
// Cameras: camera number k (0 for the first camera made, counting on through later plugs) is
// "Virtual Camera A", "B", ... by its number, with serial number "SIM" and k + 1 in five digits.
// Each plug takes the next port ("usb:sim,001", ...), a camera plugged back after an unplug too:
// it is the same camera (its serial, settings and numbering) on another port; the rig keeps
// the last kUnpluggedKept cameras unplugged for that, and an unplugged camera holds no picture
// memory (its next picture is drawn afresh). A camera held by
// another program is listed with its model and port only, its device information's openError
// saying so, and its session refuses to open (kErrCameraHeldElsewhere); a camera told so reports
// no serial number at all, as some bodies do. Camera A has device
// sub-type 0 (no controls to lock); every other camera has sub-type 1, so both ways of opening a
// camera are exercised. Cameras with an even number stand at the left page, with the page's top to
// the right of the picture (a viewer that turns it 270 degrees clockwise shows it upright); odd
// numbers stand at the right page, top to the left (upright after a 90 degree clockwise turn).
//
// Codes: an operation on a camera that was unplugged answers 0x80; one that needs an open
// session (properties, commands) answers 0x2003 without one; an unknown or released reference
// answers 0x61. Opening an open session and closing a closed one succeed. A property write of a
// value outside the property's allowed values answers 0x201C; battery level and AE mode (on the
// mode dial) are read-only and answer 0xA005 to writes. A camera keeps its one reference object
// while it is plugged in, even with no reference left, so its reference stays the same.
//
// Threads: the GUI thread, and the caller's transfer threads for SdkDownload and
// SdkDownloadComplete. Events are posted to the event loop and delivered from it, never from
// inside an SDK call; only the progress callback runs inside SdkDownload, on the thread that
// called it, which sleeps between chunks to keep to the bandwidth; a sleep longer than 100 ms
// asks the callback again (at the same percent) every 100 ms, so that a cancel of a slow transfer
// takes effect within that. Each camera has its own bandwidth, so two cameras' transfers on two
// threads take the time of one. A camera unplugged while its picture travels breaks the transfer
// (0x80). Pictures are encoded ahead on a worker thread.
class SimRig : public QObject, public camera::BackendBase {
  Q_OBJECT

 public:
  explicit SimRig(const Options& options, QObject* parent = nullptr);
  ~SimRig() override;

  // --sim-control=PATH: commands read from a file or FIFO while the rig runs, one a line. The
  // path is polled every 50 ms; a file that does not exist yet is opened once it appears. Lines
  // already in a plain file are applied too, and then each line appended to it.
  void SetControlPath(const std::string& path);
  // --sim-log=PATH: one line per delivered picture: camera name, serial, byte count, SHA-256.
  // The line is appended when SdkDownloadComplete ends a whole download, as four fields
  // separated by tabs:
  //   <camera name> TAB <serial, decimal> TAB <byte count, decimal> TAB <SHA-256, 64 hex digits>
  // e.g. "Virtual Camera A\t12\t4734120\t9f86d081...". The byte count and digest are of the
  // bytes the stream received.
  void SetLogPath(const std::string& path);

  // The next `count` calls of op answer code instead of doing their work.
  void FailNext(Op op, sdk::Error code, int count = 1);

  // Applies one control-channel line ("plug", "unplug 1", ...). Answers an empty string when
  // the line was applied, else a message naming what was wrong; the rig goes on either way.
  // Blank lines and lines starting with '#' are ignored.
  std::string ApplyControlLine(const std::string& line);

  // Cameras unplugged that "plug-back" can bring back: the last ones; an older one is gone for
  // good, so that a rig unplugged and plugged all day holds no more than these.
  static constexpr std::size_t kUnpluggedKept = 8;
  // Calls() keeps the last ones: a rig that runs all day does not keep a line per call.
  static constexpr std::size_t kCallsKept = 10000;

  // The SDK calls made, one string each, the last kCallsKept of them, oldest first: the
  // operation's name without "Sdk", then its camera (by the camera's number, 0 for the first
  // camera made) and arguments, e.g.
  // "OpenSession 1", "SendStatusCommand 1 0", "SetPropertyData 1 0xb 4 2", "GetChildAtIndex 1".
  // Parameters that the program always passes as 0 are left out. Property ids and event codes
  // are in hex, everything else in decimal; a failed call is logged as made. References without a
  // camera are named by kind: "Release list", "Release camera 1", "Release item 1", "Release
  // stream".
  std::vector<std::string> Calls() const;
  void ClearCalls();

  // References handed out and not yet given back (camera lists, camera references, directory
  // items, streams). 0 when a caller released everything it was given.
  using camera::BackendBase::OutstandingReferences;
  // Cameras with an open session.
  int OpenSessions() const;
  // Cameras unplugged and kept for "plug-back".
  int UnpluggedCameras() const { return static_cast<int>(unplugged_.size()); }
  // The bytes the cameras' pictures hold, plugged in or not: drawn pages, pictures made ahead.
  std::size_t PictureBytes() const;

  // sdk::ICameraSdk. Those that BackendBase does are logged and spoiled here, then passed to it.
  sdk::Error SdkInitialize() override;
  sdk::Error SdkTerminate() override;
  sdk::Error SdkRelease(sdk::BaseRef ref) override;
  sdk::Error SdkRetain(sdk::BaseRef ref) override;
  sdk::Error SdkGetCameraList(sdk::CameraListRef* outList) override;
  sdk::Error SdkGetChildCount(sdk::BaseRef list, std::uint32_t* outCount) override;
  sdk::Error SdkGetChildAtIndex(sdk::BaseRef list, std::int32_t index,
                                sdk::BaseRef* outChild) override;
  sdk::Error SdkGetDeviceInfo(sdk::CameraRef camera, sdk::DeviceInfo* outInfo) override;
  sdk::Error SdkOpenSession(sdk::CameraRef camera) override;
  sdk::Error SdkCloseSession(sdk::CameraRef camera) override;
  sdk::Error SdkGetPropertySize(sdk::CameraRef camera, sdk::PropertyId property, std::int32_t param,
                                sdk::DataType* outType, std::uint32_t* outSize) override;
  sdk::Error SdkGetPropertyData(sdk::CameraRef camera, sdk::PropertyId property, std::int32_t param,
                                std::uint32_t size, void* outData) override;
  sdk::Error SdkSetPropertyData(sdk::CameraRef camera, sdk::PropertyId property, std::int32_t param,
                                std::uint32_t size, const void* data) override;
  sdk::Error SdkGetPropertyDesc(sdk::CameraRef camera, sdk::PropertyId property,
                                sdk::PropertyDesc* outDesc) override;
  sdk::Error SdkSendCommand(sdk::CameraRef camera, sdk::CameraCommand command,
                            std::int32_t param) override;
  sdk::Error SdkSendStatusCommand(sdk::CameraRef camera, sdk::CameraStatusCommand command,
                                  std::int32_t param) override;
  sdk::Error SdkGetDirectoryItemInfo(sdk::DirectoryItemRef item,
                                     sdk::DirectoryItemInfo* outInfo) override;
  sdk::Error SdkDownload(sdk::DirectoryItemRef item, std::uint32_t size,
                         sdk::StreamRef stream) override;
  sdk::Error SdkDownloadComplete(sdk::DirectoryItemRef item) override;
  sdk::Error SdkCreateFileStream(const char* path, sdk::FileCreateDisposition disposition,
                                 sdk::Access access, sdk::StreamRef* outStream) override;
  sdk::Error SdkWrite(sdk::StreamRef stream, std::uint64_t size, const void* data,
                      std::uint64_t* outWritten) override;
  sdk::Error SdkGetLength(sdk::StreamRef stream, std::uint64_t* outLength) override;
  sdk::Error SdkSetProgressCallback(sdk::BaseRef ref, sdk::ProgressCallback callback,
                                    sdk::ProgressOption option, void* context) override;
  sdk::Error SdkSetPropertyEventHandler(sdk::CameraRef camera, sdk::Event event,
                                        sdk::PropertyEventHandler handler, void* context) override;
  sdk::Error SdkSetObjectEventHandler(sdk::CameraRef camera, sdk::Event event,
                                      sdk::ObjectEventHandler handler, void* context) override;
  sdk::Error SdkSetCameraStateEventHandler(sdk::CameraRef camera, sdk::Event event,
                                           sdk::StateEventHandler handler, void* context) override;

 signals:
  // A camera was plugged in or removed. Emitted from the event loop.
  void devicesChanged();

 private:
  // camera::BackendBase
  sdk::Error ListCameras(std::vector<std::shared_ptr<camera::CameraRecord>>* out) override;
  bool Present(const camera::CameraRecord& camera) const override;
  bool KeepsIdleHandle(const camera::CameraRecord& camera) const override;
  sdk::Error ItemProblem(const camera::RefObject& item) const override;
  sdk::Error ReadItem(camera::RefObject& item, std::uint32_t size, DownloadWriter& writer) override;
  // Appends the picture's line to the picture log.
  void Delivered(const camera::RefObject& item) override;

  void Log(std::string call);
  bool Failing(Op op, sdk::Error* code);
  // The camera behind a camera reference; *code says why there is none (0x61, 0x80).
  std::shared_ptr<Camera> CameraOf(sdk::BaseRef ref, sdk::Error* code) const;
  std::string CameraTag(sdk::BaseRef ref) const;
  std::shared_ptr<Camera> MakeCamera();
  std::vector<std::shared_ptr<Camera>> Plugged() const;

  // Runs fn from the event loop soon, unless the rig is terminated first.
  void Post(std::function<void()> fn);
  void DeliverPicture(const std::shared_ptr<Camera>& camera);
  void RaiseProperty(const std::shared_ptr<Camera>& camera, sdk::PropertyId property);
  void RaiseState(const std::shared_ptr<Camera>& camera, sdk::Event event, std::uint32_t param);
  void CancelShots(Camera& camera);
  void AppendLog(const std::string& line);
  void PollControl();

  Options options_;
  std::vector<std::shared_ptr<Camera>> cameras_;  // the cameras plugged in, in list order
  int nextCameraNumber_ = 0;
  int nextPort_ = 1;  // each plug takes a port of its own, as a USB bus numbers its devices
  // The last kUnpluggedKept cameras unplugged, last one last.
  std::vector<std::shared_ptr<Camera>> unplugged_;
  // A transfer runs on a thread of the caller's while the GUI thread goes on with other calls:
  // the references are under BackendBase's lock, and the other records both may touch (faults,
  // the call log, the cameras' broken downloads) under this one. Neither is held while calling
  // out.
  mutable std::mutex mutex_;
  std::condition_variable stallEnded_;  // a stalled transfer's camera was resumed or unplugged
  std::map<Op, std::deque<sdk::Error>> failures_;
  std::deque<std::string> calls_;  // the last kCallsKept
  std::mutex logMutex_;  // the picture log is appended to by transfers
  bool terminated_ = false;

  std::uint64_t generation_ = 0;  // bumped by SdkTerminate: drops what was posted before

  std::string logPath_;
  std::string controlPath_;
  int controlFd_ = -1;
  int controlDummyWriter_ = -1;
  std::string controlBuffer_;
  QTimer* controlTimer_ = nullptr;
};

}  // namespace sim
