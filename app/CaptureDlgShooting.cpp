// Paginor Capture. Shooting: the shot commands, the start of each exposure and the end of a shot.
//
// One shot at a time: from a shot's first take-picture command until its last picture is saved
// or one of its exposures failed, no other shot starts, whatever asks for it. A failed exposure
// leaves the window ready with its page pending, and the next shot command retakes that page
// (and goes on with the rest of its shot) instead of starting anything else.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

#include "app/CaptureDlg.h"
#include "app/MessageBox.h"
#include "camera/SdkErrorText.h"
#include "capture/FileNaming.h"
#include "controls/XTargetButton.h"

namespace {
const QString kLeftCapture = QStringLiteral("Left Capture");
const QString kRightCapture = QStringLiteral("Right Capture");
const QString kFocusFailure = QStringLiteral("Focus failure.");

bool IsReplace(shot::Command command) {
  return command == shot::Command::kDoubleReplace || command == shot::Command::kLeftReplace ||
         command == shot::Command::kRightReplace;
}
}  // namespace

int CCaptureDlg::InvertState() const { return m_chkInvert->isChecked() ? 1 : 0; }

QString CCaptureDlg::PageFileName(int number) const {
  return naming::BuildFileName(m_edtPrefix->text(), m_edtDigit->text(),
                               QString::asprintf("%d", number), m_edtSuffix->text(),
                               m_cboFormat->currentIndex());
}

// Capture is enabled whenever a shot could start.
void CCaptureDlg::UpdateShotControls() { m_btnCapture->setEnabled(!IsBusy()); }

sdk::Error CCaptureDlg::TakePicture(int cameraIndex) {
  const sdk::Error err = OpenCamera(cameraIndex);
  if (err != sdk::kOk) return err;
  m_prgProgress->show();
  m_stcStatus->setText(QStringLiteral("Capturing..."));
  return m_sdk.SdkSendCommand(m_pCameraModel->GetCameraObject(), sdk::kCameraCommandTakePicture,
                              0);
}

// Timed capture: the next shot of the kind the last sequence command chose.
void CCaptureDlg::RunCaptureSequence() { StartShot(m_lastSequence); }

void CCaptureDlg::OnDoubleShoot() { StartShot(shot::Command::kDoubleShoot); }
void CCaptureDlg::OnTest() { StartShot(shot::Command::kTest); }
void CCaptureDlg::OnDoubleReplace() { StartShot(shot::Command::kDoubleReplace); }
void CCaptureDlg::OnLeftReplace() { StartShot(shot::Command::kLeftReplace); }
void CCaptureDlg::OnRightReplace() { StartShot(shot::Command::kRightReplace); }

// The reasons a command starts nothing, each said once; true when the command is refused.
bool CCaptureDlg::RefuseShot(shot::Command command) {
  using shot::Command;
  if (command == Command::kLeftReplace) {
    if (m_nCameraCount == 0) {
      ui::ShowMessage(this, QStringLiteral("Not found camera to connect."));
      return true;
    }
  } else if (command == Command::kRightReplace) {
    if (m_nCameraCount < 2) {
      ui::ShowMessage(this, QStringLiteral("Not found secound camera to connect."));
      return true;
    }
  } else {
    if (m_chkTimedCapture->isChecked()) m_btnStop->show();
    if (m_nCameraCount == 0) {
      ui::ShowMessage(this, QStringLiteral("Not found cameras."));
      return true;
    }
  }
  if (!m_strCamerasChanged.isEmpty()) {
    ui::ShowMessage(this, m_strCamerasChanged);
    return true;
  }
  if (command != Command::kTest) {
    const QString folder = m_edtTargetFolder->text();
    QString problem;
    if (folder.trimmed().isEmpty()) {
      problem = QStringLiteral("Choose a target folder first: no page was taken.");
    } else if (!QDir::isAbsolutePath(folder)) {
      problem = QStringLiteral("The target folder \"%1\" is not a full path (one that starts "
                               "with /): no page was taken.")
                    .arg(folder);
    } else if (!QFileInfo(folder).isDir()) {
      problem = QStringLiteral("The target folder \"%1\" does not exist: no page was taken.")
                    .arg(folder);
    }
    if (!problem.isEmpty()) {
      ui::ShowMessage(this, problem);
      return true;
    }
  }
  return false;
}

// A replace rewrites pages saved before; with none there, it would write new pages out of turn.
bool CCaptureDlg::RefuseReplace(const shot::Plan& plan) {
  for (const shot::Exposure& e : plan.exposures) {
    if (!QFileInfo::exists(plan.folder + QLatin1Char('/') + e.fileName)) {
      ui::ShowMessage(this, QStringLiteral("Nothing to replace: %1 is not in the target folder.")
                                .arg(e.fileName));
      return true;
    }
  }
  return false;
}

