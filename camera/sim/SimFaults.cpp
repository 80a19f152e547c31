// Paginor Capture. The rig's call log and the faults a test injects.
#include "camera/sim/SimFaults.h"

#include <cstdio>
#include <cstring>

namespace sim {
namespace {

// Records SDK calls as lines of text and lets a test make chosen ones fail before they reach the
// layer below. Each override builds its line first, naming references through one of the two
// namers, then hands the line, its operation and a member pointer to Pass. Pass logs, takes a
// waiting fault if there is one, and otherwise calls the inner SDK. The log and the fault queues
// share one mutex, held only for the short steps that touch them and never during the inner call,
// so a long download does not block other threads' calls.
std::string Hex(std::uint32_t value) {
  char text[16];
  // The longest result, "0x" with eight digits and the terminator, takes 11 of the 16 bytes; 11
  // becomes "0xb".
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// Takes 64 bits so that stream sizes and 32-bit values share one helper. A negative number would
// wrap to a huge one here, so signed arguments are not sent through it.
std::string N(std::uint64_t value) { return std::to_string(value); }

// For operations that have no Op value: Pass sees the empty optional and skips the fault lookup,
// so these calls are logged and always passed on.
constexpr std::optional<Op> kNoFault = std::nullopt;
using Sdk = sdk::ICameraSdk;

}  // namespace

// Both namers must hold a callable, since an empty std::function throws when called. They run on
// the calling thread before mutex_ is taken, so they may run on several threads at once and need
// their own protection for what they read.
FaultInjector::FaultInjector(sdk::ICameraSdk& inner, Namer camera, Namer released)
    : PassThroughSdk(inner), camera_(std::move(camera)), released_(std::move(released)) {}

void FaultInjector::Log(std::string call) {
  const std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  // One line goes in per call, so dropping one is enough to hold the limit: the 10001st line
  // pushes out the first.
  if (calls_.size() > kCallsKept) calls_.pop_front();
}

std::vector<std::string> FaultInjector::Calls() const {
  const std::lock_guard lock(mutex_);
  // The copy is made while the lock is held, so the caller gets a fixed snapshot that later calls
  // do not change.
  return {calls_.begin(), calls_.end()};
}

void FaultInjector::ClearCalls() {
  const std::lock_guard lock(mutex_);
  // Faults still waiting stay queued; only the log is emptied.
  calls_.clear();
}

void FaultInjector::FailNext(Op op, sdk::Error code, int count) {
  const std::lock_guard lock(mutex_);
  // Codes are appended behind those already waiting: FailNext(op, 5, 2) and then FailNext(op, 7)
  // answer 5, 5, 7. A count of zero or less adds nothing.
  for (int i = 0; i < count; ++i) failures_[op].push_back(code);
}

// Takes the oldest fault waiting for op and uses it up. When it answers false, *code is left as it
// was.
bool FaultInjector::Failing(Op op, sdk::Error* code) {
  const std::lock_guard lock(mutex_);
  auto it = failures_.find(op);
  // A queue that has been used up stays in the map, so finding the entry is not enough: front() on
  // an empty deque is undefined.
  if (it == failures_.end() || it->second.empty()) return false;
  *code = it->second.front();
  it->second.pop_front();
  return true;
}

// Each call: its fault, its line in the log, and the call passed on.

sdk::Error FaultInjector::SdkInitialize() {
  // The member pointer names a virtual method of the interface, and Pass applies it to Inner(), so
  // the inner object's override runs and not this one again.
  return Pass(Op::kInitialize, "Initialize", &Sdk::SdkInitialize);
}
sdk::Error FaultInjector::SdkTerminate() {
  return Pass(Op::kTerminate, "Terminate", &Sdk::SdkTerminate);
}
sdk::Error FaultInjector::SdkRelease(sdk::BaseRef ref) {
  // The name is built before Pass runs, while the reference has not yet been given back below. A
  // fault here means that the layer below never sees the release, so its count is unchanged.
  return Pass(Op::kRelease, "Release " + released_(ref), &Sdk::SdkRelease, ref);
}
sdk::Error FaultInjector::SdkRetain(sdk::BaseRef ref) {
  return Pass(kNoFault, "Retain " + Tag(ref), &Sdk::SdkRetain, ref);
}
sdk::Error FaultInjector::SdkGetCameraList(sdk::CameraListRef* outList) {
  return Pass(Op::kGetCameraList, "GetCameraList", &Sdk::SdkGetCameraList, outList);
}
sdk::Error FaultInjector::SdkGetChildCount(sdk::BaseRef list, std::uint32_t* outCount) {
  return Pass(Op::kGetChildCount, "GetChildCount", &Sdk::SdkGetChildCount, list, outCount);
}
sdk::Error FaultInjector::SdkGetChildAtIndex(sdk::BaseRef list, std::int32_t index,
                                             sdk::BaseRef* outChild) {
  // The index is signed, so it is printed directly; through N, -1 would read 18446744073709551615.
  return Pass(Op::kGetChildAtIndex, "GetChildAtIndex " + std::to_string(index),
              &Sdk::SdkGetChildAtIndex, list, index, outChild);
}
sdk::Error FaultInjector::SdkGetDeviceInfo(sdk::CameraRef camera, sdk::DeviceInfo* outInfo) {
  return Pass(Op::kGetDeviceInfo, "GetDeviceInfo " + Tag(camera), &Sdk::SdkGetDeviceInfo, camera,
              outInfo);
}
sdk::Error FaultInjector::SdkOpenSession(sdk::CameraRef camera) {
  return Pass(Op::kOpenSession, "OpenSession " + Tag(camera), &Sdk::SdkOpenSession, camera);
}
sdk::Error FaultInjector::SdkCloseSession(sdk::CameraRef camera) {
  return Pass(Op::kCloseSession, "CloseSession " + Tag(camera), &Sdk::SdkCloseSession, camera);
}
sdk::Error FaultInjector::SdkGetPropertySize(sdk::CameraRef camera, sdk::PropertyId property,
                                             std::int32_t param, sdk::DataType* outType,
                                             std::uint32_t* outSize) {
  // The property id is logged in hex, but param is passed on without appearing in the log. When a
  // fault answers, neither output is written by this layer.
  return Pass(Op::kGetPropertySize, "GetPropertySize " + Tag(camera) + ' ' + Hex(property),
              &Sdk::SdkGetPropertySize, camera, property, param, outType, outSize);
}
sdk::Error FaultInjector::SdkGetPropertyData(sdk::CameraRef camera, sdk::PropertyId property,
                                             std::int32_t param, std::uint32_t size,
                                             void* outData) {
  return Pass(Op::kGetPropertyData,
              "GetPropertyData " + Tag(camera) + ' ' + Hex(property) + ' ' + N(size),
              &Sdk::SdkGetPropertyData, camera, property, param, size, outData);
}
sdk::Error FaultInjector::SdkSetPropertyData(sdk::CameraRef camera, sdk::PropertyId property,
                                             std::int32_t param, std::uint32_t size,
                                             const void* data) {
  // A value of four bytes is logged too.
  std::string value;
  // Both tests come before the read: a null pointer or a shorter buffer must not be read as four
  // bytes. Other sizes are logged by size alone.
  if (data && size == 4) {
    std::uint32_t v = 0;
    // Copied byte by byte because data is untyped and may not be aligned for a 32-bit read. The
    // bits are shown as unsigned, so a signed -1 is logged as 4294967295.
    std::memcpy(&v, data, 4);
    value = ' ' + N(v);
  }
  return Pass(Op::kSetPropertyData,
              "SetPropertyData " + Tag(camera) + ' ' + Hex(property) + ' ' + N(size) + value,
              &Sdk::SdkSetPropertyData, camera, property, param, size, data);
}
sdk::Error FaultInjector::SdkGetPropertyDesc(sdk::CameraRef camera, sdk::PropertyId property,
                                             sdk::PropertyDesc* outDesc) {
  return Pass(Op::kGetPropertyDesc, "GetPropertyDesc " + Tag(camera) + ' ' + Hex(property),
              &Sdk::SdkGetPropertyDesc, camera, property, outDesc);
}
sdk::Error FaultInjector::SdkSendCommand(sdk::CameraRef camera, sdk::CameraCommand command,
                                         std::int32_t param) {
  return Pass(Op::kSendCommand, "SendCommand " + Tag(camera) + ' ' + N(command),
              &Sdk::SdkSendCommand, camera, command, param);
}
sdk::Error FaultInjector::SdkSendStatusCommand(sdk::CameraRef camera,
                                               sdk::CameraStatusCommand command,
                                               std::int32_t param) {
  return Pass(Op::kSendStatusCommand, "SendStatusCommand " + Tag(camera) + ' ' + N(command),
              &Sdk::SdkSendStatusCommand, camera, command, param);
}
sdk::Error FaultInjector::SdkGetDirectoryItemInfo(sdk::DirectoryItemRef item,
                                                  sdk::DirectoryItemInfo* outInfo) {
  return Pass(Op::kGetDirectoryItemInfo, "GetDirectoryItemInfo " + Tag(item),
              &Sdk::SdkGetDirectoryItemInfo, item, outInfo);
}
sdk::Error FaultInjector::SdkDownload(sdk::DirectoryItemRef item, std::uint32_t size,
                                      sdk::StreamRef stream) {
  // Only the item and size are logged, not the stream. A fault answers before the inner download
  // starts, so no bytes are delivered by that call.
  return Pass(Op::kDownload, "Download " + Tag(item) + ' ' + N(size), &Sdk::SdkDownload, item, size,
              stream);
}
sdk::Error FaultInjector::SdkDownloadComplete(sdk::DirectoryItemRef item) {
  return Pass(Op::kDownloadComplete, "DownloadComplete " + Tag(item), &Sdk::SdkDownloadComplete,
              item);
}
sdk::Error FaultInjector::SdkCreateFileStream(const char* path,
                                              sdk::FileCreateDisposition disposition,
                                              sdk::Access access, sdk::StreamRef* outStream) {
  // Building a std::string from a null pointer is undefined, so the log shows "(null)" instead.
  // The path itself is passed on unchanged, null or not.
  return Pass(Op::kCreateFileStream, std::string("CreateFileStream ") + (path ? path : "(null)"),
              &Sdk::SdkCreateFileStream, path, disposition, access, outStream);
}
sdk::Error FaultInjector::SdkWrite(sdk::StreamRef stream, std::uint64_t size, const void* data,
                                   std::uint64_t* outWritten) {
  // Logs the size asked for, not the count written, because the line is made before the call.
  return Pass(kNoFault, "Write " + N(size), &Sdk::SdkWrite, stream, size, data, outWritten);
}
sdk::Error FaultInjector::SdkGetLength(sdk::StreamRef stream, std::uint64_t* outLength) {
  return Pass(kNoFault, "GetLength", &Sdk::SdkGetLength, stream, outLength);
}
sdk::Error FaultInjector::SdkSetProgressCallback(sdk::BaseRef ref, sdk::ProgressCallback callback,
                                                 sdk::ProgressOption option, void* context) {
  return Pass(Op::kSetProgressCallback,
              "SetProgressCallback " + N(static_cast<std::uint32_t>(option)),
              &Sdk::SdkSetProgressCallback, ref, callback, option, context);
}
sdk::Error FaultInjector::SdkSetPropertyEventHandler(sdk::CameraRef camera, sdk::Event event,
                                                     sdk::PropertyEventHandler handler,
                                                     void* context) {
  // Here and in the two registrations below, a fault keeps the handler from reaching the inner
  // SDK, so that call registers nothing there.
  return Pass(Op::kSetPropertyEventHandler,
              "SetPropertyEventHandler " + Tag(camera) + ' ' + Hex(event),
              &Sdk::SdkSetPropertyEventHandler, camera, event, handler, context);
}
sdk::Error FaultInjector::SdkSetObjectEventHandler(sdk::CameraRef camera, sdk::Event event,
                                                   sdk::ObjectEventHandler handler, void* context) {
  return Pass(Op::kSetObjectEventHandler, "SetObjectEventHandler " + Tag(camera) + ' ' + Hex(event),
              &Sdk::SdkSetObjectEventHandler, camera, event, handler, context);
}
sdk::Error FaultInjector::SdkSetCameraStateEventHandler(sdk::CameraRef camera, sdk::Event event,
                                                        sdk::StateEventHandler handler,
                                                        void* context) {
  return Pass(Op::kSetCameraStateEventHandler,
              "SetCameraStateEventHandler " + Tag(camera) + ' ' + Hex(event),
              &Sdk::SdkSetCameraStateEventHandler, camera, event, handler, context);
}

}  // namespace sim
