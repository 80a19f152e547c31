// Paginor Capture. What the main window shows: everything the capture session's state says,
// drawn in one place, and the two page viewers with their view modes.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>

#include "app/BookMarks.h"
#include "app/CaptureDlg.h"
#include "app/FiguresView.h"
#include "app/NamingFields.h"
#include "app/WindowSettings.h"
#include "capture/FileNaming.h"
#include "controls/XTargetButton.h"
#include "display/KviewCtrl.h"
#include "display/PageStrip.h"
#include "ui/MessageBox.h"

namespace {
void SetText(QLabel* label, const QString& text) {
  // An empty text leaves what is on show.
  if (!text.isEmpty() && label->text() != text) label->setText(text);
}
}  // namespace

capture::Fields CCaptureDlg::Fields() const {
  capture::Fields f;
  f.folder = m_edtTargetFolder->text();
  f.start = m_edtStart->text();
  f.pageName = [this](int number) { return m_naming->PageFileName(number); };
  f.invert = m_chkInvert->isChecked();
  f.timed = m_chkTimedCapture->isChecked();
  f.interval = naming::IntegerValue(m_stcIntervalValue->text());
  return f;
}

void CCaptureDlg::Render() {
  // The first changes can come before the controls exist.
  if (!m_btnCapture || !m_session) return;
  const capture::State s = m_session->state();
  SetText(m_stcTitle, s.title);
  // A title that names a page to retake stands out.
  const QString titleStyle = s.titleWarns ? QStringLiteral("color: #b03000;") : QString();
  if (m_stcTitle->styleSheet() != titleStyle) m_stcTitle->setStyleSheet(titleStyle);
  SetText(m_stcStatus, s.status);
  // Capture is enabled whenever a shot could start. Disabled, it cannot keep the focus, which Qt
  // would pass on to the next control (a field, a box a stray key changes): the focus waits on
  // the window itself, and goes back to Capture when Capture is enabled again.
  if (s.busy && focusWidget() == m_btnCapture) m_client->setFocus();
  m_btnCapture->setEnabled(!s.busy);
  if (!s.busy && focusWidget() == m_client) m_btnCapture->setFocus();
  if (m_btnStop->isVisibleTo(this) != s.stopShown) m_btnStop->setVisible(s.stopShown);
  if (m_prgProgress->value() != s.progress) m_prgProgress->setValue(s.progress);
  if (m_prgProgress->isVisibleTo(this) != s.progressShown) m_prgProgress->setVisible(s.progressShown);

  if (!s.cameraRows.isEmpty()) {
    QStringList rows;
    for (int i = 0; i < m_lstCameras->count(); ++i) rows << m_lstCameras->item(i)->text();
    if (rows != s.cameraRows) {
      // Row i is camera index i, whatever the list's sorting style says.
      m_lstCameras->clear();
      for (int i = 0; i < s.cameraRows.size(); ++i) m_lstCameras->insertItem(i, s.cameraRows[i]);
    }
  }
  // A spread chosen in the strip: the viewers show it, and the labels name its pages.
  const std::optional<capture::Spread> chosen = ChosenSpread();
  const bool showsChosen = chosen && !m_session->Shot().InFlight();
  SetText(m_stcPageLeft, showsChosen ? QStringLiteral("Page %1").arg(chosen->firstPage)
                                     : s.sides[0].pageLabel);
  SetText(m_stcPageRight, showsChosen ? QStringLiteral("Page %1").arg(chosen->firstPage + 1)
                                      : s.sides[1].pageLabel);
  SetText(m_stcTotalPages, s.totalPages);
  SetText(m_stcPagesPerHour, s.pagesPerHour);
  SetText(m_stcTotalTime, s.totalTime);
  figures::Draw([this](int id) { return Control(id); }, s);
  for (const int side : {0, 1}) {
    CKviewctrl1* viewer = side == 0 ? m_wndLeftView : m_wndRightView;
    QString caption = s.sides[side].caption;
    bool warns = s.sides[side].warns;
    if (showsChosen) {
      caption = QStringLiteral("%1 · chosen in the strip\nThe replace keys take it again; "
                               "Escape returns to the newest pair")
                    .arg(side == 0 ? chosen->left : chosen->right);
      warns = false;
    }
    caption = m_marks->Captioned(caption, viewer->ImageFile());
    if (viewer->Caption() != caption) viewer->SetCaption(caption);
    viewer->SetCaptionWarning(warns);
  }
}

