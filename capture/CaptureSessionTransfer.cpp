// Paginor Capture. The capture session's transfers: each picture from its camera into its page's
// file on a thread of its own, and the way out with a picture on its way.
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <utility>

#ifdef __linux__
#include <pthread.h>
#endif

#include "capture/CaptureSession.h"
#include "capture/CaptureSessionParts.h"

namespace capture {


CaptureSession::Transfer* CaptureSession::TransferOf(std::size_t index) const {
  for (const auto& [serial, transfer] : m_transfers)
    if (transfer->index == index) return transfer.get();
  return nullptr;
}

void CaptureSession::EndExposure(std::size_t index, const QString& message) {
  if (Transfer* transfer = TransferOf(index)) {
    // The transfer ends by itself, whole or broken; if broken, this is why, unless its own
    // result says otherwise.
    if (transfer->cameraGone.isEmpty()) transfer->cameraGone = message;
    return;
  }
  FailExposure(index, message);
}

// A read that kept failing on the bus ends as an I/O error, while a camera that went from the
// bus is reported gone (the camera layer looks): the camera stayed, though its connection may be
// opened anew meanwhile and the listing may have missed it for that moment. The operator hears
// that the picture was taken and did not come, not that the camera was disconnected.
QString CaptureSession::TransferFailure(const Transfer& transfer) const {
  if (!transfer.failure.isEmpty()) return transfer.failure;
  const sdk::Error code = transfer.result;
  const bool keptFailing = code == sdk::kErrIo || code == sdk::kErrCommUsbBus;
  if (!keptFailing) {
    return transfer.cameraGone.isEmpty() ? ExposureError(transfer.index, code, false)
                                         : transfer.cameraGone;
  }
  const shot::Plan* plan = m_shot.plan();
  if (!plan || transfer.index >= plan->exposures.size()) return ErrorText(code);
  const shot::Exposure& e = plan->exposures[transfer.index];
  const QString text = ErrorText(code);
  const qsizetype codeLine = text.indexOf(QStringLiteral("\n\nError code"));
  return QStringLiteral("%1: the picture was taken, but its transfer kept failing (%2): %3%4")
      .arg(CameraName(plan->cameras[SideIndex(e.side)]),
           code == sdk::kErrIo ? QStringLiteral("input/output error")
                               : QStringLiteral("USB bus error"),
           e.pageShot ? QStringLiteral("%1 was not saved. Enter retakes it.").arg(e.fileName)
                      : QStringLiteral("the test shot was not saved."),
           codeLine < 0 ? QString() : text.mid(codeLine));
}

// Called by the camera on the GUI thread; the context stands for the camera's link. The
// directory item is lent for the call: the transfer keeps its own reference.
sdk::Error CaptureSession::OnObjectEvent(sdk::Event event, sdk::BaseRef object, void* context) {
  const CameraLink* link = CameraLink::Of(context);
  if (!link || event != sdk::kObjectEventDirItemRequestTransfer) return sdk::kOk;
  // Only the picture the shot in flight waits for is saved. Any other (a camera that fired on
  // its own, a picture that came after its exposure had failed) has no page to go to.
  CaptureSession* self = link->session;
  const Change change(self);
  const auto index = self->AwaitedFrom(link->id);
  if (!index) return sdk::kOk;
  return self->TransferPicture(object, *index);
}

// Starts the picture's transfer: the file stream is made here, the bytes travel and the file is
// saved on the transfer's thread, and EndTransfer takes over when it is done.
sdk::Error CaptureSession::TransferPicture(sdk::DirectoryItemRef item, std::size_t index) {
  const shot::Exposure exposure = m_shot.plan()->exposures[index];
  auto transfer = std::make_shared<Transfer>();
  transfer->session = this;
  transfer->sdk = &m_sdk;
  transfer->serial = ++m_transferSerial;
  transfer->index = index;
  transfer->side = exposure.side;
  transfer->path = exposure.pageShot
                       ? m_shot.plan()->folder + QLatin1Char('/') + exposure.fileName
                       : exposure.fileName;
  if (m_shotBook && exposure.pageShot) {
    // The page's journal line is written on the transfer's thread once its file is committed,
    // and the page counts only after that. It goes into the book the shot began in, even when
    // the window has closed that book since (a retake after another folder was chosen).
    transfer->book = m_shotBook;
    book::PageRecord& r = transfer->record;
    r.file = exposure.fileName;
    r.page = exposure.page;
    r.right = exposure.side == shot::Side::kRight;
    r.kind = index < m_retaken.size() && m_retaken[index] ? book::Kind::kRetake
             : m_shot.plan()->command == shot::Command::kDoubleShoot ? book::Kind::kPair
                                                                     : book::Kind::kReplace;
    const QString id = m_shot.plan()->cameras[SideIndex(exposure.side)];
    const QString serial = CameraSerial(id);
    r.camera = {CameraName(id), serial.isEmpty() ? id : serial};
    std::array<book::Camera, 2> pair;
    for (int s = 0; s < 2; ++s) {
      const QString sideId = m_shot.plan()->cameras[s];
      if (sideId.isEmpty()) continue;
      const QString sideSerial = CameraSerial(sideId);
      pair[s] = {CameraName(sideId), sideSerial.isEmpty() ? sideId : sideSerial};
    }
    if (PairSize() < 2) pair[1] = {};
    if (m_shotBook == m_book && pair != m_journaledCameras) {
      transfer->cameras = pair;
      m_journaledCameras = pair;
    }
  }
  sdk::DirectoryItemInfo info{};
  sdk::Error err = m_sdk.SdkGetDirectoryItemInfo(item, &info);
  if (err == sdk::kOk) {
    transfer->size = info.size;
    m_downloadPercent[SideIndex(exposure.side)] = 0;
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
  if (err == sdk::kOk) {
    try {
      // The thread keeps the record alive for as long as it runs.
      transfer->thread = std::thread([transfer] {
#ifdef __linux__
        pthread_setname_np(pthread_self(),
                           transfer->side == shot::Side::kRight ? "xfer-right" : "xfer-left");
#endif
        sdk::ICameraSdk& sdk = *transfer->sdk;
        sdk::Error result = sdk.SdkDownload(transfer->item, transfer->size, transfer->stream);
        if (result == sdk::kOk) {
          transfer->Post(&CaptureSession::PictureReceived);
          // The file takes its name here, after its bytes and its folder are synced.
          result = sdk.SdkDownloadComplete(transfer->item);
        }
        const bool journaled = result == sdk::kOk && transfer->book;
        if (journaled) {
          // Its journal line follows, synced, before the page counts; its hash was worked out
          // while its bytes arrived.
          char hex[65];
          std::uint64_t length = 0;
          if (sdk.SdkGetSha256(transfer->stream, &hex) == sdk::kOk &&
              sdk.SdkGetLength(transfer->stream, &length) == sdk::kOk) {
            transfer->record.sha256 = QByteArray(hex, 64);
            transfer->record.bytes = static_cast<qint64>(length);
          }
          QString failure;
          if (transfer->cameras) failure = transfer->book->RecordCameras(*transfer->cameras);
          if (failure.isEmpty()) failure = transfer->book->RecordPage(transfer->record, false);
          transfer->journalFailure = failure;
        }
        // The manifest follows the page's line, written by the book's own thread once for both
        // pages of a pair. It is asked for before the end is posted: from then on the session
        // may let go of the book, and the thread touches it no more.
        if (journaled && transfer->journalFailure.isEmpty()) transfer->book->ScheduleManifest();
        transfer->result = result;
        transfer->Post(&CaptureSession::EndTransfer);
        transfer->done.store(true);
      });
    } catch (const std::system_error&) {
      err = sdk::kErrMemoryAllocation;
    }
  }
  if (err != sdk::kOk) {
    // The record gives back the stream (leaving any earlier file as it was) and the item.
    transfer.reset();
    m_downloadPercent[SideIndex(exposure.side)] = -1;
    FailExposure(index, ExposureError(index, err, false));
    return err;
  }
  ReapTransferThreads();
  // The picture has come: the transfer has a deadline of its own from here.
  m_deadline->start(m_shotDeadlineMs);
  m_transfers.emplace(transfer->serial, std::move(transfer));
  return sdk::kOk;
}

// Every byte of the picture is in its stream and its file is being saved: the camera's part is
// over, and the next camera of a pair shot one at a time fires meanwhile. The page still counts
// only once its file is saved.
void CaptureSession::PictureReceived(std::uint64_t serial) {
  const Change change(this);
  const auto it = m_transfers.find(serial);
  if (it == m_transfers.end()) return;
  const std::size_t index = it->second->index;
  if (m_shot.status(index) != shot::Status::kAwaited) return;
  m_shot.Received(index);
  if (m_shot.phase() == shot::Phase::kNextDue && !m_shutDown) m_timers[2]->start();
}

void CaptureSession::EndTransfer(std::uint64_t serial) {
  const Change change(this);
  auto it = m_transfers.find(serial);
  if (it == m_transfers.end()) return;
  Transfer* ended = it->second.get();
  if ((ended->result == sdk::kErrDeviceNotFound || ended->result == sdk::kErrCommDisconnected) &&
      ended->failure.isEmpty() && ended->cameraGone.isEmpty()) {
    // A camera that went during its transfer is named as such, whether the transfer or the
    // camera's going was heard of first: the listing tells the transfer why it broke.
    ListCameras(false);
    it = m_transfers.find(serial);
    if (it == m_transfers.end()) return;
  }
  std::shared_ptr<Transfer> transfer = std::move(it->second);
  m_transfers.erase(it);
  // An ended transfer holds its book no longer: a book is let go (its lock freed) when the
  // window and the shot let go of it, not whenever the next transfer starts.
  transfer->book.reset();
  // The thread has posted its end and touches nothing more, but on a busy machine it may not
  // have run out yet: it is joined later, when it surely has, rather than waited for here.
  // Its thread is done with the stream and the item: they are given back now.
  m_sdk.SdkRelease(std::exchange(transfer->stream, nullptr));
  m_sdk.SdkRelease(std::exchange(transfer->item, nullptr));
  const std::size_t index = transfer->index;
  const sdk::Error result = transfer->result;
  const QString failure = transfer->result == sdk::kOk ? QString() : TransferFailure(*transfer);
  const QString journalFailure = transfer->journalFailure;
  const bool camerasUnwritten = transfer->cameras && !journalFailure.isEmpty();
  const QString path = transfer->path;
  const QByteArray sha256 = transfer->record.sha256;
  m_endedTransfers.push_back(std::move(transfer));
  if (!m_shot.plan() || index >= m_shot.plan()->exposures.size()) return;
  m_downloadPercent[SideIndex(m_shot.plan()->exposures[index].side)] = -1;
  if (result != sdk::kOk) {
    FailExposure(index, failure);
    return;
  }
  if (!journalFailure.isEmpty()) {
    // The file is whole, but a page without its journal line does not count: the retake
    // writes it again, with its line.
    if (camerasUnwritten) m_journaledCameras.reset();
    FailExposure(index, QStringLiteral("%1 was saved, but the book's journal could not take "
                                       "its line: %2")
                            .arg(QFileInfo(path).fileName(), journalFailure));
    return;
  }
  CompleteTransfer(path, index, sha256);
}

void CaptureSession::ReapTransferThreads() {
  std::erase_if(m_endedTransfers, [](const std::shared_ptr<Transfer>& t) {
    // Its thread is out once `done` is set; joining it then costs nothing.
    if (!t->done.load()) return false;
    if (t->thread.joinable()) t->thread.join();
    return true;
  });
}

// The picture is in its file: it is shown at once, and counted when every page before it is.
void CaptureSession::CompleteTransfer(const QString& path, std::size_t index,
                                      const QByteArray& sha256) {
  const shot::Plan plan = *m_shot.plan();
  // With one camera every exposure is a left page.
  const shot::Side side = plan.exposures[index].side;
  if (plan.exposures[index].pageShot) m_savedHashes[path] = sha256;
  m_shownFiles[SideIndex(side)] = path;
  m_shownCameraIds[SideIndex(side)] = plan.cameras[SideIndex(side)];
  emit pageSaved(side, path);
  for (const std::size_t counted : m_shot.Saved(index)) {
    const shot::Exposure& e = plan.exposures[counted];
    if (e.pageShot) {
      m_pageLabels[SideIndex(e.side)] = m_stats.CountPage(m_clock());
      m_totalPagesText = m_stats.TotalPagesText();
      m_rateText = m_stats.RateText();
      m_totalTimeText = m_stats.TotalTimeText();
    }
    if (e.advance != 0) AdjustStartNumber(e.advance);
    emit pageCounted(e.side, e.fileName);
    if (e.pageShot) {
      const QString counted = plan.folder + QLatin1Char('/') + e.fileName;
      m_findings.erase(counted);
      // A flagged page taken again, by whatever command, is no longer wanting.
      m_flaggedPaths.removeAll(counted);
      if (m_flaggedPaths.isEmpty()) m_lastFlagged.reset();
      const std::uint64_t check = ++m_checkSerial;
      m_latestCheck[counted] = check;
      if (m_latestCheck.size() > 512) {
        std::erase_if(m_latestCheck,
                      [check](const auto& entry) { return entry.second + 256 < check; });
      }
      const auto saved = m_savedHashes.find(counted);
      QByteArray hash;
      if (saved != m_savedHashes.end()) hash = std::move(m_savedHashes.extract(saved).mapped());
      m_checks->Check(m_checkedSpread, e.side, e.page, counted, check, hash);
    }
  }
  if (m_shot.phase() == shot::Phase::kExposing) {
    // The other camera has yet to deliver (both fired together, or the right one fired while
    // this page was being saved): the window goes on showing what it does.
    return;
  }
  m_progress = 0;
  m_progressShown = false;
  m_status = QStringLiteral("Completed.");
  if (!m_checkNote.isEmpty()) m_status += QLatin1Char(' ') + std::exchange(m_checkNote, QString());
  m_title = QStringLiteral("Ready");
  if (plan.command == shot::Command::kTest && m_shot.phase() == shot::Phase::kIdle) {
    // The test pictures go to the program's working folder, which from a desktop launcher is the
    // home folder: the status line says where they are.
    QStringList saved;
    for (const shot::Exposure& e : plan.exposures) saved << QFileInfo(e.fileName).absoluteFilePath();
    m_status = QStringLiteral("Test shot saved as %1").arg(saved.join(QStringLiteral(" and ")));
  }

  switch (m_shot.phase()) {
    case shot::Phase::kExposing:
      break;
    case shot::Phase::kNextDue:
      // The next camera fires from the event loop, once this handler is done.
      m_deadline->stop();
      if (!m_shutDown) m_timers[2]->start();
      break;
    case shot::Phase::kPending:
      // An exposure of this shot failed before: the shot ends with its page pending.
      m_deadline->stop();
      SettleShot();
      break;
    case shot::Phase::kIdle: {
      m_deadline->stop();
      SettleShot();
      // What a camera sends besides its pages is said once the shot is over.
      if (!m_formatNote.isEmpty())
        m_status += QLatin1Char(' ') + std::exchange(m_formatNote, QString());
      const bool timedOn = m_fields && m_fields().timed;
      if (m_timed.ShotDone(timedOn, plan.armsCountdown) && !m_shutDown) {
        ArmCountdown();
        m_title = QStringLiteral("Ready");
      }
      break;
    }
  }
}

// Called from inside the download, on the transfer's thread: the state changes on the GUI
// thread, from the event loop, with at most one update waiting at a time, however fast the
// percentages come.
sdk::Error CaptureSession::OnDownloadProgress(std::uint32_t percent, void* context, bool* cancel) {
  auto* transfer = static_cast<Transfer*>(context);
  transfer->percent.store(static_cast<int>(percent));
  if (!transfer->progressPosted.exchange(true)) {
    transfer->Post(&CaptureSession::ShowTransferProgress);
  }
  if (cancel && transfer->cancel.load()) *cancel = true;
  return sdk::kOk;
}

void CaptureSession::ShowTransferProgress(std::uint64_t serial) {
  const Change change(this);
  const auto it = m_transfers.find(serial);
  if (it == m_transfers.end()) return;
  Transfer& transfer = *it->second;
  transfer.progressPosted.store(false);
  if (m_shutDown) return;
  const int percent = transfer.percent.load();
  m_downloadPercent[SideIndex(transfer.side)] = percent;
  m_progress = percent;
  m_status = QString::asprintf("Downloading.. %d%%", percent);
  emit progress(transfer.side, percent);
}

// The way out

void CaptureSession::WaitForTransfers(std::chrono::milliseconds limit) {
  QEventLoop loop;
  QTimer poll;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The threads post their ends to the event loop; the loop runs until none runs any more.
  connect(&poll, &QTimer::timeout, &loop, [&] {
    if (RunningTransfers() == 0 || std::chrono::steady_clock::now() >= deadline) loop.quit();
  });
  poll.start(10);
  if (RunningTransfers() != 0) loop.exec();
  // What the threads posted before they ended is taken in now.
  QCoreApplication::sendPostedEvents(this);
}

int CaptureSession::Shutdown(std::chrono::milliseconds grace) {
  if (m_shutDown) return RunningTransfers();
  m_shutDown = true;
  for (int id = 1; id <= 4; ++id) m_timers[id]->stop();
  m_deadline->stop();
  if (RunningTransfers() != 0) {
    {
      const Change change(this);
      QStringList pages;
      for (const auto& [serial, transfer] : m_transfers) {
        if (!transfer->done.load()) pages << QFileInfo(transfer->path).fileName();
      }
      m_status = QStringLiteral("Saving %1…").arg(NameList(pages));
    }
    WaitForTransfers(grace);
    // Past the grace: a picture still on its way is given up; its thread stops at its next
    // chunk and its page stays as it was.
    for (auto& [serial, transfer] : m_transfers) transfer->cancel.store(true);
    WaitForTransfers(kCancelWait);
  }
  ReapTransferThreads();
  // Whatever still runs is left to end on its own.
  const Change change(this);
  if (m_sessionOpen && m_model) {
    m_sdk.SdkCloseSession(m_model->GetCameraObject());
    m_sessionOpen = false;
  }
  // The first camera of a pair shot together, closed mid-pair.
  ClosePartnerSession();
  return RunningTransfers();
}

}  // namespace capture
