// Paginor Capture. The capture session's target pairs: a picture of the colour or grey target
// from each camera, shot as a pair is and journaled as the book's targets, never as its pages.
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

#include "capture/BookJournal.h"
#include "capture/CaptureSession.h"
#include "capture/CaptureSessionParts.h"
#include "capture/FileNaming.h"

namespace capture {

int CaptureSession::NextTargetNumber() const {
  int last = 0;
  const book::Journal journal =
      book::ReadJournal(QDir(m_book->Folder()).filePath(QLatin1String(book::kJournalName)));
  for (const book::TargetPair& pair : journal.targets) last = std::max(last, pair.number);
  // A pair shot a moment ago may still be on its way into the journal.
  if (QDir::cleanPath(m_lastTargetFolder) == QDir::cleanPath(m_book->Folder()))
    last = std::max(last, m_lastTarget);
  return last + 1;
}

void CaptureSession::ShootTarget() {
  const Change change(this);
  if (m_shutDown) return;
  if (!m_book) {
    Say(
        QStringLiteral("Targets are shot into a book: open one with File > Open Book, or make "
                       "one with File > New Book. No target was taken."));
    return;
  }
  if (!OwnShotMayStart() || RefuseShot(shot::Command::kTarget)) return;
  if (m_cameras.PairSize() < 2) {
    Say(
        QStringLiteral("A target is shot by both cameras, one picture each: connect the second "
                       "camera first. No target was taken."));
    return;
  }
  const Fields f = m_fields ? m_fields() : Fields{};
  const int number = NextTargetNumber();
  shot::Plan plan = PlanFor(
      shot::Command::kTarget, number, QDir::cleanPath(m_book->Folder()),
      [](int n) { return QString::number(n); }, f);
  std::vector<std::size_t> all(plan.exposures.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  if (RefuseNames(plan, all)) return;

  m_lastTargetFolder = plan.folder;
  m_lastTarget = number;
  // Like a test shot, a target put off the countdown until it is over.
  m_timed.ShotStarted();
  m_timers[kCountdownTimer]->stop();
  m_checkedSpread = 0;
  m_retaken.assign(plan.exposures.size(), false);
  m_shotBook = m_book;
  m_shot.Begin(std::move(plan));
  FireDue();
}

void CaptureSession::RecordTargets(const shot::Plan& plan) {
  if (!m_shotBook || plan.exposures.size() != 2) return;
  book::TargetPair pair;
  pair.number = naming::IntegerValue(plan.exposures[0].fileName.mid(1));
  for (const shot::Exposure& e : plan.exposures) pair.sides[SideIndex(e.side)].file = e.fileName;
  m_status = QStringLiteral("Targets %1 and %2 saved.").arg(pair.sides[0].file, pair.sides[1].file);
  if (!m_targetLane) {
    tasks::Options lane;
    lane.name = QStringLiteral("targets");
    m_targetLane = std::make_unique<tasks::Queue>(lane);
  }
  // The book hashes both files as it records them: off the GUI thread, like a page's line.
  const std::shared_ptr<book::Book> book = m_shotBook;
  const QString folder = book->Folder();
  m_targetLane->Post(
      this, [book, pair](tasks::Run&) { return book->RecordTargets(pair); },
      [this, folder, number = pair.number, pair](const QString& error) {
        const Change change(this);
        if (!error.isEmpty()) {
          Say(QStringLiteral("%1 and %2 were saved, but the book's journal could not take their "
                             "line: %3 Shoot Target takes them again.")
                  .arg(pair.sides[0].file, pair.sides[1].file, error));
          return;
        }
        emit targetsRecorded(folder, number);
      },
      pair.sides[0].file);
}

}  // namespace capture
