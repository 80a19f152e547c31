// Paginor Capture. The camera settings window's cameras: the list, opening and closing the
// chosen camera, the trial picture and the camera callbacks.
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <utility>

#include "camera/SdkErrorText.h"
#include "controls/XTargetButton.h"
#include "camera/SdkHelpers.h"
#include "display/KviewCtrl.h"
#include "settings/CamSetting.h"

using camera::ScopedRef;

void CCamSetting::RefreshCameraList() {
  const sdk::Error err = [this]() -> sdk::Error {
    ScopedRef cameraList(m_sdk);
    std::uint32_t count = 0;
    sdk::Error e = m_sdk.SdkGetCameraList(&cameraList);
    if (e == sdk::kOk) e = m_sdk.SdkGetChildCount(cameraList.get(), &count);
    if (e != sdk::kOk) return e;

    m_nCameraCount = static_cast<std::int32_t>(count);
    m_stcCount->setText(QString::asprintf("%d", m_nCameraCount));
    m_cboCameras->clear();
    if (count == 0) {
      m_cboCameras->insertItem(0, QStringLiteral("(None)"));
      m_btnTakePicture->setEnabled(false);
      m_cboCameras->setEnabled(false);
      m_cboCameras->setCurrentIndex(0);
      return sdk::kOk;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      ScopedRef camera(m_sdk);
      sdk::DeviceInfo deviceInfo{};
      e = m_sdk.SdkGetChildAtIndex(cameraList.get(), static_cast<std::int32_t>(i), &camera);
      if (e == sdk::kOk) e = m_sdk.SdkGetDeviceInfo(camera.get(), &deviceInfo);
      if (e != sdk::kOk) return e;
      deviceInfo.szDeviceDescription[sizeof deviceInfo.szDeviceDescription - 1] = '\0';
      // Entry i is camera index i.
      m_cboCameras->insertItem(static_cast<int>(i),
                               QString::fromUtf8(deviceInfo.szDeviceDescription));
    }
    m_cboCameras->setCurrentIndex(0);
    OnCbnSelchangeCameraList();
    m_cboCameras->setEnabled(true);
    m_btnTakePicture->setEnabled(true);
    m_btnTakePicture->setFocus();
    m_cboCameras->setCurrentIndex(0);
    return sdk::kOk;
  }();
  // The entries inserted before a failure stay.
  if (err != sdk::kOk) ShowSdkError(this, err);
}

void CCamSetting::OnCbnSelchangeCameraList() {
  m_nSelected = m_cboCameras->currentIndex();
  m_stcSelected->setText(QString::asprintf("%d", m_nSelected + 1));
  SelectCamera(m_nSelected);
}

bool CCamSetting::SelectCamera(int index) {
  const sdk::Error err = [&]() -> sdk::Error {
    sdk::Error e = sdk::kOk;
    if (m_bSessionOpen && m_pCameraModel) {
      e = m_sdk.SdkCloseSession(m_pCameraModel->GetCameraObject());
      if (e != sdk::kOk) return e;
    }

    ScopedRef camera(m_sdk);
    sdk::DeviceInfo deviceInfo{};
    e = camera::CameraAt(m_sdk, index, camera, &deviceInfo);
    if (e != sdk::kOk) return e;

    // The model owns the camera reference and m_camera names the same camera, so the window
    // never holds a reference that was given back. The window sends no lock commands, so the
    // model's kind (chosen as the main window chooses it) makes no difference here.
    if (deviceInfo.deviceSubType == 0) {
      m_pCameraModel = std::make_unique<CCameraModelNoUiLock>(m_sdk, camera.release());
    } else {
      m_pCameraModel = std::make_unique<CCameraModel>(m_sdk, camera.release());
    }
    m_camera = m_pCameraModel->GetCameraObject();

    e = m_sdk.SdkSetPropertyEventHandler(m_camera, sdk::kPropertyEventAll, &OnCamPropertyEvent,
                                         this);
    if (e == sdk::kOk)
      e = m_sdk.SdkSetObjectEventHandler(m_camera, sdk::kObjectEventAll, &OnCamObjectEvent, this);
    if (e == sdk::kOk)
      e = m_sdk.SdkSetCameraStateEventHandler(m_camera, sdk::kStateEventAll, &OnCamStateEvent,
                                              this);
    if (e != sdk::kOk) return e;

    e = m_sdk.SdkOpenSession(m_camera);
    if (e != sdk::kOk) return e;
    m_bSessionOpen = true;

    const std::uint32_t saveTo = sdk::kSaveToHost;
    return m_sdk.SdkSetPropertyData(m_camera, sdk::kPropSaveTo, 0, sizeof saveTo, &saveTo);
  }();

  if (err != sdk::kOk) {
    ShowSdkError(this, err);
    return false;
  }
  UpdatePropertyPanel(m_camera);
  return true;
}

