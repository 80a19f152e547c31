// Paginor Capture. Small pieces every user of the camera layer needs the same way.
#pragma once

#include <utility>

#include "camera/Sdk.h"

namespace camera {

// Releases an SDK reference when it goes out of scope.
class ScopedRef {
 public:
  explicit ScopedRef(sdk::ICameraSdk& sdk) : m_sdk(sdk) {}
  ~ScopedRef() {
    if (m_ref) m_sdk.SdkRelease(m_ref);
  }
  ScopedRef(const ScopedRef&) = delete;
  ScopedRef& operator=(const ScopedRef&) = delete;
  sdk::BaseRef* operator&() { return &m_ref; }
  sdk::BaseRef get() const { return m_ref; }
  sdk::BaseRef release() { return std::exchange(m_ref, nullptr); }

 private:
  sdk::ICameraSdk& m_sdk;
  sdk::BaseRef m_ref = nullptr;
};

// The camera at that index of the camera list, into *camera, with its device information.
// Answers the first failing call's code, or 0x80 when the list hands out no camera.
sdk::Error CameraAt(sdk::ICameraSdk& sdk, int index, ScopedRef& camera, sdk::DeviceInfo* info);

// Takes the three event handlers back from the camera.
void ReleaseHandlers(sdk::ICameraSdk& sdk, sdk::CameraRef camera);
// The same for every connected camera: no camera event may reach a window that is gone.
void ReleaseHandlersOfAllCameras(sdk::ICameraSdk& sdk);

// Copies a picture waiting in a camera into a file through an atomic file stream, with progress,
// on the calling thread. The stream is given back whatever happens, so a download that did not
// complete leaves any earlier file of that name as it was. Answers the first failing call's code.
sdk::Error DownloadToFile(sdk::ICameraSdk& sdk, sdk::DirectoryItemRef item, const char* path,
                          sdk::ProgressCallback progress, void* context);

}  // namespace camera
