// Paginor Capture. The main window.
#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/DialogTemplate.h"
#include "camera/CameraModel.h"
#include "camera/Sdk.h"
#include "capture/Clock.h"
#include "capture/ShotState.h"
#include "capture/Statistics.h"

class CKviewctrl1;
class CXTargetButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QProgressBar;
class QSlider;
class QTimer;

// The main window. Its member files stand together in app/, one file per concern (lifecycle,
// commands and keys, controls, sessions, shooting, transfer, naming, statistics, timers, viewers);
// the rules they follow live in classes without widgets in the subsystem folders.
// Everything runs on the GUI thread, camera callbacks arrive there from the event loop, except each
// picture's transfer into its file, which runs on a thread of its own (CaptureDlgTransfer.cpp).
class CCaptureDlg : public QDialog, public CObserver {
  Q_OBJECT

 public:
  explicit CCaptureDlg(sdk::ICameraSdk& sdk, QWidget* parent = nullptr);
  ~CCaptureDlg() override;

  // Builds the controls, shows the window maximised, starts the SDK and lists the cameras.
  bool OnInitDialog();

  // The statistics' clock; tests set their own.
  void SetClock(capture::Clock clock) { m_clock = std::move(clock); }

  // A camera was plugged in or removed: list now, and once more 100 ms later.
  void OnDeviceChange();

  // Commands, as the menu, the buttons and the keys issue them.
  void OnCommand(int commandId);
  void OnSysCommand(int commandId);

  // Observer of the current camera model.
  void Update(CObservable* subject, std::uint32_t event, std::intptr_t argument) override;

  // A shot is in flight or no camera is connected: Enter and Capture start nothing.
  bool IsBusy() const { return m_nCameraCount == 0 || m_shot.InFlight(); }
  // How long a camera may take from the take-picture command to its picture before the
  // exposure counts as failed.
  void SetShotDeadline(int milliseconds) { m_nShotDeadlineMs = milliseconds; }
  // The length of a second of timed capture's countdown; the soak shortens it.
  void SetCountdownSecond(int milliseconds);

  // State a test may read.
  bool IsSessionOpen() const { return m_bSessionOpen; }
  unsigned CameraCount() const { return m_nCameraCount; }
  bool IsTimerRunning(int timerId) const;
  const shot::ShotState& Shot() const { return m_shot; }
  const stats::CaptureStatistics& Statistics() const { return m_stats; }
  QWidget* Control(int id) const { return m_controls.Item(id); }
  QMenuBar* MenuBar() const { return m_menuBar; }
  // The window menu, opened by a right click on the window's background; null when it has no
  // entries to offer.
  std::unique_ptr<QMenu> CreateWindowMenu();

 protected:
  void reject() override;  // Escape and every other cancel do nothing
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // --- app/CaptureDlg.cpp: lifecycle
  void OnClose();
  void OnExit();
  void OnCameraNotify(std::uint32_t event, std::intptr_t argument);

  // --- app/CaptureDlgControls.cpp: controls and layout
  void CreateMenu();
  void BindControls();
  void ConnectControls();
  void InitControls();
  void OnSize(int cx, int cy);
  // The status line stands at its place in the layout; a text longer than its one line wraps
  // and the line grows upwards, into the free panel below the Capture button, so it is read whole.
  void FitStatusLine();
  void OnBrowseTargetFolder();
  void OnMusicBrowse();
  void OnMusicStep(QSlider* slider, CXTargetButton* down, CXTargetButton* up, int step);

  // --- app/CaptureDlgCommands.cpp: commands and keys
  bool PreTranslateKey(QObject* receiver, QKeyEvent* key);
  void OnCaptureButton();
  void OnCameraSetting();
  // The camera settings window: whether it may open now (else the status line says why), and
  // its modal run with timed capture held.
  bool MayOpenCameraSetting();
  void RunCameraSetting();
  void OnRefresh();
  void OnShootTogether();
  void OnAbout();

