// Paginor Capture. One side of the pair: its camera's exposure, the picture's transfer on a
// task of the side's transfer queue, the side's deadline, and the side's caption.
#include "capture/SideController.h"

#include <QFileInfo>
#include <QTimer>
#include <utility>

#include "capture/CaptureSession.h"
#include "capture/CaptureSessionParts.h"
#include "capture/SideCaption.h"

namespace capture {

namespace {
const QString kLeftCapture = QStringLiteral("Left Capture");
const QString kRightCapture = QStringLiteral("Right Capture");
}  // namespace

// A picture on its way from its camera into its page's file, shared by the side and the
// transfer's task: each keeps it as long as it needs it, so neither can pull it away from the
// other. The task writes only `run`, `result`, `journalFailure` and the record's hash and length;
// what it tells the side (received, its progress, its end) reaches the side through its queue,
// and only while the side is there.
struct SideController::Transfer {
  sdk::ICameraSdk* sdk = nullptr;
  std::uint64_t serial = 0;  // tells the side's transfers apart across shots
  std::size_t index = 0;     // its exposure in the running shot
  shot::Side side = shot::Side::kLeft;
  sdk::DirectoryItemRef item = nullptr;  // kept until the transfer has ended
  sdk::StreamRef stream = nullptr;
  std::uint32_t size = 0;
  QString path;
  tasks::Task task;                 // its run; cancelling it gives the picture up
  const tasks::Run* run = nullptr;  // while it runs: the download's progress goes through it
  sdk::Error result = sdk::kOk;     // written by the task before it posts its end
  QString failure;  // what its failure says, when the session learnt why before it ended
  // What the camera's going says (gone from the list, shut down), heard before the transfer
  // ended; the transfer's own result may show that the camera stayed.
  QString cameraGone;
  // The book the page goes into, its journal line, and the cameras line that goes before it
  // when the pair changed; the thread writes them once the file is committed, and
  // `journalFailure` when that failed.
  CaptureSession::PageJournal journal;
  QString journalFailure;

