// Paginor Capture. The camera backend for real cameras, on libgphoto2.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera/BackendBase.h"
#include "camera/Sdk.h"

namespace gphoto {

struct Detected;
struct Device;
struct Link;
struct PictureFound;
class Library;

struct Options {
  // From the camera's taking the trigger to the picture's arrival; a camera that sends nothing
  // by then has its shot reported as failed ("Timeout.").
  int captureDeadlineMs = 30000;
  // The longest a property read or write waits for a camera's worker, and a download for its
  // next chunk.
  int callDeadlineMs = 20000;
  // Bytes per read of a download.
  int chunkBytes = 512 * 1024;
  // How often a camera with an open session is asked for events while nothing else runs.
  int pollIntervalMs = 200;
  // How long a camera that answers a trigger "busy" is asked again (every 100 ms) before the
  // shot is reported refused (0x81).
  int busyRetryMs = 3000;
  // How long a shot that sent a file besides a JPEG (a RAW file) waits for its JPEG, and how
  // long after its JPEG files of the shot still count as its own.
  int companionWaitMs = 3000;
  // How long a new open of a camera waits for the old connection to it to close.
  int reopenWaitMs = 5000;
  // How long SdkInitialize waits, in all, for the cameras on the bus to open.
  int startWaitMs = 5000;
  // How long SdkTerminate waits, in all, for the cameras' workers to close their cameras and
  // end; a worker still inside a call to its camera then is left behind (WorkersLeftBehind).
  int stopWaitMs = 500;
};

// Real cameras through libgphoto2, with the same codes and records as the simulated rig.
//
// Detection: a listing answers at once with the cameras as the last detection found them, and
// asks for a new detection, which runs on a thread of the SDK's own (detections asked for while
// one runs make one more after it). What a detection changes in the list (a camera gone, a new
// one being opened) is announced by devicesChanged(), so the program lists again. No call on the
// GUI thread waits for the library, which a camera's worker holds for the whole of an open: while
// an open does not return, the list stays as it was, the camera listed as opening.
//
// Connections: each camera found is opened once (gp_camera_init) and kept open until it goes
// from the bus or the SDK ends, so sessions cost nothing. Opening runs on the camera's worker:
// a detection that finds a new camera lists it by its port and model, without a serial, with
// DeviceInfo::openError kErrCameraOpening (its session answers that code too), and
// devicesChanged() follows when the open has ended, so the program lists again. SdkInitialize
// detects and waits for the cameras on the bus at the start to open, up to Options::startWaitMs
// in all, so that the program's first listing finds them open. A camera is opened again only
// once its old connection (lost, replugged) has closed, waited for on the new connection's
// worker.
//
// A camera is known by its serial number: a camera that is unplugged and plugged in again, on
// whichever port, is the same camera (its references stay good) and keeps its place in the
// list. The list holds the cameras in the order they were first seen; it is not sorted (the
// program tells the sides apart by serial itself). A camera that cannot be opened (held by
// another program, no permission) is listed in its place with the code that says why as its
// open error (kErrCameraHeldElsewhere, kErrNoDevicePermission, with a detail naming the
// device); its session fails with that code. Each detection tries it again; meanwhile it keeps
// that code, and devicesChanged() follows only when the outcome differs. DeviceInfo::szOwnerName is
// the owner name set in the camera ("ownername", else "artist"), read once at the open.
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
// SdkTerminate never waits long for a camera: each worker closes its camera and ends, and one
// still inside a call to its camera after Options::stopWaitMs is left behind to end on its own,
// posting nothing more.
// Each camera has one worker thread that makes every libgphoto2 call on it; detection, opening
// and closing are serialised across the process (a worker detects too, to tell an unplug from
// a passing failure). Detection for a listing runs on the detector's thread. The shot's calls
// never wait for a worker: the take-picture command, the "save to" setting's write to the
// camera and the controls' lock are posted to the worker, which carries them out in the order
// posted. Only the settings window's property reads and writes wait for the worker (up to
// Options::callDeadlineMs). A transfer is one task of its camera's worker: the worker reads the
// picture chunk by chunk and SdkDownload writes each chunk into the stream as it comes, so
// another call on the same camera (a property read) waits until the transfer has ended. Handlers
// are called on the GUI thread from its event loop, never from inside an SDK call.
//
// Pictures: the take-picture command answers at once after checking the session, the camera's
// presence and that no shot of the camera is under way (0x81); the camera's answer comes
// through the event loop. A camera that answers busy is asked again for Options::busyRetryMs.
// A refused trigger raises state event 0x305 with the refusal's code (0x81 busy, 0x84 memory
// full, 0x8D01 no focus, ...); so does a shot whose camera reports its memory full before the
// picture (0x84), at once, not at the deadline. Otherwise the worker waits for the camera's
// "file added" events; the shot's JPEG is announced by object event 0x208. A picture that does
// not come within Options::captureDeadlineMs is announced all the same, as an item whose
// operations answer kErrTimeout, so the window reports the failed shot. After a picture has been
// saved (SdkDownloadComplete) it is deleted from the camera: at once on a camera whose deletions
// are quick, else in a quiet moment of the camera, so that the deletion does not hold up the next
// shot (see Link::DeleteSoonOnWorker). An item stays good for its transfer until its camera goes
// from the bus, whether or not the session is still open.
//
// Only JPEGs become pages. A body set to RAW+JPEG announces two files per shot: the JPEG
// (by its name, .JPG or .JPEG) is the picture; the other file is deleted from the camera when
// the pictures go to the computer (save to host) and is never announced. The first such shot of
// a session raises state event 0x304 (kStateEventJobStatusChanged) with 0x200B, before its
// picture's 0x208: the camera sends files besides the JPEG, and only the JPEG is kept. A shot
// that sends no JPEG at all (RAW only) raises 0x305 with 0x200B once the camera says the capture
// is complete, or Options::companionWaitMs after its first file. A download whose first bytes
// are not a JPEG's fails with 0x200B and writes nothing.
//
// Passing failures: a single I/O error of a trigger, an event poll or a chunk's read is tried
// once more after a moment; only a second failure in a row, or a camera gone from the bus,
// counts as the camera lost.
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
  // Camera detections made on the thread that made the SDK (the GUI thread), and their time in
  // all, waiting for the library included.
  int GuiThreadDetections() const;
  double GuiThreadDetectionMs() const;
  // Camera detections on any thread (the detector's, a worker's), for the benchmarks.
  int Detections() const;
  // Whether the detection the last listing asked for has yet to be taken in: until then the
  // list is what the detection before found.
  bool DetectionPending() const { return requestedDetection_ > appliedDetection_; }
  // The workers SdkTerminate left behind that still run, each inside a call to its camera (a
  // camera that does not answer). They keep what they use: destroying the SDK meanwhile leaves
  // them and the library in place, never freed, so a program ends without waiting for them.
  int WorkersLeftBehind() const;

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
  // A camera went from the bus while it was in use, or an open begun by a listing has ended:
  // the program lists the cameras again. Emitted from the event loop.
  void devicesChanged();

