// Paginor Capture. The captions of the page viewers: which file each shows, which camera took it,
// and what its side is doing. Written in one place, from the state they show.
#include <QCheckBox>
#include <QFileInfo>

#include "app/CaptureDlg.h"
#include "capture/SideCaption.h"
#include "display/KviewCtrl.h"

void CCaptureDlg::UpdateSideCaptions() {
  if (!m_wndLeftView || !m_wndRightView) return;
  for (const shot::Side side : {shot::Side::kLeft, shot::Side::kRight}) {
    const int s = static_cast<int>(side);
    CKviewctrl1* viewer = side == shot::Side::kRight ? m_wndRightView : m_wndLeftView;

    caption::SideView view;
    const QString shown = viewer->ImageFile();
    if (!shown.isEmpty()) {
      view.shownFile = QFileInfo(shown).fileName();
      if (!m_viewCameraIds[s].isEmpty()) view.shownCamera = CameraName(m_viewCameraIds[s]);
    }
    const caption::ActivityOf activity =
        caption::SideActivity(m_shot, side, m_downloadPercent[s],
                              !shown.isEmpty());
    view.activity = activity.activity;
    view.pageFile = activity.pageFile;
    view.percent = activity.percent;

    // The side's camera: the running or pending shot's, else the one the next shot would use.
    const int left = InvertState();
    const QString id = m_shot.plan()
                           ? m_shot.plan()->cameras[s]
                           : m_camerasInUse.value(side == shot::Side::kLeft ? left : 1 - left);
    if (id.isEmpty()) {
      view.link = caption::Link::kNone;
    } else if (!m_cameraIds.contains(id)) {
      view.link = caption::Link::kMissing;
      view.sideCamera = CameraName(id);
    }
    viewer->SetCaption(caption::CaptionText(view));
  }
}
