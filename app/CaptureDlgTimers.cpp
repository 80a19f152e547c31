// Paginor Capture. The main window's four timers and timed capture.
//   1: the countdown of timed capture, every second
//   2: fires the right camera once the left picture is saved, from the event loop as soon as it
//      is free (a fixed wait there would only add to every pair)
//   3: lists the cameras again 100 ms after a device change
//   4: the pages-per-hour figure, every 20 seconds
// and the deadline of each exposure. Each timer is started and stopped by its own id.
#include <QCheckBox>
#include <QLabel>
#include <QTimer>

#include "app/CaptureDlg.h"
#include "capture/FileNaming.h"
#include "controls/XTargetButton.h"

namespace {
constexpr int kTimerPeriodMs[5] = {0, 1000, 0, 100, 20000};
}  // namespace

void CCaptureDlg::CreateTimers() {
  for (int id = 1; id <= 4; ++id) {
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("timer%1").arg(id));
    timer->setInterval(kTimerPeriodMs[id]);
    timer->setTimerType(id == 2 ? Qt::PreciseTimer : Qt::CoarseTimer);
    connect(timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    m_timers[id] = timer;
  }
  m_deadline = new QTimer(this);
  m_deadline->setObjectName(QStringLiteral("shotDeadline"));
  m_deadline->setSingleShot(true);
  connect(m_deadline, &QTimer::timeout, this, [this] {
    for (const shot::Side side : {shot::Side::kLeft, shot::Side::kRight}) {
      const shot::Plan* plan = m_shot.plan();
      const auto index = m_shot.AwaitedOn(side);
      if (!plan || !index) continue;
      if (PictureTransfer* transfer = TransferOf(*index)) {
        // A transfer that does not end in time is given up: its thread stops at its next chunk.
        transfer->failure =
            QStringLiteral("The transfer of %1 from %2 did not end within %3 seconds: %1 was not "
                           "saved.")
                .arg(plan->exposures[*index].fileName,
                     CameraName(plan->cameras[static_cast<int>(side)]))
                .arg((m_nShotDeadlineMs + 999) / 1000);
        transfer->cancel.store(true);
        continue;
      }
      FailExposure(*index,
                   QStringLiteral("%1 delivered no picture within %2 seconds: %3 was not taken.")
                       .arg(CameraName(plan->cameras[static_cast<int>(side)]))
                       .arg((m_nShotDeadlineMs + 999) / 1000)
                       .arg(plan->exposures[*index].fileName));
    }
  });
}

void CCaptureDlg::SetCountdownSecond(int milliseconds) { m_timers[1]->setInterval(milliseconds); }

bool CCaptureDlg::IsTimerRunning(int timerId) const {
  return timerId >= 1 && timerId <= 4 && m_timers[timerId]->isActive();
}

void CCaptureDlg::ArmTimer(int timerId) {
  if (timerId < 1 || timerId > 4) return;
  // Starting a running timer restarts it.
  m_timers[timerId]->start();
  if (timerId == 1) {
    m_nTick = 0;
    const QString text = m_stcIntervalValue->text();
    m_nInterval = naming::IntegerValue(text);
    m_stcTitle->setText(text);
  }
}

void CCaptureDlg::KillTimer(int timerId) {
  if (timerId < 1 || timerId > 4) return;
  m_timers[timerId]->stop();
  if (timerId == 1) m_nTick = 0;
}

void CCaptureDlg::OnTimer(int timerId) {
  switch (timerId) {
    case 1: {
      m_nTick += 1;
      const int left = m_nInterval - m_nTick;
      if (left <= 0) {
        m_stcTitle->setText(QStringLiteral("Left Capture"));
        KillTimer(1);
        if (m_chkTimedCapture->isChecked()) RunCaptureSequence();
      }
      // The seconds left are shown with two cameras, and never over a shot that started.
      if (m_nCameraCount > 1 && !m_shot.InFlight() && !m_shot.Pending()) {
        m_stcTitle->setText(QString::asprintf("%d", left));
      }
      break;
    }
    case 2:
      KillTimer(2);
      if (m_shot.phase() == shot::Phase::kNextDue) FireDue();
      break;
    case 3:
      KillTimer(3);
      EnumerateCameras();
      break;
    case 4:
      OnRateTick();
      break;
    default:
      break;
  }
}

void CCaptureDlg::OnIntervalDown() {
  const QString stTime = m_stcIntervalValue->text();
  m_nInterval = naming::IntegerValue(stTime);
  if (m_nInterval > 1) m_stcIntervalValue->setText(QString::asprintf("%d", m_nInterval - 1));
}

void CCaptureDlg::OnIntervalUp() {
  const QString stTime = m_stcIntervalValue->text();
  m_nInterval = naming::IntegerValue(stTime);
  if (m_nInterval < 7) m_stcIntervalValue->setText(QString::asprintf("%d", m_nInterval + 1));
}

// The running countdown goes on to its end; with the box unchecked no shot follows it.
void CCaptureDlg::OnStopTimedCapture() {
  m_chkTimedCapture->setChecked(false);
  m_btnStop->hide();
  m_stcTitle->setText(QStringLiteral("Stop"));
}