 private:
  // camera::BackendBase
  sdk::Error ListCameras(std::vector<std::shared_ptr<camera::CameraRecord>>* out) override;
  // A camera on the bus, or one there that is being opened or could not be opened (its
  // operations say why).
  bool Present(const camera::CameraRecord& camera) const override;
  sdk::Error ItemProblem(const camera::RefObject& item) const override;
  sdk::Error ReadItem(camera::RefObject& item, std::uint32_t size, DownloadWriter& writer) override;
  // Saved: the camera's copy goes, so its memory does not fill up page by page.
  void Delivered(const camera::RefObject& item) override;

  // The device behind a camera reference; *code says why there is none (0x61).
  std::shared_ptr<Device> DeviceOf(sdk::BaseRef ref, sdk::Error* code) const;
  // The device's open link, or null with its open error or 0x80 in *code.
  std::shared_ptr<Link> LinkOf(Device& device, sdk::Error* code) const;
  // What an operation on a camera reference works on: the device, and its open link unless the
  // operation needs the device only. `code` says why the operation cannot go on: no camera
  // (0x61), a camera away or not open (its open error, or 0x80), no session (kErrSessionOpen)
  // when the operation needs one; the others are then null.
  struct Target {
    std::shared_ptr<Device> device;
    std::shared_ptr<Link> link;
    sdk::Error code = sdk::kOk;
  };
  enum class Needs { kDevice, kLink, kSession };
  Target TargetOf(sdk::BaseRef camera, Needs needs) const;