// The session raises a box once the change that caused it is complete.
void CCaptureDlg::OnSessionMessage(const QString& text) { ui::ShowMessage(this, text); }

// A pair would write over pages in the folder: the operator says whether it may.
void CCaptureDlg::OnAskedToShootOver(const QString& text) {
  m_session->AnswerShootOver(ui::Ask(this, text));
}

void CCaptureDlg::SetupViewers() {
  // A book scanner's cameras stand turned: the left page reads upright after three quarter
  // turns, the right page after one.
  m_wndLeftView->SetFitWidth(true);
  m_wndLeftView->SetFitHeight(true);
  m_wndLeftView->SetRotation(3);
  m_wndRightView->SetFitWidth(true);
  m_wndRightView->SetFitHeight(true);
  m_wndRightView->SetRotation(1);
}

void CCaptureDlg::ApplyViewMode(CKviewctrl1* viewer, int mode) {
  // Zoom pairs (in, out) of the fixed scales: 30, 50, 100, 150 and 200 percent.
  static constexpr short kZoom[prefs::kViewModes][2] = {{0, 0}, {0, 0}, {0, 0}, {1, 3},
                                                        {1, 2}, {1, 1}, {2, 1}, {3, 1}};
  switch (mode) {
    case prefs::kFitPage:
      viewer->SetFitWidth(true);
      viewer->SetFitHeight(true);
      viewer->Refresh();
      viewer->SetOption(CKviewctrl1::Option::kFitPageMark, 5);
      break;
    case prefs::kFitWidth:
      viewer->SetFitWidth(true);
      viewer->SetFitHeight(false);
      viewer->Refresh();
      break;
    case prefs::kFitHeight:
      viewer->SetFitWidth(false);
      viewer->SetFitHeight(true);
      viewer->Refresh();
      break;
    case prefs::kZoom30:
    case prefs::kZoom50:
    case prefs::kZoom100:
    case prefs::kZoom150:
    case prefs::kZoom200:
      viewer->SetFitWidth(false);
      viewer->SetFitHeight(false);
      viewer->SetZoomIn(kZoom[mode][0]);
      viewer->SetZoomOut(kZoom[mode][1]);
      viewer->Refresh();
      break;
    default:
      break;  // no selection
  }
}

void CCaptureDlg::ShowPage(shot::Side side, const QString& path) {
  // A new page that is not of the spread chosen in the strip returns the viewers to the newest
  // pair.
  if (const std::optional<capture::Spread> chosen = ChosenSpread()) {
    const QString folder = QFileInfo(path).absolutePath();
    const QString name = QFileInfo(path).fileName();
    if (QDir::cleanPath(folder) != chosen->folder ||
        (name != chosen->left && name != chosen->right))
      m_strip->ChooseSpread(-1);
  }
  CKviewctrl1* viewer = side == shot::Side::kRight ? m_wndRightView : m_wndLeftView;
  viewer->SetImageFile(path);
  viewer->Refresh();
}

void CCaptureDlg::OnViewerNewPicture(CKviewctrl1* viewer) {
  viewer->SetOption(CKviewctrl1::Option::kNewPictureFlag, 1);
  viewer->SetOption(CKviewctrl1::Option::kNewPictureLevel, 255);
  viewer->SetOption(CKviewctrl1::Option::kNewPictureMode, 2);
  viewer->Refresh();
}

void CCaptureDlg::OnViewerResized(CKviewctrl1* viewer) {
  viewer->SetOption(CKviewctrl1::Option::kNewPictureFlag, 1);
  viewer->SetOption(CKviewctrl1::Option::kNewPictureLevel, 255);
  viewer->SetOption(CKviewctrl1::Option::kNewPictureMode, 2);
}

void CCaptureDlg::OnShowGrid() {
  m_wndLeftView->SetOption(CKviewctrl1::Option::kFitPageMark, 5);
  m_wndLeftView->SetOption(CKviewctrl1::Option::kGridMark, 2);
}
