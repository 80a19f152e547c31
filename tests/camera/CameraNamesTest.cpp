// Paginor Capture. Tests of how a camera is known and named: its identity is its model and serial
// number whatever port it is on, and two bodies of one model are told apart wherever they are
// named.
#include <gtest/gtest.h>

#include <cstring>

#include "RigTestSupport.h"
#include "camera/ErrorDetail.h"
#include "camera/SdkHelpers.h"

namespace {

sdk::DeviceInfo Info(const char* model, const char* serial, const char* port) {
  sdk::DeviceInfo info{};
  std::strncpy(info.szDeviceDescription, model, sizeof info.szDeviceDescription - 1);
  std::strncpy(info.szSerialNumber, serial, sizeof info.szSerialNumber - 1);
  std::strncpy(info.szPortName, port, sizeof info.szPortName - 1);
  return info;
}

TEST(CameraNames, IdentityIsTheSerialNumberWhateverThePort) {
  EXPECT_EQ(camera::IdentityOf(Info("VC", "VCAM001", "usb:001,005")),
            camera::IdentityOf(Info("VC", "VCAM001", "usb:001,012")));
  EXPECT_NE(camera::IdentityOf(Info("VC", "VCAM001", "usb:001,005")),
            camera::IdentityOf(Info("VC", "VCAM002", "usb:001,005")));
  // The same serial from another maker is another camera.
  EXPECT_NE(camera::IdentityOf(Info("VC", "1", "usb:001,005")),
            camera::IdentityOf(Info("XZ", "1", "usb:001,005")));
  // Without a serial number a camera is known by its port, and says so.
  const QString byPort = camera::IdentityOf(Info("VC", "", "usb:001,005"));
  EXPECT_TRUE(camera::KnownByPort(byPort));
  EXPECT_FALSE(camera::KnownByPort(camera::IdentityOf(Info("VC", "VCAM001", "usb:001,005"))));
  EXPECT_NE(byPort, camera::IdentityOf(Info("VC", "", "usb:001,012")));
}

TEST(CameraNames, CamerasThatWouldReadAlikeGetTheirSerialsLastDigits) {
  struct Case {
    const char* what;
    std::vector<camera::NameParts> cameras;
    std::vector<QString> names;
  };
  const Case cases[] = {
      {"two models",
       {{"Model X", "123456", {}, {}}, {"Model Y", "123457", {}, {}}},
       {"Model X", "Model Y"}},
      {"one model", {{"VC", "VCAM001", {}, {}}, {"VC", "VCAM002", {}, {}}}, {"VC M001", "VC M002"}},
      {"last four alike",
       {{"VC", "AB0001", {}, {}}, {"VC", "CD0001", {}, {}}, {"VC", "CD0002", {}, {}}},
       {"VC B0001", "VC D0001", "VC 0002"}},
      {"owner names",
       {{"VC", "1", "Left body", {}}, {"VC", "2", "Right body", {}}},
       {"Left body", "Right body"}},
      {"no serial",
       {{"VC", "", {}, "usb:001,004"}, {"VC", "VCAM009", {}, "usb:001,005"}},
       {"VC (usb:001,004)", "VC M009"}},
      {"short serial", {{"VC", "7", {}, {}}, {"VC", "8", {}, {}}}, {"VC 7", "VC 8"}},
      {"alone", {{"VC", "VCAM001", {}, {}}}, {"VC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(camera::DistinctNames(c.cameras), c.names);
  }
}

// The rig's camera is the same camera after a replug on another port; one held by another
// program is listed by its model and port only, with the reason, and its session refuses.
TEST(CameraNames, TheRigsCamerasByIdentity) {
  sim::SimRig rig(rigtest::FastOptions("cameras=2"));
  ASSERT_EQ(rig.SdkInitialize(), 0u);
  std::vector<camera::ListedCamera> listed;
  std::uint32_t count = 0;
  ASSERT_EQ(camera::ListCameras(rig, &listed, &count), 0u);
  ASSERT_EQ(listed.size(), 2u);
  const QString b = listed[1].id;
  EXPECT_EQ(listed[1].port, "usb:sim,002");

  ASSERT_EQ(rig.ApplyControlLine("unplug 1"), "");
  ASSERT_EQ(rig.ApplyControlLine("plug-back"), "");
  ASSERT_EQ(camera::ListCameras(rig, &listed, &count), 0u);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].id, b);
  EXPECT_EQ(listed[1].port, "usb:sim,003");
  {
    camera::ScopedRef found(rig);
    sdk::DeviceInfo info{};
    ASSERT_EQ(camera::CameraWithIdentity(rig, b, found, &info), 0u);
    EXPECT_EQ(camera::SerialOf(info), "SIM00002");
    EXPECT_EQ(std::string(info.szPortName), "usb:sim,003");
    camera::ScopedRef none(rig);
    EXPECT_EQ(camera::CameraWithIdentity(rig, "Virtual Camera Q #SIM00099", none, &info),
              sdk::kErrDeviceNotFound);
    EXPECT_EQ(none.get(), nullptr);
  }

  ASSERT_EQ(rig.ApplyControlLine("hold 0"), "");
  ASSERT_EQ(camera::ListCameras(rig, &listed, &count), 0u);
  EXPECT_EQ(listed[0].openError, sdk::kErrCameraHeldElsewhere);
  EXPECT_TRUE(listed[0].serial.isEmpty());
  EXPECT_TRUE(camera::KnownByPort(listed[0].id));
  std::unique_ptr<CCameraModel> model;
  const camera::Opened opened = camera::OpenCamera(rig, 0, {}, {}, &model);
  EXPECT_EQ(opened.error, sdk::kErrCameraHeldElsewhere);
  EXPECT_FALSE(opened.sessionOpen);
  model.reset();
  ASSERT_EQ(rig.ApplyControlLine("release 0"), "");
  ASSERT_EQ(camera::ListCameras(rig, &listed, &count), 0u);
  EXPECT_EQ(listed[0].openError, 0u);
  EXPECT_EQ(listed[0].serial, "SIM00001");
  EXPECT_EQ(rig.ApplyControlLine("plug-back"), "\"plug-back\": no camera was unplugged");
  EXPECT_EQ(rig.SdkTerminate(), 0u);
}

}  // namespace
