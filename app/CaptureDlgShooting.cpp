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

sdk::Error CCaptureDlg::TakePicture(int cameraIndex, const QString& expectedId) {
  const sdk::Error err = OpenCamera(cameraIndex, expectedId);
  if (err != sdk::kOk) return err;
  m_prgProgress->show();
  m_stcStatus->setText(QStringLiteral("Capturing..."));
  return m_sdk.SdkSendCommand(m_pCameraModel->GetCameraObject(), sdk::kCameraCommandTakePicture, 0);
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
      problem = QStringLiteral(
                    "The target folder \"%1\" is not a full path (one that starts "
                    "with /): no page was taken.")
                    .arg(folder);
    } else if (!QFileInfo(folder).isDir()) {
      problem =
          QStringLiteral("The target folder \"%1\" does not exist: no page was taken.").arg(folder);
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
      ui::ShowMessage(
          this,
          QStringLiteral("Nothing to replace: %1 is not in the target folder.").arg(e.fileName));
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
                       : command == Command::kRightReplace ? -1
                                                           : 0;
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
  plan.together = m_bShootTogether && cameras == 2 &&
                  (command == Command::kDoubleShoot || command == Command::kDoubleReplace);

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
  FireDue();
}

void CCaptureDlg::RetakePending() {
  if (!m_strCamerasChanged.isEmpty()) {
    ui::ShowMessage(this, m_strCamerasChanged);
    return;
  }
  m_bResumeCountdown = m_bResumeCountdown || IsTimerRunning(1);
  KillTimer(1);
  m_shot.Resume();
  FireDue();
}

// Fires the cameras of the exposures due now: one, or both of a pair shot together.
void CCaptureDlg::FireDue() {
  const std::vector<std::size_t> due = m_shot.Due();
  for (std::size_t n = 0; n < due.size(); ++n) {
    if (n > 0 && m_pCameraModel && m_bSessionOpen) {
      // The camera fired first keeps its session open while the next one opens its own.
      ClosePartnerSession();
      m_pPartnerModel = std::move(m_pCameraModel);
      m_partnerCameraId = m_openCameraId;
      m_openCameraId.clear();
      m_bSessionOpen = false;
    }
    FireExposure(due[n]);
  }
}

// Fires the camera of one exposure; its picture arrives later as an object event.
void CCaptureDlg::FireExposure(std::size_t index) {
  const shot::Plan* plan = m_shot.plan();
  if (!plan || index >= plan->exposures.size()) return;
  const shot::Exposure& e = plan->exposures[index];
  const QString id = plan->cameras[static_cast<int>(e.side)];
  m_stcTitle->setText(e.side == shot::Side::kLeft ? kLeftCapture : kRightCapture);
  const int camera =
      id.isEmpty() ? plan->cameraIndex[static_cast<int>(e.side)] : m_cameraIds.indexOf(id);
  if (camera < 0) {
    FailExposure(
        index,
        QStringLiteral("%1 is not connected: %2 was not taken.").arg(CameraName(id), e.fileName));
    return;
  }
  m_shot.Fired(index);
  UpdateShotControls();
  UpdateSideCaptions();
  const sdk::Error err = TakePicture(camera, id);
  if (err != sdk::kOk) {
    FailExposure(index, CSdkErrorText().MessageFor(err));
    return;
  }
  m_deadline->start(m_nShotDeadlineMs);
}

// An exposure failed: its page is pending under its own name. Once nothing else of the shot is
// awaited, the window is ready again and the next shot command retakes the page.
void CCaptureDlg::FailExposure(std::size_t index, const QString& message, bool focusFailure) {
  const shot::Plan* plan = m_shot.plan();
  if (!plan || index >= plan->exposures.size()) return;
  const shot::Status status = m_shot.status(index);
  if (status != shot::Status::kAwaited && status != shot::Status::kReceived &&
      status != shot::Status::kWaiting)
    return;
  const shot::Exposure failed = plan->exposures[index];
  m_shot.Failed(index);
  KillTimer(2);
  if (!m_shot.Exposing()) m_deadline->stop();

  if (focusFailure) {
    m_strFailureStatus = kFocusFailure;
    (failed.side == shot::Side::kRight ? m_stcPageRight : m_stcPageLeft)->setText(kFocusFailure);
  } else if (failed.pageShot) {
    m_strFailureStatus = QStringLiteral("Enter retakes %1").arg(failed.fileName);
  } else {
    m_strFailureStatus = QStringLiteral("The test shot failed.");
  }
  if (m_chkTimedCapture->isChecked()) {
    // Timed capture waits for the operator: the next shot command retakes the page and goes on.
    m_bTimedPaused = true;
    KillTimer(1);
  }
  if (!m_shot.Exposing()) SettleShot();
  m_stcStatus->setText(m_strFailureStatus);
  UpdateSideCaptions();
  if (!message.isEmpty()) ui::ShowMessage(this, message);
}

// Nothing of the shot is awaited any more: it is complete, or it failed with pages pending.
void CCaptureDlg::SettleShot() {
  ClosePartnerSession();
  m_prgProgress->setValue(0);
  m_prgProgress->hide();
  UpdateShotControls();
  if (m_shot.Pending()) {
    m_stcStatus->setText(m_strFailureStatus);
    // Nothing is being captured any more: the window waits for the operator.
    m_stcTitle->setText(m_bTimedPaused ? QStringLiteral("Paused") : QStringLiteral("Ready"));
  }
}

// The other camera of a pair shot together keeps its session only while the pair runs.
void CCaptureDlg::ClosePartnerSession() {
  if (!m_pPartnerModel) return;
  m_sdk.SdkCloseSession(m_pPartnerModel->GetCameraObject());
  m_pPartnerModel.reset();
  m_partnerCameraId.clear();
}
