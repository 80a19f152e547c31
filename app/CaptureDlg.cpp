// Paginor Capture. The main window: creation, start-up, window-level events and shutdown.
#include "app/CaptureDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>
#include <cstdio>

#include "app/AboutDlg.h"
#include "app/BookExtras.h"
#include "app/BookMarks.h"
#include "app/FlaggedPagesDlg.h"
#include "app/NamingFields.h"
#include "app/WindowExtras.h"
#include "app/WindowSettings.h"
#include "controls/XTargetButton.h"
#include "display/PageStrip.h"
#include "display/ViewerFactory.h"
#include "resources/ResourceIds.h"
#include "resources/Templates.h"
#include "ui/MessageBox.h"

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
  layout->addWidget(m_client, 1);
  m_client->installEventFilter(this);
  // The book's pages along the bottom, while a book is open.
  m_strip = new PageStrip(this);
  m_strip->setObjectName(QStringLiteral("pageStrip"));
  m_strip->setVisible(false);
  layout->addWidget(m_strip);

  m_session = new capture::CaptureSession(m_sdk, this);
  m_session->SetFields([this] { return Fields(); });
  m_bookSession = new capture::BookSession(*m_session, this);
  m_bookSession->SetFields(
      [this] { return Fields(); }, [this] { return CurrentNaming(); },
      [this](const capture::BookFieldsChange& change) { SetBookFields(change); });
  m_extras = new WindowExtras(*m_session, *m_bookSession, *m_strip, this);
  m_bookExtras = new BookExtras(*m_session, *m_bookSession, *m_strip, this);
  connect(m_bookSession, &capture::BookSession::bookChanged, this, [this] {
    LoadStrip();
    UpdateBookTitle();
  });
  connect(m_bookSession, &capture::BookSession::figuresChanged, this,
          &CCaptureDlg::UpdateBookTitle);
  connect(m_bookSession, &capture::BookSession::message, this, &CCaptureDlg::OnSessionMessage);
  connect(m_session, &capture::CaptureSession::changed, this, &CCaptureDlg::Render);
  connect(m_session, &capture::CaptureSession::message, this, &CCaptureDlg::OnSessionMessage);
  connect(m_session, &capture::CaptureSession::askedToShootOver, this,
          &CCaptureDlg::OnAskedToShootOver);
  connect(m_session, &capture::CaptureSession::askedForSides, this, &CCaptureDlg::OnAskedForSides);
  connect(m_session, &capture::CaptureSession::pageSaved, this, &CCaptureDlg::ShowPage);
  connect(m_session, &capture::CaptureSession::pageCounted, this,
          &CCaptureDlg::OnPageCountedInBook);
  m_flagged = new FlaggedPages(
      *m_session, m_strip, m_menuBar,
      [this](shot::Side side, const QString& path) { ShowPage(side, path); }, this);
  connect(m_strip, &PageStrip::spreadChosen, this, &CCaptureDlg::OnSpreadChosen);
  // The start number the session moves on is written at once: the next page's name follows it.
  connect(m_session, &capture::CaptureSession::startNumberSet, this,
          [this](int value) { m_edtStart->setText(QString::asprintf("%d", value)); });
  m_marks = new BookMarks(*this, *m_session, *m_bookSession, *m_strip, [this] { Render(); });
}

CCaptureDlg::~CCaptureDlg() {
  qApp->removeEventFilter(this);
  m_bookSession->StopVerify();
  if (!m_bClosed) {
    m_bClosed = true;
    m_session->Shutdown(m_closeGrace);
  }
  // The book session (which waits a moment for its verify to stop) and the capture session go
  // before the widgets they draw into; the book session first, since it uses the capture session.
  disconnect(m_bookSession, nullptr, this, nullptr);
  delete m_bookSession;
  m_bookSession = nullptr;
  disconnect(m_session, nullptr, this, nullptr);
  delete m_session;
  m_session = nullptr;
}

