// Paginor Capture. The main window's link to the cameras: SDK start-up, listing, sessions.
#include <QLabel>
#include <QListWidget>

#include "app/CaptureDlg.h"
#include "camera/SdkErrorText.h"
#include "camera/SdkHelpers.h"
#include "controls/XTargetButton.h"

namespace {

// A camera's description, and what tells it from the others while it stays connected.
QString NameOf(sdk::DeviceInfo& info) {
  info.szDeviceDescription[sizeof info.szDeviceDescription - 1] = '\0';
  return QString::fromUtf8(info.szDeviceDescription);
}
QString IdentityOf(sdk::DeviceInfo& info) {
  info.szPortName[sizeof info.szPortName - 1] = '\0';
  return info.szPortName[0] ? QString::fromUtf8(info.szPortName) : NameOf(info);
}

const QString kNoCameraHint = QStringLiteral(
    "No camera found: connect and switch on the cameras, or start the program with --simulate "
    "to try it. The README's section \"Real cameras\" has the details.");

// "A", "A and B", "A, B and C".
QString NameList(const QStringList& names) {
  if (names.size() < 2) return names.value(0);
  return QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", ")) +
         QStringLiteral(" and ") + names.last();
}

using camera::ScopedRef;

}  // namespace

bool CCaptureDlg::InitializeSdk() {
  const sdk::Error err = m_sdk.SdkInitialize();
  if (err != sdk::kOk) ShowSdkError(this, err);
  return true;
}

bool CCaptureDlg::EnumerateCameras(bool accept) {
  sdk::Error err = sdk::kOk;
  ScopedRef cameraList(m_sdk);
  std::uint32_t count = 0;
  QStringList ids, names;

  err = m_sdk.SdkGetCameraList(&cameraList);
  if (err == sdk::kOk) {
    err = m_sdk.SdkGetChildCount(cameraList.get(), &count);
    m_nCameraCount = err == sdk::kOk ? count : 0;
  }
  if (err == sdk::kOk) {
    m_lstCameras->clear();
    if (count == 0) m_lstCameras->insertItem(0, QStringLiteral("(None)"));
    for (std::uint32_t i = 0; i < count && err == sdk::kOk; ++i) {
      ScopedRef camera(m_sdk);
      sdk::DeviceInfo deviceInfo{};
      err = m_sdk.SdkGetChildAtIndex(cameraList.get(), static_cast<std::int32_t>(i), &camera);
      if (err == sdk::kOk) err = m_sdk.SdkGetDeviceInfo(camera.get(), &deviceInfo);
      if (err == sdk::kOk) {
        const QString name = NameOf(deviceInfo);
        // Row i is camera index i, whatever the list's sorting style says.
        m_lstCameras->insertItem(static_cast<int>(i), name);
        names << name;
        ids << IdentityOf(deviceInfo);
      }
    }
  }
  if (err != sdk::kOk) {
    // What the shot state knows stays as it was.
    ShowSdkError(this, err);
    return true;
  }
  for (int i = 0; i < ids.size(); ++i) LinkFor(ids[i], names[i]);
  // Which cameras came and went since the last listing, to name them to the operator.
  QStringList gone, added;
  if (m_bCamerasListed) {
    for (const QString& id : std::as_const(m_cameraIds)) {
      if (!ids.contains(id)) gone << CameraName(id);
    }
    for (int i = 0; i < ids.size(); ++i) {
      if (!m_cameraIds.contains(ids[i])) added << names[i];
    }
  }
  m_bCamerasListed = true;
  const QString wasChanged = m_strCamerasChanged;
  m_cameraIds = ids;
  m_cameraNames = names;

  // The pair's cameras are the first two of the list. They stay the operator's pair until the
  // operator accepts another list: a pair camera that vanished, or a list that now starts with
  // other cameras, would shoot pages with the wrong camera or on one side only.
  const qsizetype pair = std::min<qsizetype>(2, ids.size());
  if (accept || ids.mid(0, m_camerasInUse.size()) == m_camerasInUse) {
    if (accept || m_camerasInUse.size() < pair) m_camerasInUse = ids.mid(0, pair);
    m_strCamerasChanged.clear();
  } else {
    QStringList missing;
    for (const QString& id : std::as_const(m_camerasInUse)) {
      if (!ids.contains(id)) missing << CameraName(id);
    }
    m_strCamerasChanged =
        missing.isEmpty()
            ? QStringLiteral(
                  "The cameras were listed in another order. Choose Refresh in the "
                  "Settings menu to shoot with them as listed now.")
            : QStringLiteral(
                  "%1 %2 not connected. Connect %3 again, or choose Refresh in the "
                  "Settings menu to go on with the cameras connected now.")
                  .arg(missing.join(QStringLiteral(" and ")),
                       missing.size() > 1 ? QStringLiteral("are") : QStringLiteral("is"),
                       missing.size() > 1 ? QStringLiteral("them") : QStringLiteral("it"));
  }
  // A camera of the pair that is missing is named above, and stays named on its side's caption
  // until it is back; a camera that came is named too, and so is any other that went.
  QStringList changes;
  if (!m_strCamerasChanged.isEmpty()) changes << m_strCamerasChanged;
  if (!added.isEmpty()) {
    changes << QStringLiteral("%1 %2 connected.")
                   .arg(NameList(added),
                        added.size() > 1 ? QStringLiteral("were") : QStringLiteral("was"));
  }
  if (m_strCamerasChanged.isEmpty()) {
    if (!gone.isEmpty()) {
      changes << QStringLiteral("%1 %2 disconnected.")
                     .arg(NameList(gone),
                          gone.size() > 1 ? QStringLiteral("were") : QStringLiteral("was"));
    }
    if (ids.isEmpty()) changes << kNoCameraHint;
  }
  // Said once, when it happens: the second listing after a device change finds nothing new and
  // leaves the status line to what came since.
  const bool news =
      accept || !added.isEmpty() || !gone.isEmpty() || m_strCamerasChanged != wasChanged;
  if (news && !changes.isEmpty()) m_stcStatus->setText(changes.join(QLatin1Char(' ')));

  // Accepting another pair of cameras while a page is pending is the operator's choice to go on
  // without that page: the pair it belonged to is gone, and the next shot takes its number.
  if (accept && m_shot.Pending()) {
    const shot::Exposure* e = m_shot.Current();
    const shot::Plan* plan = m_shot.plan();
    const int left = InvertState();
    if (plan->cameras[0] != m_camerasInUse.value(left) ||
        plan->cameras[1] != m_camerasInUse.value(1 - left)) {
      const QString page = e->fileName;
      m_shot.DropPending();
      m_stcStatus->setText(QStringLiteral("%1 given up: camera gone").arg(page));
    }
  }

  // A camera that vanished while the shot waited for its picture has failed that exposure (or
  // its transfer, if that breaks).
  for (const shot::Side side : {shot::Side::kLeft, shot::Side::kRight}) {
    const shot::Plan* plan = m_shot.plan();
    if (!plan) break;
    const QString id = plan->cameras[static_cast<int>(side)];
    const auto index = m_shot.AwaitedOn(side);
    if (index && !ids.contains(id)) {
      EndExposure(*index, QStringLiteral("%1 was disconnected during its shot: %2 was not taken.")
                               .arg(CameraName(id), plan->exposures[*index].fileName));
    }
  }
  UpdateShotControls();
  UpdateSideCaptions();
  return true;
}