  ~Transfer() {
    if (stream) sdk->SdkRelease(stream);
    if (item) sdk->SdkRelease(item);
  }
};

SideController::SideController(CaptureSession& pair, Cameras& cameras, shot::Side side)
    : QObject(&pair), m_pair(pair), m_cameras(cameras), m_side(side) {
  setObjectName(side == shot::Side::kLeft ? QStringLiteral("leftSide")
                                          : QStringLiteral("rightSide"));
  m_deadline = new QTimer(this);
  m_deadline->setObjectName(QStringLiteral("shotDeadline"));
  m_deadline->setSingleShot(true);
  connect(m_deadline, &QTimer::timeout, this, &SideController::OnDeadline);
  // Each picture's transfer starts at once on a thread of its own, never behind another.
  tasks::Options transfers;
  transfers.name =
      side == shot::Side::kRight ? QStringLiteral("xfer-right") : QStringLiteral("xfer-left");
  transfers.threadPerTask = true;
  m_transferQueue = std::make_unique<tasks::Queue>(transfers);
}

SideController::~SideController() { AbandonTransfers(); }

// ---------------------------------------------------------------------------------------------
// The side's camera

QString SideController::CameraId() const { return m_cameras.SideId(m_side); }

QString SideController::CameraName() const {
  const QString id = CameraId();
  return id.isEmpty() ? QString() : m_cameras.Name(id);
}

QString SideController::CameraSerial() const { return m_cameras.Serial(CameraId()); }

// ---------------------------------------------------------------------------------------------
// The exposure and its deadline

void SideController::Fire(std::size_t index) {
  const shot::Plan* plan = m_pair.m_shot.plan();
  if (!plan || index >= plan->exposures.size()) return;
  const shot::Exposure e = plan->exposures[index];
  const QString id = plan->cameras[SideIndex(m_side)];
  m_pair.m_title = m_side == shot::Side::kLeft ? kLeftCapture : kRightCapture;
  // The camera is looked for in the list as it stands now, by its identity: the list may have
  // changed since it was last read (the news of it waits in the event loop).
  sdk::Error err = m_cameras.Open(id.isEmpty() ? plan->cameraIndex[SideIndex(m_side)] : -1, id);
  if (err == sdk::kErrDeviceNotFound && !id.isEmpty()) {
    if (m_cameras.IsListed(id)) m_pair.ListCameras(false);
    m_pair.FailExposure(index, QStringLiteral("%1 is not connected: %2 was not taken.")
                                   .arg(m_cameras.Name(id), e.fileName));
    return;
  }
  m_pair.m_shot.Fired(index);
  emit fired(e.fileName);
  if (err == sdk::kOk) {
    m_pair.m_progressShown = true;
    m_pair.m_status = QStringLiteral("Capturing...");
    // A body may keep the call in its own busy loop for as long as it likes: its time counts.
    StartDeadline();
    err = m_pair.m_sdk.SdkSendCommand(m_cameras.OpenCamera(), sdk::kCameraCommandTakePicture, 0);
  }
  if (err != sdk::kOk) {
    m_pair.FailExposure(index, m_pair.ExposureError(index, err, true));
    return;
  }
}

void SideController::StartDeadline() { m_deadline->start(m_pair.m_shotDeadlineMs); }

void SideController::StopDeadline() { m_deadline->stop(); }

bool SideController::DeadlineRunning() const { return m_deadline->isActive(); }

void SideController::OnDeadline() {
  const CaptureSession::Change change(&m_pair);
  const shot::Plan* plan = m_pair.m_shot.plan();
  const auto index = m_pair.m_shot.AwaitedOn(m_side);
  if (!plan || !index) return;
  const QString camera = m_cameras.Name(plan->cameras[SideIndex(m_side)]);
  const int seconds = (m_pair.m_shotDeadlineMs + 999) / 1000;
  if (Transfer* transfer = TransferOf(*index)) {
    // A transfer that does not end in time is given up: its thread stops at its next progress
    // call (the rig makes one at least every tenth of a second, however slowly bytes crawl).
    transfer->failure = QStringLiteral(
                            "The transfer of %1 from %2 did not end within %3 seconds: %1 was not "
                            "saved.")
                            .arg(plan->exposures[*index].fileName, camera)
                            .arg(seconds);
    transfer->task.Cancel();
    return;
  }
  m_pair.FailExposure(*index, QStringLiteral("%1 delivered no picture within %2 seconds: %3 was "
                                             "not taken.")
                                  .arg(camera)
                                  .arg(seconds)
                                  .arg(plan->exposures[*index].fileName));
}

// ---------------------------------------------------------------------------------------------
// The transfers

SideController::Transfer* SideController::TransferOf(std::size_t index) const {
  for (const auto& [serial, transfer] : m_transfers)
    if (transfer->index == index) return transfer.get();
  return nullptr;
}

bool SideController::Travels(std::size_t index) const { return TransferOf(index) != nullptr; }

void SideController::SetCameraGone(std::size_t index, const QString& message) {
  Transfer* transfer = TransferOf(index);
  if (transfer && transfer->cameraGone.isEmpty()) transfer->cameraGone = message;
}

int SideController::RunningTransfers() const {
  int running = 0;
  for (const auto& [serial, transfer] : m_transfers) running += !transfer->task.Ended();
  return running;
}

int SideController::TransferRecords() const { return static_cast<int>(m_transfers.size()); }

QStringList SideController::TravellingFiles() const {
  QStringList files;
  for (const auto& [serial, transfer] : m_transfers) {
    if (!transfer->task.Ended()) files << QFileInfo(transfer->path).fileName();
  }
  return files;
}

void SideController::CancelTransfers() {
  for (auto& [serial, transfer] : m_transfers) transfer->task.Cancel();
}

QStringList SideController::AbandonTransfers() {
  // A transfer still running holds its own record; its thread ends on its own (when the camera
  // answers or is gone) and posts to no one, as the side is gone by then.
  return m_transferQueue->Stop(0).leftRunning;
}

// A read that kept failing on the bus ends as an I/O error, while a camera that went from the
// bus is reported gone (the camera layer looks): the camera stayed, though its connection may be
// opened anew meanwhile and the listing may have missed it for that moment. The operator hears
// that the picture was taken and did not come, not that the camera was disconnected.
QString SideController::TransferFailure(const Transfer& transfer) const {
  if (!transfer.failure.isEmpty()) return transfer.failure;
  const sdk::Error code = transfer.result;
  const bool keptFailing = code == sdk::kErrIo || code == sdk::kErrCommUsbBus;
  if (!keptFailing) {
    return transfer.cameraGone.isEmpty() ? m_pair.ExposureError(transfer.index, code, false)
                                         : transfer.cameraGone;
  }
  const shot::Plan* plan = m_pair.m_shot.plan();
  if (!plan || transfer.index >= plan->exposures.size()) return ErrorText(code);
  const shot::Exposure& e = plan->exposures[transfer.index];
  const QString text = ErrorText(code);
  const qsizetype codeLine = text.indexOf(QStringLiteral("\n\nError code"));
  return QStringLiteral("%1: the picture was taken, but its transfer kept failing (%2): %3%4")
      .arg(m_cameras.Name(plan->cameras[SideIndex(e.side)]),
           code == sdk::kErrIo ? QStringLiteral("input/output error")
                               : QStringLiteral("USB bus error"),
           e.pageShot ? QStringLiteral("%1 was not saved. Enter retakes it.").arg(e.fileName)
                      : QStringLiteral("the test shot was not saved."),
           codeLine < 0 ? QString() : text.mid(codeLine));
}

// Starts the picture's transfer: the file stream is made here, the bytes travel and the file is
// saved on the transfer's thread, and EndTransfer takes over when it is done.
sdk::Error SideController::TransferPicture(sdk::DirectoryItemRef item, std::size_t index) {
  const shot::Plan& plan = *m_pair.m_shot.plan();
  const shot::Exposure exposure = plan.exposures[index];
  sdk::ICameraSdk& sdk = m_pair.m_sdk;
  auto transfer = std::make_shared<Transfer>();
  transfer->sdk = &sdk;
  transfer->serial = ++m_transferSerial;
  transfer->index = index;
  transfer->side = exposure.side;
  transfer->path =
      exposure.pageShot ? plan.folder + QLatin1Char('/') + exposure.fileName : exposure.fileName;
  transfer->journal = m_pair.JournalFor(index);
  sdk::DirectoryItemInfo info{};
  sdk::Error err = sdk.SdkGetDirectoryItemInfo(item, &info);
  if (err == sdk::kOk) {
    transfer->size = info.size;
    m_downloadPercent = 0;
    // A download that does not complete leaves any earlier file of that name as it was.
    err = sdk.SdkCreateFileStream(transfer->path.toUtf8().constData(),
                                  sdk::FileCreateDisposition::kCreateAlways,
                                  sdk::Access::kReadWrite, &transfer->stream);
  }
  if (err == sdk::kOk) {
    err = sdk.SdkSetProgressCallback(transfer->stream, &OnDownloadProgress,
                                     sdk::ProgressOption::kPeriodically, transfer.get());
  }
  if (err == sdk::kOk) {
    err = sdk.SdkRetain(item);
    if (err == sdk::kOk) transfer->item = item;
  }
  if (err == sdk::kOk && !StartTransferTask(transfer)) err = sdk::kErrMemoryAllocation;
  if (err != sdk::kOk) {
    // The record gives back the stream (leaving any earlier file as it was) and the item.
    transfer.reset();
    m_downloadPercent = -1;
    m_pair.FailExposure(index, m_pair.ExposureError(index, err, false));
    return err;
  }
  // The picture has come: the transfer has a deadline of its own from here.
  StartDeadline();
  m_transfers.emplace(transfer->serial, std::move(transfer));
  return sdk::kOk;
}

// The transfer's task: download, the file's commit, then the page's journal line. It touches
// only its record, and ends by posting its end.
bool SideController::StartTransferTask(const std::shared_ptr<Transfer>& transfer) {
  tasks::Request request;
  request.name = QFileInfo(transfer->path).fileName();
  request.owner = this;
  const std::uint64_t serial = transfer->serial;
  request.progress = [this, serial](int percent) { ShowTransferProgress(serial, percent); };
  // The task keeps the record alive for as long as it runs.
  request.work = [this, transfer, serial](tasks::Run& run) {
    transfer->run = &run;
    sdk::ICameraSdk& sdk = *transfer->sdk;
    sdk::Error result = sdk.SdkDownload(transfer->item, transfer->size, transfer->stream);
    transfer->run = nullptr;
    if (result == sdk::kOk) {
      run.Post([this, serial] { PictureReceived(serial); });
      // The file takes its name here, after its bytes and its folder are synced.
      result = sdk.SdkDownloadComplete(transfer->item);
    }
    CaptureSession::PageJournal& journal = transfer->journal;
    const bool journaled = result == sdk::kOk && journal.book;
    if (journaled) {
      // Its journal line follows, synced, before the page counts; its hash was worked out
      // while its bytes arrived.
      char hex[65];
      std::uint64_t length = 0;
      if (sdk.SdkGetSha256(transfer->stream, &hex) == sdk::kOk &&
          sdk.SdkGetLength(transfer->stream, &length) == sdk::kOk) {
        journal.record.sha256 = QByteArray(hex, 64);
        journal.record.bytes = static_cast<qint64>(length);
      }
      QString failure;
      if (journal.cameras) failure = journal.book->RecordCameras(*journal.cameras);
      if (failure.isEmpty()) failure = journal.book->RecordPage(journal.record, false);
      transfer->journalFailure = failure;
    }
    // The manifest follows the page's line, written by the book's own task once for both
    // pages of a pair. It is asked for before the end is posted: from then on the session
    // may let go of the book, and the task touches it no more.
    if (journaled && transfer->journalFailure.isEmpty()) journal.book->ScheduleManifest();
    transfer->result = result;
    run.Post([this, serial] { EndTransfer(serial); });
  };
  transfer->task = m_transferQueue->Submit(std::move(request));
  // A queue that is stopping takes no more: the task was dropped at once.
  return !transfer->task.Dropped();
}

// Every byte of the picture is in its stream and its file is being saved: the camera's part is
// over. The page still counts only once its file is saved.
void SideController::PictureReceived(std::uint64_t serial) {
  const CaptureSession::Change change(&m_pair);
  const auto it = m_transfers.find(serial);
  if (it == m_transfers.end()) return;
  m_pair.OnPictureReceived(it->second->index);
}

void SideController::EndTransfer(std::uint64_t serial) {
  const CaptureSession::Change change(&m_pair);
  auto it = m_transfers.find(serial);
  if (it == m_transfers.end()) return;
  Transfer* ended = it->second.get();
  if ((ended->result == sdk::kErrDeviceNotFound || ended->result == sdk::kErrCommDisconnected) &&
      ended->failure.isEmpty() && ended->cameraGone.isEmpty()) {
    // A camera that went during its transfer is named as such, whether the transfer or the
    // camera's going was heard of first: the listing tells the transfer why it broke.
    m_pair.ListCameras(false);
    it = m_transfers.find(serial);
    if (it == m_transfers.end()) return;
  }
  std::shared_ptr<Transfer> transfer = std::move(it->second);
  m_transfers.erase(it);
  // An ended transfer holds its book no longer: a book is let go (its lock freed) when the
  // window and the shot let go of it, not whenever the next transfer starts.
  transfer->journal.book.reset();
  // The task has posted its end and touches nothing more: the stream and the item are given
  // back now.
  m_pair.m_sdk.SdkRelease(std::exchange(transfer->stream, nullptr));
  m_pair.m_sdk.SdkRelease(std::exchange(transfer->item, nullptr));
  CaptureSession::TransferEnd end;
  end.index = transfer->index;
  end.result = transfer->result;
  end.failure = transfer->result == sdk::kOk ? QString() : TransferFailure(*transfer);
  end.journalFailure = transfer->journalFailure;
  end.camerasUnwritten = transfer->journal.cameras && !end.journalFailure.isEmpty();
  end.path = transfer->path;
  end.sha256 = transfer->journal.record.sha256;
  transfer.reset();
  const shot::Plan* plan = m_pair.m_shot.plan();
  if (!plan || end.index >= plan->exposures.size()) return;
  m_downloadPercent = -1;
  m_pair.TransferEnded(end);
}

// Called from inside the download, on the transfer's thread: the state changes on the GUI
// thread, from the event loop, with at most one update waiting at a time, however fast the
// percentages come.
sdk::Error SideController::OnDownloadProgress(std::uint32_t percent, void* context, bool* cancel) {
  auto* transfer = static_cast<Transfer*>(context);
  if (!transfer->run) return sdk::kOk;
  transfer->run->Progress(static_cast<int>(percent));
  if (cancel && transfer->run->Cancelled()) *cancel = true;
  return sdk::kOk;
}

void SideController::ShowTransferProgress(std::uint64_t serial, int percent) {
  const CaptureSession::Change change(&m_pair);
  if (!m_transfers.contains(serial) || m_pair.m_shutDown) return;
  m_downloadPercent = percent;
  m_pair.ShowProgress(percent);
  emit progress(percent);
}

// ---------------------------------------------------------------------------------------------
// What the side's viewer shows

void SideController::ShowPage(const QString& path, const QString& cameraId, bool newest) {
  m_shownFile = path;
  m_shownCameraId = cameraId;
  if (newest) {
    m_newestFile = path;
    m_newestCameraId = cameraId;
  }
  emit pageSaved(path);
}

void SideController::ReturnToNewest() {
  m_shownFile = m_newestFile;
  m_shownCameraId = m_newestCameraId;
  if (!m_newestLabel.isEmpty()) m_pageLabel = m_newestLabel;
}

void SideController::ReadFigures(sdk::CameraRef camera) {
  SideFigures figures;
  figures.cameraId = CameraId();
  // What the camera told last: a camera is never waited for between shots either, and a figure
  // it has not told yet comes with a later read.
  std::int32_t value = 0;
  if (m_pair.m_sdk.SdkGetPropertyData(camera, sdk::kPropBatteryLevel, sdk::kParamLastKnown,
                                      sizeof value, &value) == sdk::kOk)
    figures.battery = value;
  if (m_pair.m_sdk.SdkGetPropertyData(camera, sdk::kPropAvailableShots, sdk::kParamLastKnown,
                                      sizeof value, &value) == sdk::kOk)
    figures.shotsLeft = value;
  m_figures = figures;
}

SideState SideController::State() const {
  const shot::ShotState& shot = m_pair.m_shot;
  caption::SideView view;
  if (!m_shownFile.isEmpty()) {
    view.shownFile = QFileInfo(m_shownFile).fileName();
    if (!m_shownCameraId.isEmpty()) view.shownCamera = m_cameras.Name(m_shownCameraId);
  }
  const caption::ActivityOf activity =
      caption::SideActivity(shot, m_side, m_downloadPercent, !m_shownFile.isEmpty());
  view.activity = activity.activity;
  view.pageFile = activity.pageFile;
  view.percent = activity.percent;

  // The side's camera: the running or pending shot's, else the one the next shot would use.
  const QString id = shot.plan() ? shot.plan()->cameras[SideIndex(m_side)] : CameraId();
  if (id.isEmpty()) {
    view.link = caption::Link::kNone;
  } else if (!m_cameras.IsListed(id)) {
    view.link = caption::Link::kMissing;
    view.sideCamera = m_cameras.Name(id);
  }
  if (const auto found = m_pair.m_findings.find(m_shownFile); found != m_pair.m_findings.end())
    view.check = FindingsText(found->second);
  const bool checkShown =
      !view.check.isEmpty() && view.link == caption::Link::kConnected &&
      (view.activity == caption::Activity::kSaved || view.activity == caption::Activity::kIdle);
  SideState state{caption::CaptionText(view), m_pageLabel,
                  view.activity == caption::Activity::kFailed || checkShown};
  // Figures read from another camera than the side's now say nothing of it, nor do those of a
  // camera that is away.
  if (!m_figures.cameraId.isEmpty() && m_figures.cameraId == CameraId() &&
      view.link == caption::Link::kConnected) {
    const caption::FiguresLine line = caption::FiguresText(m_figures.battery, m_figures.shotsLeft);
    state.figures = line.text;
    state.figuresWarn = line.warns;
  }
  return state;
}

}  // namespace capture
