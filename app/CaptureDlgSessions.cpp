// Paginor Capture. The main window's link to the cameras: SDK start-up, listing, sessions.
#include <QListWidget>

#include "app/CaptureDlg.h"
#include "camera/SdkErrorText.h"
#include "controls/XTargetButton.h"

namespace {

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

}  // namespace

bool CCaptureDlg::InitializeSdk() {
  const sdk::Error err = m_sdk.SdkInitialize();
  if (err != sdk::kOk) ShowSdkError(this, err);
  return true;
}

bool CCaptureDlg::EnumerateCameras() {
  sdk::Error err = sdk::kOk;
  ScopedRef cameraList(m_sdk);
  std::uint32_t count = 0;

  err = m_sdk.SdkGetCameraList(&cameraList);
  if (err == sdk::kOk) {
    err = m_sdk.SdkGetChildCount(cameraList.get(), &count);
    m_nCameraCount = err == sdk::kOk ? count : 0;
  }
  if (err == sdk::kOk) {
    m_lstCameras->clear();
    if (count == 0) {
      m_lstCameras->insertItem(0, QStringLiteral("(None)"));
      m_btnCapture->setEnabled(false);
      m_bBusy = true;
      return true;
    }
    for (std::uint32_t i = 0; i < count && err == sdk::kOk; ++i) {
      ScopedRef camera(m_sdk);
      sdk::DeviceInfo deviceInfo{};
      err = m_sdk.SdkGetChildAtIndex(cameraList.get(), static_cast<std::int32_t>(i), &camera);
      if (err == sdk::kOk) err = m_sdk.SdkGetDeviceInfo(camera.get(), &deviceInfo);
      if (err == sdk::kOk) {
        deviceInfo.szDeviceDescription[sizeof deviceInfo.szDeviceDescription - 1] = '\0';
        // Row i is camera index i, whatever the list's sorting style says.
        m_lstCameras->insertItem(static_cast<int>(i),
                                 QString::fromUtf8(deviceInfo.szDeviceDescription));
      }
    }
    if (err == sdk::kOk) {
      m_btnCapture->setEnabled(true);
      m_bBusy = false;
      return true;
    }
  }
  // The Capture button and the busy state stay as they were.
  ShowSdkError(this, err);
  return true;
}

std::unique_ptr<CCameraModel> CCaptureDlg::CreateCameraModel(sdk::CameraRef camera,
                                                             const sdk::DeviceInfo& deviceInfo) {
  if (deviceInfo.deviceSubType == 0) return std::make_unique<CCameraModelNoUiLock>(m_sdk, camera);
  return std::make_unique<CCameraModel>(m_sdk, camera);
}

void CCaptureDlg::ReplaceCameraModel(std::unique_ptr<CCameraModel> model) {
  m_pCameraModel = std::move(model);
}

bool CCaptureDlg::OpenCamera(int index) {
  const sdk::Error err = [&]() -> sdk::Error {
    sdk::Error e = sdk::kOk;
    if (m_bSessionOpen && m_pCameraModel) {
      e = m_sdk.SdkCloseSession(m_pCameraModel->GetCameraObject());
      if (e != sdk::kOk) return e;
    }

    ScopedRef camera(m_sdk);
    {
      ScopedRef cameraList(m_sdk);
      std::uint32_t count = 0;
      e = m_sdk.SdkGetCameraList(&cameraList);
      if (e == sdk::kOk) e = m_sdk.SdkGetChildCount(cameraList.get(), &count);
      if (e == sdk::kOk) e = m_sdk.SdkGetChildAtIndex(cameraList.get(), index, &camera);
      if (e != sdk::kOk) return e;
    }

    sdk::DeviceInfo deviceInfo{};
    e = m_sdk.SdkGetDeviceInfo(camera.get(), &deviceInfo);
    if (e != sdk::kOk) return e;
    if (!camera.get()) return sdk::kErrDeviceNotFound;

    // The model takes over the camera reference; it stays current even if a later step fails.
    ReplaceCameraModel(CreateCameraModel(camera.release(), deviceInfo));
    const sdk::CameraRef cam = m_pCameraModel->GetCameraObject();

    e = m_sdk.SdkSetPropertyEventHandler(cam, sdk::kPropertyEventAll, &OnPropertyEvent, this);
    if (e == sdk::kOk)
      e = m_sdk.SdkSetObjectEventHandler(cam, sdk::kObjectEventAll, &OnObjectEvent, this);
    if (e == sdk::kOk)
      e = m_sdk.SdkSetCameraStateEventHandler(cam, sdk::kStateEventAll, &OnCameraStateEvent, this);
    if (e != sdk::kOk) return e;

    e = m_sdk.SdkOpenSession(cam);
    if (e != sdk::kOk) return e;
    m_bSessionOpen = true;

    const bool lock = !m_pCameraModel->SkipsUiLock();
    if (lock) {
      e = m_sdk.SdkSendStatusCommand(cam, sdk::kCameraStatusUiLock, 0);
      if (e != sdk::kOk) return e;
    }
    const std::uint32_t saveTo = sdk::kSaveToHost;
    e = m_sdk.SdkSetPropertyData(cam, sdk::kPropSaveTo, 0, sizeof saveTo, &saveTo);
    if (e != sdk::kOk) return e;
    if (lock) e = m_sdk.SdkSendStatusCommand(cam, sdk::kCameraStatusUiUnlock, 0);
    return e;
  }();

  if (err != sdk::kOk) {
    ShowSdkError(this, err);
    return false;
  }
  return true;
}

sdk::Error CCaptureDlg::OnPropertyEvent(sdk::Event, sdk::PropertyId, std::uint32_t, void*) {
  return sdk::kOk;
}