  // Asks the detector for a detection of the cameras on the bus; answers the number its result
  // will have at least. Requests while one runs make one more after it.
  std::uint64_t RequestDetection();
  // What a detection found: begins opening the new cameras and drops the ones gone; a result
  // older than one applied already is dropped. `announce`: a change of the list is announced
  // (devicesChanged).
  void ApplyDetection(const Detected& detected, bool announce);
  // An open begun by a detection has ended: the camera is attached, or its failure recorded.
  // `announce`: the program hears of it (devicesChanged).
  void OpenFinished(const std::shared_ptr<Link>& link, bool announce);
  // Opens the camera on the port on a new link's worker, once older links have let it go; the
  // device stands for it in the list meanwhile.
  void BeginOpen(const std::shared_ptr<Device>& device, const std::string& model,
                 const std::string& port);
  // Gives the opened link to the camera it was before (by serial number) or to the device
  // that stood for it while it opened.
  void Attach(const std::shared_ptr<Link>& link, const std::shared_ptr<Device>& opening);
  // A link found dead: its device loses it, its handler hears 0x301, the program a device change.
  void LinkLost(const std::shared_ptr<Link>& link);
  void Retire(const std::shared_ptr<Link>& link);

  // Called on the GUI thread from the event loop, posted by workers.
  void DeliverPicture(const std::shared_ptr<Link>& link, PictureFound found);
  void DeliverShotFailure(const std::shared_ptr<Link>& link, std::uint64_t shot, sdk::Error code);
  void DeliverCompanions(const std::shared_ptr<Link>& link);
  void DeliverPropertyChange(const std::shared_ptr<Link>& link, sdk::PropertyId property);
  // Says once a session that the camera sends files besides its JPEGs (0x304 with 0x200B).
  void TellCompanions(Device& device);
  std::shared_ptr<Device> DeviceOfLink(const Link* link) const;
  void StartPolling(Link& link);
  // How a worker runs code on the GUI thread from the event loop; what it posts is dropped once
  // the SDK has ended since the poster was made, or is gone. Made on the GUI thread, called on
  // any.
  std::function<void(std::function<void()>)> GuiPoster();
  // Waits up to waitMs for the retired links' workers to end; those still running are left
  // behind.
  void StopWorkers(int waitMs);

  Options options_;
  std::unique_ptr<Library> library_;
  // The thread that detects the cameras, so that the GUI thread never waits for the library
  // (which a camera's worker holds for the whole of an open).
  struct Detector;
  std::shared_ptr<Detector> detector_;
  std::uint64_t appliedDetection_ = 0;            // the last detection's result taken in
  std::uint64_t requestedDetection_ = 0;          // the detection the last request waits for
  std::vector<std::shared_ptr<Device>> devices_;  // every camera seen, plugged or not, in order
  std::vector<std::shared_ptr<Link>> retired_;    // closed links whose threads end
  // Links closed by SdkTerminate whose workers were still inside a call to their cameras.
  std::vector<std::shared_ptr<Link>> leftBehind_;
  // What the posters reach the SDK through: null once it is gone, under its mutex.
  struct PostTarget {
    std::mutex mutex;
    GphotoSdk* sdk = nullptr;
  };
  std::shared_ptr<PostTarget> postTarget_ = std::make_shared<PostTarget>();
  std::atomic<int> opens_{0};
  // GUI thread only, as are devices_ and retired_.
  std::uint64_t generation_ = 0;  // bumped by SdkTerminate: drops what workers posted before
  std::uint64_t lastShot_ = 0;    // names each take-picture command
  bool terminated_ = false;
};

}  // namespace gphoto
