// Paginor Capture. The main window.
#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

#include "app/KeyFilter.h"
#include "camera/Sdk.h"
#include "capture/BookSession.h"
#include "capture/CaptureSession.h"
#include "ui/DialogTemplate.h"

class BookExtras;
class BookMarks;
class CKviewctrl1;
class FlaggedPages;
class NamingFields;
class PageStrip;
class WindowExtras;
class CXTargetButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QProgressBar;

// The main window. It turns keys, menus and buttons into calls on its capture session, and draws
// the session's state (title, status line, Capture button, captions, counters) in one function;
// it keeps no state of a shot. Its member files stand together in app/, one file per concern
// (lifecycle, commands and keys, controls, naming, remembered settings, view).
// Everything runs on the GUI thread.
class CCaptureDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CCaptureDlg(sdk::ICameraSdk& sdk, QWidget* parent = nullptr);
  ~CCaptureDlg() override;

  // Builds the controls, shows the window maximised, starts the SDK and lists the cameras.
  void OnInitDialog();

  // A camera was plugged in or removed.
  void OnDeviceChange();

  // Commands, as the menu, the buttons and the keys issue them.
  void OnCommand(int commandId);
  void OnSysCommand(int commandId);

  // The session the window drives; tests and benchmarks read and set it here.
  capture::CaptureSession& Session() { return *m_session; }
  const capture::CaptureSession& Session() const { return *m_session; }
  // The book to open at start-up (made in a new or empty folder), before OnInitDialog; it comes
  // before the book remembered from the last run.
  void SetStartBook(const QString& folder) { m_bookSession->SetStartBook(folder); }
  PageStrip* Strip() const { return m_strip; }
  // How long a picture on its way may take to be saved when the window closes.
  void SetCloseGrace(std::chrono::milliseconds grace) { m_closeGrace = grace; }

  QWidget* Control(int id) const { return m_controls.Item(id); }
  QMenuBar* MenuBar() const { return m_menuBar; }
  // The window menu, opened by a right click on the window's background; null when it has no
  // entries to offer.
  std::unique_ptr<QMenu> CreateWindowMenu();

 signals:
  // Passed on to the camera settings window while it is open.
  void devicesChanged();

 protected:
  void reject() override;  // Escape and every other cancel do nothing
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // --- app/CaptureDlg.cpp: lifecycle
  // Close, Exit and the destructor: the session's one way out, then the window ends.
  void OnClose();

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
  void OnInvert(bool checked);

  // --- app/CaptureDlgCommands.cpp: commands and keys
  void OnCommandKey(int id);
  void OnKeys();
  void GoToStrip();
  // Puts the focus on Capture, or on the window while Capture is disabled.
  void FocusCapture();
  void OnCaptureButton();
  void OnCameraSetting();
  // The camera settings window: whether it may open now (else the status line says why), and
  // its modal run with timed capture held.
  bool MayOpenCameraSetting();
  void RunCameraSetting();
  void OnShootTogether();
  void OnStopTimedCapture();
  // Timed capture's interval a second up or down, within its range.
  void StepInterval(int step);
  void OnAbout();

  // --- app/CaptureDlgView.cpp: what the window shows, and the page viewers
  // The fields the session reads when it needs them.
  capture::Fields Fields() const;
  // Draws everything the session's state says: title, status line, Capture and Stop, the camera
  // list, progress, page labels, counters and both captions.
  void Render();
  void OnSessionMessage(const QString& text);
  void OnAskedToShootOver(const QString& text);
  void OnGiveUpPending();
  // Two cameras without serial numbers: the operator says which shoots the left page.
  void OnAskedForSides(const QString& text, const QStringList& cameras);
  void OnPageChecks();
  void SetupViewers();
  void ApplyViewMode(CKviewctrl1* viewer, int mode);
  void ShowPage(shot::Side side, const QString& path);
  void OnViewerNewPicture(CKviewctrl1* viewer);
  void OnViewerResized(CKviewctrl1* viewer);
  void OnShowGrid();

  // --- app/CaptureDlgBook.cpp: the book's commands, its title, its strip, a spread chosen in it
  book::Naming CurrentNaming() const;
  // The book session writes the fields a book asks for.
  void SetBookFields(const capture::BookFieldsChange& change);
  void OpenBook(const QString& folder, bool create, const QString& name);
  // The target folder changed: the book session closes a book whose folder it is not.
  void FollowTargetFolder();
  void OnNewBook();
  void OnOpenBook();
  // Opens the folder chosen in Open Book or Recent Books: its book, or a new one once asked.
  void OpenBookFolder(const QString& folder);
  void OnVerifyBook();
  void UpdateBookTitle();
  static int SpreadOfPage(int page);
  void LoadStrip();
  void OnPageCountedInBook(shot::Side side, const QString& fileName);
  void OnSpreadChosen(int index);
  std::optional<capture::Spread> ChosenSpread() const;
  void StartReplace(shot::Command command);
  void OnShowStrip(bool shown);

  // --- app/CaptureDlgSettings.cpp: the settings remembered between runs
  // Puts the remembered settings into the controls.
  struct RememberedStart {
    bool geometryRestored = false;  // the window's place and size are back
    QString note;                   // what the status line should say about them; empty: nothing
    QString book;                   // the book open when the program last ended; empty: none
  };
  RememberedStart LoadSettings();
  void SaveSettings();

  sdk::ICameraSdk& m_sdk;
  capture::CaptureSession* m_session = nullptr;
  std::chrono::milliseconds m_closeGrace = capture::CaptureSession::kCloseGrace;
  bool m_bClosed = false;     // the session's way out was taken
  // The book session: the open book's opening, figures and verify.
  capture::BookSession* m_bookSession = nullptr;
  bool m_stripWanted = true;  // View > Page Strip
  PageStrip* m_strip = nullptr;
  WindowExtras* m_extras = nullptr;  // sounds, recent books, the strip's size
  FlaggedPages* m_flagged = nullptr;  // View > Flagged Pages, the count, the strip's marks
  BookMarks* m_marks = nullptr;      // page types and printed numbers, the book's details
  BookExtras* m_bookExtras = nullptr;  // the strip's targets, Export Book
  // The keys held down now, in every window of the program, and the commands' keys.
  commands::KeyFilter m_keys{this, [this](int id) { OnCommandKey(id); }};

  NamingFields* m_naming = nullptr;  // the name fields, their sample and the start number

  QIcon m_hIcon;
  QFont m_fontTitle;     // labels 1048, 1047, 1049
  QFont m_fontInterval;  // interval value 1028

  // Controls. The window keeps a member for each control it reads, writes or places after it
  // set the controls up; the others (the hidden boxes and music panel, the buttons it only
  // connects, the captions) it reaches in the built template by id, as Control(id) does.
  QMenuBar* m_menuBar = nullptr;
  QWidget* m_client = nullptr;
  dlg::BuiltDialog m_controls;
  QProgressBar* m_prgProgress = nullptr;
  QListWidget* m_lstCameras = nullptr;
  QLineEdit* m_edtTargetFolder = nullptr;
  CXTargetButton* m_btnCapture = nullptr;
  QLineEdit* m_edtPrefix = nullptr;
  QLineEdit* m_edtSuffix = nullptr;
  CKviewctrl1* m_wndLeftView = nullptr;
  CKviewctrl1* m_wndRightView = nullptr;
  QCheckBox* m_chkInvert = nullptr;
  QLabel* m_stcIntervalValue = nullptr;
  CXTargetButton* m_btnExit = nullptr;
  QLabel* m_stcTotalPages = nullptr;
  QLabel* m_stcPagesPerHour = nullptr;
  QLabel* m_stcTotalTime = nullptr;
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
  QComboBox* m_cboRightViewMode = nullptr;
};
