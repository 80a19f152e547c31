// Paginor Capture. The transfer of each new picture from its camera into its file.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "app/CaptureDlg.h"
#include "camera/SdkErrorText.h"
#include "controls/XTargetButton.h"

namespace {
const QString kFocusFailure = QStringLiteral("Focus failure.");
}  // namespace

// Called by the camera on the GUI thread. The directory item is lent for the call only.
sdk::Error CCaptureDlg::OnObjectEvent(sdk::Event event, sdk::BaseRef object, void* context) {
  auto* self = static_cast<CCaptureDlg*>(context);
  if (event == sdk::kObjectEventDirItemRequestTransfer) return self->TransferPicture(object);
  return sdk::kOk;
}

QString CCaptureDlg::PictureFilePath() const {
  if (!m_bPageShot) return QStringLiteral("test_cam.jpg");
  QString path = m_edtTargetFolder->text();
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path + m_stcSample->text();
}

sdk::Error CCaptureDlg::TransferPicture(sdk::DirectoryItemRef item) {
  const QString path = PictureFilePath();
  sdk::StreamRef stream = nullptr;
  sdk::DirectoryItemInfo info{};
  sdk::Error err = m_sdk.SdkGetDirectoryItemInfo(item, &info);
  if (err == sdk::kOk) {
    if (m_pCameraModel) m_pCameraModel->Notify(kNotifyTransferStarted);
    err = m_sdk.SdkCreateFileStream(path.toUtf8().constData(),
                                    sdk::FileCreateDisposition::kCreateAlways,
                                    sdk::Access::kReadWrite, &stream);
  }
  if (err == sdk::kOk) {
    err = m_sdk.SdkSetProgressCallback(stream, &OnDownloadProgress,
                                       sdk::ProgressOption::kPeriodically, this);
  }
  if (err == sdk::kOk) err = m_sdk.SdkDownload(item, info.size, stream);
  if (err == sdk::kOk) err = m_sdk.SdkDownloadComplete(item);
  // Releasing a stream whose download did not complete drops its partial bytes and leaves any
  // earlier file of that name as it was.
  if (stream) {
    const sdk::Error released = m_sdk.SdkRelease(stream);
    if (err == sdk::kOk) err = released;
  }
  if (err != sdk::kOk) {
    // The window stays busy, with the progress bar shown, until the next listing or command.
    ShowSdkError(this, err);
    return err;
  }
  CompleteTransfer(path);
  return sdk::kOk;
}

void CCaptureDlg::CompleteTransfer(const QString& path) {
  if (m_pCameraModel) m_pCameraModel->Notify(kNotifyTransferCompleted);
  m_prgProgress->setValue(0);
  m_prgProgress->hide();

  if (m_nCameraCount >= 1 && m_bShootingLeft) {
    ShowPage(m_wndLeftView, path);
    if (m_bPageShot) UpdatePageLabel(0);
  }
  if (m_nCameraCount > 1 && !m_bShootingLeft) {
    ShowPage(m_wndRightView, path);
    if (m_bPageShot) UpdatePageLabel(1);
  }
  if (m_nCameraCount == 1 || (m_bShootingRight && m_nReplaceMode == 0)) {
    // The last picture of a shot.
    m_btnCapture->setEnabled(true);
    m_bBusy = false;
    m_bRightPending = false;
    if (m_chkTimedCapture->isChecked()) {
      m_nTimerMode = 1;
      ArmTimer();
    }
  }
  if (m_nReplaceMode == 1 || m_nReplaceMode == 2) {
    m_btnCapture->setEnabled(true);
    m_bBusy = false;
    m_bRightPending = false;
  }
  if (m_nReplaceMode == 1 && m_nCameraCount > 1) AdjustStartNumber(+1);
  if (m_bPageShot) AdjustStartNumber(+1);
  if (m_nCameraCount > 1 && m_bShootingLeft) {
    // The right camera fires 10 ms from now.
    m_nTimerMode = 2;
    ArmTimer();
  }
  m_stcStatus->setText(QStringLiteral("Completed."));
  m_stcTitle->setText(QStringLiteral("Ready"));
}

// Called from inside the download, on the GUI thread: the widgets are repainted at once so that
// the operator sees the transfer move.
sdk::Error CCaptureDlg::OnDownloadProgress(std::uint32_t percent, void* context, bool*) {
  auto* self = static_cast<CCaptureDlg*>(context);
  self->m_prgProgress->setValue(static_cast<int>(percent));
  self->m_stcStatus->setText(QString::asprintf("Downloading.. %d%%", static_cast<int>(percent)));
  if (self->m_pCameraModel) self->m_pCameraModel->Notify(kNotifyProgress, percent);
  self->m_prgProgress->repaint();
  self->m_stcStatus->repaint();
  return sdk::kOk;
}

sdk::Error CCaptureDlg::OnCameraStateEvent(sdk::Event event, std::uint32_t param, void* context) {
  auto* self = static_cast<CCaptureDlg*>(context);
  if (event == sdk::kStateEventShutdown) {
    // The session flag stays as it is: the next open closes again before it opens.
    if (!self->m_pCameraModel) return sdk::kOk;
    return self->m_sdk.SdkCloseSession(self->m_pCameraModel->GetCameraObject());
  }
  if (event == sdk::kStateEventCaptureError && (param == 1 || param == sdk::kErrFocusFailed)) {
    self->OnFocusFailure();
  }
  return sdk::kOk;
}

void CCaptureDlg::OnFocusFailure() {
  if (m_bShootingLeft) {
    m_stcStatus->setText(kFocusFailure);
    m_btnCapture->setEnabled(true);
    m_bBusy = false;
    m_stcPageLeft->setText(kFocusFailure);
  }
  if (m_bShootingRight) {
    // The next sequence retakes the right page alone.
    m_bRightPending = true;
    m_stcStatus->setText(kFocusFailure);
    m_btnCapture->setEnabled(true);
    m_bBusy = false;
    m_stcPageRight->setText(kFocusFailure);
    m_nTimerMode = 2;
    KillTimerByMode();
  }
}
