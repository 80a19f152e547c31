// Paginor Capture. Small pieces every user of the camera layer needs the same way.
#include "camera/SdkHelpers.h"

#include <cstdint>

namespace camera {

sdk::Error CameraAt(sdk::ICameraSdk& sdk, int index, ScopedRef& camera, sdk::DeviceInfo* info) {
  {
    ScopedRef list(sdk);
    std::uint32_t count = 0;
    sdk::Error e = sdk.SdkGetCameraList(&list);
    if (e == sdk::kOk) e = sdk.SdkGetChildCount(list.get(), &count);
    if (e == sdk::kOk) e = sdk.SdkGetChildAtIndex(list.get(), index, &camera);
    if (e != sdk::kOk) return e;
  }
  const sdk::Error e = sdk.SdkGetDeviceInfo(camera.get(), info);
  if (e != sdk::kOk) return e;
  return camera.get() ? sdk::kOk : sdk::kErrDeviceNotFound;
}

void ReleaseHandlers(sdk::ICameraSdk& sdk, sdk::CameraRef camera) {
  sdk.SdkSetPropertyEventHandler(camera, sdk::kPropertyEventAll, nullptr, nullptr);
  sdk.SdkSetObjectEventHandler(camera, sdk::kObjectEventAll, nullptr, nullptr);
  sdk.SdkSetCameraStateEventHandler(camera, sdk::kStateEventAll, nullptr, nullptr);
}

void ReleaseHandlersOfAllCameras(sdk::ICameraSdk& sdk) {
  ScopedRef list(sdk);
  if (sdk.SdkGetCameraList(&list) != sdk::kOk) return;
  std::uint32_t count = 0;
  sdk.SdkGetChildCount(list.get(), &count);
  for (std::uint32_t i = 0; i < count; ++i) {
    ScopedRef camera(sdk);
    if (sdk.SdkGetChildAtIndex(list.get(), static_cast<std::int32_t>(i), &camera) != sdk::kOk)
      continue;
    ReleaseHandlers(sdk, camera.get());
  }
}

sdk::Error DownloadToFile(sdk::ICameraSdk& sdk, sdk::DirectoryItemRef item, const char* path,
                          sdk::ProgressCallback progress, void* context) {
  sdk::StreamRef stream = nullptr;
  sdk::DirectoryItemInfo info{};
  sdk::Error err = sdk.SdkGetDirectoryItemInfo(item, &info);
  if (err == sdk::kOk) {
    err = sdk.SdkCreateFileStream(path, sdk::FileCreateDisposition::kCreateAlways,
                                  sdk::Access::kReadWrite, &stream);
  }
  if (err == sdk::kOk) {
    err = sdk.SdkSetProgressCallback(stream, progress, sdk::ProgressOption::kPeriodically, context);
  }
  if (err == sdk::kOk) err = sdk.SdkDownload(item, info.size, stream);
  if (err == sdk::kOk) err = sdk.SdkDownloadComplete(item);
  if (stream) {
    const sdk::Error released = sdk.SdkRelease(stream);
    if (err == sdk::kOk) err = released;
  }
  return err;
}

}  // namespace camera
