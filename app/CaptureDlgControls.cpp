// Paginor Capture. The main window's controls: binding, handlers, initial state and layout.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <algorithm>

#include "app/CaptureDlg.h"
#include "app/Layout.h"
#include "app/MusicPanel.h"
#include "app/NamingFields.h"
#include "capture/FileNaming.h"
#include "controls/XTargetButton.h"
#include "display/KviewCtrl.h"
#include "display/PageStrip.h"
#include "resources/ResourceIds.h"
#include "resources/Templates.h"
#include "ui/MessageBox.h"

using namespace res;

void CCaptureDlg::CreateMenu() {
  commands::BuildMenu(*m_menuBar, m_keys.Map(), [this](int id) { OnCommand(id); });
}

void CCaptureDlg::BindControls() {
  const dlg::BuiltDialog& c = m_controls;
  m_prgProgress = c.Item<QProgressBar>(IDC_PROGRESS);
  m_lstCameras = c.Item<QListWidget>(IDC_CAMERA_LIST);
  m_edtTargetFolder = c.Item<QLineEdit>(IDC_TARGET_FOLDER);
  m_btnCapture = c.Item<CXTargetButton>(IDC_CAPTURE);
  m_edtPrefix = c.Item<QLineEdit>(IDC_PREFIX);
  m_edtSuffix = c.Item<QLineEdit>(IDC_SUFFIX);
  m_wndLeftView = c.Item<CKviewctrl1>(IDC_LEFT_VIEW);
  m_wndRightView = c.Item<CKviewctrl1>(IDC_RIGHT_VIEW);
  m_chkInvert = c.Item<QCheckBox>(IDC_INVERT);
  m_stcIntervalValue = c.Item<QLabel>(IDC_INTERVAL_VALUE);
  m_btnExit = c.Item<CXTargetButton>(IDC_EXIT);
  m_stcTotalPages = c.Item<QLabel>(IDC_TOTAL_PAGES);
  m_stcPagesPerHour = c.Item<QLabel>(IDC_PAGES_PER_HOUR);
  m_stcTotalTime = c.Item<QLabel>(IDC_TOTAL_TIME);
  m_stcStatus = c.Item<QLabel>(IDC_STATUS);
  m_stcPageLeft = c.Item<QLabel>(IDC_PAGE_LEFT);
  m_stcPageRight = c.Item<QLabel>(IDC_PAGE_RIGHT);
  m_stcTitle = c.Item<QLabel>(IDC_TITLE);
  m_btnStop = c.Item<CXTargetButton>(IDC_STOP);
  m_chkTimedCapture = c.Item<QCheckBox>(IDC_TIMED_CAPTURE);
  m_cboFormat = c.Item<QComboBox>(IDC_FORMAT);
  m_edtDigit = c.Item<QLineEdit>(IDC_DIGIT);
  m_edtStart = c.Item<QLineEdit>(IDC_START);
  m_stcSample = c.Item<QLabel>(IDC_SAMPLE);
  m_naming = new NamingFields({m_edtTargetFolder, m_edtPrefix, m_edtDigit, m_edtStart, m_edtSuffix,
                               m_cboFormat, m_stcSample},
                              *m_session, this);
  m_cboLeftViewMode = c.Item<QComboBox>(IDC_LEFT_VIEW_MODE);
  m_cboRightViewMode = c.Item<QComboBox>(IDC_RIGHT_VIEW_MODE);

  // The view mode lists carry their entries in the template.
  for (const char* entry : ViewModeEntries()) {
    m_cboLeftViewMode->addItem(QString::fromUtf8(entry));
    m_cboRightViewMode->addItem(QString::fromUtf8(entry));
  }
}

