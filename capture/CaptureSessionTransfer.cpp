// Paginor Capture. The capture session's part of the pictures' transfers (each side runs its
// own, see SideController): which page a picture goes to, its journal lines, what a saved page
// counts for, and the way out with a picture on its way.
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <utility>

#include "capture/CaptureSession.h"
#include "capture/CaptureSessionParts.h"

namespace capture {


bool CaptureSession::Travels(std::size_t index) const {
  return m_sides[0]->Travels(index) || m_sides[1]->Travels(index);
}

void CaptureSession::EndExposure(std::size_t index, const QString& message) {
  if (Travels(index)) {
    // The transfer ends by itself, whole or broken; if broken, this is why, unless its own
    // result says otherwise.
    for (SideController* side : m_sides) side->SetCameraGone(index, message);
    return;
  }
  FailExposure(index, message);
}

// Called by the camera on the GUI thread; the context stands for the camera's link. The
// directory item is lent for the call: the transfer keeps its own reference.
sdk::Error CaptureSession::OnObjectEvent(sdk::Event event, sdk::BaseRef object, void* context) {
  const Cameras::Link* link = Cameras::Link::Of(context);
  if (!link || event != sdk::kObjectEventDirItemRequestTransfer) return sdk::kOk;
  // Only the picture the shot in flight waits for is saved. Any other (a camera that fired on
  // its own, a picture that came after its exposure had failed) has no page to go to.
  CaptureSession* self = link->session;
  const Change change(self);
  const auto index = self->AwaitedFrom(link->id);
  if (!index) return sdk::kOk;
  const shot::Side side = self->m_shot.plan()->exposures[*index].side;
  return self->Side(side).TransferPicture(object, *index);
}

// The page's journal line, and the cameras line before it when the pair changed, go into the
// book the shot began in, even when the window has closed that book since (a retake after
// another folder was chosen); the transfer's thread writes them once the file is committed, and
// the page counts only after that.
CaptureSession::PageJournal CaptureSession::JournalFor(std::size_t index) {
  PageJournal journal;
  const shot::Plan& plan = *m_shot.plan();
  const shot::Exposure& exposure = plan.exposures[index];
  // A target's line names both pictures: it is written once the pair is saved.
  if (!m_shotBook || !exposure.pageShot || shot::IsTarget(plan)) return journal;
  journal.book = m_shotBook;
  book::PageRecord& r = journal.record;
  r.file = exposure.fileName;
  r.page = exposure.page;
  r.right = exposure.side == shot::Side::kRight;
  r.kind = index < m_retaken.size() && m_retaken[index]  ? book::Kind::kRetake
           : plan.command == shot::Command::kDoubleShoot ? book::Kind::kPair
                                                         : book::Kind::kReplace;
  const QString id = plan.cameras[SideIndex(exposure.side)];
  const QString serial = m_cameras.Serial(id);
  r.camera = {m_cameras.Name(id), serial.isEmpty() ? id : serial};
  std::array<book::Camera, 2> pair;
  for (int s = 0; s < 2; ++s) {
    const QString sideId = plan.cameras[s];
    if (sideId.isEmpty()) continue;
    const QString sideSerial = m_cameras.Serial(sideId);
    pair[s] = {m_cameras.Name(sideId), sideSerial.isEmpty() ? sideId : sideSerial};
  }
  if (m_cameras.PairSize() < 2) pair[1] = {};
  if (m_shotBook == m_book && pair != m_journaledCameras) {
    journal.cameras = pair;
    m_journaledCameras = pair;
  }
  return journal;
}

// Every byte of the picture is in its stream and its file is being saved: the camera's part is
// over, and the next camera of a pair shot one at a time fires meanwhile. The page still counts
// only once its file is saved.
void CaptureSession::OnPictureReceived(std::size_t index) {
  if (m_shot.status(index) != shot::Status::kAwaited) return;
  m_shot.Received(index);
  if (m_shot.phase() == shot::Phase::kNextDue && !m_shutDown) m_timers[kNextCameraTimer]->start();
}

void CaptureSession::TransferEnded(const TransferEnd& end) {
  if (end.result != sdk::kOk) {
    FailExposure(end.index, end.failure);
    return;
  }
  if (!end.journalFailure.isEmpty()) {
    // The file is whole, but a page without its journal line does not count: the retake
    // writes it again, with its line.
    if (end.camerasUnwritten) m_journaledCameras.reset();
    FailExposure(end.index, QStringLiteral("%1 was saved, but the book's journal could not take "
                                           "its line: %2")
                                .arg(QFileInfo(end.path).fileName(), end.journalFailure));
    return;
  }
  CompleteTransfer(end.path, end.index, end.sha256);
}

// The page counts: the figures follow, and its side's label names it, in a book by its own number
// there (a sitting that resumes a book starts at its page, not at 1).
void CaptureSession::CountPage(const shot::Exposure& e, bool inBook) {
  QString label = m_stats.CountPage(m_clock());
  if (inBook && e.page > 0) label = QStringLiteral("Page %1").arg(e.page);
  Side(e.side).SetPageLabel(label, !m_spreadReshoot);
  m_totalPagesText = m_stats.TotalPagesText();
  m_rateText = m_stats.RateText();
  m_sittingRateText = m_stats.SittingRateText();
  m_totalTimeText = m_stats.TotalTimeText();
}

// The picture is in its file: it is shown at once, and counted when every page before it is.
void CaptureSession::CompleteTransfer(const QString& path, std::size_t index,
                                      const QByteArray& sha256) {
  const shot::Plan plan = *m_shot.plan();
  // With one camera every exposure is a left page.
  const shot::Side side = plan.exposures[index].side;
  const bool pages = !shot::IsTarget(plan);  // a target counts for nothing
  if (plan.exposures[index].pageShot) {
    if (pages) m_savedHashes[path] = sha256;
    m_pictureSizes.push_back(QFileInfo(path).size());
    if (m_pictureSizes.size() > 4) m_pictureSizes.pop_front();
  }
  SideController& saved = Side(side);
  // The side's picture is in: its deadline is over, whatever the other side still awaits.
  saved.StopDeadline();
  // A spread reshot from the strip is shown while it is chosen; the newest pair stays what
  // Escape returns to.
  saved.ShowPage(path, plan.cameras[SideIndex(side)], !m_spreadReshoot);
  for (const std::size_t counted : m_shot.Saved(index)) {
    const shot::Exposure& e = plan.exposures[counted];
    if (e.pageShot && pages) CountPage(e, m_shotBook != nullptr);
    if (e.advance != 0) AdjustStartNumber(e.advance);
    emit pageCounted(e.side, e.fileName);
    if (e.pageShot && pages) {
      const QString counted = plan.folder + QLatin1Char('/') + e.fileName;
      m_findings.erase(counted);
      // A flagged page taken again, by whatever command, is no longer wanting.
      if (m_flags.Close(counted)) emit flagsChanged();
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
  if (plan.command != shot::Command::kTest) {
    if (const std::optional<qint64> left = PagesLeft(plan.folder); left && *left < kFewPagesLeft)
      m_status += QStringLiteral(" The disk of the target folder has room for about %1 more pages.")
                      .arg(*left);
  }
  if (!m_checkNote.isEmpty()) m_status += QLatin1Char(' ') + std::exchange(m_checkNote, QString());
  m_title = QStringLiteral("Ready");
  if (plan.command == shot::Command::kTest && m_shot.phase() == shot::Phase::kIdle) {
    // The test pictures go to the program's working folder, which from a desktop launcher is the
    // home folder: the status line says where they are.
    QStringList saved;
    for (const shot::Exposure& e : plan.exposures) saved << QFileInfo(e.fileName).absoluteFilePath();
    m_status = QStringLiteral("Test shot saved as %1").arg(saved.join(QStringLiteral(" and ")));
  }

  if (!pages && m_shot.phase() == shot::Phase::kIdle) RecordTargets(plan);

  switch (m_shot.phase()) {
    case shot::Phase::kExposing:
      break;
    case shot::Phase::kNextDue:
      // The next camera fires from the event loop, once this handler is done.
      StopDeadlines();
      if (!m_shutDown) m_timers[kNextCameraTimer]->start();
      break;
    case shot::Phase::kPending:
      // An exposure of this shot failed before: the shot ends with its page pending.
      StopDeadlines();
      SettleShot();
      break;
    case shot::Phase::kIdle: {
      StopDeadlines();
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

void CaptureSession::ShowProgress(int percent) {
  m_progress = percent;
  m_status = QString::asprintf("Downloading.. %d%%", percent);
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
  // What the threads posted to the sides before they ended is taken in now.
  QCoreApplication::sendPostedEvents(this);
  for (SideController* side : m_sides) QCoreApplication::sendPostedEvents(side);
}

int CaptureSession::Shutdown(std::chrono::milliseconds grace) {
  if (m_shutDown) return RunningTransfers();
  m_shutDown = true;
  for (int id = kCountdownTimer; id <= kFiguresTimer; ++id) m_timers[id]->stop();
  StopDeadlines();
  if (RunningTransfers() != 0) {
    {
      const Change change(this);
      const QStringList pages = m_sides[0]->TravellingFiles() + m_sides[1]->TravellingFiles();
      m_status = QStringLiteral("Saving %1…").arg(NameList(pages));
    }
    WaitForTransfers(grace);
    // Past the grace: a picture still on its way is given up; its task stops at its next
    // chunk and its page stays as it was.
    for (SideController* side : m_sides) side->CancelTransfers();
    WaitForTransfers(kCancelWait);
  }
  // Whatever still runs is left to end on its own.
  const Change change(this);
  m_cameras.CloseAll();
  return RunningTransfers();
}

}  // namespace capture