void CCamSetting::CloseCameraSession() {
  if (!m_bSessionOpen || !m_pCameraModel) return;
  const sdk::Error err = m_sdk.SdkCloseSession(m_pCameraModel->GetCameraObject());
  if (err != sdk::kOk) ShowSdkError(this, err);
}

void CCamSetting::OnBnClickedTakePicture() { TakeTrialPicture(); }

void CCamSetting::TakeTrialPicture() {
  // Before any camera was opened there is nothing to shoot with.
  if (!m_pCameraModel) return;
  m_prgDownload->show();
  const sdk::Error err =
      m_sdk.SdkSendCommand(m_pCameraModel->GetCameraObject(), sdk::kCameraCommandTakePicture, 0);
  // The progress bar stays shown after a refusal.
  if (err != sdk::kOk) ShowSdkError(this, err);
}

// Called by the camera on the GUI thread. The directory item is lent for the call only.
sdk::Error CCamSetting::OnCamObjectEvent(sdk::Event event, sdk::BaseRef object, void* context) {
  auto* self = static_cast<CCamSetting*>(context);
  if (event == sdk::kObjectEventDirItemRequestTransfer) return self->TransferTrialPicture(object);
  return sdk::kOk;
}

sdk::Error CCamSetting::TransferTrialPicture(sdk::DirectoryItemRef item) {
  m_prgDownload->show();
  m_stcStatus->setText(QStringLiteral("Capturing..."));
  // A download that did not complete leaves the previous trial picture as it was.
  const sdk::Error err =
      camera::DownloadToFile(m_sdk, item, TrialPictureFile(), &OnCamDownloadProgress, this);
  if (err != sdk::kOk) {
    // The progress bar stays shown and the status keeps its last text.
    ShowSdkError(this, err);
    return err;
  }
  m_prgDownload->setValue(0);
  m_prgDownload->hide();
  m_stcStatus->setText(QStringLiteral("Complete..."));
  // The viewer keeps its view mode and rotation.
  m_wndView->SetImageFile(QString::fromUtf8(TrialPictureFile()));
  m_wndView->Refresh();
  return sdk::kOk;
}

// Called from inside the download, on the GUI thread: the widgets are repainted at once so that
// the operator sees the transfer move.
sdk::Error CCamSetting::OnCamDownloadProgress(std::uint32_t percent, void* context, bool*) {
  auto* self = static_cast<CCamSetting*>(context);
  self->m_prgDownload->setValue(static_cast<int>(percent));
  self->m_stcStatus->setText(QString::asprintf("Downloading.. %d%%", static_cast<int>(percent)));
  self->m_prgDownload->repaint();
  self->m_stcStatus->repaint();
  return sdk::kOk;
}

sdk::Error CCamSetting::OnCamPropertyEvent(sdk::Event event, sdk::PropertyId, std::uint32_t,
                                           void* context) {
  auto* self = static_cast<CCamSetting*>(context);
  if (event == sdk::kPropertyEventPropertyChanged && self->m_bSessionOpen && self->m_camera) {
    self->UpdatePropertyPanel(self->m_camera);
  }
  return sdk::kOk;
}

sdk::Error CCamSetting::OnCamStateEvent(sdk::Event event, std::uint32_t, void* context) {
  auto* self = static_cast<CCamSetting*>(context);
  // The session flag stays set: the next open closes again before it opens.
  if (event == sdk::kStateEventShutdown && self->m_pCameraModel) {
    return self->m_sdk.SdkCloseSession(self->m_pCameraModel->GetCameraObject());
  }
  return sdk::kOk;
}
