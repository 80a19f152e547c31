// Paginor Capture. The rig's call log and the faults a test injects: a layer over the rig's
// cameras that passes every call on, unless the call's operation was told to fail.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "camera/PassThroughSdk.h"
#include "camera/Sdk.h"

namespace sim {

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

// Logs each call, then answers the code a test chose in place of the next calls of its operation,
// or passes the call on. Called from the GUI thread and from transfers' threads.
class FaultInjector : public camera::PassThroughSdk {
 public:
  // Names a reference in the log: the number of its camera ("1"), or what it is.
  using Namer = std::function<std::string(sdk::BaseRef)>;
  // `camera` names a reference by its camera, `released` a reference given back.
  FaultInjector(sdk::ICameraSdk& inner, Namer camera, Namer released);

  // The next `count` calls of op answer code instead of doing their work.
  void FailNext(Op op, sdk::Error code, int count = 1);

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

 private:
  // The one place that decides: logs the call, answers the fault waiting for op if there is
  // one (none is ever waiting for std::nullopt), else makes the call on the layer below.
  template <class... Params, class... Args>
  sdk::Error Pass(std::optional<Op> op, std::string call,
                  sdk::Error (sdk::ICameraSdk::*fn)(Params...), Args&&... args) {
    Log(std::move(call));
    if (sdk::Error code = 0; op && Failing(*op, &code)) return code;
    return (Inner().*fn)(std::forward<Args>(args)...);
  }
  void Log(std::string call);
  bool Failing(Op op, sdk::Error* code);
  std::string Tag(sdk::BaseRef ref) const { return camera_(ref); }

  Namer camera_;
  Namer released_;
  mutable std::mutex mutex_;  // the faults and the log, touched by transfers too
  std::map<Op, std::deque<sdk::Error>> failures_;
  std::deque<std::string> calls_;  // the last kCallsKept
};

}  // namespace sim
