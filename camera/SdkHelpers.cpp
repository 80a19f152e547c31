// Paginor Capture. Small pieces every user of the camera layer needs the same way.
#include "camera/SdkHelpers.h"

#include <cstdint>

namespace camera {

// Bundles the SDK call sequences for finding, opening and releasing cameras and for fetching a
// picture. ForEachCamera does the list walk for ListCameras and ReleaseHandlersOfAllCameras, while
// OpenCamera picks a single camera through CameraAt and then sets it up step by step. A sequence
// stops at its first failing call and passes that code on, except in ReleaseHandlers, which
// ignores results. ScopedRef holds the list and camera references, so an early return still
// releases them.
sdk::Error CameraAt(sdk::ICameraSdk& sdk, int index, ScopedRef& camera, sdk::DeviceInfo* info) {
  {
    ScopedRef list(sdk);
    std::uint32_t count = 0;
    // &list hands out the address of the holder's own field without releasing what it held, so a
    // ScopedRef is to be filled once. The same holds for the camera passed in, which should arrive
    // empty.
    sdk::Error e = sdk.SdkGetCameraList(&list);
    if (e == sdk::kOk) e = sdk.SdkGetChildCount(list.get(), &count);
    if (e == sdk::kOk) e = sdk.SdkGetChildAtIndex(list.get(), index, &camera);
    if (e != sdk::kOk) return e;
  }
  const sdk::Error e = sdk.SdkGetDeviceInfo(camera.get(), info);
  if (e != sdk::kOk) return e;
  // Success with a null reference becomes an error here, so a caller that gets kOk surely holds a
  // camera.
  return camera.get() ? sdk::kOk : sdk::kErrDeviceNotFound;
}

QString NameOf(const sdk::DeviceInfo& info) {
  // The length is capped at the field's size, so a description that fills the field without a
  // closing zero is not read past its end.
  return QString::fromUtf8(info.szDeviceDescription,
                           static_cast<qsizetype>(qstrnlen(info.szDeviceDescription,
                                                           sizeof info.szDeviceDescription)));
}

QString IdentityOf(const sdk::DeviceInfo& info) {
  // A port field holding "usb:001,005" gives length 11 and becomes the identity; one that starts
  // with a zero byte gives 0 and falls back to NameOf.
  const qsizetype port = static_cast<qsizetype>(qstrnlen(info.szPortName, sizeof info.szPortName));
  return port > 0 ? QString::fromUtf8(info.szPortName, port) : NameOf(info);
}

QString SerialOf(const sdk::DeviceInfo& info) {
  return QString::fromUtf8(info.szSerialNumber,
                           static_cast<qsizetype>(qstrnlen(info.szSerialNumber,
                                                           sizeof info.szSerialNumber)));
}

sdk::Error ForEachCamera(sdk::ICameraSdk& sdk, std::uint32_t* count,
                         const std::function<sdk::Error(int index, sdk::CameraRef camera)>& each) {
  *count = 0;
  ScopedRef list(sdk);
  sdk::Error e = sdk.SdkGetCameraList(&list);
  if (e == sdk::kOk) e = sdk.SdkGetChildCount(list.get(), count);
  // A failed count call may have written something, so the count goes back to 0 before the error
  // is passed on.
  if (e != sdk::kOk) {
    *count = 0;
    return e;
  }
  for (std::uint32_t i = 0; i < *count; ++i) {
    ScopedRef camera(sdk);
    e = sdk.SdkGetChildAtIndex(list.get(), static_cast<std::int32_t>(i), &camera);
    if (e == sdk::kOk) e = each(static_cast<int>(i), camera.get());
    // If the second of three cameras fails, the callback has finished for index 0, *count stays 3
    // and the third is not visited.
    if (e != sdk::kOk) return e;
  }
  return sdk::kOk;
}

sdk::Error ListCameras(sdk::ICameraSdk& sdk, std::vector<ListedCamera>* cameras,
                       std::uint32_t* count) {
  cameras->clear();
  return ForEachCamera(sdk, count, [&](int, sdk::CameraRef camera) {
    // Zeroed first, so a text field the call does not fill reads as empty.
    sdk::DeviceInfo info{};
    const sdk::Error e = sdk.SdkGetDeviceInfo(camera, &info);
    if (e == sdk::kOk) cameras->push_back({IdentityOf(info), NameOf(info), SerialOf(info)});
    return e;
  });
}

Opened OpenCamera(sdk::ICameraSdk& sdk, int index, const Handlers& handlers,
                  const OpenOptions& options, std::unique_ptr<CCameraModel>* model) {
  Opened opened;
  // The lambda lets each failing step leave with a plain return, while the fields of opened filled
  // so far still reach the caller.
  opened.error = [&]() -> sdk::Error {
    ScopedRef camera(sdk);
    sdk::DeviceInfo info{};
    sdk::Error e = CameraAt(sdk, index, camera, &info);
    if (e != sdk::kOk) return e;
    opened.id = IdentityOf(info);
    opened.name = NameOf(info);
    opened.serial = SerialOf(info);
    // The camera meant is gone, and another took its place in the list.
    if (!options.expectedId.isEmpty() && opened.id != options.expectedId)
      return sdk::kErrDeviceNotFound;

    // release() empties the local holder as the model takes the reference; otherwise it would be
    // released at the end of this scope as well. Assigning to *model also destroys any model it
    // held before.
    if (info.deviceSubType == 0) {
      *model = std::make_unique<CCameraModelNoUiLock>(sdk, camera.release());
    } else {
      *model = std::make_unique<CCameraModel>(sdk, camera.release());
    }
    const sdk::CameraRef cam = (*model)->GetCameraObject();
    void* const context =
        handlers.contextFor ? handlers.contextFor({opened.id, opened.name, opened.serial}) : nullptr;
    // Registered before the session opens, so an event raised during opening already finds its
    // handler. The context must be chosen by then, as it is handed over with each registration.
    e = sdk.SdkSetPropertyEventHandler(cam, sdk::kPropertyEventAll, handlers.property, context);
    if (e == sdk::kOk)
      e = sdk.SdkSetObjectEventHandler(cam, sdk::kObjectEventAll, handlers.object, context);
    if (e == sdk::kOk)
      e = sdk.SdkSetCameraStateEventHandler(cam, sdk::kStateEventAll, handlers.state, context);
    // Handlers already set stay registered on failure. The camera is still reachable through
    // *model, and ReleaseHandlers takes them back.
    if (e != sdk::kOk) return e;

    e = sdk.SdkOpenSession(cam);
    if (e != sdk::kOk) return e;
    opened.sessionOpen = true;

    const bool lock = options.lockControls && !(*model)->SkipsUiLock();
    if (lock) {
      e = sdk.SdkSendStatusCommand(cam, sdk::kCameraStatusUiLock, 0);
      if (e != sdk::kOk) return e;
    }
    const std::uint32_t saveTo = sdk::kSaveToHost;
    e = sdk.SdkSetPropertyData(cam, sdk::kPropSaveTo, 0, sizeof saveTo, &saveTo);
    if (e != sdk::kOk) return e;
    if (lock) e = sdk.SdkSendStatusCommand(cam, sdk::kCameraStatusUiUnlock, 0);
    return e;
  }();
  return opened;
}

// The results are ignored on purpose of order: a failure on one handler does not keep the other
// two from being taken back.
void ReleaseHandlers(sdk::ICameraSdk& sdk, sdk::CameraRef camera) {
  sdk.SdkSetPropertyEventHandler(camera, sdk::kPropertyEventAll, nullptr, nullptr);
  sdk.SdkSetObjectEventHandler(camera, sdk::kObjectEventAll, nullptr, nullptr);
  sdk.SdkSetCameraStateEventHandler(camera, sdk::kStateEventAll, nullptr, nullptr);
}

void ReleaseHandlersOfAllCameras(sdk::ICameraSdk& sdk) {
  std::uint32_t count = 0;
  ForEachCamera(sdk, &count, [&](int, sdk::CameraRef camera) {
    // The callback answers kOk whatever happened, so one camera that refuses does not end the walk
    // for the rest.
    ReleaseHandlers(sdk, camera);
    return sdk::kOk;
  });
}

sdk::Error DownloadToFile(sdk::ICameraSdk& sdk, sdk::DirectoryItemRef item, const char* path,
                          sdk::ProgressCallback progress, void* context) {
  // Stays null until the stream is created, which is how the end of the function knows whether
  // there is one to release.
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
    // The release can fail too, and its code counts only if all went well before: a download that
    // failed with 0x81 still answers 0x81.
    const sdk::Error released = sdk.SdkRelease(stream);
    if (err == sdk::kOk) err = released;
  }
  return err;
}

}  // namespace camera
