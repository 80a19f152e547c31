// Paginor Capture. The camera layer: what the program asks of a camera SDK.
#pragma once

#include <cstdint>

// The operations of the camera SDK as the program uses them. Every operation answers a 32-bit
// result code, 0 for success; nothing throws across this interface. Backends (the simulated rig,
// real cameras) implement ICameraSdk; the program holds one instance for its whole run.
//
// Threads: every operation is called on the GUI thread, except a picture's transfer:
// SdkDownload and SdkDownloadComplete may run on a thread of the caller's, so that the pictures
// of two cameras travel at the same time and the GUI thread stays free while they do. While
// they run, no other call uses their item or their stream; calls on other objects (another
// camera's transfer, commands, listings, releases of other references) may run meanwhile. Event
// handlers are called on the GUI thread from its event loop, never from inside another SDK call,
// with one exception: the progress callback of a stream is called from inside SdkDownload, on the
// thread that called it, while the transfer runs.
namespace sdk {

using Error = std::uint32_t;

// Result codes. Their texts are in CSdkErrorText.
enum : Error {
  kOk = 0x00,
  kErrNotImplemented = 0x01,
  kErrInternal = 0x02,
  kErrMemoryAllocation = 0x03,
  kErrOperationCancelled = 0x05,
  kErrNotSupported = 0x07,
  kErrIo = 0x20,
  kErrFileNotFound = 0x22,
  kErrFileOpen = 0x23,
  kErrFileClose = 0x24,
  kErrFileWrite = 0x28,
  kErrFilePermission = 0x29,
  kErrFileDiskFull = 0x2A,
  kErrFileAlreadyExists = 0x2B,
  kErrFileNaming = 0x2E,
  kErrDirectoryNotFound = 0x40,
  kErrPropertyUnavailable = 0x50,
  kErrPropertyMismatch = 0x51,
  kErrInvalidParameter = 0x60,
  kErrInvalidHandle = 0x61,
  kErrInvalidPointer = 0x62,
  kErrInvalidIndex = 0x63,
  kErrInvalidLength = 0x64,
  kErrDeviceNotFound = 0x80,
  kErrDeviceBusy = 0x81,
  kErrDevice = 0x82,
  kErrDeviceMemoryFull = 0x84,
  kErrDeviceInvalidParameter = 0x86,
  kErrDeviceNotReleased = 0x8D,
  kErrStreamIo = 0xA0,
  kErrStreamOpen = 0xA1,
  kErrStreamAlreadyOpen = 0xA2,
  kErrStreamCouldNotOpen = 0xA3,
  kErrStreamCouldNotClose = 0xA4,
  kErrStreamWrite = 0xA8,
  kErrStreamPermission = 0xA9,
  kErrCommPortInUse = 0xC0,
  kErrCommDisconnected = 0xC1,
  kErrCommUsbBus = 0xC4,
  kErrUiLock = 0xD0,
  kErrUiUnlock = 0xD1,
  kErrInvalidId = 0xF3,
  kErrTimeout = 0xF4,
  kErrSessionOpen = 0x2003,
  kErrTransferProblem = 0x2007,
  kErrInvalidObjectFormat = 0x200B,
  kErrUnsupportedProperty = 0x200A,
  kErrInvalidPropertyValue = 0x201C,
  kErrSessionAlreadyOpen = 0x201E,
  kErrUnknownCommand = 0xA001,
  kErrOperationRefused = 0xA005,
  kErrLensCoverClosed = 0xA006,
  kErrFocusFailed = 0x8D01,
};

// Opaque references; a backend decides what they point to. A reference handed out by an
// operation (camera list, camera, stream) belongs to the caller, who gives it back with
// SdkRelease. The directory item given to an object event handler is lent for the call: a
// handler that uses it after it returns keeps it with SdkRetain and releases it when done. An
// item stays good for its transfer until its camera is disconnected, whether or not the
// camera's session is still open.
struct Object;
using BaseRef = Object*;
using CameraListRef = Object*;
using CameraRef = Object*;
using DirectoryItemRef = Object*;
using StreamRef = Object*;

// Device information of a camera.
struct DeviceInfo {
  char szPortName[256];
  char szDeviceDescription[256];  // product description, zero-terminated
  std::uint32_t deviceSubType;    // 0: the camera has no controls to lock
  char szSerialNumber[64];        // the body's serial number, zero-terminated; empty: unknown
  char szOwnerName[64];           // the owner name set in the camera, zero-terminated; or empty
  // Why the camera is listed but cannot be used now (held by another program, no permission,
  // still being opened): the code its session would answer. 0: the camera can be used.
  std::uint32_t openError;
};
static_assert(sizeof(DeviceInfo) == 648);

// Directory item information of a picture waiting in the camera.
struct DirectoryItemInfo {
  std::uint32_t size;  // byte size of the picture
  std::uint32_t isFolder;
  std::uint32_t groupId;
  std::uint32_t option;
  char szFileName[256];
};
static_assert(sizeof(DirectoryItemInfo) == 272);

// The values a camera accepts now for one property, in the camera's order.
struct PropertyDesc {
  std::int32_t form;
  std::int32_t access;
  std::int32_t numElements;
  std::int32_t propDesc[128];
};
static_assert(sizeof(PropertyDesc) == 524);

using PropertyId = std::uint32_t;
enum : PropertyId {
  kPropBatteryLevel = 0x008,
  kPropSaveTo = 0x00B,
  // The pictures the camera's card (or its buffer, saving to the host) still takes; read-only.
  kPropAvailableShots = 0x022,
  kPropAEMode = 0x400,
  kPropISOSpeed = 0x402,
  kPropMeteringMode = 0x403,
  kPropAv = 0x405,
  kPropTv = 0x406,
  kPropExposureCompensation = 0x407,
};

// SdkGetPropertyData's param for a camera's status figures (kPropBatteryLevel,
// kPropAvailableShots): answer at once what the camera told last, and have it asked again in the
// backend's own time, never making the caller wait for the camera (kErrPropertyUnavailable until
// it has told once). 0 asks the camera now.
inline constexpr std::int32_t kParamLastKnown = 1;

// Values of kPropSaveTo.
enum : std::uint32_t { kSaveToCamera = 1, kSaveToHost = 2, kSaveToBoth = 3 };

enum class DataType : std::uint32_t { kUnknown = 0, kInt32 = 8, kUInt32 = 9 };

using CameraCommand = std::uint32_t;
enum : CameraCommand { kCameraCommandTakePicture = 0 };

using CameraStatusCommand = std::uint32_t;
enum : CameraStatusCommand { kCameraStatusUiLock = 0, kCameraStatusUiUnlock = 1 };

using Event = std::uint32_t;
enum : Event {
  kPropertyEventAll = 0x100,
  kPropertyEventPropertyChanged = 0x101,
  kObjectEventAll = 0x200,
  kObjectEventFirst = 0x200,
  kObjectEventDirItemRequestTransfer = 0x208,
  kObjectEventLast = 0x20A,
  kStateEventAll = 0x300,
  kStateEventShutdown = 0x301,
  kStateEventJobStatusChanged = 0x304,
  // Parameter 1 or kErrFocusFailed: focusing failed. Any other parameter is the result code of a
  // take-picture command that the camera refused after SdkSendCommand had answered (a backend
  // whose camera answers the command later), or of a shot that ended without a picture (its
  // memory full): the shot is over and no picture follows.
  kStateEventCaptureError = 0x305,
};

enum class FileCreateDisposition : std::uint32_t { kCreateAlways = 1 };
enum class Access : std::uint32_t { kRead = 0, kWrite = 1, kReadWrite = 2 };
enum class ProgressOption : std::uint32_t { kNone = 0, kDone = 1, kPeriodically = 2 };

// Callbacks get back the context given when they were registered.
using PropertyEventHandler = Error (*)(Event event, PropertyId property, std::uint32_t param,
                                       void* context);
using ObjectEventHandler = Error (*)(Event event, BaseRef object, void* context);
using StateEventHandler = Error (*)(Event event, std::uint32_t param, void* context);
// percent runs from 0 to 100; setting *cancel stops the download.
using ProgressCallback = Error (*)(std::uint32_t percent, void* context, bool* cancel);

class ICameraSdk {
 public:
  virtual ~ICameraSdk() = default;

