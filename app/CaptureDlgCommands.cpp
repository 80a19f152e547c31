// Paginor Capture. The main window's commands, and the keys that stand in front of its controls.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <map>

#include "app/AboutDlg.h"
#include "app/BookExtras.h"
#include "app/CaptureDlg.h"
#include "app/FlaggedPagesDlg.h"
#include "app/KeysDlg.h"
#include "app/NamingFields.h"
#include "app/PageChecksDlg.h"
#include "app/WindowSettings.h"
#include "capture/FileNaming.h"
#include "controls/XTargetButton.h"
#include "display/PageStrip.h"
#include "resources/Templates.h"
#include "settings/CamSetting.h"
#include "ui/MessageBox.h"

using namespace res;

void CCaptureDlg::OnCommand(int commandId) {
  using Handler = void (*)(CCaptureDlg&);
  using S = shot::Command;
  static const std::map<int, Handler> handlers = {
      {ID_EXIT, [](CCaptureDlg& d) { d.OnClose(); }},
      {ID_CAMERA_SETTING, [](CCaptureDlg& d) { d.OnCameraSetting(); }},
      {ID_INCREASE_START, [](CCaptureDlg& d) { d.m_naming->StepStart(+1); }},
      {ID_DECREASE_START, [](CCaptureDlg& d) { d.m_naming->StepStart(-1); }},
      // The operator's way to accept the cameras connected now, after one of the pair was lost.
      {ID_REFRESH, [](CCaptureDlg& d) { d.m_session->AcceptCameras(); }},
      {ID_GIVE_UP_PENDING, [](CCaptureDlg& d) { d.OnGiveUpPending(); }},
      {ID_PAGE_CHECKS, [](CCaptureDlg& d) { d.OnPageChecks(); }},
      {ID_KEYS, [](CCaptureDlg& d) { d.OnKeys(); }},
      {ID_NEW_BOOK, [](CCaptureDlg& d) { d.OnNewBook(); }},
      {ID_OPEN_BOOK, [](CCaptureDlg& d) { d.OnOpenBook(); }},
      {ID_VERIFY_BOOK, [](CCaptureDlg& d) { d.OnVerifyBook(); }},
      {ID_EXPORT_BOOK, [](CCaptureDlg& d) { d.m_bookExtras->ExportBook(); }},
      {ID_SHOW_STRIP,
       [](CCaptureDlg& d) {
         if (QAction* action = commands::ActionOf(*d.m_menuBar, ID_SHOW_STRIP))
           d.OnShowStrip(action->isChecked());
         d.SaveSettings();
       }},
      {ID_GO_TO_STRIP, [](CCaptureDlg& d) { d.GoToStrip(); }},
      {ID_RESHOOT_FLAGGED, [](CCaptureDlg& d) { d.m_session->ReshootFlagged(); }},
      {ID_FLAGGED_PAGES, [](CCaptureDlg& d) { d.m_flagged->ShowList(); }},
      {ID_SHOOT_TARGET, [](CCaptureDlg& d) { d.m_session->ShootTarget(); }},
      {ID_DOUBLE_SHOOT, [](CCaptureDlg& d) { d.m_session->Start(S::kDoubleShoot); }},
      {ID_TEST, [](CCaptureDlg& d) { d.m_session->Start(S::kTest); }},
      // The replaces take the spread chosen in the strip, else the last pair.
      {ID_DOUBLE_REPLACE, [](CCaptureDlg& d) { d.StartReplace(S::kDoubleReplace); }},
      {ID_LEFT_REPLACE, [](CCaptureDlg& d) { d.StartReplace(S::kLeftReplace); }},
      {ID_RIGHT_REPLACE, [](CCaptureDlg& d) { d.StartReplace(S::kRightReplace); }},
      // The entry promises what the End key does.
      {ID_STOP_TIMED_CAPTURE, [](CCaptureDlg& d) { d.OnStopTimedCapture(); }},
      {ID_ABOUT, [](CCaptureDlg& d) { d.OnAbout(); }},
      {ID_SHOOT_TOGETHER, [](CCaptureDlg& d) { d.OnShootTogether(); }},
  };
  if (const auto found = handlers.find(commandId); found != handlers.end()) found->second(*this);
}

// A key issues its command as its menu entry does; Enter is ignored while a shot runs. A shot
// from a key leaves the focus on Capture, where the next stray key changes no setting.
void CCaptureDlg::OnCommandKey(int id) {
  if (id != ID_DOUBLE_SHOOT || !m_session->IsBusy()) {
    if (QAction* action = commands::ActionOf(*m_menuBar, id)) {
      // An entry that opens a menu of its own (File > Recent Books) opens it under the key.
      if (QMenu* menu = action->menu()) {
        menu->popup(mapToGlobal(rect().center()));
      } else {
        action->trigger();
      }
    }
  }
  if (commands::Find(id)->shoots) FocusCapture();
}

// Settings > Keys: the keys the operator chose hold at once, and in the next run.
void CCaptureDlg::OnKeys() {
  KeysDlg dialog(m_keys.Map(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  m_keys.SetMap(dialog.Keys());
  commands::ShowKeys(*m_menuBar, m_keys.Map());
  SaveSettings();
}

// The strip's key: the keyboard goes into the strip, where the arrows, Home and End move through
// the spreads and Enter chooses one; the same key, or Escape, gives it back.
void CCaptureDlg::GoToStrip() {
  if (focusWidget() == m_strip) {
    m_strip->ReturnKeyboard();
  } else if (!m_strip->isVisible()) {
    m_session->Note(
        m_session->CurrentBook()
            ? QStringLiteral("The page strip is hidden: show it with View > Page Strip.")
            : QStringLiteral("The page strip shows an open book's pages: open one "
                             "with File > Open Book."));
  } else if (m_strip->SpreadCount() == 0) {
    m_session->Note(QStringLiteral("The book has no pages yet."));
  } else {
    m_strip->TakeKeyboard();
  }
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
    setting.SetSideCameras(m_session->Side(shot::Side::kLeft).CameraId(),
                           m_session->Side(shot::Side::kRight).CameraId());
    connect(this, &CCaptureDlg::devicesChanged, &setting, &CCamSetting::OnDeviceChange);
    setting.exec();
  }
  m_session->ReleaseCountdown();
}

// The option to fire both cameras of a pair at the same moment; it applies from the next pair on
// and lasts while the program runs.
void CCaptureDlg::OnShootTogether() {
  m_session->SetShootTogether(!m_session->ShootsTogether());
  if (QAction* action = commands::ActionOf(*m_menuBar, ID_SHOOT_TOGETHER))
    action->setChecked(m_session->ShootsTogether());
}

// The running countdown goes on to its end; with the box unchecked no shot follows it.
void CCaptureDlg::OnStopTimedCapture() {
  m_chkTimedCapture->setChecked(false);
  m_session->StopTimedCapture();
}

void CCaptureDlg::StepInterval(int step) {
  const int interval = naming::IntegerValue(m_stcIntervalValue->text()) + step;
  if (interval >= prefs::kShortestInterval && interval <= prefs::kLongestInterval)
    m_stcIntervalValue->setText(QString::asprintf("%d", interval));
}

void CCaptureDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}
