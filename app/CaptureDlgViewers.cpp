// Paginor Capture. The two page viewers and their view modes.
#include <QCheckBox>

#include "app/CaptureDlg.h"
#include "display/KviewCtrl.h"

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
  static constexpr short kZoom[8][2] = {{0, 0}, {0, 0}, {0, 0}, {1, 3},
                                        {1, 2}, {1, 1}, {2, 1}, {3, 1}};
  switch (mode) {
    case 0:
      viewer->SetFitWidth(true);
      viewer->SetFitHeight(true);
      viewer->Refresh();
      viewer->SetOption19(5);
      break;
    case 1:
      viewer->SetFitWidth(true);
      viewer->SetFitHeight(false);
      viewer->Refresh();
      break;
    case 2:
      viewer->SetFitWidth(false);
      viewer->SetFitHeight(true);
      viewer->Refresh();
      break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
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

void CCaptureDlg::ShowPage(CKviewctrl1* viewer, const QString& path) {
  viewer->SetImageFile(path);
  viewer->Refresh();
}

void CCaptureDlg::OnViewerEvent7(CKviewctrl1* viewer) {
  viewer->SetOption62(1);
  viewer->SetOption64(255);
  viewer->SetOption73(2);
  viewer->Refresh();
}

void CCaptureDlg::OnViewerEvent9(CKviewctrl1* viewer) {
  viewer->SetOption62(1);
  viewer->SetOption64(255);
  viewer->SetOption73(2);
}

void CCaptureDlg::OnShowGrid() {
  m_wndLeftView->SetOption19(5);
  m_wndLeftView->SetOption77(2);
}
