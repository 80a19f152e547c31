// Paginor Capture. The main window's four timers and timed capture.
//   1: the countdown of timed capture, every second
//   2: fires the right camera 10 ms after the left picture was saved
//   3: lists the cameras again 100 ms after a device change
//   4: the pages-per-hour figure, every 20 seconds
#include <QCheckBox>
#include <QLabel>
#include <QTimer>

#include "app/CaptureDlg.h"
#include "capture/FileNaming.h"
#include "controls/XTargetButton.h"

namespace {
constexpr int kTimerPeriodMs[5] = {0, 1000, 10, 100, 20000};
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
}

bool CCaptureDlg::IsTimerRunning(int timerId) const {
  return timerId >= 1 && timerId <= 4 && m_timers[timerId]->isActive();
}

void CCaptureDlg::ArmTimer() {
  if (m_nTimerMode < 1 || m_nTimerMode > 4) return;
  // Starting a running timer restarts it.
  m_timers[m_nTimerMode]->start();
  if (m_nTimerMode == 1) {
    m_nTick = 0;
    const QString text = m_stcIntervalValue->text();
    m_nInterval = naming::IntegerValue(text);
    m_stcTitle->setText(text);
  }
}

void CCaptureDlg::KillTimerByMode() {
  if (m_nTimerMode < 1 || m_nTimerMode > 4) return;
  m_timers[m_nTimerMode]->stop();
  if (m_nTimerMode == 1) m_nTick = 0;
}

void CCaptureDlg::OnTimer(int timerId) {
  switch (timerId) {
    case 1: {
      m_nTick += 1;
      if (m_nInterval - m_nTick <= 0) {
        m_stcTitle->setText(QStringLiteral("Left Capture"));
        m_nTimerMode = 1;
        KillTimerByMode();
        if (m_chkTimedCapture->isChecked()) RunCaptureSequence();
      }
      const QString t_Display = QString::asprintf("%d", m_nInterval - m_nTick);
      if (m_bShootingRight) m_stcTitle->setText(t_Display);
      break;
    }
    case 2:
      if (m_nReplaceMode == 1) KillTimerByMode();
      if (m_nReplaceMode == 0 && m_bShootingLeft) {
        m_bShootingLeft = false;
        m_bShootingRight = true;
        TakePicture(1 - m_nLeftCamera);
        m_stcTitle->setText(QStringLiteral("Right Capture"));
        KillTimerByMode();
      }
      break;
    case 3:
      EnumerateCameras();
      KillTimerByMode();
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
