// Paginor Capture. The capture session's cameras: listing them, the pair the pages are shot
// with, opening a camera, and what a camera says of itself (it shut down, it could not focus).
#include <QTimer>

#include "camera/SdkHelpers.h"
#include "capture/CaptureSession.h"
#include "capture/CaptureSessionParts.h"

namespace capture {

namespace {
const QString kNoCameraHint = QStringLiteral(
    "No camera found: connect and switch on the cameras, or start the program with --simulate "
    "to try it. The README's section \"Real cameras\" has the details.");
}  // namespace

void CaptureSession::Initialize() {
  const Change change(this);
  const sdk::Error err = m_sdk.SdkInitialize();
  if (err != sdk::kOk) Say(ErrorText(err));
  ListCameras(true);
}

void CaptureSession::AcceptCameras() {
  const Change change(this);
  ListCameras(true);
}

void CaptureSession::DevicesChanged() {
  const Change change(this);
  if (m_shutDown) return;
  ListCameras(false);
  m_timers[3]->start();
}

// The cameras the pages are shot with change only when `accept` is set (start-up, Refresh) or
// when cameras are added to fewer than two; a camera of the pair that goes missing holds every
// shot until it is back or the operator accepts the new list.
void CaptureSession::ListCameras(bool accept) {
  std::vector<camera::ListedCamera> listed;
  std::uint32_t count = 0;
  const sdk::Error err = camera::ListCameras(m_sdk, &listed, &count);
  if (err != sdk::kOk) {
    // What the shot state knows stays as it was.
    Say(ErrorText(err));
    return;
  }
  m_cameraCount = count;
  QStringList ids, names;
  for (const camera::ListedCamera& c : listed) {
    ids << c.id;
    names << c.name;
    LinkFor(c.id, c.name)->serial = c.serial;
  }
  const QStringList rows = count == 0 ? QStringList{QStringLiteral("(None)")} : names;
  const bool listChanged = rows != m_cameraRows || ids != m_cameraIds;
  m_cameraRows = rows;

  // Which cameras came and went since the last listing, to name them to the operator.
  QStringList gone, added;
  if (m_camerasListed) {
    for (const QString& id : std::as_const(m_cameraIds)) {
      if (!ids.contains(id)) gone << CameraName(id);
    }
    for (int i = 0; i < ids.size(); ++i) {
      if (!m_cameraIds.contains(ids[i])) added << names[i];
    }
  }
  m_camerasListed = true;
  const QString wasChanged = m_camerasChanged;
  m_cameraIds = ids;

  // The pair's cameras are the first two of the list. They stay the operator's pair until the
  // operator accepts another list: a pair camera that vanished, or a list that now starts with
  // other cameras, would shoot pages with the wrong camera or on one side only.
  const qsizetype pair = std::min<qsizetype>(2, ids.size());
  if (accept || ids.mid(0, m_camerasInUse.size()) == m_camerasInUse) {
    if (accept || m_camerasInUse.size() < pair) m_camerasInUse = ids.mid(0, pair);
    m_camerasChanged.clear();
  } else {
    QStringList missing;
    for (const QString& id : std::as_const(m_camerasInUse)) {
      if (!ids.contains(id)) missing << CameraName(id);
    }
    m_camerasChanged =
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
  if (!m_camerasChanged.isEmpty()) changes << m_camerasChanged;
  if (!added.isEmpty()) {
    changes << QStringLiteral("%1 %2 connected.")
                   .arg(NameList(added),
                        added.size() > 1 ? QStringLiteral("were") : QStringLiteral("was"));
  }
  if (m_camerasChanged.isEmpty()) {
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
      accept || !added.isEmpty() || !gone.isEmpty() || m_camerasChanged != wasChanged;
  if (news && !changes.isEmpty()) {
    // A page waiting to be retaken stays named, with what Enter does about it now.
    if (m_shot.Pending() && m_shot.Current()->pageShot) {
      changes << (m_camerasChanged.isEmpty()
                      ? m_failureStatus
                      : QStringLiteral("%1 waits to be retaken.").arg(m_shot.Current()->fileName));
    }
    m_status = changes.join(QLatin1Char(' '));
  }

  // Accepting the cameras connected now while a page is pending gives the page up only when its
  // camera is really gone: the operator goes on without it. Its number goes to the next pair
  // unless a page of its pair was saved (that page counts, and the pair is stepped over).
  if (accept && m_shot.Pending()) {
    const shot::Plan* plan = m_shot.plan();
    bool cameraGone = false;
    for (std::size_t i = 0; i < plan->exposures.size(); ++i) {
      if (m_shot.status(i) != shot::Status::kFailed) continue;
      cameraGone = cameraGone || !ids.contains(plan->cameras[SideIndex(plan->exposures[i].side)]);
    }
    if (cameraGone) {
      const QString page = m_shot.Current()->fileName;
      GiveUpPending();
      m_status = QStringLiteral("%1 given up: camera gone").arg(page);
    } else {
      m_status = PendingStatus();
    }
  }

  // A camera that vanished while the shot waited for its picture has failed that exposure (or
  // its transfer, if that breaks).
  for (const shot::Side side : {shot::Side::kLeft, shot::Side::kRight}) {
    const shot::Plan* plan = m_shot.plan();
    if (!plan) break;
    const QString id = plan->cameras[SideIndex(side)];
    const auto index = m_shot.AwaitedOn(side);
    if (index && !ids.contains(id)) {
      EndExposure(*index, QStringLiteral("%1 was disconnected during its shot: %2 was not taken.")
                              .arg(CameraName(id), plan->exposures[*index].fileName));
    }
  }
  if (listChanged) emit camerasChanged();
}

CaptureSession::CameraLink* CaptureSession::LinkFor(const QString& id, const QString& name) {
  std::unique_ptr<CameraLink>& link = m_links[id];
  if (!link) link = std::make_unique<CameraLink>(CameraLink{this, id, name, {}});
  return link.get();
}

QString CaptureSession::CameraName(const QString& id) const {
  const auto it = m_links.find(id);
  return it == m_links.end() || it->second->name.isEmpty() ? QStringLiteral("The camera")
                                                           : it->second->name;
}

QString CaptureSession::CameraSerial(const QString& id) const {
  const auto it = m_links.find(id);
  return it == m_links.end() ? QString() : it->second->serial;
}

QString CaptureSession::SideCameraName(shot::Side side) const {
  const int left = m_fields && m_fields().invert ? 1 : 0;
  const QString id = m_camerasInUse.value(side == shot::Side::kLeft ? left : 1 - left);
  return id.isEmpty() ? QString() : CameraName(id);
}

// Answers the code of the first failing call; the caller reports it.
sdk::Error CaptureSession::OpenCamera(int index, const QString& expectedId) {
  if (m_sessionOpen && m_model) {
    const sdk::Error e = m_sdk.SdkCloseSession(m_model->GetCameraObject());
    // A camera that is gone took its session with it: nothing is left to close.
    if (e != sdk::kOk && e != sdk::kErrDeviceNotFound && e != sdk::kErrInvalidHandle) return e;
    m_sessionOpen = false;
  }
  std::unique_ptr<CCameraModel> model;
  camera::OpenOptions options;
  options.expectedId = expectedId;
  // The handlers' context tells which camera raised an event.
  const camera::Handlers handlers{
      &OnPropertyEvent, &OnObjectEvent, &OnCameraStateEvent,
      [this](const camera::ListedCamera& c) -> void* { return LinkFor(c.id, c.name); }};
  const camera::Opened opened = camera::OpenCamera(m_sdk, index, handlers, options, &model);
  // The model stays current even if a later step failed.
  if (model) {
    m_model = std::move(model);
    m_openCameraId = opened.id;
  }
  if (opened.sessionOpen) m_sessionOpen = true;
  return opened.error;
}

sdk::Error CaptureSession::CloseCameraSession() {
  const Change change(this);
  if (!m_sessionOpen || !m_model) return sdk::kOk;
  m_sessionOpen = false;
  return m_sdk.SdkCloseSession(m_model->GetCameraObject());
}

// The other camera of a pair shot together keeps its session only while the pair runs.
void CaptureSession::ClosePartnerSession() {
  if (!m_partnerModel) return;
  m_sdk.SdkCloseSession(m_partnerModel->GetCameraObject());
  m_partnerModel.reset();
  m_partnerCameraId.clear();
}

sdk::Error CaptureSession::OnCameraStateEvent(sdk::Event event, std::uint32_t param,
                                              void* context) {
  const auto* link = static_cast<const CameraLink*>(context);
  CaptureSession* self = link->session;
  const Change change(self);
  if (event == sdk::kStateEventShutdown) {
    self->OnCameraShutdown(*link);
    return sdk::kOk;
  }
  if (event == sdk::kStateEventCaptureError && (param == 1 || param == sdk::kErrFocusFailed)) {
    if (const auto index = self->AwaitedFrom(link->id)) self->FailExposure(*index, QString(), true);
  }
  return sdk::kOk;
}

sdk::Error CaptureSession::OnPropertyEvent(sdk::Event, sdk::PropertyId, std::uint32_t, void*) {
  return sdk::kOk;
}

// A camera shut down or lost its connection. Only its own session is closed; a shot waiting for
// its picture has failed.
void CaptureSession::OnCameraShutdown(const CameraLink& link) {
  if (m_model && m_openCameraId == link.id) {
    // The session flag stays as it is: the next open closes again before it opens.
    m_sdk.SdkCloseSession(m_model->GetCameraObject());
  }
  if (m_partnerModel && m_partnerCameraId == link.id) ClosePartnerSession();
  const shot::Plan* plan = m_shot.plan();
  if (!plan) return;
  std::vector<std::size_t> affected;
  for (const shot::Side side : {shot::Side::kLeft, shot::Side::kRight}) {
    const auto index = m_shot.AwaitedOn(side);
    if (index && plan->cameras[SideIndex(side)] == link.id) affected.push_back(*index);
  }
  if (affected.empty()) return;
  // A camera that is gone from the list was unplugged; one still listed shut itself down.
  ListCameras(false);
  for (const std::size_t index : affected) {
    // The listing may have ended it.
    if (!m_shot.plan() || m_shot.status(index) != shot::Status::kAwaited) continue;
    EndExposure(index, QStringLiteral("%1 shut down during its shot: %2 was not taken.")
                           .arg(link.name, m_shot.plan()->exposures[index].fileName));
  }
}

}  // namespace capture