  // --- app/CaptureDlgSessions.cpp: SDK start-up, listing, sessions
  // The context a camera's handlers are registered with: which camera raised an event.
  struct CameraLink {
    CCaptureDlg* dlg;
    QString id;    // the camera's identity while it stays connected
    QString name;  // its product description
  };
  bool InitializeSdk();
  // Lists the cameras. The cameras the pages are shot with change only when `accept` is set
  // (start-up, Refresh) or when cameras are added to fewer than two; a camera of the pair that
  // goes missing holds every shot until it is back or the operator accepts the new list.
  bool EnumerateCameras(bool accept = false);
  // Opens the camera at that index of the list; with an identity given, only if the camera there
  // is still that one (the list may have changed since it was last read).
  sdk::Error OpenCamera(int index, const QString& expectedId = QString());
  CameraLink* LinkFor(const QString& id, const QString& name);
  QString CameraName(const QString& id) const;
  std::unique_ptr<CCameraModel> CreateCameraModel(sdk::CameraRef camera,
                                                  const sdk::DeviceInfo& deviceInfo);
  void ReplaceCameraModel(std::unique_ptr<CCameraModel> model);
  static sdk::Error OnPropertyEvent(sdk::Event event, sdk::PropertyId property, std::uint32_t param,
                                    void* context);

  // --- app/CaptureDlgShooting.cpp: shooting
  sdk::Error TakePicture(int cameraIndex, const QString& expectedId);
  void RunCaptureSequence();
  void StartShot(shot::Command command);
  bool RefuseShot(shot::Command command);
  bool RefuseReplace(const shot::Plan& plan);
  void RetakePending();
  void FireDue();
  void FireExposure(std::size_t index);
  void FailExposure(std::size_t index, const QString& message, bool focusFailure = false);
  void SettleShot();
  void ClosePartnerSession();
  // The exposure awaited from that camera, if any.
  std::optional<std::size_t> AwaitedFrom(const QString& cameraId) const;
  void UpdateShotControls();
  void OnDoubleShoot();
  void OnTest();
  void OnDoubleReplace();
  void OnLeftReplace();
  void OnRightReplace();
  int InvertState() const;
  QString PageFileName(int number) const;

  // --- app/CaptureDlgTransfer.cpp: transfer of a new picture
  // A picture on its way from its camera into its page's file. The bytes travel and the file is
  // saved on a thread of the transfer's own, so that the two cameras' pictures travel at the same
  // time and the window stays free meanwhile; everything else happens on the GUI thread.
  struct PictureTransfer {
    CCaptureDlg* dlg = nullptr;
    std::uint64_t serial = 0;              // tells transfers apart across shots
    std::size_t index = 0;                 // its exposure in the running shot
    sdk::DirectoryItemRef item = nullptr;  // kept until the transfer has ended
    sdk::StreamRef stream = nullptr;
    std::uint32_t size = 0;
    QString path;
    std::thread thread;
    std::atomic<bool> cancel{false};  // the window gives the picture up
    std::atomic<int> percent{0};
    std::atomic<bool> progressPosted{false};  // a progress update waits in the event loop
    sdk::Error result = sdk::kOk;             // written by the thread before it reports its end
    QString failure;  // what its failure says, when the window learnt why before it ended
  };
  static sdk::Error OnObjectEvent(sdk::Event event, sdk::BaseRef object, void* context);
  static sdk::Error OnDownloadProgress(std::uint32_t percent, void* context, bool* cancel);
  static sdk::Error OnCameraStateEvent(sdk::Event event, std::uint32_t param, void* context);
  sdk::Error TransferPicture(sdk::DirectoryItemRef item, std::size_t index);
  void PictureReceived(std::uint64_t serial);
  // The transfer's thread has ended: the picture is saved, or its exposure failed.
  void EndTransfer(std::uint64_t serial);
  void ShowTransferProgress(std::uint64_t serial);
  void CompleteTransfer(const QString& path, std::size_t index);
  void OnCameraShutdown(const CameraLink& link);
  // The transfer of that exposure's picture, if one runs.
  PictureTransfer* TransferOf(std::size_t index) const;
  // An exposure of the running shot failed for that reason: at once while its picture is
  // awaited; when its transfer ends, if that fails too, while the picture travels.
  void EndExposure(std::size_t index, const QString& message);
  void JoinEndedThreads();
  // Waits for every running transfer to end, so that a picture on its way is saved whole or not
  // at all, and gives back what it held. The window is closing.
  void FinishTransfers();

