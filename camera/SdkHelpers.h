// Paginor Capture. Small pieces every user of the camera layer needs the same way.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "camera/CameraModel.h"
#include "camera/Sdk.h"

namespace camera {

// Releases an SDK reference when it goes out of scope.
class ScopedRef {
 public:
  explicit ScopedRef(sdk::ICameraSdk& sdk) : m_sdk(sdk) {}
  ~ScopedRef() {
    if (m_ref) m_sdk.SdkRelease(m_ref);
  }
  ScopedRef(const ScopedRef&) = delete;
  ScopedRef& operator=(const ScopedRef&) = delete;
  sdk::BaseRef* operator&() { return &m_ref; }
  sdk::BaseRef get() const { return m_ref; }
  sdk::BaseRef release() { return std::exchange(m_ref, nullptr); }

 private:
  sdk::ICameraSdk& m_sdk;
  sdk::BaseRef m_ref = nullptr;
};

// The camera at that index of the camera list, into *camera, with its device information.
// Answers the first failing call's code, or 0x80 when the list hands out no camera.
sdk::Error CameraAt(sdk::ICameraSdk& sdk, int index, ScopedRef& camera, sdk::DeviceInfo* info);

// A camera's product description.
QString NameOf(const sdk::DeviceInfo& info);
// What tells a camera from every other whatever port it is on: its model and serial number. A
// camera without a serial number is known by its port only (KnownByPort), and one that comes
// back on another port is a stranger; a backend that names no port either falls back to the
// description.
QString IdentityOf(const sdk::DeviceInfo& info);
bool KnownByPort(const QString& identity);
// The body's serial number; empty where the backend knows none.
QString SerialOf(const sdk::DeviceInfo& info);

// What a camera is called where it is shown (boxes, captions, the status line, camera lists):
// the owner name set in the camera where it has one, else its model; cameras that would read
// alike get the last digits of their serial numbers (at least four, as many as tell them
// apart), or their port where they have no serial number.
struct NameParts {
  QString model, serial, owner, port;
};
std::vector<QString> DistinctNames(const std::vector<NameParts>& cameras);

// One camera of the list as the windows show it.
struct ListedCamera {
  QString id;      // IdentityOf
  QString name;    // DistinctNames over the list
  QString serial;  // SerialOf
  QString model, owner, port;
  sdk::Error openError = sdk::kOk;  // why it cannot be used now; 0: it can
};
// Walks the camera list once, calling `each(index, camera)` with a reference lent for the call;
// stops at the first failing call and answers its code. *count is the list's length once read.
sdk::Error ForEachCamera(sdk::ICameraSdk& sdk, std::uint32_t* count,
                         const std::function<sdk::Error(int index, sdk::CameraRef camera)>& each);
// The camera with that identity in the list as it stands now, into *camera, with its device
// information; 0x80 when it is not listed, else the first failing call's code.
sdk::Error CameraWithIdentity(sdk::ICameraSdk& sdk, const QString& identity, ScopedRef& camera,
                              sdk::DeviceInfo* info);
// Every camera's identity and name, in list order. Answers the first failing call's code; the cameras read before it
// are in *cameras either way, and *count is the list's length once it was read.
sdk::Error ListCameras(sdk::ICameraSdk& sdk, std::vector<ListedCamera>* cameras,
                       std::uint32_t* count);

// The three event handlers a window registers with a camera it opens, and their context, chosen
// once the camera is known.
struct Handlers {
  sdk::PropertyEventHandler property = nullptr;
  sdk::ObjectEventHandler object = nullptr;
  sdk::StateEventHandler state = nullptr;
  std::function<void*(const ListedCamera& camera)> contextFor;
};
// How a camera is opened: the sequence both windows follow.
struct OpenOptions {
  // Only the camera with this identity; another at its index answers 0x80. Empty: any.
  QString expectedId;
  // Lock the camera's controls around setting where its pictures go (cameras that have them).
  bool lockControls = true;
};
struct Opened {
  sdk::Error error = sdk::kOk;
  bool sessionOpen = false;  // the session opened, even if a later step failed
  QString id, name, serial;
};
// Opens the camera at `index` of the list (or, with index -1, the one with options.expectedId): a
// camera model of its kind (into *model, which owns the reference and stays even when a later step
// fails), the handlers, the session, pictures sent to the host. The caller closes any session of
// its own before.
Opened OpenCamera(sdk::ICameraSdk& sdk, int index, const Handlers& handlers,
                  const OpenOptions& options, std::unique_ptr<CCameraModel>* model);

// Takes the three event handlers back from the camera.
void ReleaseHandlers(sdk::ICameraSdk& sdk, sdk::CameraRef camera);
// The same for every connected camera: no camera event may reach a window that is gone.
void ReleaseHandlersOfAllCameras(sdk::ICameraSdk& sdk);

// Copies a picture waiting in a camera into a file through an atomic file stream, with progress,
// on the calling thread. The stream is given back whatever happens, so a download that did not
// complete leaves any earlier file of that name as it was. Answers the first failing call's code.
sdk::Error DownloadToFile(sdk::ICameraSdk& sdk, sdk::DirectoryItemRef item, const char* path,
                          sdk::ProgressCallback progress, void* context);

}  // namespace camera
