// Paginor Capture. The camera backend used when no other is available: no camera at all.
#include "camera/NullSdk.h"

namespace camera {

sdk::Error NullSdk::SdkRelease(sdk::BaseRef ref) {
  return ref == List() ? sdk::kOk : sdk::kErrInvalidHandle;
}

sdk::Error NullSdk::SdkGetCameraList(sdk::CameraListRef* outList) {
  if (!outList) return sdk::kErrInvalidPointer;
  *outList = List();
  return sdk::kOk;
}

sdk::Error NullSdk::SdkGetChildCount(sdk::BaseRef list, std::uint32_t* outCount) {
  if (list != List()) return sdk::kErrInvalidHandle;
  if (!outCount) return sdk::kErrInvalidPointer;
  *outCount = 0;
  return sdk::kOk;
}

sdk::Error NullSdk::SdkGetChildAtIndex(sdk::BaseRef list, std::int32_t, sdk::BaseRef*) {
  return list == List() ? sdk::kErrInvalidIndex : sdk::kErrInvalidHandle;
}

}  // namespace camera