CCaptureDlg::CameraLink* CCaptureDlg::LinkFor(const QString& id, const QString& name) {
  std::unique_ptr<CameraLink>& link = m_links[id];
  if (!link) link = std::make_unique<CameraLink>(CameraLink{this, id, name});
  return link.get();
}

QString CCaptureDlg::CameraName(const QString& id) const {
  const auto it = m_links.find(id);
  return it == m_links.end() || it->second->name.isEmpty() ? QStringLiteral("The camera")
                                                           : it->second->name;
}

std::unique_ptr<CCameraModel> CCaptureDlg::CreateCameraModel(sdk::CameraRef camera,
                                                             const sdk::DeviceInfo& deviceInfo) {
  if (deviceInfo.deviceSubType == 0) return std::make_unique<CCameraModelNoUiLock>(m_sdk, camera);
  return std::make_unique<CCameraModel>(m_sdk, camera);
}

void CCaptureDlg::ReplaceCameraModel(std::unique_ptr<CCameraModel> model) {
  m_pCameraModel = std::move(model);
}

// Answers the code of the first failing call; the caller reports it.
sdk::Error CCaptureDlg::OpenCamera(int index, const QString& expectedId) {
  return [&]() -> sdk::Error {
    sdk::Error e = sdk::kOk;
    if (m_bSessionOpen && m_pCameraModel) {
      e = m_sdk.SdkCloseSession(m_pCameraModel->GetCameraObject());
      // A camera that is gone took its session with it: nothing is left to close.
      if (e != sdk::kOk && e != sdk::kErrDeviceNotFound && e != sdk::kErrInvalidHandle) return e;
      m_bSessionOpen = false;
    }

    ScopedRef camera(m_sdk);
    sdk::DeviceInfo deviceInfo{};
    e = camera::CameraAt(m_sdk, index, camera, &deviceInfo);
    if (e != sdk::kOk) return e;
    if (!expectedId.isEmpty() && IdentityOf(deviceInfo) != expectedId) {
      // The camera meant is gone, and another took its place in the list.
      return sdk::kErrDeviceNotFound;
    }

    // The model takes over the camera reference; it stays current even if a later step fails.
    ReplaceCameraModel(CreateCameraModel(camera.release(), deviceInfo));
    const sdk::CameraRef cam = m_pCameraModel->GetCameraObject();
    const QString name = NameOf(deviceInfo);
    m_openCameraId = IdentityOf(deviceInfo);
    // The handlers' context tells which camera raised an event.
    CameraLink* link = LinkFor(m_openCameraId, name);

    e = m_sdk.SdkSetPropertyEventHandler(cam, sdk::kPropertyEventAll, &OnPropertyEvent, link);
    if (e == sdk::kOk)
      e = m_sdk.SdkSetObjectEventHandler(cam, sdk::kObjectEventAll, &OnObjectEvent, link);
    if (e == sdk::kOk)
      e = m_sdk.SdkSetCameraStateEventHandler(cam, sdk::kStateEventAll, &OnCameraStateEvent, link);
    if (e != sdk::kOk) return e;

    e = m_sdk.SdkOpenSession(cam);
    if (e != sdk::kOk) return e;
    m_bSessionOpen = true;

    const bool lock = !m_pCameraModel->SkipsUiLock();
    if (lock) {
      e = m_sdk.SdkSendStatusCommand(cam, sdk::kCameraStatusUiLock, 0);
      if (e != sdk::kOk) return e;
    }
    const std::uint32_t saveTo = sdk::kSaveToHost;
    e = m_sdk.SdkSetPropertyData(cam, sdk::kPropSaveTo, 0, sizeof saveTo, &saveTo);
    if (e != sdk::kOk) return e;
    if (lock) e = m_sdk.SdkSendStatusCommand(cam, sdk::kCameraStatusUiUnlock, 0);
    return e;
  }();
}

sdk::Error CCaptureDlg::OnPropertyEvent(sdk::Event, sdk::PropertyId, std::uint32_t, void*) {
  return sdk::kOk;
}