  // --- app/CaptureDlgNaming.cpp: file naming and page numbering
  void UpdateFileNameSample();
  void OnEditChanged(QLineEdit* edit, QString& lastText);
  bool AdjustStartNumber(int step);
  // Moves the start number past the pages already in the target folder under the name fields'
  // pattern, and says so.
  void SkipSavedPages();
  void OnIncreaseStart();
  void OnDecreaseStart();

  // --- app/CaptureDlgStatistics.cpp: statistics
  void UpdatePageLabel(int side);
  void UpdateStatistics();
  void OnRateTick();
  void ResetStatistics();

  // --- app/CaptureDlgTimers.cpp: timers and timed capture
  void CreateTimers();
  void ArmTimer(int timerId);
  void KillTimer(int timerId);
  void OnTimer(int timerId);
  void OnIntervalDown();
  void OnIntervalUp();
  void OnStopTimedCapture();

  // --- app/CaptureDlgViewers.cpp: page viewers
  void SetupViewers();
  void ApplyViewMode(CKviewctrl1* viewer, int mode);
  void ShowPage(CKviewctrl1* viewer, const QString& path);
  void OnViewerEvent7(CKviewctrl1* viewer);
  void OnViewerEvent9(CKviewctrl1* viewer);
  void OnShowGrid();

  // --- app/CaptureDlgCaptions.cpp: what each viewer's caption says
  // Derives both captions from the shot state, the viewers' files and the cameras; called
  // wherever one of them changes.
  void UpdateSideCaptions();

  // --- app/CaptureDlgSettings.cpp: the settings remembered between runs
  // Puts the remembered settings into the controls.
  struct RememberedStart {
    bool geometryRestored = false;  // the window's place and size are back
    QString note;                   // what the status line should say about them; empty: nothing
  };
  RememberedStart LoadSettings();
  void SaveSettings();

  sdk::ICameraSdk& m_sdk;
  capture::Clock m_clock = capture::SystemSeconds;

  // Session and camera state.
  std::unique_ptr<CCameraModel> m_pCameraModel;
  bool m_bSessionOpen = false;
  unsigned m_nCameraCount = 0;
  QStringList m_cameraIds;      // identity of each listed camera, by camera index
  QStringList m_cameraNames;    // description of each listed camera, by camera index
  QStringList m_camerasInUse;   // the cameras of the left and right page, by identity
  QString m_strCamerasChanged;  // why no shot may start until the cameras are back; empty: none
  std::map<QString, std::unique_ptr<CameraLink>> m_links;  // kept for the window's life
  QString m_openCameraId;                                  // the camera of m_pCameraModel
  // The camera fired first of a pair shot together, whose session stays open until the pair is
  // settled.
  std::unique_ptr<CCameraModel> m_pPartnerModel;
  QString m_partnerCameraId;
  bool m_bCamerasListed = false;  // the cameras were listed once; later listings name changes

  // Shot state: what is in flight or pending, and the names the running shot writes.
  shot::ShotState m_shot;
  shot::Command m_lastSequence = shot::Command::kDoubleShoot;  // what timed capture shoots
  int m_nShotDeadlineMs = 35000;  // a backstop behind the camera layer's own deadline
  QTimer* m_deadline = nullptr;
  // The pictures travelling now, by serial, and the percentage of each side's (negative while
  // none travels).
  std::map<std::uint64_t, std::unique_ptr<PictureTransfer>> m_transfers;
  std::uint64_t m_nTransferSerial = 0;
  std::vector<std::thread> m_endedThreads;  // of transfers that have ended, joined later
  std::array<int, 2> m_downloadPercent{-1, -1};
  // The camera that took the picture each viewer shows (left, right), by identity.
  std::array<QString, 2> m_viewCameraIds;
  bool m_bTimedPaused = false;      // a failure paused timed capture; the next shot resumes it
  bool m_bResumeCountdown = false;  // a shot started during the countdown; its end restarts it
  bool m_bShootTogether = false;    // both cameras of a pair fire at the same moment
  QString m_strFailureStatus;       // what the status line says of the last failure

