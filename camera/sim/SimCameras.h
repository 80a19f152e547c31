// Paginor Capture. The simulated rig's cameras: what SimRig does, without the call log and the
// faults a test injects, which lie over it.
#pragma once

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera/BackendBase.h"
#include "camera/Sdk.h"
#include "camera/sim/SimRig.h"

class QTimer;

namespace sim {

struct Camera;
class PictureMaker;

// The operations BackendBase does for both backends (lists, references, streams, downloads,
// handlers) are its own; the others are the cameras'. SimRig's comment says how they behave.
class RigCameras : public QObject, public camera::BackendBase {
  Q_OBJECT

 public:
  explicit RigCameras(const Options& options);
  ~RigCameras() override;

  void SetControlPath(const std::string& path);
  void SetLogPath(const std::string& path);
  std::string ApplyControlLine(const std::string& line);

  using camera::BackendBase::OutstandingReferences;
  int OpenSessions() const;
  int UnpluggedCameras() const { return static_cast<int>(unplugged_.size()); }
  std::size_t PictureBytes() const;

  // How the call log names a reference: by its camera's number ("1"), or "?"; a reference given
  // back by its kind too ("camera 1", "list").
  std::string CameraTag(sdk::BaseRef ref) const;
  std::string ReleaseTag(sdk::BaseRef ref) const;

  sdk::Error SdkInitialize() override;
  sdk::Error SdkTerminate() override;
  sdk::Error SdkGetDeviceInfo(sdk::CameraRef camera, sdk::DeviceInfo* outInfo) override;
  sdk::Error SdkOpenSession(sdk::CameraRef camera) override;
  sdk::Error SdkCloseSession(sdk::CameraRef camera) override;
  sdk::Error SdkGetPropertySize(sdk::CameraRef camera, sdk::PropertyId property, std::int32_t param,
                                sdk::DataType* outType, std::uint32_t* outSize) override;
  sdk::Error SdkGetPropertyData(sdk::CameraRef camera, sdk::PropertyId property, std::int32_t param,
                                std::uint32_t size, void* outData) override;
  sdk::Error SdkSetPropertyData(sdk::CameraRef camera, sdk::PropertyId property, std::int32_t param,
                                std::uint32_t size, const void* data) override;
  sdk::Error SdkGetPropertyDesc(sdk::CameraRef camera, sdk::PropertyId property,
                                sdk::PropertyDesc* outDesc) override;
  sdk::Error SdkSendCommand(sdk::CameraRef camera, sdk::CameraCommand command,
                            std::int32_t param) override;
  sdk::Error SdkSendStatusCommand(sdk::CameraRef camera, sdk::CameraStatusCommand command,
                                  std::int32_t param) override;

 signals:
  void devicesChanged();

 private:
  // camera::BackendBase
  sdk::Error ListCameras(std::vector<std::shared_ptr<camera::CameraRecord>>* out) override;
  bool Present(const camera::CameraRecord& camera) const override;
  bool KeepsIdleHandle(const camera::CameraRecord& camera) const override;
  sdk::Error ItemProblem(const camera::RefObject& item) const override;
  sdk::Error ReadItem(camera::RefObject& item, std::uint32_t size, DownloadWriter& writer) override;
  // Appends the picture's line to the picture log.
  void Delivered(const camera::RefObject& item) override;

  // The camera behind a camera reference; *code says why there is none (0x61, 0x80).
  std::shared_ptr<Camera> CameraOf(sdk::BaseRef ref, sdk::Error* code) const;
  std::shared_ptr<Camera> MakeCamera();

  // Runs fn from the event loop soon, unless the rig is terminated first.
  void Post(std::function<void()> fn);
  void DeliverPicture(const std::shared_ptr<Camera>& camera);
  void RaiseProperty(const std::shared_ptr<Camera>& camera, sdk::PropertyId property);
  void RaiseState(const std::shared_ptr<Camera>& camera, sdk::Event event, std::uint32_t param);
  void CancelShots(Camera& camera);
  void AppendLog(const std::string& line);
  void PollControl();

  Options options_;
  std::vector<std::shared_ptr<Camera>> cameras_;  // the cameras plugged in, in list order
  int nextCameraNumber_ = 0;
  int nextPort_ = 1;  // each plug takes a port of its own, as a USB bus numbers its devices
  // The last SimRig::kUnpluggedKept cameras unplugged, last one last.
  std::vector<std::shared_ptr<Camera>> unplugged_;
  // A transfer runs on a thread of the caller's while the GUI thread goes on with other calls:
  // the references are under BackendBase's lock, and the cameras' broken and stalled downloads
  // under this one. Neither is held while calling out.
  mutable std::mutex mutex_;
  std::condition_variable stallEnded_;  // a stalled transfer's camera was resumed or unplugged
  std::mutex logMutex_;                 // the picture log is appended to by transfers
  bool terminated_ = false;

  std::uint64_t generation_ = 0;  // bumped by SdkTerminate: drops what was posted before

  std::string logPath_;
  std::string controlPath_;
  int controlFd_ = -1;
  int controlDummyWriter_ = -1;
  std::string controlBuffer_;
  QTimer* controlTimer_ = nullptr;
};

}  // namespace sim
