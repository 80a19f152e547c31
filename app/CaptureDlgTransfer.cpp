// Paginor Capture. The transfer of each new picture from its camera into its file.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

#include "app/CaptureDlg.h"
#include "camera/SdkErrorText.h"
#include "controls/XTargetButton.h"

// Whether the camera is the one whose picture the shot in flight waits for.
bool CCaptureDlg::IsCameraInFlight(const QString& id) const {
  const shot::Exposure* e = m_shot.Current();
  return m_shot.Exposing() && e && m_shot.plan()->cameras[static_cast<int>(e->side)] == id;
}

// Called by the camera on the GUI thread; the context is the camera's link. The directory item
// is lent for the call only.
sdk::Error CCaptureDlg::OnObjectEvent(sdk::Event event, sdk::BaseRef object, void* context) {
  const auto* link = static_cast<const CameraLink*>(context);
  if (event != sdk::kObjectEventDirItemRequestTransfer) return sdk::kOk;
  // Only the picture the shot in flight waits for is saved. Any other (a camera that fired on
  // its own, a picture that came after its exposure had failed) has no page to go to.
  if (!link->dlg->IsCameraInFlight(link->id)) return sdk::kOk;
  return link->dlg->TransferPicture(object);
}

sdk::Error CCaptureDlg::TransferPicture(sdk::DirectoryItemRef item) {
  m_deadline->stop();
  const shot::Exposure exposure = *m_shot.Current();
  const QString path = exposure.pageShot
                           ? m_shot.plan()->folder + QLatin1Char('/') + exposure.fileName
                           : exposure.fileName;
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
    FailExposure(CSdkErrorText().MessageFor(err));
    return err;
  }
  CompleteTransfer(path, exposure);
  return sdk::kOk;
}

void CCaptureDlg::CompleteTransfer(const QString& path, const shot::Exposure& exposure) {
  if (m_pCameraModel) m_pCameraModel->Notify(kNotifyTransferCompleted);
  m_prgProgress->setValue(0);
  m_prgProgress->hide();

  // With one camera every exposure is a left page.
  const bool right = exposure.side == shot::Side::kRight;
  ShowPage(right ? m_wndRightView : m_wndLeftView, path);
  if (exposure.pageShot) UpdatePageLabel(right ? 1 : 0);
  if (exposure.advance != 0) AdjustStartNumber(exposure.advance);

  const bool armsCountdown = m_shot.plan()->armsCountdown;
  if (m_shot.Saved() == shot::After::kFireNext) {
    // The next camera fires 10 ms from now.
    ArmTimer(2);
  } else {
    UpdateShotControls();
    if (m_chkTimedCapture->isChecked() &&
        (armsCountdown || m_bTimedPaused || m_bResumeCountdown)) {
      ArmTimer(1);
    }
    m_bTimedPaused = false;
    m_bResumeCountdown = false;
  }
  m_stcStatus->setText(QStringLiteral("Completed."));
  m_stcTitle->setText(QStringLiteral("Ready"));
}

// Called from inside the download, on the GUI thread: the widgets are repainted at once so that
// the operator sees the transfer move. Painting on every call would cost the GUI thread a large
// share of each transfer for more frames than the eye takes in: they are painted at the start,
// at the end, and at most every kProgressPaintMs in between.
sdk::Error CCaptureDlg::OnDownloadProgress(std::uint32_t percent, void* context, bool*) {
  constexpr qint64 kProgressPaintMs = 40;
  auto* self = static_cast<CCaptureDlg*>(context);
  self->m_prgProgress->setValue(static_cast<int>(percent));
  self->m_stcStatus->setText(QString::asprintf("Downloading.. %d%%", static_cast<int>(percent)));
  if (self->m_pCameraModel) self->m_pCameraModel->Notify(kNotifyProgress, percent);
  if (percent == 0 || percent >= 100 || !self->m_progressPainted.isValid() ||
      self->m_progressPainted.elapsed() >= kProgressPaintMs) {
    self->m_progressPainted.start();
    self->m_prgProgress->repaint();
    self->m_stcStatus->repaint();
  }
  return sdk::kOk;
}

sdk::Error CCaptureDlg::OnCameraStateEvent(sdk::Event event, std::uint32_t param, void* context) {
  const auto* link = static_cast<const CameraLink*>(context);
  CCaptureDlg* self = link->dlg;
  if (event == sdk::kStateEventShutdown) {
    self->OnCameraShutdown(*link);
    return sdk::kOk;
  }
  if (event == sdk::kStateEventCaptureError && (param == 1 || param == sdk::kErrFocusFailed) &&
      self->IsCameraInFlight(link->id)) {
    self->FailExposure(QString(), true);
  }
  return sdk::kOk;
}

// A camera shut down or lost its connection. Only its own session is closed; a shot waiting for
// its picture has failed.
void CCaptureDlg::OnCameraShutdown(const CameraLink& link) {
  if (m_pCameraModel && m_openCameraId == link.id) {
    // The session flag stays as it is: the next open closes again before it opens.
    m_sdk.SdkCloseSession(m_pCameraModel->GetCameraObject());
  }
  if (!IsCameraInFlight(link.id)) return;
  const QString page = m_shot.Current()->fileName;
  // A camera that is gone from the list was unplugged; one still listed shut itself down.
  EnumerateCameras();
  if (!IsCameraInFlight(link.id)) return;  // the listing already ended the exposure
  FailExposure(QStringLiteral("%1 shut down during its shot: %2 was not taken.")
                   .arg(link.name, page));
}
