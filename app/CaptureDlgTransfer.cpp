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
    // A picture already on its way is not awaited any more.
    if (const auto index = m_shot.AwaitedOn(side); index && !TransferOf(*index)) return index;
  }
  return std::nullopt;
}

CCaptureDlg::PictureTransfer* CCaptureDlg::TransferOf(std::size_t index) const {
  for (const auto& [serial, transfer] : m_transfers)
    if (transfer->index == index) return transfer.get();
  return nullptr;
}

void CCaptureDlg::EndExposure(std::size_t index, const QString& message) {
  if (PictureTransfer* transfer = TransferOf(index)) {
    // The transfer ends by itself, whole or broken; if broken, this is why.
    if (transfer->failure.isEmpty()) transfer->failure = message;
    return;
  }
  FailExposure(index, message);
}

// Called by the camera on the GUI thread; the context is the camera's link. The directory item
// is lent for the call: the transfer keeps its own reference.
sdk::Error CCaptureDlg::OnObjectEvent(sdk::Event event, sdk::BaseRef object, void* context) {
  const auto* link = static_cast<const CameraLink*>(context);
  if (event != sdk::kObjectEventDirItemRequestTransfer) return sdk::kOk;
  // Only the picture the shot in flight waits for is saved. Any other (a camera that fired on
  // its own, a picture that came after its exposure had failed) has no page to go to.
  const auto index = link->dlg->AwaitedFrom(link->id);
  if (!index) return sdk::kOk;
  return link->dlg->TransferPicture(object, *index);
}

// Starts the picture's transfer: the file stream is made here, the bytes travel and the file is
// saved on the transfer's thread, and EndTransfer takes over on the GUI thread when it is done.
sdk::Error CCaptureDlg::TransferPicture(sdk::DirectoryItemRef item, std::size_t index) {
  const shot::Exposure exposure = m_shot.plan()->exposures[index];
  auto transfer = std::make_unique<PictureTransfer>();
  transfer->dlg = this;
  transfer->serial = ++m_nTransferSerial;
  transfer->index = index;
  transfer->path = exposure.pageShot
                       ? m_shot.plan()->folder + QLatin1Char('/') + exposure.fileName
                       : exposure.fileName;
  sdk::DirectoryItemInfo info{};
  sdk::Error err = m_sdk.SdkGetDirectoryItemInfo(item, &info);
  if (err == sdk::kOk) {
    transfer->size = info.size;
    m_downloadPercent[static_cast<int>(exposure.side)] = 0;
    UpdateSideCaptions();
    if (m_pCameraModel) m_pCameraModel->Notify(kNotifyTransferStarted);
    // A download that does not complete leaves any earlier file of that name as it was.
    err = m_sdk.SdkCreateFileStream(transfer->path.toUtf8().constData(),
                                    sdk::FileCreateDisposition::kCreateAlways,
                                    sdk::Access::kReadWrite, &transfer->stream);
  }
  if (err == sdk::kOk) {
    err = m_sdk.SdkSetProgressCallback(transfer->stream, &OnDownloadProgress,
                                       sdk::ProgressOption::kPeriodically, transfer.get());
  }
  if (err == sdk::kOk) {
    err = m_sdk.SdkRetain(item);
    if (err == sdk::kOk) transfer->item = item;
  }
  if (err != sdk::kOk) {
    if (transfer->stream) m_sdk.SdkRelease(transfer->stream);
    m_downloadPercent[static_cast<int>(exposure.side)] = -1;
    FailExposure(index, CSdkErrorText().MessageFor(err));
    return err;
  }
  JoinEndedThreads();
  // The picture has come: the transfer has a deadline of its own from here.
  m_deadline->start(m_nShotDeadlineMs);
  PictureTransfer* running = transfer.get();
  m_transfers.emplace(running->serial, std::move(transfer));
  running->thread = std::thread([running] {
    sdk::ICameraSdk& sdk = running->dlg->m_sdk;
    sdk::Error result = sdk.SdkDownload(running->item, running->size, running->stream);
    if (result == sdk::kOk) {
      QMetaObject::invokeMethod(
          running->dlg,
          [dlg = running->dlg, serial = running->serial] { dlg->PictureReceived(serial); },
          Qt::QueuedConnection);
      // The file takes its name here, after its bytes and its folder are synced.
      result = sdk.SdkDownloadComplete(running->item);
    }
    running->result = result;
    QMetaObject::invokeMethod(
        running->dlg, [dlg = running->dlg, serial = running->serial] { dlg->EndTransfer(serial); },
        Qt::QueuedConnection);
  });
  return sdk::kOk;
}

// Every byte of the picture is in its stream and its file is being saved: the camera's part is
// over, and the next camera of a pair shot one at a time fires meanwhile. The page still counts
// only once its file is saved.
void CCaptureDlg::PictureReceived(std::uint64_t serial) {
  const auto it = m_transfers.find(serial);
  if (it == m_transfers.end()) return;
  const std::size_t index = it->second->index;
  if (m_shot.status(index) != shot::Status::kAwaited) return;
  m_shot.Received(index);
  if (m_shot.phase() == shot::Phase::kNextDue) ArmTimer(2);
  UpdateSideCaptions();
}