void CCaptureDlg::ConnectControls() {
  const dlg::BuiltDialog& c = m_controls;
  const auto button = [&c](int id) { return c.Item<CXTargetButton>(id); };
  connect(m_btnCapture, &QPushButton::clicked, this, &CCaptureDlg::OnCaptureButton);
  connect(m_btnStop, &QPushButton::clicked, this, &CCaptureDlg::OnStopTimedCapture);
  connect(button(IDC_RESET), &QPushButton::clicked, m_session,
          &capture::CaptureSession::ResetStatistics);
  connect(button(IDC_INTERVAL_DOWN), &QPushButton::clicked, this, [this] { StepInterval(-1); });
  connect(button(IDC_INTERVAL_UP), &QPushButton::clicked, this, [this] { StepInterval(+1); });
  connect(button(IDC_BROWSE), &QPushButton::clicked, this, &CCaptureDlg::OnBrowseTargetFolder);
  connect(m_btnExit, &QPushButton::clicked, this, &CCaptureDlg::OnClose);

  m_naming->Connect();
  connect(m_edtTargetFolder, &QLineEdit::textChanged, this, [this] {
    FollowTargetFolder();
    m_naming->SkipSavedPages(true);
  });

  // The operator's choice of a view mode; setting a selection from code applies nothing.
  connect(m_cboLeftViewMode, &QComboBox::activated, this,
          [this](int mode) { ApplyViewMode(m_wndLeftView, mode); });
  connect(m_cboRightViewMode, &QComboBox::activated, this,
          [this](int mode) { ApplyViewMode(m_wndRightView, mode); });
  for (CKviewctrl1* viewer : {m_wndLeftView, m_wndRightView}) {
    connect(viewer, &CKviewctrl1::newPictureShown, this,
            [this, viewer] { OnViewerNewPicture(viewer); });
    connect(viewer, &CKviewctrl1::viewResized, this, [this, viewer] { OnViewerResized(viewer); });
  }
  connect(c.Item<QCheckBox>(IDC_SHOW_GRID), &QCheckBox::clicked, this, &CCaptureDlg::OnShowGrid);
  // "Invert" swaps the cameras of the two sides: the captions name them. The operator's click (or
  // Space) is checked first.
  connect(m_chkInvert, &QCheckBox::toggled, this, &CCaptureDlg::Render);
  connect(m_chkInvert, &QCheckBox::clicked, this, &CCaptureDlg::OnInvert);

  // The strip gives the keyboard back on Escape, or as it hides.
  connect(m_strip, &PageStrip::leaveRequested, this, &CCaptureDlg::FocusCapture);
}

void CCaptureDlg::InitControls() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  // A new user's home may have no pictures folder yet; the desktop would make it on first use.
  if (!pictures.isEmpty()) QDir().mkpath(pictures);
  if (!pictures.isEmpty()) m_edtTargetFolder->setText(pictures);

  const dlg::BuiltDialog& c = m_controls;
  c.Item<QCheckBox>(IDC_THUMB_TO_PC)->setChecked(false);
  c.Item<QCheckBox>(IDC_PICTURE_TO_PC)->setChecked(true);
  c.Item<QCheckBox>(IDC_CHECK3)->setChecked(false);
  c.Item<QCheckBox>(IDC_CHECK4)->setChecked(false);
  m_chkTimedCapture->setChecked(false);

  m_edtPrefix->setText(QString());
  m_edtSuffix->setText(QString());
  // A page name with more places would not fit a file name, or would come close.
  m_edtDigit->setMaxLength(naming::kMaxDigitPlaces);
  m_edtDigit->setText(QStringLiteral("4"));
  m_edtStart->setText(QStringLiteral("1"));
  m_cboFormat->clear();
  m_cboFormat->insertItem(0, QStringLiteral("JPG"));
  m_cboFormat->setCurrentIndex(0);
  m_naming->UpdateSample();

  SetupViewers();

  m_btnCapture->SetButtonIcon(kIconCamera, 2048, 0, 0);
  m_btnCapture->setEnabled(false);

  m_cboLeftViewMode->setCurrentIndex(0);
  m_cboRightViewMode->setCurrentIndex(0);

  music::SetUpPanel(c, this);

  m_fontTitle = m_client->font();
  m_fontTitle.setPixelSize(25);
  m_fontTitle.setBold(true);
  m_fontInterval = m_client->font();
  m_fontInterval.setPixelSize(18);
  m_fontInterval.setBold(true);
  m_stcPageLeft->setFont(m_fontTitle);
  m_stcPageRight->setFont(m_fontTitle);
  m_stcTitle->setFont(m_fontTitle);
  m_stcIntervalValue->setFont(m_fontInterval);
  m_stcStatus->setWordWrap(true);
}

