// Paginor Capture. The camera settings window's cameras: the list, opening and closing the
// chosen camera, the trial picture and the camera callbacks.
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <utility>

#include "controls/XTargetButton.h"
#include "camera/SdkHelpers.h"
#include "display/KviewCtrl.h"
#include "settings/CamSetting.h"
#include "ui/MessageBox.h"

void CCamSetting::RefreshCameraList() {
  std::vector<camera::ListedCamera> cameras;
  std::uint32_t count = 0;
  const sdk::Error err = camera::ListCameras(m_sdk, &cameras, &count);
  if (err == sdk::kOk || !cameras.empty() || count != 0) {
    m_nCameraCount = static_cast<std::int32_t>(count);
    m_stcCount->setText(QString::asprintf("%d", m_nCameraCount));
    m_cboCameras->clear();
    m_cameraIds.clear();
    // Entry i is camera index i; the entries read before a failure stay.
    for (std::size_t i = 0; i < cameras.size(); ++i) {
      m_cboCameras->insertItem(static_cast<int>(i), cameras[i].name);
      m_cameraIds << cameras[i].id;
    }
  }
  if (err != sdk::kOk) {
    ui::ShowSdkError(this, err);
    return;
  }
  if (count == 0) {
    m_cboCameras->insertItem(0, QStringLiteral("(None)"));
    m_btnTakePicture->setEnabled(false);
    m_cboCameras->setEnabled(false);
    m_cboCameras->setCurrentIndex(0);
    return;
  }
  m_cboCameras->setCurrentIndex(0);
  OnCbnSelchangeCameraList();
  m_cboCameras->setEnabled(true);
  m_btnTakePicture->setEnabled(true);
  m_btnTakePicture->setFocus();
  m_cboCameras->setCurrentIndex(0);
}

void CCamSetting::OnCbnSelchangeCameraList() {
  m_nSelected = m_cboCameras->currentIndex();
  m_stcSelected->setText(QString::asprintf("%d", m_nSelected + 1));
  SelectCamera(m_nSelected);
}

bool CCamSetting::SelectCamera(int index) {
  const sdk::Error err = [&]() -> sdk::Error {
    if (m_bSessionOpen && m_pCameraModel) {
      const sdk::Error e = m_sdk.SdkCloseSession(m_pCameraModel->GetCameraObject());
      if (e != sdk::kOk) return e;
    }
    // The model owns the camera reference and m_camera names the same camera, so the window
    // never holds a reference that was given back. The window locks no controls.
    camera::OpenOptions options;
    options.lockControls = false;
    const camera::Handlers handlers{&OnCamPropertyEvent, &OnCamObjectEvent, &OnCamStateEvent,
                                    [this](const camera::ListedCamera&) { return this; }};
    const CCameraModel* const previous = m_pCameraModel.get();
    const camera::Opened opened =
        camera::OpenCamera(m_sdk, index, handlers, options, &m_pCameraModel);
    if (m_pCameraModel) m_camera = m_pCameraModel->GetCameraObject();
    // Named as its row of the list names it: two bodies of one model are told apart.
    if (m_pCameraModel.get() != previous)
      m_strCameraName =
          index >= 0 && index < m_cboCameras->count() ? m_cboCameras->itemText(index) : opened.name;
    if (opened.sessionOpen) m_bSessionOpen = true;
    return opened.error;
  }();

  if (err != sdk::kOk) {
    ui::ShowSdkError(this, err);
    return false;
  }
  TurnForSide(index);
  UpdatePropertyPanel(m_camera);
  return true;
}

void CCamSetting::CloseCameraSession() {
  if (!m_bSessionOpen || !m_pCameraModel) return;
  const sdk::Error err = m_sdk.SdkCloseSession(m_pCameraModel->GetCameraObject());
  if (err != sdk::kOk) ui::ShowSdkError(this, err);
}

void CCamSetting::OnBnClickedTakePicture() { TakeTrialPicture(); }

void CCamSetting::TakeTrialPicture() {
  // Before any camera was opened there is nothing to shoot with.
  if (!m_pCameraModel) return;
  m_prgDownload->show();
  const sdk::Error err =
      m_sdk.SdkSendCommand(m_pCameraModel->GetCameraObject(), sdk::kCameraCommandTakePicture, 0);
  // The progress bar stays shown after a refusal.
  if (err != sdk::kOk) ui::ShowSdkError(this, err);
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
    ui::ShowSdkError(this, err);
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
