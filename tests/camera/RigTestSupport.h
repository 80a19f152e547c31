// Paginor Capture. Test helpers: a program's side of the camera SDK, driving the rig through
// the interface only.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "camera/Sdk.h"
#include "camera/sim/SimRig.h"

namespace rigtest {

// Small, fast pictures with no waiting, unless a test asks for more.
inline sim::Options FastOptions(const std::string& extra = {}) {
  sim::Options options;
  const std::string text =
      "size=640x480,bandwidth=0,shutter=0" + (extra.empty() ? std::string() : "," + extra);
  EXPECT_EQ(sim::ParseOptions(text, &options), "");
  return options;
}

inline std::string ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

inline QStringList FolderEntries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// What a program registers on a camera: records every event, and on a new picture runs the
// transfer of the program (item information, file stream, progress, download, complete,
// release) into `target`, as the object handler does.
struct Program {
  explicit Program(sdk::ICameraSdk* s = nullptr) : sdk(s) {}

  sdk::ICameraSdk* sdk;
  std::vector<std::pair<sdk::Event, std::uint32_t>> propertyEvents;  // event, property
  std::vector<std::pair<sdk::Event, std::uint32_t>> stateEvents;     // event, parameter
  std::vector<sdk::Event> objectEvents;
  std::string target;  // where a picture goes; empty: pictures are not transferred
  std::vector<std::uint32_t> percents;
  std::uint32_t itemSize = 0;
  sdk::Error transferResult = 0;
  int transfers = 0;
  bool inSdkCall = false;        // set by a test around a call that must not raise events
  bool eventDuringCall = false;  // an event arrived inside such a call

  static sdk::Error OnProperty(sdk::Event event, sdk::PropertyId property, std::uint32_t,
                               void* context) {
    auto* p = static_cast<Program*>(context);
    p->eventDuringCall |= p->inSdkCall;
    p->propertyEvents.emplace_back(event, property);
    return 0;
  }
  static sdk::Error OnObject(sdk::Event event, sdk::BaseRef item, void* context) {
    auto* p = static_cast<Program*>(context);
    p->eventDuringCall |= p->inSdkCall;
    p->objectEvents.push_back(event);
    if (event == sdk::kObjectEventDirItemRequestTransfer && !p->target.empty())
      p->transferResult = p->Transfer(item);
    return p->transferResult;
  }
  static sdk::Error OnState(sdk::Event event, std::uint32_t param, void* context) {
    auto* p = static_cast<Program*>(context);
    p->eventDuringCall |= p->inSdkCall;
    p->stateEvents.emplace_back(event, param);
    return 0;
  }
  static sdk::Error OnProgress(std::uint32_t percent, void* context, bool*) {
    static_cast<Program*>(context)->percents.push_back(percent);
    return 0;
  }

  sdk::Error Transfer(sdk::BaseRef item) {
    ++transfers;
    percents.clear();
    sdk::DirectoryItemInfo info;
    if (sdk::Error e = sdk->SdkGetDirectoryItemInfo(item, &info)) return e;
    itemSize = info.size;
    sdk::StreamRef stream = nullptr;
    if (sdk::Error e =
            sdk->SdkCreateFileStream(target.c_str(), sdk::FileCreateDisposition::kCreateAlways,
                                     sdk::Access::kReadWrite, &stream))
      return e;
    sdk::Error e = sdk->SdkSetProgressCallback(stream, &Program::OnProgress,
                                               sdk::ProgressOption::kPeriodically, this);
    if (!e) e = sdk->SdkDownload(item, info.size, stream);
    if (!e) e = sdk->SdkDownloadComplete(item);
    // Released on failure too; the rig must clean up either way.
    const sdk::Error released = sdk->SdkRelease(stream);
    return e ? e : released;
  }
};

// The opening sequence of the program: list, camera, handlers, session, save to the computer.
// Answers the camera reference (which the caller releases) or null after a failed expectation.
inline sdk::CameraRef OpenCamera(sdk::ICameraSdk& sdk, Program& program, int index) {
  sdk::CameraListRef list = nullptr;
  sdk::CameraRef camera = nullptr;
  EXPECT_EQ(sdk.SdkGetCameraList(&list), 0u);
  EXPECT_EQ(sdk.SdkGetChildAtIndex(list, index, &camera), 0u);
  EXPECT_EQ(sdk.SdkRelease(list), 0u);
  if (!camera) return nullptr;
  EXPECT_EQ(sdk.SdkSetPropertyEventHandler(camera, sdk::kPropertyEventAll, &Program::OnProperty,
                                           &program),
            0u);
  EXPECT_EQ(
      sdk.SdkSetObjectEventHandler(camera, sdk::kObjectEventAll, &Program::OnObject, &program), 0u);
  EXPECT_EQ(
      sdk.SdkSetCameraStateEventHandler(camera, sdk::kStateEventAll, &Program::OnState, &program),
      0u);
  EXPECT_EQ(sdk.SdkOpenSession(camera), 0u);
  const std::uint32_t saveTo = sdk::kSaveToHost;
  EXPECT_EQ(sdk.SdkSetPropertyData(camera, sdk::kPropSaveTo, 0, 4, &saveTo), 0u);
  return camera;
}

inline std::int32_t ReadProperty(sdk::ICameraSdk& sdk, sdk::CameraRef camera,
                                 sdk::PropertyId property) {
  std::int32_t value = -12345;
  EXPECT_EQ(sdk.SdkGetPropertyData(camera, property, 0, 4, &value), 0u);
  return value;
}

}  // namespace rigtest