void CCaptureDlg::OnInitDialog() {
  // The template's controls, bound to their members, with their handlers.
  const dlg::DialogTemplate& tmpl = res::MainDialogTemplate();
  dlg::Factories factories;  // the template's target buttons and page viewers
  RegisterTargetButton(factories);
  viewer::RegisterViewer(factories);
  m_controls = dlg::Build(m_client, tmpl, factories);
  setFont(m_client->font());
  setWindowTitle(QString::fromUtf8(tmpl.caption));
  resize(m_client->size() + QSize(0, m_menuBar->sizeHint().height()));
  CreateMenu();
  BindControls();
  ConnectControls();
  qApp->installEventFilter(this);
  // Releases made while another program has the keyboard never come here: from then on no key
  // counts as held (see commands::KeyFilter).
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) m_keys.Clear();
          });

  setWindowIcon(m_hIcon);
  InitControls();
  const RememberedStart remembered = LoadSettings();
  m_extras->Start(*m_menuBar, [this](const QString& folder) { OpenBookFolder(folder); });
  m_marks->Start(*m_menuBar);
  m_session->SetCheckThresholds(prefs::ReadChecks(*prefs::OpenSettings()));
  if (auto* strip = m_menuBar->findChild<QAction*>(QStringLiteral("cmd%1").arg(res::ID_SHOW_STRIP)))
    strip->setChecked(m_stripWanted);
  // With or without remembered settings, the start number follows the pages already in the
  // folder: a first run in a folder of pages never writes over them.
  m_naming->SkipSavedPages();
  // Maximised, unless the window had a place and size of the operator's last time.
  if (remembered.geometryRestored) {
    show();
  } else {
    showMaximized();
  }
  m_session->Initialize();
  if (!remembered.note.isEmpty()) {
    m_session->Note(m_session->CameraCount() == 0
                        ? remembered.note + QLatin1Char(' ') + m_session->state().status
                        : remembered.note);
  }
  // The book asked for on the command line, else the one open when the program last ended.
  if (m_bookSession->OpenAtStart(remembered.book) == capture::BookSession::Opening::kOpened)
    SaveSettings();
  if (m_session->CameraCount() != 0) m_btnCapture->setFocus();
  // The dialog manager then gives the focus to the first control that takes the Tab key.
  m_lstCameras->setFocus();
}

void CCaptureDlg::reject() {
  // Escape and every other cancel never close the window (only Exit or closing it does): Escape
  // returns the viewers from a spread chosen in the strip to the newest pair.
  if (m_strip && m_strip->ChosenSpread() >= 0) m_strip->ClearChoice();
}

void CCaptureDlg::closeEvent(QCloseEvent* event) {
  OnClose();
  event->accept();
}

void CCaptureDlg::OnClose() {
  if (m_bClosed) return;
  m_bClosed = true;
  // A verify that runs stops now; the book session's end waits for it within a bound.
  m_bookSession->StopVerify();
  SaveSettings();
  // A page waiting for its retake is not taken now: the operator is told what becomes of it
  // before the window goes (nothing travels, so nothing is held up by the box).
  const bool pending = m_session->Shot().Pending() && m_session->RunningTransfers() == 0;
  if (pending) ui::ShowMessage(this, m_session->PendingAtExit());
  // A picture on its way is saved whole, or given up after the grace; the sessions close.
  m_session->Shutdown(m_closeGrace);
  if (!pending) {
    // A picture given up after the grace (or never delivered) leaves its page untaken; the
    // window is going, so the status line and the terminal say what becomes of it.
    const QString untaken = m_session->PendingAtExit();
    if (!untaken.isEmpty()) {
      m_session->Note(untaken);
      std::fprintf(stderr, "paginor-capture: %s\n", qPrintable(untaken));
    }
  }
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
  m_session->DevicesChanged();
  emit devicesChanged();
}