bool CCaptureDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_client && event->type() == QEvent::Resize) {
    const QSize size = static_cast<QResizeEvent*>(event)->size();
    OnSize(size.width(), size.height());
    return false;
  }
  // A label whose text changed asks its parent for a new layout: the status line may need to grow.
  if (watched == m_client && event->type() == QEvent::LayoutRequest) {
    FitStatusLine();
    return false;
  }
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
      event->type() == QEvent::ShortcutOverride) {
    return m_keys.Filter(watched, static_cast<QKeyEvent*>(event));
  }
  return QDialog::eventFilter(watched, event);
}

void CCaptureDlg::OnSize(int cx, int cy) {
  const layout::MainLayout l = layout::ComputeMainLayout(cx, cy);
  // The first size change can come before the controls exist.
  const auto place = [](QWidget* w, const layout::Rect& r) {
    if (w) w->setGeometry(r.x, r.y, r.width, r.height);
  };
  place(m_stcTitle, l.title);
  place(m_stcPageLeft, l.pageLeft);
  place(m_stcPageRight, l.pageRight);
  place(m_wndLeftView, l.leftView);
  place(m_wndRightView, l.rightView);
  place(m_btnExit, l.exitButton);
  place(m_stcStatus, l.status);
  place(Control(IDC_FIGURES_LEFT), l.figuresLeft);
  place(Control(IDC_FIGURES_RIGHT), l.figuresRight);
  FitStatusLine();
}

void CCaptureDlg::FitStatusLine() {
  if (!m_stcStatus || !m_btnCapture) return;
  const layout::Rect r = layout::ComputeMainLayout(m_client->width(), m_client->height()).status;
  const int bottom = r.y + r.height;
  const QWidget* above = m_btnExit && m_btnExit->isVisible() ? m_btnExit : m_btnCapture;
  const int room = bottom - (above->geometry().bottom() + 8);
  // A text that fits its one line keeps the line as laid out.
  const QString text = m_stcStatus->text();
  const int inner = r.width - 2 * m_stcStatus->frameWidth() - 2 * m_stcStatus->margin();
  const bool oneLine = !text.contains(QLatin1Char('\n')) &&
                       m_stcStatus->fontMetrics().horizontalAdvance(text) <= inner;
  const int needed = oneLine ? r.height : m_stcStatus->heightForWidth(r.width);
  const int height = std::clamp(needed, r.height, std::max(r.height, room));
  const QRect place(r.x, bottom - height, r.width, height);
  if (m_stcStatus->geometry() != place) m_stcStatus->setGeometry(place);
}

void CCaptureDlg::OnBrowseTargetFolder() {
  // The chooser opens where the pages go now.
  const QUrl folder = ui::ChooseFolder(
      this, QStringLiteral("Select your target, or make new folder."), m_edtTargetFolder->text());
  // Cancel, or a folder that has no path on disk, leaves the edit as it is.
  if (folder.isEmpty() || !folder.isLocalFile()) return;
  const QString path = folder.toLocalFile();
  if (!path.isEmpty()) m_edtTargetFolder->setText(path);
}

// The operator ticked or cleared "Invert" (a click, or Space on the box). The cameras change sides
// only between shots: the pages of a running shot, and a page waiting for its retake, belong to
// the cameras they started with, so the box goes back and the status line says why. A change
// names the camera each side has now, so a box changed by mistake is seen before the next page.
void CCaptureDlg::OnInvert(bool checked) {
  const shot::ShotState& shot = m_session->Shot();
  if (shot.InFlight() || shot.Pending()) {
    {
      const QSignalBlocker blocker(m_chkInvert);
      m_chkInvert->setChecked(!checked);
    }
    m_session->Note(
        shot.Pending()
            ? QStringLiteral("Invert is unchanged: the cameras keep their sides until %1 is "
                             "retaken.")
                  .arg(shot.Current()->fileName)
            : QStringLiteral("Invert is unchanged: the cameras keep their sides while a shot "
                             "runs."));
    return;
  }
  const auto name = [this](shot::Side side) {
    const QString camera = m_session->SideCameraName(side);
    return camera.isEmpty() ? QStringLiteral("no camera") : camera;
  };
  m_session->Note(QStringLiteral("Left page: %1, right page: %2")
                      .arg(name(shot::Side::kLeft), name(shot::Side::kRight)));
}
