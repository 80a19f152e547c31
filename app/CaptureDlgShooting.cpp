// Paginor Capture. Shooting: the shot commands and the start of each exposure.
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>

#include "app/CaptureDlg.h"
#include "app/MessageBox.h"
#include "camera/SdkErrorText.h"
#include "controls/XTargetButton.h"

namespace {
const QString kLeftCapture = QStringLiteral("Left Capture");
const QString kRightCapture = QStringLiteral("Right Capture");
}  // namespace

int CCaptureDlg::InvertState() const { return m_chkInvert->isChecked() ? 1 : 0; }

bool CCaptureDlg::TakePicture(int cameraIndex) {
  if (!OpenCamera(cameraIndex)) return true;
  m_prgProgress->show();
  m_stcStatus->setText(QStringLiteral("Capturing..."));
  const sdk::Error err =
      m_sdk.SdkSendCommand(m_pCameraModel->GetCameraObject(), sdk::kCameraCommandTakePicture, 0);
  // A refused shot leaves the window in its shooting state until the next listing or command.
  if (err != sdk::kOk) ShowSdkError(this, err);
  return true;
}

void CCaptureDlg::RunCaptureSequence() {
  if (m_chkTimedCapture->isChecked()) m_btnStop->show();
  if (m_nCameraCount == 0) {
    ui::ShowMessage(this, QStringLiteral("Not found cameras."));
    return;
  }
  if (m_bRightPending) {
    // The right page failed to focus last time: retake it alone, under its own number.
    m_nReplaceMode = 2;
    m_bShootingLeft = false;
    m_bShootingRight = true;
    m_bPageShot = true;
    m_btnCapture->setEnabled(false);
    m_bBusy = true;
    TakePicture(1 - m_nLeftCamera);
    return;
  }
  PrepareLeftPage();
  TakePicture(m_nLeftCamera);
  m_stats.NoteShotStart(m_clock());
}

// The left page comes next: from the camera the "Invert" box names, with the window busy.
void CCaptureDlg::PrepareLeftPage() {
  m_bShootingLeft = true;
  m_bShootingRight = false;
  m_stcTitle->setText(kLeftCapture);
  m_nLeftCamera = InvertState();
  m_btnCapture->setEnabled(false);
  m_bBusy = true;
}

void CCaptureDlg::OnDoubleShoot() {
  m_bPageShot = true;
  m_nReplaceMode = 0;
  RunCaptureSequence();
}

void CCaptureDlg::OnTest() {
  m_bPageShot = false;
  m_nReplaceMode = 0;
  RunCaptureSequence();
}

void CCaptureDlg::OnDoubleReplace() {
  m_bPageShot = true;
  m_nReplaceMode = 0;
  if (AdjustStartNumber(-static_cast<int>(m_nCameraCount))) {
    m_stats.Uncount(static_cast<int>(m_nCameraCount));
  }
  RunCaptureSequence();
}

void CCaptureDlg::OnLeftReplace() {
  if (m_nCameraCount == 0) {
    ui::ShowMessage(this, QStringLiteral("Not found camera to connect."));
    return;
  }
  PrepareLeftPage();
  if (AdjustStartNumber(-static_cast<int>(m_nCameraCount))) m_stats.Uncount(1);
  m_nReplaceMode = 1;
  m_bPageShot = true;
  TakePicture(m_nLeftCamera);
}

void CCaptureDlg::OnRightReplace() {
  if (m_nCameraCount < 2) {
    ui::ShowMessage(this, QStringLiteral("Not found secound camera to connect."));
    return;
  }
  m_stcTitle->setText(kRightCapture);
  m_nLeftCamera = InvertState();
  m_btnCapture->setEnabled(false);
  m_bBusy = true;
  if (AdjustStartNumber(-1)) m_stats.Uncount(1);
  m_nReplaceMode = 2;
  m_bShootingLeft = false;
  m_bShootingRight = true;
  m_bPageShot = true;
  TakePicture(1 - m_nLeftCamera);
}
