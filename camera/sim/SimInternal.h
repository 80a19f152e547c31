// Paginor Capture. The simulated rig's inner records: cameras and the objects behind references.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "camera/FileStream.h"
#include "camera/Sdk.h"
#include "camera/sim/SimProperties.h"

class QTimer;

namespace sim {

class PictureMaker;
struct RigObject;

struct Camera {
  int number = 0;  // 0 for the first camera made
  std::string name;
  std::uint32_t subType = 0;
  bool leftPage = true;
  std::atomic<bool> plugged{true};  // read by transfers on their own threads
  bool session = false;
  bool uiLocked = false;
  std::vector<Property> properties;

  // The one object behind every reference to this camera; it counts the references out.
  RigObject* handle = nullptr;

  sdk::Event propertyMask = 0;
  sdk::PropertyEventHandler propertyHandler = nullptr;
  void* propertyContext = nullptr;
  sdk::Event objectMask = 0;
  sdk::ObjectEventHandler objectHandler = nullptr;
  void* objectContext = nullptr;
  sdk::Event stateMask = 0;
  sdk::StateEventHandler stateHandler = nullptr;
  void* stateContext = nullptr;

  // Faults waiting for the operation they spoil, each used once, oldest first.
  int focusFails = 0;
  std::deque<sdk::Error> refusedShots;
  std::deque<int> failedDownloads;  // percent delivered before the transfer breaks
  // Percent delivered before the transfer stops dead: no byte and no progress report comes
  // until the camera is resumed or unplugged, as a camera that stops answering mid-transfer.
  std::deque<int> stalledDownloads;
  bool stalled = false;  // a transfer of this camera stands still now (under the rig's lock)

  std::uint32_t serial = 0;  // of the last picture made
  QTimer* shot = nullptr;    // the picture under way, between command and picture
  std::shared_ptr<PictureMaker> pictures;

  Property* Find(sdk::PropertyId id) {
    for (Property& p : properties)
      if (p.id == id) return &p;
    return nullptr;
  }
};

struct RigObject {
  enum class Kind { kList, kCamera, kItem, kStream };
  explicit RigObject(Kind k) : kind(k) {}

  Kind kind;
  int refs = 1;

  // kList: the cameras plugged in when the list was taken, in list order.
  std::vector<std::shared_ptr<Camera>> cameras;
  // kCamera, kItem: the camera.
  std::shared_ptr<Camera> camera;

  // kItem: the picture waiting in the camera.
  std::shared_ptr<const std::string> bytes;
  std::uint32_t serial = 0;
  std::string fileName;
  const RigObject* downloadedInto = nullptr;  // the stream of the last whole download
  std::uint64_t downloadedBytes = 0;

  // kStream
  std::unique_ptr<camera::FileStream> file;
  sdk::ProgressCallback progress = nullptr;
  sdk::ProgressOption progressOption = sdk::ProgressOption::kNone;
  void* progressContext = nullptr;
};

}  // namespace sim
