// Paginor Capture. The transfer of each new picture from its camera into its file.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

#include "app/CaptureDlg.h"
#include "camera/SdkErrorText.h"
#include "camera/SdkHelpers.h"
#include "controls/XTargetButton.h"
#include "display/KviewCtrl.h"

std::optional<std::size_t> CCaptureDlg::AwaitedFrom(const QString& cameraId) const {
  const shot::Plan* plan = m_shot.plan();
  if (!plan || cameraId.isEmpty()) return std::nullopt;
  for (const shot::Side side : {shot::Side::kLeft, shot::Side::kRight}) {
    if (plan->cameras[static_cast<int>(side)] != cameraId) continue;
    if (const auto index = m_shot.AwaitedOn(side)) return index;
  }
  return std::nullopt;
}

// Called by the camera on the GUI thread; the context is the camera's link. The directory item
// is lent for the call only.
sdk::Error CCaptureDlg::OnObjectEvent(sdk::Event event, sdk::BaseRef object, void* context) {
  const auto* link = static_cast<const CameraLink*>(context);
  if (event != sdk::kObjectEventDirItemRequestTransfer) return sdk::kOk;
  // Only the picture the shot in flight waits for is saved. Any other (a camera that fired on
  // its own, a picture that came after its exposure had failed) has no page to go to.
  const auto index = link->dlg->AwaitedFrom(link->id);
  if (!index) return sdk::kOk;
  return link->dlg->TransferPicture(object, *index);
}

sdk::Error CCaptureDlg::TransferPicture(sdk::DirectoryItemRef item, std::size_t index) {
  const shot::Exposure exposure = m_shot.plan()->exposures[index];
  const QString path = exposure.pageShot
                           ? m_shot.plan()->folder + QLatin1Char('/') + exposure.fileName
                           : exposure.fileName;
  // A download that did not complete leaves any earlier file of that name as it was.
  const sdk::Error err = camera::DownloadToFile(m_sdk, item, path.toUtf8().constData(),
                                                &OnDownloadProgress, this, [&] {
                                                  m_nDownloadPercent = 0;
                                                  m_nDownloadSide = static_cast<int>(exposure.side);
                                                  UpdateSideCaptions();
                                                  if (m_pCameraModel)
                                                    m_pCameraModel->Notify(kNotifyTransferStarted);
                                                });
  m_nDownloadPercent = -1;
  if (err != sdk::kOk) {
    FailExposure(index, CSdkErrorText().MessageFor(err));
    return err;
  }
  CompleteTransfer(path, index);
  return sdk::kOk;
}

// The picture is in its file: it is shown at once, and counted when every page before it is.
void CCaptureDlg::CompleteTransfer(const QString& path, std::size_t index) {
  if (m_pCameraModel) m_pCameraModel->Notify(kNotifyTransferCompleted);
  m_prgProgress->setValue(0);
  m_prgProgress->hide();

  const shot::Plan plan = *m_shot.plan();
  // With one camera every exposure is a left page.
  const shot::Side side = plan.exposures[index].side;
  ShowPage(side == shot::Side::kRight ? m_wndRightView : m_wndLeftView, path);
  m_viewCameraIds[side == shot::Side::kRight ? 1 : 0] = plan.cameras[static_cast<int>(side)];
  for (const std::size_t counted : m_shot.Saved(index)) {
    const shot::Exposure& e = plan.exposures[counted];
    if (e.pageShot) UpdatePageLabel(e.side == shot::Side::kRight ? 1 : 0);
    if (e.advance != 0) AdjustStartNumber(e.advance);
  }
  m_stcStatus->setText(QStringLiteral("Completed."));
  m_stcTitle->setText(QStringLiteral("Ready"));

  switch (m_shot.phase()) {
    case shot::Phase::kExposing:
      // The other camera of a pair shot together has yet to deliver.
      break;
    case shot::Phase::kNextDue:
      // The next camera fires 10 ms from now.
      m_deadline->stop();
      ArmTimer(2);
      break;
    case shot::Phase::kPending:
      // An exposure of this shot failed before: the shot ends with its page pending.
      m_deadline->stop();
      SettleShot();
      break;
    case shot::Phase::kIdle:
      m_deadline->stop();
      SettleShot();
      if (m_chkTimedCapture->isChecked() &&
          (plan.armsCountdown || m_bTimedPaused || m_bResumeCountdown)) {
        ArmTimer(1);
        m_stcTitle->setText(QStringLiteral("Ready"));
      }
      m_bTimedPaused = false;
      m_bResumeCountdown = false;
      break;
  }
  UpdateSideCaptions();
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
  self->m_nDownloadPercent = static_cast<int>(percent);
  self->UpdateSideCaptions();
  if (percent == 0 || percent >= 100 || !self->m_progressPainted.isValid() ||
      self->m_progressPainted.elapsed() >= kProgressPaintMs) {
    self->m_progressPainted.start();
    self->m_prgProgress->repaint();
    self->m_stcStatus->repaint();
    // Only the captions: the pictures beneath them have not changed.
    for (CKviewctrl1* viewer : {self->m_wndLeftView, self->m_wndRightView}) {
      const QRect caption = viewer->CaptionRect();
      if (!caption.isEmpty()) viewer->repaint(caption);
    }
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
  if (event == sdk::kStateEventCaptureError && (param == 1 || param == sdk::kErrFocusFailed)) {
    if (const auto index = self->AwaitedFrom(link->id)) self->FailExposure(*index, QString(), true);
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
  if (m_pPartnerModel && m_partnerCameraId == link.id) ClosePartnerSession();
  if (!AwaitedFrom(link.id)) return;
  // A camera that is gone from the list was unplugged; one still listed shut itself down.
  EnumerateCameras();
  const auto index = AwaitedFrom(link.id);
  if (!index) return;  // the listing already ended the exposure
  FailExposure(*index, QStringLiteral("%1 shut down during its shot: %2 was not taken.")
                           .arg(link.name, m_shot.plan()->exposures[*index].fileName));
}
