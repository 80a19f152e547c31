// Paginor Capture. The camera backend for real cameras, on libgphoto2.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/BackendBase.h"
#include "camera/Sdk.h"

namespace gphoto {

struct Device;
struct Link;
struct PictureFound;
class Library;

struct Options {
  // From the take-picture command to the picture's arrival; a camera that sends nothing by
  // then has its shot reported as failed ("Timeout.").
  int captureDeadlineMs = 30000;
  // The longest a call waits for a camera's worker, and a download for its next chunk.
  int callDeadlineMs = 20000;
  // Bytes per read of a download.
  int chunkBytes = 512 * 1024;
  // How often a camera with an open session is asked for events while nothing else runs.
  int pollIntervalMs = 200;
};

// Real cameras through libgphoto2, with the same codes and records as the simulated rig.
//
// Connections: each camera found is opened once (gp_camera_init) and kept open until it goes
// from the bus or the SDK ends, so sessions cost nothing. A camera is known by its serial
// number: the camera list is ordered by serial, and a camera that is unplugged and plugged in
// again is the same camera (its references stay good). A camera that cannot be opened (held by
// another program, no permission) is listed after the others and its session fails with a code
// that says why (kErrCameraHeldElsewhere, kErrNoDevicePermission, with a detail naming the
// device).
//
// Threads: every operation is called on the GUI thread except a picture's transfer:
// SdkDownload and SdkDownloadComplete may run on a thread of the caller's while the GUI thread
// goes on with calls on other objects. What the two share with the GUI thread is made safe for
// that: the registry of references (BackendBase) is under one mutex, held only for a look-up or
// a change and never while a progress callback, a handler or a camera's worker runs; an object
// that a call looked up lives until that call is done, even when its last reference is given
// back meanwhile. A camera's "save to" setting and its session state are atomics, a link's lost
// flag too, and a link takes tasks from any thread. The progress callback runs on the thread that
// called SdkDownload. SdkTerminate, or destroying the SDK, while a transfer is still inside
// SdkDownload or SdkDownloadComplete is the caller's fault: join the transfers first.
// Each camera has one worker thread that makes every libgphoto2 call on it; detection, opening
// and closing are serialised across the process (a transfer detects too, to tell an unplug from
// another failure). A transfer is one task of its camera's worker: the worker reads the picture
// chunk by chunk and SdkDownload writes each chunk into the stream as it comes, so another call
// on the same camera (a property read) waits until the transfer has ended. Handlers are called
// on the GUI thread from its event loop, never from inside an SDK call.
//
// Pictures: the take-picture command triggers the capture and answers the camera's refusal at
// once. The worker then waits for the camera's "file added" event; the picture is announced by
// object event 0x208. A picture that does not come within Options::captureDeadlineMs is
// announced all the same, as an item whose operations answer kErrTimeout, so the window reports
// the failed shot. A camera that could not focus raises state event 0x305 with 0x8D01. After a
// picture has been saved (SdkDownloadComplete) it is deleted from the camera. An item stays good
// for its transfer until its camera goes from the bus, whether or not the session is still open.
//
// Unplug: a camera that stops answering raises state event 0x301 to its handler, then
// devicesChanged(); its operations answer 0x80 until it is plugged in again and listed. A camera
// reference goes with its last SdkRelease.
class GphotoSdk : public QObject, public camera::BackendBase {
  Q_OBJECT

 public:
  explicit GphotoSdk(const Options& options = {}, QObject* parent = nullptr);
  ~GphotoSdk() override;

  // How many times a camera was opened (gp_camera_init succeeded) since the start.
  int CameraOpens() const { return opens_.load(); }

  // sdk::ICameraSdk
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
  // The rest (references, lists, items, streams, handlers) as BackendBase does them.

 signals:
  // A camera went from the bus while it was in use. Emitted from the event loop.
  void devicesChanged();

 private:
  // camera::BackendBase
  sdk::Error ListCameras(std::vector<std::shared_ptr<camera::CameraRecord>>* out) override;
  // A camera on the bus, or one there that could not be opened (its operations say why).
  bool Present(const camera::CameraRecord& camera) const override;
  sdk::Error ItemProblem(const camera::RefObject& item) const override;
  sdk::Error ReadItem(camera::RefObject& item, std::uint32_t size, DownloadWriter& writer) override;
  // Saved: the camera's copy goes, so its memory does not fill up page by page.
  void Delivered(const camera::RefObject& item) override;

  // The device behind a camera reference; *code says why there is none (0x61).
  std::shared_ptr<Device> DeviceOf(sdk::BaseRef ref, sdk::Error* code) const;
  // The device's open link, or null with 0x80 in *code.
  std::shared_ptr<Link> LinkOf(Device& device, sdk::Error* code) const;

  // Detects the cameras on the bus, opens the new ones and drops the ones gone.
  void Detect();
  // Whether a camera sits on the port now.
  bool OnBus(const std::string& port);
  std::shared_ptr<Device> Attach(const std::shared_ptr<Link>& link);
  // A link found dead: its device loses it, its handler hears 0x301, the program a device change.
  void LinkLost(const std::shared_ptr<Link>& link);
  void Retire(const std::shared_ptr<Link>& link);

  // Called on the GUI thread from the event loop, posted by workers.
  void DeliverPicture(const std::shared_ptr<Link>& link, PictureFound found);
  void DeliverPropertyChange(const std::shared_ptr<Link>& link, sdk::PropertyId property);
  void DeliverFocusFailure(const std::shared_ptr<Device>& device);
  std::shared_ptr<Device> DeviceOfLink(const Link* link) const;
  void StartPolling(Link& link);

  Options options_;
  std::unique_ptr<Library> library_;
  std::vector<std::shared_ptr<Device>> devices_;  // every camera seen, plugged or not
  std::vector<std::shared_ptr<Link>> retired_;    // closed links whose threads end
  std::atomic<int> opens_{0};
  // GUI thread only, as are devices_ and retired_.
  std::uint64_t generation_ = 0;  // bumped by SdkTerminate: drops what workers posted before
  bool terminated_ = false;
};

}  // namespace gphoto