  virtual Error SdkInitialize() = 0;
  // Ends the SDK: sessions are closed, no handler is called afterwards.
  virtual Error SdkTerminate() = 0;
  virtual Error SdkRelease(BaseRef ref) = 0;
  // One more reference to the same object, given back with its own SdkRelease.
  virtual Error SdkRetain(BaseRef ref) = 0;

  // The connected cameras, in a stable order; index i of the list is camera index i.
  virtual Error SdkGetCameraList(CameraListRef* outList) = 0;
  virtual Error SdkGetChildCount(BaseRef list, std::uint32_t* outCount) = 0;
  // Fails past the end of the list.
  virtual Error SdkGetChildAtIndex(BaseRef list, std::int32_t index, BaseRef* outChild) = 0;
  virtual Error SdkGetDeviceInfo(CameraRef camera, DeviceInfo* outInfo) = 0;

  virtual Error SdkOpenSession(CameraRef camera) = 0;
  virtual Error SdkCloseSession(CameraRef camera) = 0;

  virtual Error SdkGetPropertySize(CameraRef camera, PropertyId property, std::int32_t param,
                                   DataType* outType, std::uint32_t* outSize) = 0;
  virtual Error SdkGetPropertyData(CameraRef camera, PropertyId property, std::int32_t param,
                                   std::uint32_t size, void* outData) = 0;
  // Raises property event 0x101 when the camera takes the value.
  virtual Error SdkSetPropertyData(CameraRef camera, PropertyId property, std::int32_t param,
                                   std::uint32_t size, const void* data) = 0;
  virtual Error SdkGetPropertyDesc(CameraRef camera, PropertyId property,
                                   PropertyDesc* outDesc) = 0;

