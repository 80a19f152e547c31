// Paginor Capture. The main window's commands, and the keys that stand in front of its controls.
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <cstdint>

#include "app/AboutDlg.h"
#include "app/CaptureDlg.h"
#include "app/FlaggedPagesDlg.h"
#include "app/PageChecksDlg.h"
#include "app/WindowSettings.h"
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
    case ID_PAGE_CHECKS:
      OnPageChecks();
      break;
    case ID_NEW_BOOK:
      OnNewBook();
      break;
    case ID_OPEN_BOOK:
      OnOpenBook();
      break;
    case ID_VERIFY_BOOK:
      OnVerifyBook();
      break;
    case ID_SHOW_STRIP:
      if (auto* action = m_menuBar->findChild<QAction*>(QStringLiteral("cmd%1").arg(ID_SHOW_STRIP)))
        OnShowStrip(action->isChecked());
      SaveSettings();
      break;
    case ID_RESHOOT_FLAGGED:
      m_session->ReshootFlagged();
      break;
    case ID_FLAGGED_PAGES:
      m_flagged->ShowList();
      break;
    case ID_DOUBLE_SHOOT:
      m_session->Start(shot::Command::kDoubleShoot);
      break;
    case ID_TEST:
      m_session->Start(shot::Command::kTest);
      break;
    case ID_DOUBLE_REPLACE:
      StartReplace(shot::Command::kDoubleReplace);
      break;
    case ID_LEFT_REPLACE:
      StartReplace(shot::Command::kLeftReplace);
      break;
    case ID_RIGHT_REPLACE:
      StartReplace(shot::Command::kRightReplace);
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

namespace {

// The keys that do something at once: the window's commands, and Space, which presses the
// focused button (on Capture it shoots). Each acts once per press. Keys that edit a field
// (characters, Backspace, the arrows) repeat as they do everywhere.
bool ActsOncePerPress(const QKeyEvent& key) {
  switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_F8:
      return true;
    case Qt::Key_Asterisk:
    case Qt::Key_Plus:
    case Qt::Key_Minus:
    case Qt::Key_Slash:
      return key.modifiers() & Qt::KeypadModifier;
    default:
      return false;
  }
}

// The same number for a key's press and its release: the keyboard's scan code where the platform
// gives one, as a key's code may change with the modifiers while it is held.
std::uint64_t KeyNumber(const QKeyEvent& key) {
  if (key.nativeScanCode() != 0) return (std::uint64_t{1} << 40) | key.nativeScanCode();
  const std::uint64_t keypad = key.modifiers() & Qt::KeypadModifier ? 1 : 0;
  return (keypad << 32) | static_cast<std::uint32_t>(key.key());
}

}  // namespace

// Sees every key press and release of the program (the window's filter is the application's)
// before its receiver does. Answers true when the key is consumed here.
//
// A key that its control leaves alone is offered to each parent in turn: each press is counted
// once, when it reaches its first receiver, the control that has its window's focus (or the
// window, when none has), which is where Qt delivers it even when it does not count the window as
// the active one (as after a message box closed, with no window manager). A release counts
// wherever it comes: the focus may have moved since its press.
//
// A held key acts once: its repeats are consumed until its release. Keys are followed in every
// window of the program, message boxes too, so that a release is seen wherever it goes. A key
// released while a box is open is up when the box closes; a key still held then stays down, and
// its repeats do nothing: they neither close the box (the operator closes it with a press of its
// own, having read it) nor shoot once it is gone. A release made while another program has the
// keyboard is never seen: when the program loses the keyboard nothing counts as held any more
// (see OnInitDialog). Nor is one made just after a box closed, which X may give to no window of
// the program: under X a press that no release came with is a fresh one (see HeldKeys). A key held all the while is still known by its repeats when the keyboard
// comes back, as X sends each repeat as a release and a press with one time.
bool CCaptureDlg::FilterKey(QObject* receiver, QKeyEvent* key) {
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (!widget) return false;
  const std::uint64_t number = KeyNumber(*key);
  if (key->type() == QEvent::KeyRelease) {
    m_heldKeys.Release(number, key->timestamp(), key->isAutoRepeat());
    return false;
  }
  QWidget* window = widget->window();
  if (widget != (window->focusWidget() ? window->focusWidget() : window)) return false;
  if (!m_heldKeys.Press(number, key->timestamp(), key->isAutoRepeat()) && ActsOncePerPress(*key)) {
    return true;
  }
  return PreTranslateKey(widget, key);
}

// A first press that reached the control that has the focus. Answers true when the key is
// consumed here.
bool CCaptureDlg::PreTranslateKey(QWidget* receiver, QKeyEvent* key) {
  // Only keys of this window's own loop: not those of a message box or another window over it.
  if (receiver->window() != this) return false;
  if (QApplication::activeModalWidget() && QApplication::activeModalWidget() != this) return false;

  // The window's commands act on the window only: the focused control never sees them (a view
  // mode list would change the view, a field would move its caret). A shot from a key leaves the
  // focus on Capture, where the next stray key changes no setting.
  const bool keypad = key->modifiers() & Qt::KeypadModifier;
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!m_session->IsBusy()) m_session->Start(shot::Command::kDoubleShoot);
      FocusCapture();
      return true;
    case Qt::Key_PageUp:
      OnIncreaseStart();
      return true;
    case Qt::Key_PageDown:
      OnDecreaseStart();
      return true;
    case Qt::Key_End:
      OnStopTimedCapture();
      return true;
    case Qt::Key_F8:
      // The last spread the page checks found wanting, taken again under its own names; a foot
      // pedal can send it as well as Enter.
      m_session->ReshootFlagged();
      FocusCapture();
      return true;
    case Qt::Key_Asterisk:
    case Qt::Key_Plus:
    case Qt::Key_Minus:
    case Qt::Key_Slash:
      // On the main keyboard these are characters: typed into a name field, its filter removes
      // them again.
      if (!keypad) break;
      if (key->key() == Qt::Key_Plus) {
        m_session->Start(shot::Command::kTest);
      } else {
        // The replaces take the spread chosen in the strip, else the last pair.
        StartReplace(key->key() == Qt::Key_Asterisk ? shot::Command::kRightReplace
                     : key->key() == Qt::Key_Minus  ? shot::Command::kDoubleReplace
                                                    : shot::Command::kLeftReplace);
      }
      FocusCapture();
      return true;
    default:
      break;
  }
  return false;
}

void CCaptureDlg::OnPageChecks() {
  PageChecksDlg dialog(m_session->CheckThresholds(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  m_session->SetCheckThresholds(dialog.Thresholds());
  prefs::WriteChecks(*prefs::OpenSettings(), dialog.Thresholds());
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

// The box names each camera by its model and port; a box closed without a choice leaves the
// question open, and the next shot command asks again.
void CCaptureDlg::OnAskedForSides(const QString& text, const QStringList& cameras) {
  const int chosen = ui::Choose(this, text, cameras);
  if (chosen >= 0) m_session->AnswerSides(cameras[chosen]);
}

// While a shot runs Capture is disabled and cannot hold the focus: the focus waits on the window
// itself, where keys edit nothing, and Render gives it back to Capture once a shot can start.
void CCaptureDlg::FocusCapture() {
  if (m_btnCapture->isEnabled()) {
    m_btnCapture->setFocus();
  } else {
    m_client->setFocus();
  }
}

void CCaptureDlg::OnCaptureButton() {
  m_session->Start(shot::Command::kDoubleShoot);
  FocusCapture();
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
