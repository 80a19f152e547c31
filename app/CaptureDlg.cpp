// Paginor Capture. The main window: creation, start-up, window-level events and shutdown.
#include "app/CaptureDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>

#include "app/AboutDlg.h"
#include "camera/SdkHelpers.h"
#include "controls/XTargetButton.h"
#include "resources/ResourceIds.h"
#include "resources/Templates.h"

CCaptureDlg::CCaptureDlg(sdk::ICameraSdk& sdk, QWidget* parent)
    : QDialog(parent), m_sdk(sdk), m_hIcon(res::ResourcePath(res::kIconProgram)) {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(false);
  // The menu bar stands above the client area, which holds the template's controls.
  m_menuBar = new QMenuBar(this);
  m_client = new QWidget(this);
  m_client->setObjectName(QStringLiteral("client"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(m_menuBar);
  layout->addWidget(m_client);
  m_client->installEventFilter(this);
  CreateTimers();
}

CCaptureDlg::~CCaptureDlg() {
  qApp->removeEventFilter(this);
  FinishTransfers();
  // Every camera opened keeps our handlers until told otherwise, and nothing may call into a
  // window that is gone: take them back from every connected camera.
  camera::ReleaseHandlersOfAllCameras(m_sdk);
}

bool CCaptureDlg::OnInitDialog() {
  // The template's controls, bound to their members, with their handlers.
  const dlg::DialogTemplate& tmpl = res::MainDialogTemplate();
  m_controls = dlg::Build(m_client, tmpl);
  setFont(m_client->font());
  setWindowTitle(QString::fromUtf8(tmpl.caption));
  resize(m_client->size() + QSize(0, m_menuBar->sizeHint().height()));
  CreateMenu();
  BindControls();
  ConnectControls();
  qApp->installEventFilter(this);

  setWindowIcon(m_hIcon);
  InitControls();
  const RememberedStart remembered = LoadSettings();
  // Maximised, unless the window had a place and size of the operator's last time.
  if (remembered.geometryRestored) {
    show();
  } else {
    showMaximized();
  }
  InitializeSdk();
  EnumerateCameras(true);
  if (!remembered.note.isEmpty()) {
    m_stcStatus->setText(m_nCameraCount == 0
                             ? remembered.note + QLatin1Char(' ') + m_stcStatus->text()
                             : remembered.note);
  }
  if (m_nCameraCount != 0) m_btnCapture->setFocus();
  // The dialog manager then gives the focus to the first control that takes the Tab key.
  m_lstCameras->setFocus();
  return true;
}

void CCaptureDlg::reject() {
  // Escape and every other cancel do nothing: the window closes only by Exit or closing it.
}

void CCaptureDlg::closeEvent(QCloseEvent* event) {
  OnClose();
  event->accept();
}

void CCaptureDlg::OnClose() {
  SaveSettings();
  // A picture on its way is saved whole before the sessions close.
  FinishTransfers();
  KillTimer(4);
  if (m_bSessionOpen && m_pCameraModel) {
    m_sdk.SdkCloseSession(m_pCameraModel->GetCameraObject());
  }
  // The first camera of a pair shot together, closed mid-pair.
  ClosePartnerSession();
  done(QDialog::Rejected);
}

void CCaptureDlg::OnExit() {
  // Ends at once: timers are not stopped and an open session stays open; only a picture on its
  // way is saved whole first.
  SaveSettings();
  FinishTransfers();
  done(QDialog::Rejected);
}

void CCaptureDlg::paintEvent(QPaintEvent* event) {
  if (!isMinimized()) {
    QDialog::paintEvent(event);
    return;
  }
  // Minimised, the icon stands a third of the way into the client area.
  QPainter painter(this);
  const int size = style()->pixelMetric(QStyle::PM_LargeIconSize);
  const int x = (width() - size + 1) / 3;
  const int y = (height() - size + 1) / 3;
  m_hIcon.paint(&painter, QRect(x, y, size, size));
}

std::unique_ptr<QMenu> CCaptureDlg::CreateWindowMenu() {
  // Stands for the window menu, which the desktop owns here: its two entries, and nothing else.
  const QString aboutEntry = res::LoadString(res::kStringAboutEntry);
  if (aboutEntry.isEmpty()) return nullptr;
  auto menu = std::make_unique<QMenu>(this);
  menu->addSeparator();
  menu->addAction(QStringLiteral("Camera Setting"), this,
                  [this] { OnSysCommand(res::IDM_CAMERA_SETTING); });
  menu->addAction(aboutEntry, this, [this] { OnSysCommand(res::IDM_ABOUTBOX); });
  return menu;
}

void CCaptureDlg::contextMenuEvent(QContextMenuEvent* event) {
  if (const std::unique_ptr<QMenu> menu = CreateWindowMenu()) menu->exec(event->globalPos());
}

void CCaptureDlg::OnSysCommand(int commandId) {
  switch (commandId & 0xFFF0) {
    case res::IDM_CAMERA_SETTING:
      // The main window's session stays open.
      if (MayOpenCameraSetting()) RunCameraSetting();
      break;
    case res::IDM_ABOUTBOX:
      OnAbout();
      break;
    default:
      break;
  }
}

void CCaptureDlg::OnDeviceChange() {
  EnumerateCameras();
  ArmTimer(3);
}

void CCaptureDlg::Update(CObservable*, std::uint32_t event, std::intptr_t argument) {
  QMetaObject::invokeMethod(
      this, [this, event, argument] { OnCameraNotify(event, argument); }, Qt::QueuedConnection);
}

void CCaptureDlg::OnCameraNotify(std::uint32_t event, std::intptr_t) {
  if (event != kNotifyTransferCompleted) return;
  m_prgProgress->setValue(0);
  m_btnReset->setFocus();
}