void CCaptureDlg::StartShot(shot::Command command) {
  using shot::Command;
  switch (m_shot.Decide(command)) {
    case shot::Decision::kIgnore:
      return;
    case shot::Decision::kRetake:
      RetakePending();
      return;
    case shot::Decision::kStart:
      break;
  }
  if (RefuseShot(command)) return;

  // Pairs are shot with two cameras, however many are connected.
  const unsigned cameras = m_nCameraCount >= 2 ? 2 : 1;
  const int stepBack = command == Command::kDoubleReplace || command == Command::kLeftReplace
                           ? -static_cast<int>(cameras)
                           : command == Command::kRightReplace ? -1 : 0;
  const naming::StartStep start =
      naming::StepStartNumber(naming::IntegerValue(m_edtStart->text()), stepBack);

  QString folder = m_edtTargetFolder->text();
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  if (folder == QLatin1String("/")) folder.clear();
  shot::Plan plan = shot::MakePlan(command, cameras, start.value, folder,
                                   [this](int n) { return PageFileName(n); });
  // The "Invert" box chooses the left page's camera, with one camera too (where a checked box
  // names a camera that is not there).
  const int left = InvertState();
  plan.cameraIndex = {left, 1 - left};
  plan.cameras = {m_cameraIds.value(left), m_cameraIds.value(1 - left)};

  if (command != Command::kTest && !shot::EndNumber(plan, start.value)) {
    ui::ShowMessage(this, QStringLiteral("The start number cannot go on past %1: lower it, or "
                                         "choose another folder or prefix. No page was taken.")
                              .arg(m_edtStart->text()));
    return;
  }
  if (IsReplace(command) && RefuseReplace(plan)) return;

  // Everything checked: the command takes effect.
  if (stepBack != 0 && AdjustStartNumber(stepBack)) {
    m_stats.Uncount(command == Command::kDoubleReplace ? static_cast<int>(cameras) : 1);
  }
  if (!IsReplace(command) || command == Command::kDoubleReplace) {
    m_lastSequence = command == Command::kTest ? Command::kTest : Command::kDoubleShoot;
  }
  // A shot started during the countdown puts it off until the shot is over.
  m_bResumeCountdown = m_bResumeCountdown || IsTimerRunning(1);
  KillTimer(1);
  m_shot.Begin(std::move(plan));
  if (command == Command::kDoubleShoot || command == Command::kTest ||
      command == Command::kDoubleReplace) {
    m_stats.NoteShotStart(m_clock());
  }
  FireExposure();
}

void CCaptureDlg::RetakePending() {
  if (!m_strCamerasChanged.isEmpty()) {
    ui::ShowMessage(this, m_strCamerasChanged);
    return;
  }
  m_bResumeCountdown = m_bResumeCountdown || IsTimerRunning(1);
  KillTimer(1);
  m_shot.Resume();
  FireExposure();
}

// Fires the camera of the exposure due now; its picture arrives later as an object event.
void CCaptureDlg::FireExposure() {
  const shot::Exposure* e = m_shot.Current();
  const shot::Plan* plan = m_shot.plan();
  if (!e || !plan) return;
  const QString id = plan->cameras[static_cast<int>(e->side)];
  m_stcTitle->setText(e->side == shot::Side::kLeft ? kLeftCapture : kRightCapture);
  UpdateShotControls();
  UpdateSideCaptions();
  const int index =
      id.isEmpty() ? plan->cameraIndex[static_cast<int>(e->side)] : m_cameraIds.indexOf(id);
  if (index < 0) {
    FailExposure(QStringLiteral("%1 is not connected: %2 was not taken.")
                     .arg(CameraName(id), e->fileName));
    return;
  }
  const sdk::Error err = TakePicture(index);
  if (err != sdk::kOk) {
    FailExposure(CSdkErrorText().MessageFor(err));
    return;
  }
  m_deadline->start(m_nShotDeadlineMs);
}

// An exposure failed: its page is pending under its own name, and the window is ready again.
void CCaptureDlg::FailExposure(const QString& message, bool focusFailure) {
  if (!m_shot.InFlight()) return;
  const shot::Exposure failed = *m_shot.Current();
  const int cameras = m_nCameraCount >= 2 ? 2 : 1;
  m_deadline->stop();
  KillTimer(2);
  m_shot.Failed();
  m_prgProgress->setValue(0);
  m_prgProgress->hide();
  UpdateShotControls();

  QString status;
  if (focusFailure) {
    status = kFocusFailure;
    (failed.side == shot::Side::kRight && cameras > 1 ? m_stcPageRight : m_stcPageLeft)
        ->setText(kFocusFailure);
  } else if (failed.pageShot) {
    status = QStringLiteral("%1 was not saved: Enter retakes it.").arg(failed.fileName);
  } else {
    status = QStringLiteral("The test shot failed.");
  }
  m_stcStatus->setText(status);
  UpdateSideCaptions();
  if (m_chkTimedCapture->isChecked()) {
    // Timed capture waits for the operator: the next shot command retakes the page and goes on.
    m_bTimedPaused = true;
    KillTimer(1);
    m_stcTitle->setText(QStringLiteral("Paused"));
  }
  if (!message.isEmpty()) ui::ShowMessage(this, message);
}