void CCaptureDlg::EndTransfer(std::uint64_t serial) {
  auto it = m_transfers.find(serial);
  if (it == m_transfers.end()) return;  // finished as the window closed
  PictureTransfer* ended = it->second.get();
  if ((ended->result == sdk::kErrDeviceNotFound || ended->result == sdk::kErrCommDisconnected) &&
      ended->failure.isEmpty()) {
    // A camera that went during its transfer is named as such, whether the transfer or the
    // camera's going was heard of first: the listing tells the transfer why it broke.
    EnumerateCameras();
    it = m_transfers.find(serial);
    if (it == m_transfers.end()) return;
  }
  const std::unique_ptr<PictureTransfer> transfer = std::move(it->second);
  m_transfers.erase(it);
  // The thread has posted its end and touches nothing more, but on a busy machine it may not
  // have run out yet: it is joined later, when it surely has, rather than waited for here.
  m_endedThreads.push_back(std::move(transfer->thread));
  m_sdk.SdkRelease(transfer->stream);
  m_sdk.SdkRelease(transfer->item);
  const shot::Exposure& exposure = m_shot.plan()->exposures[transfer->index];
  m_downloadPercent[static_cast<int>(exposure.side)] = -1;
  if (transfer->result != sdk::kOk) {
    FailExposure(transfer->index, transfer->failure.isEmpty()
                                      ? CSdkErrorText().MessageFor(transfer->result)
                                      : transfer->failure);
    return;
  }
  CompleteTransfer(transfer->path, transfer->index);
}

void CCaptureDlg::JoinEndedThreads() {
  for (std::thread& thread : m_endedThreads) thread.join();
  m_endedThreads.clear();
}

void CCaptureDlg::FinishTransfers() {
  JoinEndedThreads();
  for (auto& [serial, transfer] : m_transfers) {
    transfer->thread.join();
    m_sdk.SdkRelease(transfer->stream);
    m_sdk.SdkRelease(transfer->item);
  }
  m_transfers.clear();
}

// The picture is in its file: it is shown at once, and counted when every page before it is.
void CCaptureDlg::CompleteTransfer(const QString& path, std::size_t index) {
  if (m_pCameraModel) m_pCameraModel->Notify(kNotifyTransferCompleted);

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
  if (m_shot.phase() == shot::Phase::kExposing) {
    // The other camera has yet to deliver (both fired together, or the right one fired while
    // this page was being saved): the window goes on showing what it does.
    UpdateSideCaptions();
    return;
  }
  m_prgProgress->setValue(0);
  m_prgProgress->hide();
  m_stcStatus->setText(QStringLiteral("Completed."));
  m_stcTitle->setText(QStringLiteral("Ready"));

  switch (m_shot.phase()) {
    case shot::Phase::kExposing:
      break;
    case shot::Phase::kNextDue:
      // The next camera fires from the event loop, once this handler is done.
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

// Called from inside the download, on the transfer's thread: the widgets are updated from the
// event loop, at most one update waiting at a time, however fast the percentages come.
sdk::Error CCaptureDlg::OnDownloadProgress(std::uint32_t percent, void* context, bool* cancel) {
  auto* transfer = static_cast<PictureTransfer*>(context);
  transfer->percent.store(static_cast<int>(percent));
  if (!transfer->progressPosted.exchange(true)) {
    QMetaObject::invokeMethod(
        transfer->dlg,
        [dlg = transfer->dlg, serial = transfer->serial] { dlg->ShowTransferProgress(serial); },
        Qt::QueuedConnection);
  }
  if (cancel && transfer->cancel.load()) *cancel = true;
  return sdk::kOk;
}

void CCaptureDlg::ShowTransferProgress(std::uint64_t serial) {
  const auto it = m_transfers.find(serial);
  if (it == m_transfers.end()) return;
  PictureTransfer& transfer = *it->second;
  transfer.progressPosted.store(false);
  const int percent = transfer.percent.load();
  m_downloadPercent[static_cast<int>(m_shot.plan()->exposures[transfer.index].side)] = percent;
  m_prgProgress->setValue(percent);
  m_stcStatus->setText(QString::asprintf("Downloading.. %d%%", percent));
  if (m_pCameraModel) m_pCameraModel->Notify(kNotifyProgress, static_cast<std::uint32_t>(percent));
  UpdateSideCaptions();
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
  const shot::Plan* plan = m_shot.plan();
  if (!plan) return;
  std::vector<std::size_t> affected;
  for (const shot::Side side : {shot::Side::kLeft, shot::Side::kRight}) {
    const auto index = m_shot.AwaitedOn(side);
    if (index && plan->cameras[static_cast<int>(side)] == link.id) affected.push_back(*index);
  }
  if (affected.empty()) return;
  // A camera that is gone from the list was unplugged; one still listed shut itself down.
  EnumerateCameras();
  for (const std::size_t index : affected) {
    // The listing may have ended it.
    if (!m_shot.plan() || m_shot.status(index) != shot::Status::kAwaited) continue;
    EndExposure(index, QStringLiteral("%1 shut down during its shot: %2 was not taken.")
                           .arg(link.name, m_shot.plan()->exposures[index].fileName));
  }
}
