// Paginor Capture. The simulated rig's inner records: its cameras and pictures.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "camera/BackendBase.h"
#include "camera/Sdk.h"
#include "camera/sim/SimProperties.h"

class QTimer;

namespace sim {

class PictureMaker;

struct Camera : camera::CameraRecord {
  int number = 0;  // 0 for the first camera made
  std::string name;
  std::uint32_t subType = 0;
  bool leftPage = true;
  int port = 0;                     // the number of the USB port it is plugged into now
  std::atomic<bool> plugged{true};  // read by transfers on their own threads
  // Another program holds the camera: it is listed, by its port only, and cannot be opened.
  bool held = false;
  bool noSerial = false;  // tells no serial number, as some bodies do
  bool session = false;
  bool uiLocked = false;
  std::vector<Property> properties;

  // Faults waiting for the operation they spoil, each used once, oldest first.
  int focusFails = 0;
  int fullShots = 0;  // shots that end without a picture, the camera's memory full
  std::deque<sdk::Error> refusedShots;
  std::deque<int> failedDownloads;  // percent delivered before the transfer breaks
  // Percent delivered before the transfer stops dead: no byte and no progress report comes
  // until the camera is resumed or unplugged, as a camera that stops answering mid-transfer.
  std::deque<int> stalledDownloads;
  bool stalled = false;  // a transfer of this camera stands still now (under the rig's lock)
  // How often the camera was resumed: a resume that comes before its download reached the
  // point where it was to stall, or before the download began, lets it go on all the same.
  std::uint64_t resumes = 0;
  // What spoils the next picture (a later command of the same kind replaces an earlier one).
  int blurRadius = 0;       // pixels; 0 for a sharp picture
  double darkFactor = 1.0;  // 1 for a well lit one
  bool samePage = false;    // the previous page again

  std::uint32_t serial = 0;  // of the last picture made
  QTimer* shot = nullptr;    // the picture under way, between command and picture
  std::shared_ptr<PictureMaker> pictures;

  Property* Find(sdk::PropertyId id) {
    for (Property& p : properties)
      if (p.id == id) return &p;
    return nullptr;
  }
};

// An item: a picture waiting in the camera.
struct RigPicture : camera::RefObject {
  RigPicture() : RefObject(Kind::kItem) {}
  std::shared_ptr<const std::string> bytes;
  std::uint32_t serial = 0;
  std::uint64_t downloadedBytes = 0;  // of the last whole download
  std::string sha256;                 // of the bytes, in hex, made with them for the rig's log
};

}  // namespace sim
