// Paginor Capture. The camera backend used when no other is available: no camera at all.
#pragma once

#include "camera/Sdk.h"

namespace camera {

// Initialises, lists no camera, and answers "Device not found." (0x80) to every operation on a
// camera, item or stream. It prints nothing. The camera list it hands out is a token that
// needs no freeing but may be released as any list.
class NullSdk : public sdk::ICameraSdk {
 public:
  // Succeeds so that a caller's start-up goes on without a camera; the lack of one shows later, as
  // a list with no children.
  sdk::Error SdkInitialize() override { return sdk::kOk; }
  sdk::Error SdkTerminate() override { return sdk::kOk; }
  // Accepts just the token from List() and answers kErrInvalidHandle for other references, null
  // included. Nothing is counted or freed, so releasing the token twice also succeeds.
  sdk::Error SdkRelease(sdk::BaseRef ref) override;
  // Without a reference count, retaining comes down to the same handle check as releasing.
  sdk::Error SdkRetain(sdk::BaseRef ref) override { return SdkRelease(ref); }
  sdk::Error SdkGetCameraList(sdk::CameraListRef* outList) override;
  // The handle is checked before the pointer, and *outCount is set to 0 only when both are good.
  sdk::Error SdkGetChildCount(sdk::BaseRef list, std::uint32_t* outCount) override;
  // The list is empty, so even index 0 answers kErrInvalidIndex; outChild is left unwritten.
  sdk::Error SdkGetChildAtIndex(sdk::BaseRef list, std::int32_t index,
                                sdk::BaseRef* outChild) override;
  // Like the other kNone operations, it ignores its arguments and fills in no output, so a caller
  // must look at the code before reading outInfo.
  sdk::Error SdkGetDeviceInfo(sdk::CameraRef, sdk::DeviceInfo*) override { return kNone; }
  sdk::Error SdkOpenSession(sdk::CameraRef) override { return kNone; }
  sdk::Error SdkCloseSession(sdk::CameraRef) override { return kNone; }
  sdk::Error SdkGetPropertySize(sdk::CameraRef, sdk::PropertyId, std::int32_t, sdk::DataType*,
                                std::uint32_t*) override {
    return kNone;
  }
  sdk::Error SdkGetPropertyData(sdk::CameraRef, sdk::PropertyId, std::int32_t, std::uint32_t,
                                void*) override {
    return kNone;
  }
  sdk::Error SdkSetPropertyData(sdk::CameraRef, sdk::PropertyId, std::int32_t, std::uint32_t,
                                const void*) override {
    return kNone;
  }
  sdk::Error SdkGetPropertyDesc(sdk::CameraRef, sdk::PropertyId, sdk::PropertyDesc*) override {
    return kNone;
  }
  sdk::Error SdkSendCommand(sdk::CameraRef, sdk::CameraCommand, std::int32_t) override {
    return kNone;
  }
  sdk::Error SdkSendStatusCommand(sdk::CameraRef, sdk::CameraStatusCommand, std::int32_t) override {
    return kNone;
  }
  sdk::Error SdkGetDirectoryItemInfo(sdk::DirectoryItemRef, sdk::DirectoryItemInfo*) override {
    return kNone;
  }
  sdk::Error SdkDownload(sdk::DirectoryItemRef, std::uint32_t, sdk::StreamRef) override {
    return kNone;
  }
  sdk::Error SdkDownloadComplete(sdk::DirectoryItemRef) override { return kNone; }
  // No file is created or touched on disk, and the stream reference stays as the caller had it.
  sdk::Error SdkCreateFileStream(const char*, sdk::FileCreateDisposition, sdk::Access,
                                 sdk::StreamRef*) override {
    return kNone;
  }
  sdk::Error SdkWrite(sdk::StreamRef, std::uint64_t, const void*, std::uint64_t*) override {
    return kNone;
  }
  sdk::Error SdkGetLength(sdk::StreamRef, std::uint64_t*) override { return kNone; }
  // The callback and its context are not kept, here or in the handler setters below, so none is
  // ever called.
  sdk::Error SdkSetProgressCallback(sdk::BaseRef, sdk::ProgressCallback, sdk::ProgressOption,
                                    void*) override {
    return kNone;
  }
  sdk::Error SdkSetPropertyEventHandler(sdk::CameraRef, sdk::Event, sdk::PropertyEventHandler,
                                        void*) override {
    return kNone;
  }
  sdk::Error SdkSetObjectEventHandler(sdk::CameraRef, sdk::Event, sdk::ObjectEventHandler,
                                      void*) override {
    return kNone;
  }
  sdk::Error SdkSetCameraStateEventHandler(sdk::CameraRef, sdk::Event, sdk::StateEventHandler,
                                           void*) override {
    return kNone;
  }

 private:
  static constexpr sdk::Error kNone = sdk::kErrDeviceNotFound;
  // The address of a member serves as the handle: it is never null and differs between live
  // NullSdk objects, so one object's list is an invalid handle to another. It points to a char,
  // not an Object, and may only be compared, never dereferenced.
  sdk::BaseRef List() { return reinterpret_cast<sdk::BaseRef>(&listToken_); }
  // Only its address matters; the value is never read.
  char listToken_ = 0;
};

}  // namespace camera
