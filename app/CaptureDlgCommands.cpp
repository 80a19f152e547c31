// Paginor Capture. The main window's commands, and the keys that stand in front of its controls.
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>

#include "app/AboutDlg.h"
#include "app/CaptureDlg.h"
#include "capture/FileNaming.h"
#include "controls/XTargetButton.h"
#include "resources/Templates.h"
#include "settings/CamSetting.h"
#include "ui/MessageBox.h"

using namespace res;

void CCaptureDlg::OnCommand(int commandId) {
  switch (commandId) {
    case ID_EXIT:
      OnClose();
      break;
    case ID_CAMERA_SETTING:
      OnCameraSetting();
      break;
    case ID_INCREASE_START:
      OnIncreaseStart();
      break;
    case ID_DECREASE_START:
      OnDecreaseStart();
      break;
    case ID_REFRESH:
      // The operator's way to accept the cameras connected now, after one of the pair was lost.
      m_session->AcceptCameras();
      break;
    case ID_GIVE_UP_PENDING:
      OnGiveUpPending();
      break;
    case ID_DOUBLE_SHOOT:
      m_session->Start(shot::Command::kDoubleShoot);
      break;
    case ID_TEST:
      m_session->Start(shot::Command::kTest);
      break;
    case ID_DOUBLE_REPLACE:
      m_session->Start(shot::Command::kDoubleReplace);
      break;
    case ID_LEFT_REPLACE:
      m_session->Start(shot::Command::kLeftReplace);
      break;
    case ID_RIGHT_REPLACE:
      m_session->Start(shot::Command::kRightReplace);
      break;
    case ID_STOP_TIMED_CAPTURE:
      // The entry promises what the End key does.
      OnStopTimedCapture();
      break;
    case ID_ABOUT:
      OnAbout();
      break;
    case ID_SHOOT_TOGETHER:
      OnShootTogether();
      break;
    default:
      break;
  }
}

// Sees every key press meant for this window or its controls before they do. Answers true when
// the key is consumed here.
bool CCaptureDlg::PreTranslateKey(QObject* receiver, QKeyEvent* key) {
  // Only keys of this window's own loop: not those of a message box or another window over it.
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (!widget || widget->window() != this) return false;
  if (QApplication::activeModalWidget() && QApplication::activeModalWidget() != this) return false;
  // A key that its control leaves alone is offered to each parent in turn; act on it once, when
  // it reaches the control that has the focus (or the window, when none has).
  QWidget* focus = QApplication::focusWidget();
  if (widget != (focus && focus->window() == this ? focus : this)) return false;

  const bool keypad = key->modifiers() & Qt::KeypadModifier;
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      if (!m_session->IsBusy()) m_session->Start(shot::Command::kDoubleShoot);
      // Enter then moves the focus on like Tab instead of pressing a button.
      QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
      QApplication::sendEvent(widget, &tab);
      return true;
    }
    case Qt::Key_PageUp:
      OnIncreaseStart();
      break;
    case Qt::Key_PageDown:
      OnDecreaseStart();
      break;
    case Qt::Key_End:
      OnStopTimedCapture();
      break;
    case Qt::Key_Asterisk:
    case Qt::Key_Plus:
    case Qt::Key_Minus:
    case Qt::Key_Slash:
      if (!keypad) break;
      // A held key repeats its press; a shot command acts once per press. The key goes no
      // further: in a text field it would type into the folder or a name.
      if (!key->isAutoRepeat()) {
        m_session->Start(key->key() == Qt::Key_Asterisk ? shot::Command::kRightReplace
                         : key->key() == Qt::Key_Plus   ? shot::Command::kTest
                         : key->key() == Qt::Key_Minus  ? shot::Command::kDoubleReplace
                                                        : shot::Command::kLeftReplace);
      }
      return true;
    default:
      break;
  }
  // Other keys go on to the focused control; a command character typed on the main keyboard into
  // a name field is removed again by the field's filter.
  return false;
}

// A page that cannot be retaken (its camera or its folder is gone for good) is given up only
// when the operator says so, once more in a box.
void CCaptureDlg::OnGiveUpPending() {
  const shot::Plan* plan = m_session->Shot().plan();
  if (!m_session->Shot().Pending() || !plan) {
    m_session->Note(QStringLiteral("No page waits to be retaken."));
    return;
  }
  QStringList pages;
  for (std::size_t i = 0; i < plan->exposures.size(); ++i) {
    if (m_session->Shot().status(i) == shot::Status::kFailed) pages << plan->exposures[i].fileName;
  }
  const QString text =
      QStringLiteral("Give up %1? It will not be taken.").arg(pages.join(QStringLiteral(" and ")));
  if (ui::Ask(this, text)) m_session->GiveUpPending();
}

void CCaptureDlg::OnCaptureButton() {
  m_session->Start(shot::Command::kDoubleShoot);
  m_edtSuffix->setFocus();
}

void CCaptureDlg::OnCameraSetting() {
  if (!MayOpenCameraSetting()) return;
  const sdk::Error err = m_session->CloseCameraSession();
  if (err != sdk::kOk) {
    ui::ShowSdkError(this, err);
    return;
  }
  // The next shot opens a session of its own again.
  RunCameraSetting();
}

// A page on its way from a camera would be lost to the settings window's session: the window
// opens once the running shot is saved.
bool CCaptureDlg::MayOpenCameraSetting() {
  if (!m_session->Shot().InFlight()) return true;
  m_session->Note(QStringLiteral("Camera settings open when the running shot is saved."));
  return false;
}

// Runs the camera settings window modally. Timed capture's countdown must not fire a shot into
// the window's session: it stops while the window is open and starts again afterwards if it was
// running and "Timed Capture" is still checked.
void CCaptureDlg::RunCameraSetting() {
  m_session->HoldCountdown();
  {
    CCamSetting setting(m_sdk);
    connect(this, &CCaptureDlg::devicesChanged, &setting, &CCamSetting::OnDeviceChange);
    setting.exec();
  }
  m_session->ReleaseCountdown();
}

// The option to fire both cameras of a pair at the same moment; it applies from the next pair on
// and lasts while the program runs.
void CCaptureDlg::OnShootTogether() {
  m_session->SetShootTogether(!m_session->ShootsTogether());
  if (auto* action = m_menuBar->findChild<QAction*>(QStringLiteral("cmd%1").arg(ID_SHOOT_TOGETHER)))
    action->setChecked(m_session->ShootsTogether());
}

// The running countdown goes on to its end; with the box unchecked no shot follows it.
void CCaptureDlg::OnStopTimedCapture() {
  m_chkTimedCapture->setChecked(false);
  m_session->StopTimedCapture();
}

void CCaptureDlg::OnIntervalDown() {
  const int interval = naming::IntegerValue(m_stcIntervalValue->text());
  if (interval > 1) m_stcIntervalValue->setText(QString::asprintf("%d", interval - 1));
}

void CCaptureDlg::OnIntervalUp() {
  const int interval = naming::IntegerValue(m_stcIntervalValue->text());
  if (interval < 7) m_stcIntervalValue->setText(QString::asprintf("%d", interval + 1));
}

void CCaptureDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}
