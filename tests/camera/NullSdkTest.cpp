// Paginor Capture. Tests of the no-camera backend.
#include <gtest/gtest.h>

#include "camera/NullSdk.h"

namespace {

// Calls the no-camera backend as a program would. Starting, listing and stopping succeed, and the
// list is a real reference that has to be released, though it holds nothing. The calls that need a
// device answer kErrDeviceNotFound, creating a file stream included.
TEST(NullSdk, ListsNoCameraAndFindsNoDevice) {
  camera::NullSdk sdk;
  EXPECT_EQ(sdk.SdkInitialize(), 0u);
  sdk::CameraListRef list = nullptr;
  ASSERT_EQ(sdk.SdkGetCameraList(&list), 0u);
  ASSERT_NE(list, nullptr);
  // Starts at 5 so that the zero checked below must have been written by the call.
  std::uint32_t count = 5;
  EXPECT_EQ(sdk.SdkGetChildCount(list, &count), 0u);
  EXPECT_EQ(count, 0u);
  sdk::CameraRef camera = nullptr;
  EXPECT_NE(sdk.SdkGetChildAtIndex(list, 0, &camera), 0u);
  EXPECT_EQ(sdk.SdkRelease(list), 0u);

  sdk::DeviceInfo info;
  const std::uint32_t two = 2;
  sdk::StreamRef stream = nullptr;
  EXPECT_EQ(sdk.SdkGetDeviceInfo(camera, &info), sdk::kErrDeviceNotFound);
  EXPECT_EQ(sdk.SdkOpenSession(camera), sdk::kErrDeviceNotFound);
  EXPECT_EQ(sdk.SdkSetPropertyData(camera, sdk::kPropSaveTo, 0, 4, &two), sdk::kErrDeviceNotFound);
  EXPECT_EQ(sdk.SdkSendCommand(camera, sdk::kCameraCommandTakePicture, 0), sdk::kErrDeviceNotFound);
  EXPECT_EQ(sdk.SdkCreateFileStream("x.jpg", sdk::FileCreateDisposition::kCreateAlways,
                                    sdk::Access::kReadWrite, &stream),
            sdk::kErrDeviceNotFound);
  EXPECT_EQ(sdk.SdkTerminate(), 0u);
}

}  // namespace
