// Paginor Capture. The camera settings window: one camera at a time, its exposure settings, a
// trial picture.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string_view>

#include "ui/DialogTemplate.h"
#include "camera/CameraModel.h"
#include "camera/Sdk.h"

class CKviewctrl1;
class CXTargetButton;
class QComboBox;
class QLabel;
class QProgressBar;

// Modal window "Cameras Setting". It opens the chosen camera with a session, event handlers and
// a camera model of its own, separate from the main window's, and closes that session exactly
// once however it ends (OK, the close box, Escape). Its handlers are taken back from every
// camera when it ends, so no camera event reaches a window that is gone.
//
// Members live in one file per concern:
//   CamSetting.cpp            lifecycle, view and rotation of the viewer
//   CamSettingCameras.cpp     camera list, sessions, trial picture and the camera callbacks
//   CamSettingProperties.cpp  the property panel
// Everything runs on the GUI thread; camera callbacks arrive there from the event loop.
class CCamSetting : public QDialog {
  Q_OBJECT

 public:
  explicit CCamSetting(sdk::ICameraSdk& sdk, QWidget* parent = nullptr);
  ~CCamSetting() override;

  // The cameras changed: list them again and open the first. Whoever opens the window connects
  // its source of device changes here, as the program does for the main window.
  void OnDeviceChange();

  // The cameras the main window shoots the left and the right page with, by identity (empty: no
  // camera there). The trial picture of either turns as that side's viewer turns its pictures;
  // another camera's stays as it comes.
  void SetSideCameras(const QString& leftIdentity, const QString& rightIdentity);

  // State a test may read.
  QWidget* Control(int id) const { return m_controls.Item(id); }
  bool IsSessionOpen() const { return m_bSessionOpen; }
  const CCameraModel* CameraModel() const { return m_pCameraModel.get(); }
  int CameraCount() const { return m_nCameraCount; }
  int Selected() const { return m_nSelected; }

  // The trial picture's file, relative to the current directory.
  static const char* TrialPictureFile() { return "test_cam.jpg"; }

  void reject() override;  // Escape, the close box and Alt+F4

 protected:
  void showEvent(QShowEvent* event) override;
  // Enter in a list of camera values belongs to the list (see TakeTypedValue).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // --- settings/CamSetting.cpp: lifecycle and viewer
  void BindControls();
  void ConnectControls();
  void OnInitDialog();
  void OnBnClickedOk();
  // Closes the session once, takes the handlers back, and ends the window with `result`.
  void EndWindow(int result);
  void ReleaseCameraHandlers();
  void ApplyViewMode(int index);
  void OnCbnSelchangeView();
  void OnCbnSelchangeRotate();
  void OnViewerNewPicture();
  // Turns the viewer as the side of the camera at that index of the list turns its pictures.
  void TurnForSide(int index);

  // --- settings/CamSettingCameras.cpp: cameras, sessions, trial picture
  void RefreshCameraList();
  void OnCbnSelchangeCameraList();
  bool SelectCamera(int index);
  void CloseCameraSession();
  void OnBnClickedTakePicture();
  void TakeTrialPicture();
  sdk::Error TransferTrialPicture(sdk::DirectoryItemRef item);
  static sdk::Error OnCamPropertyEvent(sdk::Event event, sdk::PropertyId property,
                                       std::uint32_t param, void* context);
  static sdk::Error OnCamObjectEvent(sdk::Event event, sdk::BaseRef object, void* context);
  static sdk::Error OnCamStateEvent(sdk::Event event, std::uint32_t param, void* context);
  static sdk::Error OnCamDownloadProgress(std::uint32_t percent, void* context, bool* cancel);

  // --- settings/CamSettingProperties.cpp: the property panel
  // One of the five lists of camera values the operator may change.
  struct ValueList {
    QComboBox* list = nullptr;
    sdk::PropertyId property = 0;
    const char* name = "";  // the property as the window's messages name it
    std::int32_t (*textToCode)(std::string_view) = nullptr;
  };
  enum { kListTv, kListAv, kListIso, kListMeterMode, kListExposure, kValueLists };
  void BindValueLists();
  const ValueList* ValueListOf(const QObject* object) const;
  sdk::Error UpdatePropertyPanel(sdk::CameraRef camera);
  void OnCbnSelchangeTv();
  void OnCbnSelchangeAv();
  void OnCbnSelchangeIso();
  void OnCbnSelchangeMeterMode();
  void OnCbnSelchangeExposure();
  void WriteChosenValue(const ValueList& v);
  void TakeTypedValue(const ValueList& v);
  void ShowCameraValue(const ValueList& v);

  sdk::ICameraSdk& m_sdk;
  bool m_bInitialised = false;
  bool m_bEnded = false;

  // The window's camera: always the camera of m_pCameraModel, which owns the reference.
  sdk::CameraRef m_camera = nullptr;
  QString m_strCameraName;  // the window's camera as the camera list names it
  QStringList m_cameraIds;  // the camera list's identities, in list order
  QString m_leftIdentity, m_rightIdentity;
  std::int32_t m_nCameraCount = 0;
  std::int32_t m_nSelected = 0;
  CXTargetButton* m_btnTakePicture = nullptr;
  QComboBox* m_cboCameras = nullptr;
  QLabel* m_stcCount = nullptr;
  QLabel* m_stcSelected = nullptr;
  std::unique_ptr<CCameraModel> m_pCameraModel;
  bool m_bSessionOpen = false;
  QProgressBar* m_prgDownload = nullptr;
  CKviewctrl1* m_wndView = nullptr;
  QComboBox* m_cboView = nullptr;
  QComboBox* m_cboRotate = nullptr;
  QComboBox* m_cboTv = nullptr;
  QComboBox* m_cboAv = nullptr;
  QComboBox* m_cboISO = nullptr;
  QComboBox* m_cboMeterMode = nullptr;
  QComboBox* m_cboExposure = nullptr;
  ValueList m_valueLists[kValueLists];
  QLabel* m_stcMode = nullptr;
  QLabel* m_stcStatus = nullptr;
  CXTargetButton* m_btnOK = nullptr;
  QLabel* m_stcBattery = nullptr;
  QProgressBar* m_prgBattery = nullptr;

  dlg::BuiltDialog m_controls;
};