  // Statistics: pages, rate and the times of the first shot and the last page.
  stats::CaptureStatistics m_stats;

  // Timers, each started and stopped by its own id.
  int m_nInterval = 0;
  int m_nTick = 0;
  std::array<QTimer*, 5> m_timers{};  // index = timer id 1 to 4

  // Last accepted texts of the four name edits.
  QString m_strLastPrefix, m_strLastDigit, m_strLastStart, m_strLastSuffix;

  QIcon m_hIcon;
  QFont m_fontTitle;     // labels 1048, 1047, 1049
  QFont m_fontInterval;  // interval value 1028

  // Controls.
  QMenuBar* m_menuBar = nullptr;
  QWidget* m_client = nullptr;
  dlg::BuiltDialog m_controls;
  QProgressBar* m_prgProgress = nullptr;
  QListWidget* m_lstCameras = nullptr;
  QCheckBox* m_chkThumbToPC = nullptr;
  QCheckBox* m_chkPictureToPC = nullptr;
  QCheckBox* m_chkCheck3 = nullptr;
  QCheckBox* m_chkCheck4 = nullptr;
  QLineEdit* m_edtTargetFolder = nullptr;
  CXTargetButton* m_btnBrowse = nullptr;
  CXTargetButton* m_btnCapture = nullptr;
  QLineEdit* m_edtPrefix = nullptr;
  QLineEdit* m_edtSuffix = nullptr;
  CKviewctrl1* m_wndLeftView = nullptr;
  CKviewctrl1* m_wndRightView = nullptr;
  QCheckBox* m_chkInvert = nullptr;
  CXTargetButton* m_btnMusicBrowse = nullptr;
  QSlider* m_sldVolume = nullptr;
  QSlider* m_sldSpeed = nullptr;
  QLineEdit* m_edtMusicFile = nullptr;
  CXTargetButton* m_btnPlay = nullptr;
  CXTargetButton* m_btnMusicStop = nullptr;
  CXTargetButton* m_btnPause = nullptr;
  QLabel* m_stcIntervalValue = nullptr;
  QLabel* m_stcTotalPagesCaption = nullptr;
  QCheckBox* m_chkMusic = nullptr;
  CXTargetButton* m_btnExit = nullptr;
  CXTargetButton* m_btnIntervalDown = nullptr;
  CXTargetButton* m_btnIntervalUp = nullptr;
  CXTargetButton* m_btnVolumeDown = nullptr;
  CXTargetButton* m_btnSpeedDown = nullptr;
  CXTargetButton* m_btnVolumeUp = nullptr;
  CXTargetButton* m_btnSpeedUp = nullptr;
  QLabel* m_stcTotalPages = nullptr;
  QLabel* m_stcPagesPerHour = nullptr;
  QLabel* m_stcTotalTime = nullptr;
  CXTargetButton* m_btnReset = nullptr;
  QLabel* m_stcStatus = nullptr;
  QLabel* m_stcPageLeft = nullptr;
  QLabel* m_stcPageRight = nullptr;
  QLabel* m_stcTitle = nullptr;
  CXTargetButton* m_btnStop = nullptr;
  QCheckBox* m_chkTimedCapture = nullptr;
  QComboBox* m_cboFormat = nullptr;
  QLineEdit* m_edtDigit = nullptr;
  QLineEdit* m_edtStart = nullptr;
  QLabel* m_stcSample = nullptr;
  QComboBox* m_cboLeftViewMode = nullptr;
  QCheckBox* m_chkShowGrid = nullptr;
  QComboBox* m_cboRightViewMode = nullptr;
};
