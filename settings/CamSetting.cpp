// Paginor Capture. The camera settings window: creation, its end, and the view of the viewer.
#include "settings/CamSetting.h"

#include "camera/SdkHelpers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "controls/XTargetButton.h"
#include "display/KviewCtrl.h"
#include "display/PageTurns.h"
#include "display/ViewerFactory.h"
#include "resources/ResourceIds.h"
#include "resources/Templates.h"

CCamSetting::CCamSetting(sdk::ICameraSdk& sdk, QWidget* parent) : QDialog(parent), m_sdk(sdk) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setSizeGripEnabled(false);
  dlg::Factories factories;  // the template's target buttons, viewer, icon and picture strip
  RegisterTargetButton(factories);
  viewer::RegisterViewer(factories);
  res::RegisterPictures(factories);
  m_controls = dlg::Build(this, res::CameraSettingDialogTemplate(), factories);
  setFixedSize(size());
  setWindowIcon(QIcon(res::ResourcePath(res::kIconProgram)));
  BindControls();
  for (const char* entry : res::CameraSettingViewEntries()) {
    m_cboView->addItem(QString::fromUtf8(entry));
  }
  for (const char* entry : res::CameraSettingRotateEntries()) {
    m_cboRotate->addItem(QString::fromUtf8(entry));
  }
  ConnectControls();
}

CCamSetting::~CCamSetting() {
  // A window destroyed without ending (its owner went first) still leaves no session of its own
  // open and no handler pointing at it; there is no one left to show an error to.
  if (!m_bEnded) {
    m_bEnded = true;
    if (m_bSessionOpen && m_pCameraModel) m_sdk.SdkCloseSession(m_pCameraModel->GetCameraObject());
  }
  ReleaseCameraHandlers();
  // The lists lose the focus as the window goes: what was typed there is not taken then.
  for (const ValueList& v : m_valueLists) {
    if (QLineEdit* edit = v.list->lineEdit()) QObject::disconnect(edit, nullptr, this, nullptr);
  }
}

void CCamSetting::BindControls() {
  m_btnTakePicture = m_controls.Item<CXTargetButton>(res::IDC_CS_TAKE_PICTURE);
  m_cboCameras = m_controls.Item<QComboBox>(res::IDC_CS_CAMERA_LIST);
  m_stcCount = m_controls.Item<QLabel>(res::IDC_CS_COUNT);
  m_stcSelected = m_controls.Item<QLabel>(res::IDC_CS_SELECTED);
  m_prgDownload = m_controls.Item<QProgressBar>(res::IDC_CS_TRANSFER);
  m_wndView = m_controls.Item<CKviewctrl1>(res::IDC_CS_VIEWER);
  m_cboView = m_controls.Item<QComboBox>(res::IDC_CS_VIEW);
  m_cboRotate = m_controls.Item<QComboBox>(res::IDC_CS_ROTATE);
  m_cboTv = m_controls.Item<QComboBox>(res::IDC_CS_TV);
  m_cboAv = m_controls.Item<QComboBox>(res::IDC_CS_AV);
  m_cboISO = m_controls.Item<QComboBox>(res::IDC_CS_ISO);
  m_cboMeterMode = m_controls.Item<QComboBox>(res::IDC_CS_METER_MODE);
  m_cboExposure = m_controls.Item<QComboBox>(res::IDC_CS_EXPOSURE);
  m_stcMode = m_controls.Item<QLabel>(res::IDC_CS_MODE);
  m_stcStatus = m_controls.Item<QLabel>(res::IDC_CS_STATUS);
  m_btnOK = m_controls.Item<CXTargetButton>(res::IDC_CS_OK);
  m_stcBattery = m_controls.Item<QLabel>(res::IDC_CS_BATTERY_TEXT);
  m_prgBattery = m_controls.Item<QProgressBar>(res::IDC_CS_BATTERY);
  BindValueLists();
}

