// Paginor Capture. A camera SDK that passes every call on to another one: the base of layers that
// watch or bend a few calls (the rig's call log and injected faults, the capture benchmark's
// stamps, the tests' hooks) and leave the rest.
#pragma once

#include <cstdint>

#include "camera/Sdk.h"

namespace camera {

// Each operation hands its arguments unchanged to the inner SDK and returns that SDK's code as it
// came. A derived layer overrides the calls it cares about and reaches the wrapped SDK through
// Inner(). The class adds no locking, checks or state beyond the reference, so the threading and
// ownership rules are those of the inner SDK.
class PassThroughSdk : public sdk::ICameraSdk {
 public:
  // The inner SDK is borrowed, not owned: it must outlive this object, which never deletes it.
  explicit PassThroughSdk(sdk::ICameraSdk& inner) : m_inner(inner) {}

  sdk::Error SdkInitialize() override { return m_inner.SdkInitialize(); }
  // Ends the inner SDK itself, so anything else using that same instance loses it too.
  sdk::Error SdkTerminate() override { return m_inner.SdkTerminate(); }
  // References are the inner SDK's own, not wrapped ones. One obtained through this layer can be
  // released on the inner SDK directly, and the other way round.
  sdk::Error SdkRelease(sdk::BaseRef ref) override { return m_inner.SdkRelease(ref); }
  sdk::Error SdkRetain(sdk::BaseRef ref) override { return m_inner.SdkRetain(ref); }
  sdk::Error SdkGetCameraList(sdk::CameraListRef* outList) override {
    return m_inner.SdkGetCameraList(outList);
  }
  sdk::Error SdkGetChildCount(sdk::BaseRef list, std::uint32_t* outCount) override {
    return m_inner.SdkGetChildCount(list, outCount);
  }
  // The child comes back as the inner SDK made it; a layer that wants to tell cameras apart can
  // compare these pointers.
  sdk::Error SdkGetChildAtIndex(sdk::BaseRef list, std::int32_t index,
                                sdk::BaseRef* outChild) override {
    return m_inner.SdkGetChildAtIndex(list, index, outChild);
  }
  sdk::Error SdkGetDeviceInfo(sdk::CameraRef camera, sdk::DeviceInfo* outInfo) override {
    return m_inner.SdkGetDeviceInfo(camera, outInfo);
  }
  sdk::Error SdkOpenSession(sdk::CameraRef camera) override {
    return m_inner.SdkOpenSession(camera);
  }
  sdk::Error SdkCloseSession(sdk::CameraRef camera) override {
    return m_inner.SdkCloseSession(camera);
  }
  sdk::Error SdkGetPropertySize(sdk::CameraRef camera, sdk::PropertyId property, std::int32_t param,
                                sdk::DataType* outType, std::uint32_t* outSize) override {
    return m_inner.SdkGetPropertySize(camera, property, param, outType, outSize);
  }
  // size and outData go on unchecked; a mismatch between them and the property is for the inner
  // SDK to judge.
  sdk::Error SdkGetPropertyData(sdk::CameraRef camera, sdk::PropertyId property, std::int32_t param,
                                std::uint32_t size, void* outData) override {
    return m_inner.SdkGetPropertyData(camera, property, param, size, outData);
  }
  sdk::Error SdkSetPropertyData(sdk::CameraRef camera, sdk::PropertyId property, std::int32_t param,
                                std::uint32_t size, const void* data) override {
    return m_inner.SdkSetPropertyData(camera, property, param, size, data);
  }
  sdk::Error SdkGetPropertyDesc(sdk::CameraRef camera, sdk::PropertyId property,
                                sdk::PropertyDesc* outDesc) override {
    return m_inner.SdkGetPropertyDesc(camera, property, outDesc);
  }
  // Returns when the inner call does. A picture taken by the command is announced later by an
  // object event, so a layer that times captures must watch that event as well.
  sdk::Error SdkSendCommand(sdk::CameraRef camera, sdk::CameraCommand command,
                            std::int32_t param) override {
    return m_inner.SdkSendCommand(camera, command, param);
  }
  sdk::Error SdkSendStatusCommand(sdk::CameraRef camera, sdk::CameraStatusCommand command,
                                  std::int32_t param) override {
    return m_inner.SdkSendStatusCommand(camera, command, param);
  }
  sdk::Error SdkGetDirectoryItemInfo(sdk::DirectoryItemRef item,
                                     sdk::DirectoryItemInfo* outInfo) override {
    return m_inner.SdkGetDirectoryItemInfo(item, outInfo);
  }
  // May run on a thread of the caller's, for two cameras at once, so an override that keeps state
  // shared between transfers must guard it. Progress callbacks arrive from inside this call,
  // before it returns.
  sdk::Error SdkDownload(sdk::DirectoryItemRef item, std::uint32_t size,
                         sdk::StreamRef stream) override {
    return m_inner.SdkDownload(item, size, stream);
  }
  // A file stream's target takes its name during the inner call, so an override that needs the
  // finished file must forward first and look only after success.
  sdk::Error SdkDownloadComplete(sdk::DirectoryItemRef item) override {
    return m_inner.SdkDownloadComplete(item);
  }
  sdk::Error SdkCreateFileStream(const char* path, sdk::FileCreateDisposition disposition,
                                 sdk::Access access, sdk::StreamRef* outStream) override {
    return m_inner.SdkCreateFileStream(path, disposition, access, outStream);
  }
  sdk::Error SdkWrite(sdk::StreamRef stream, std::uint64_t size, const void* data,
                      std::uint64_t* outWritten) override {
    return m_inner.SdkWrite(stream, size, data, outWritten);
  }
  sdk::Error SdkGetLength(sdk::StreamRef stream, std::uint64_t* outLength) override {
    return m_inner.SdkGetLength(stream, outLength);
  }
  // The pointer to an array keeps the length of 65 in the type: 64 hex digits and the terminating
  // zero.
  sdk::Error SdkGetSha256(sdk::StreamRef stream, char (*outHex)[65]) override {
    return m_inner.SdkGetSha256(stream, outHex);
  }
  // The inner SDK gets the caller's callback and context themselves and calls them without coming
  // back through this layer. To see progress, a derived class must register a callback of its own
  // here and pass the calls on.
  sdk::Error SdkSetProgressCallback(sdk::BaseRef ref, sdk::ProgressCallback callback,
                                    sdk::ProgressOption option, void* context) override {
    return m_inner.SdkSetProgressCallback(ref, callback, option, context);
  }
  sdk::Error SdkSetPropertyEventHandler(sdk::CameraRef camera, sdk::Event event,
                                        sdk::PropertyEventHandler handler, void* context) override {
    return m_inner.SdkSetPropertyEventHandler(camera, event, handler, context);
  }
  // As with progress, events bypass this layer. A derived class that wants to see them puts in its
  // own handler and context, keeps the caller's pair, and must stay alive while registered.
  sdk::Error SdkSetObjectEventHandler(sdk::CameraRef camera, sdk::Event event,
                                      sdk::ObjectEventHandler handler, void* context) override {
    return m_inner.SdkSetObjectEventHandler(camera, event, handler, context);
  }
  sdk::Error SdkSetCameraStateEventHandler(sdk::CameraRef camera, sdk::Event event,
                                           sdk::StateEventHandler handler, void* context) override {
    return m_inner.SdkSetCameraStateEventHandler(camera, event, handler, context);
  }

 protected:
  // For overrides in derived classes: calling the same operation on Inner() forwards it, whereas
  // calling it on this object would enter the override again.
  sdk::ICameraSdk& Inner() { return m_inner; }

 private:
  // Being a reference, it is bound once and cannot be pointed at another SDK later; this also
  // rules out assigning one layer to another.
  sdk::ICameraSdk& m_inner;
};

}  // namespace camera