  // kCameraCommandTakePicture: the picture is announced later by object event 0x208. A backend
  // may answer at once and the camera later: a refusal then comes as state event 0x305 with
  // the refusal's code.
  virtual Error SdkSendCommand(CameraRef camera, CameraCommand command, std::int32_t param) = 0;
  virtual Error SdkSendStatusCommand(CameraRef camera, CameraStatusCommand command,
                                     std::int32_t param) = 0;

  virtual Error SdkGetDirectoryItemInfo(DirectoryItemRef item, DirectoryItemInfo* outInfo) = 0;
  // Copies the item's bytes into the stream; calls the stream's progress callback as it goes.
  virtual Error SdkDownload(DirectoryItemRef item, std::uint32_t size, StreamRef stream) = 0;
  // Ends a download. For a file stream this is when the file takes its name (see below).
  virtual Error SdkDownloadComplete(DirectoryItemRef item) = 0;

  // A file stream on path (UTF-8). The bytes go to a temporary file beside the target; the
  // target is replaced atomically only when a download into the stream completed. A stream
  // released before that leaves any earlier file of that name untouched and removes its
  // temporary file.
  virtual Error SdkCreateFileStream(const char* path, FileCreateDisposition disposition,
                                    Access access, StreamRef* outStream) = 0;
  virtual Error SdkWrite(StreamRef stream, std::uint64_t size, const void* data,
                         std::uint64_t* outWritten) = 0;
  virtual Error SdkGetLength(StreamRef stream, std::uint64_t* outLength) = 0;
  // The SHA-256 of the bytes written into a file stream so far: 64 lowercase hex digits and a
  // terminating zero.
  virtual Error SdkGetSha256(StreamRef stream, char (*outHex)[65]) = 0;
  virtual Error SdkSetProgressCallback(BaseRef ref, ProgressCallback callback,
                                       ProgressOption option, void* context) = 0;

  // Handlers stay registered until replaced; a null handler removes one.
  virtual Error SdkSetPropertyEventHandler(CameraRef camera, Event event,
                                           PropertyEventHandler handler, void* context) = 0;
  virtual Error SdkSetObjectEventHandler(CameraRef camera, Event event, ObjectEventHandler handler,
                                         void* context) = 0;
  virtual Error SdkSetCameraStateEventHandler(CameraRef camera, Event event,
                                              StateEventHandler handler, void* context) = 0;
};

}  // namespace sdk