// Selection changes are the operator's choices only (activated); the window's own changes to a
// list raise nothing. Text typed into a list of camera values is taken when the operator ends it
// (Enter reaches TakeTypedValue through the window's event filter, leaving the list through
// editingFinished).
void CCamSetting::ConnectControls() {
  connect(m_btnTakePicture, &QPushButton::clicked, this, &CCamSetting::OnBnClickedTakePicture);
  connect(m_cboCameras, &QComboBox::activated, this, &CCamSetting::OnCbnSelchangeCameraList);
  connect(m_btnOK, &QPushButton::clicked, this, &CCamSetting::OnBnClickedOk);
  connect(m_controls.Item<QPushButton>(res::IDC_CS_CANCEL), &QPushButton::clicked, this,
          &CCamSetting::reject);
  connect(m_cboView, &QComboBox::activated, this, &CCamSetting::OnCbnSelchangeView);
  connect(m_cboRotate, &QComboBox::activated, this, &CCamSetting::OnCbnSelchangeRotate);
  connect(m_cboTv, &QComboBox::activated, this, &CCamSetting::OnCbnSelchangeTv);
  connect(m_cboAv, &QComboBox::activated, this, &CCamSetting::OnCbnSelchangeAv);
  connect(m_cboISO, &QComboBox::activated, this, &CCamSetting::OnCbnSelchangeIso);
  connect(m_cboMeterMode, &QComboBox::activated, this, &CCamSetting::OnCbnSelchangeMeterMode);
  connect(m_cboExposure, &QComboBox::activated, this, &CCamSetting::OnCbnSelchangeExposure);
  for (const ValueList& v : m_valueLists) {
    if (QLineEdit* edit = v.list->lineEdit())
      connect(edit, &QLineEdit::editingFinished, this, [this, &v] { TakeTypedValue(v); });
  }
  connect(m_wndView, &CKviewctrl1::newPictureShown, this, &CCamSetting::OnViewerNewPicture);
}

void CCamSetting::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!m_bInitialised) {
    m_bInitialised = true;
    OnInitDialog();
  }
}

void CCamSetting::OnInitDialog() {
  m_bSessionOpen = false;
  m_cboView->setCurrentIndex(1);
  m_cboRotate->setCurrentIndex(0);
  // The rotation reaches the viewer only when the operator changes it.
  ApplyViewMode(m_cboView->currentIndex());
  RefreshCameraList();
}

void CCamSetting::OnDeviceChange() {
  if (!m_bInitialised || m_bEnded) return;
  RefreshCameraList();
}

void CCamSetting::OnBnClickedOk() { EndWindow(QDialog::Accepted); }

void CCamSetting::reject() { EndWindow(QDialog::Rejected); }

void CCamSetting::EndWindow(int result) {
  // The close box reaches here through reject, as Escape does; the session closes once.
  if (!m_bEnded) {
    m_bEnded = true;
    CloseCameraSession();
    ReleaseCameraHandlers();
  }
  done(result);
}

// Every camera this window opened keeps its handlers until told otherwise: take them back from
// each connected camera and from the window's own camera, which may have gone from the list.
void CCamSetting::ReleaseCameraHandlers() {
  if (m_pCameraModel) camera::ReleaseHandlers(m_sdk, m_pCameraModel->GetCameraObject());
  camera::ReleaseHandlersOfAllCameras(m_sdk);
}

void CCamSetting::ApplyViewMode(int index) {
  if (index == 0) {
    m_wndView->SetZoomIn(1);
    m_wndView->SetZoomOut(1);
    m_wndView->SetFitWidth(false);
    m_wndView->SetFitHeight(false);
    m_wndView->Refresh();
  } else {
    m_wndView->SetFitWidth(true);
    m_wndView->SetFitHeight(true);
    m_wndView->Refresh();
  }
}

void CCamSetting::OnCbnSelchangeView() { ApplyViewMode(m_cboView->currentIndex()); }

void CCamSetting::OnCbnSelchangeRotate() {
  const int index = m_cboRotate->currentIndex();
  if (index < 0) return;
  m_wndView->SetRotation(index);
  m_wndView->Refresh();
}

void CCamSetting::SetSideCameras(const QString& leftIdentity, const QString& rightIdentity) {
  m_leftIdentity = leftIdentity;
  m_rightIdentity = rightIdentity;
}

void CCamSetting::TurnForSide(int index) {
  const QString id = index >= 0 && index < m_cameraIds.size() ? m_cameraIds[index] : QString();
  if (id.isEmpty() || (id != m_leftIdentity && id != m_rightIdentity)) return;
  const int turns = id == m_leftIdentity ? viewer::kLeftPageTurns : viewer::kRightPageTurns;
  m_cboRotate->setCurrentIndex(turns);
  OnCbnSelchangeRotate();
}

void CCamSetting::OnViewerNewPicture() {
  m_wndView->SetOption(CKviewctrl1::Option::kNewPictureFlag, 1);
  m_wndView->SetOption(CKviewctrl1::Option::kNewPictureLevel, 255);
  m_wndView->Refresh();
}
