// Paginor Capture. The capture session's cameras: listing them, the pair the pages are shot
// with, opening a camera, and what a camera says of itself (it shut down, it could not focus).
#include <QTimer>
#include <algorithm>
#include <tuple>
#include <utility>

#include "camera/ErrorDetail.h"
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
  // The sides remembered from the last run stay bound: a camera of theirs that is not here yet
  // holds the shots until it comes or the operator chooses Refresh.
  ListCameras(false);
  m_timers[kFiguresTimer]->start(kFiguresAfterMs);
}

void CaptureSession::AcceptCameras() {
  const Change change(this);
  ListCameras(true);
}

void CaptureSession::DevicesChanged() {
  const Change change(this);
  if (m_shutDown) return;
  ListCameras(false);
  m_timers[kListingTimer]->start();
}

void CaptureSession::SetRememberedPair(const QStringList& identities) {
  for (int s = 0; s < 2; ++s) m_pair[s] = identities.value(s);
  if (m_pair[0] == m_pair[1]) m_pair[1].clear();
  // A remembered camera that is not here is named by what its identity holds, until it comes.
  for (const QString& id : m_pair) {
    if (id.isEmpty()) continue;
    CameraLink* link = LinkFor(id);
    const qsizetype hash = id.lastIndexOf(QStringLiteral(" #"));
    if (camera::KnownByPort(id)) {
      link->port = id.mid(5);
    } else if (hash > 0) {
      link->model = id.left(hash);
      link->serial = id.mid(hash + 2);
    } else {
      link->model = id;
    }
  }
  NameCameras();
}

// Each side keeps the camera bound to it: a camera that goes away keeps its side (no shot starts
// until it is back, on whatever port), a camera that comes takes a free side, and a re-sorted
// list changes nothing. Only `accept` (Refresh) frees the side of a camera that is away, for the
// cameras connected now. A page waiting to be retaken stays pending whatever the listing finds.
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
  QStringList ids;
  std::vector<Unusable> unusable;
  for (const camera::ListedCamera& c : listed) {
    if (c.openError != sdk::kOk) {
      unusable.push_back({c.name, c.port, c.openError});
      continue;
    }
    ids << c.id;
    CameraLink* link = LinkFor(c.id);
    link->serial = c.serial;
    link->model = c.model;
    link->owner = c.owner;
    link->port = c.port;
  }
  NameCameras();
  QStringList rows;
  for (const camera::ListedCamera& c : listed) {
    rows << (c.openError == sdk::kOk ? CameraName(c.id)
             : c.openError == sdk::kErrCameraOpening
                 ? QStringLiteral("%1 (opening)").arg(c.name)
                 : QStringLiteral("%1 (not opened)").arg(c.name));
  }
  if (count == 0) rows = QStringList{QStringLiteral("(None)")};
  const bool listChanged = rows != m_cameraRows || ids != m_cameraIds;
  m_cameraRows = rows;

  // Which cameras came and went since the last listing, to name them to the operator.
  QStringList gone, added;
  if (m_camerasListed) {
    for (const QString& id : std::as_const(m_cameraIds)) {
      if (!ids.contains(id)) gone << CameraName(id);
    }
    for (const QString& id : std::as_const(ids)) {
      if (!m_cameraIds.contains(id)) added << CameraName(id);
    }
  }
  const bool firstListing = !m_camerasListed;
  m_camerasListed = true;
  const QString wasChanged = m_camerasChanged;
  m_cameraIds = ids;
  m_unusable = std::move(unusable);

  // The sides. Refresh frees the sides of cameras that are away; a camera that is not bound
  // takes a free side.
  const int left = m_fields && m_fields().invert ? 1 : 0;
  const auto sideOf = [left](int slot) {
    return slot == left ? QStringLiteral("left") : QStringLiteral("right");
  };
  QStringList sides;
  if (accept) {
    for (int slot = 0; slot < 2; ++slot) {
      if (m_pair[slot].isEmpty() || ids.contains(m_pair[slot])) continue;
      sides << QStringLiteral("%1 no longer shoots the %2 page.")
                   .arg(CameraName(m_pair[slot]), sideOf(slot));
      m_pair[slot].clear();
    }
  }
  // Cameras that take free sides at the same listing go by serial number, so that a first run
  // binds the same way whatever order the bus lists them in.
  const bool bothFree = m_pair[0].isEmpty() && m_pair[1].isEmpty();
  QStringList unbound;
  for (const QString& id : std::as_const(ids)) {
    if (m_pair[0] != id && m_pair[1] != id) unbound << id;
  }
  std::stable_sort(unbound.begin(), unbound.end(), [this](const QString& a, const QString& b) {
    const QString sa = CameraSerial(a), sb = CameraSerial(b);
    return std::make_tuple(sa.isEmpty(), sa) < std::make_tuple(sb.isEmpty(), sb);
  });
  // A first run binds by serial number, and a listed camera that cannot be opened yet (held by
  // another program, still opening) has none to tell: while both sides are free and it may be
  // one of the pair, the cameras that can be opened wait for it. Otherwise the body freed first
  // would take the left page whatever its serial, and the same two bodies would shoot the
  // pages the other way round from one start to the next.
  if (bothFree && unbound.size() < 2 && !m_unusable.empty()) unbound.clear();
  QStringList taken;
  for (const QString& id : std::as_const(unbound)) {
    const int slot = m_pair[0].isEmpty() ? 0 : m_pair[1].isEmpty() ? 1 : -1;
    if (slot < 0) break;
    m_pair[slot] = id;
    if (!firstListing)
      taken << QStringLiteral("%1 shoots the %2 page.").arg(CameraName(id), sideOf(slot));
    // Said at start too: such a camera loses its side when it comes back on another port.
    if (camera::KnownByPort(id)) {
      taken << QStringLiteral(
                   "%1 has no serial number: it is known by its port %2 and counts as "
                   "another camera when plugged in elsewhere.")
                   .arg(CameraName(id), id.mid(5));
    }
  }
  // Two cameras known by their ports only, bound together afresh (a first run, or a Refresh
  // after both were plugged in again, maybe each where the other was): nothing in the cameras
  // says which stands on which side, so the operator is asked, and no shot starts until then.
  // A question still open is asked anew when the pair changed meanwhile, and dropped when the
  // pair is no longer two such cameras.
  const bool byPortOnly = !m_pair[0].isEmpty() && !m_pair[1].isEmpty() &&
                          camera::KnownByPort(m_pair[0]) && camera::KnownByPort(m_pair[1]);
  bool askSides = false;
  if (!byPortOnly) {
    m_sidesAsked = {};
  } else if ((bothFree || !m_sidesAsked[0].isEmpty()) && m_sidesAsked != m_pair) {
    m_sidesAsked = m_pair;
    askSides = true;
  }
  // The question says what these would.
  if (!askSides) sides << taken;
  m_camerasChanged = CamerasProblem(ids);

  // A camera of the pair that is missing is named above, and stays named on its side's caption
  // until it is back; a camera that came is named too, and so is any other that went.
  QStringList changes;
  if (!m_camerasChanged.isEmpty()) changes << m_camerasChanged;
  if (!added.isEmpty()) {
    changes << QStringLiteral("%1 %2 connected.")
                   .arg(NameList(added),
                        added.size() > 1 ? QStringLiteral("were") : QStringLiteral("was"));
  }
  changes << sides;
  if (m_camerasChanged.isEmpty()) {
    if (!gone.isEmpty()) {
      changes << QStringLiteral("%1 %2 disconnected.")
                     .arg(NameList(gone),
                          gone.size() > 1 ? QStringLiteral("were") : QStringLiteral("was"));
    }
    if (count == 0) changes << kNoCameraHint;
  }
  // Said once, when it happens: the second listing after a device change finds nothing new and
  // leaves the status line to what came since.
  const bool news = accept || firstListing || !added.isEmpty() || !gone.isEmpty() ||
                    !sides.isEmpty() || m_camerasChanged != wasChanged;
  if (news && (!changes.isEmpty() || m_shot.Pending())) {
    // A page waiting to be retaken stays named, with what Enter does about it now.
    if (m_shot.Pending() && m_shot.Current()->pageShot) {
      changes << (m_camerasChanged.isEmpty()
                      ? PendingStatus()
                      : QStringLiteral("%1 waits to be retaken.").arg(m_shot.Current()->fileName));
    }
    m_status = changes.join(QLatin1Char(' '));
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
  if (askSides) AskSides();
  if (listChanged) emit camerasChanged();
}

QString CaptureSession::CameraOnPort(const QString& id) const {
  const auto it = m_links.find(id);
  if (it == m_links.end()) return CameraName(id);
  const QString model = it->second->model.isEmpty() ? CameraName(id) : it->second->model;
  return QStringLiteral("%1 on %2").arg(model, it->second->port);
}

QString CaptureSession::SidesStatus() const {
  return QStringLiteral(
             "%1 and %2 have no serial numbers: say which of them shoots the left page (Enter "
             "asks). No page is taken until then.")
      .arg(CameraOnPort(m_sidesAsked[0]), CameraOnPort(m_sidesAsked[1]));
}

void CaptureSession::AskSides() {
  const QStringList cameras{CameraOnPort(m_sidesAsked[0]), CameraOnPort(m_sidesAsked[1])};
  const QString text = QStringLiteral(
                           "%1 and %2 have no serial numbers, so the program cannot tell which "
                           "is which. Which camera shoots the left page? (Not sure? Choose one: a "
                           "test shot then shows each camera's page in its viewer, and Invert "
                           "swaps them.)")
                           .arg(cameras[0], cameras[1]);
  m_messages.push_back({text, Message::kSides, cameras});
}

void CaptureSession::SayCamerasProblem() {
  if (!m_sidesAsked[0].isEmpty() && m_camerasChanged == SidesStatus()) {
    AskSides();
  } else {
    Say(m_camerasChanged);
  }
}

void CaptureSession::AnswerSides(const QString& leftCamera) {
  const Change change(this);
  if (m_shutDown || m_sidesAsked[0].isEmpty()) return;
  int chosen = -1;
  for (int i = 0; i < 2; ++i) {
    if (CameraOnPort(m_sidesAsked[i]) == leftCamera) chosen = i;
  }
  if (chosen < 0) return;
  const std::array<QString, 2> asked = std::exchange(m_sidesAsked, {});
  // "Invert" keeps its meaning: it chooses which slot shoots the left page.
  const int left = m_fields && m_fields().invert ? 1 : 0;
  m_pair[left] = asked[chosen];
  m_pair[1 - left] = asked[1 - chosen];
  m_camerasChanged = CamerasProblem(m_cameraIds);
  QStringList status{QStringLiteral("Left page: %1, right page: %2.")
                         .arg(CameraName(m_pair[left]), CameraName(m_pair[1 - left]))};
  if (m_shot.Pending() && m_shot.Current()->pageShot) {
    status << PendingStatus();
  } else if (!m_camerasChanged.isEmpty()) {
    status << m_camerasChanged;
  }
  m_status = status.join(QLatin1Char(' '));
}

// Why no shot may start with the cameras listed now: a camera of the pair is away, or a camera
// that would complete the pair is listed but cannot be used. Empty when shots may start.
QString CaptureSession::CamerasProblem(const QStringList& ids) const {
  QStringList missing;
  for (const QString& id : m_pair) {
    if (!id.isEmpty() && !ids.contains(id)) missing << CameraName(id);
  }
  QStringList problems;
  if (!missing.isEmpty()) {
    problems << QStringLiteral(
                    "%1 %2 not connected. Connect %3 again, or choose Refresh in the "
                    "Settings menu to go on with the cameras connected now.")
                    .arg(NameList(missing),
                         missing.size() > 1 ? QStringLiteral("are") : QStringLiteral("is"),
                         missing.size() > 1 ? QStringLiteral("them") : QStringLiteral("it"));
  }
  // Half a pair shoots nothing while the other half is there but cannot be opened.
  if (!missing.isEmpty() || PairSize() < 2) {
    QStringList waiting;
    if (PairSize() == 0) {
      for (const QString& id : ids) waiting << CameraName(id);
    }
    for (const Unusable& u : m_unusable) {
      if (u.code == sdk::kErrCameraOpening) {
        problems
            << QStringLiteral("%1 on %2 is still being opened: wait a moment.").arg(u.name, u.port);
        continue;
      }
      // The camera layer's own account says how to free the camera where it has one.
      QString why = QString::fromStdString(sdk::ErrorDetail(u.code));
      why = why.isEmpty()
                ? QString::fromUtf8(CSdkErrorText::TextFor(u.code)) +
                      QStringLiteral(" Free it, then choose Refresh in the Settings menu.")
                : why.replace(QStringLiteral("\n\n"), QStringLiteral(" "));
      problems << QStringLiteral("%1 on %2 cannot be opened, so no page is taken: %3")
                      .arg(u.name, u.port, why.trimmed());
    }
    if (!m_unusable.empty() && !waiting.isEmpty()) {
      problems << QStringLiteral(
                      "%1 %2 for it before %3 a side: the camera with the lower serial number "
                      "shoots the left page.")
                      .arg(NameList(waiting),
                           waiting.size() > 1 ? QStringLiteral("wait") : QStringLiteral("waits"),
                           waiting.size() > 1 ? QStringLiteral("they take")
                                              : QStringLiteral("it takes"));
    }
  }
  // The sides' question comes last: the cameras it names must be there to be told apart.
  if (problems.isEmpty() && !m_sidesAsked[0].isEmpty()) problems << SidesStatus();
  return problems.join(QLatin1Char(' '));
}

CaptureSession::CameraLink* CaptureSession::LinkFor(const QString& id) {
  std::unique_ptr<CameraLink>& link = m_links[id];
  if (!link) link = std::make_unique<CameraLink>(this, id);
  return link.get();
}

// Every camera known is named so that no two read alike, whether or not both are connected now:
// "Camera 1234 is not connected" must not be read as the other body of that model.
void CaptureSession::NameCameras() {
  std::vector<camera::NameParts> parts;
  std::vector<CameraLink*> links;
  for (const auto& [id, link] : m_links) {
    parts.push_back({link->model, link->serial, link->owner, link->port});
    links.push_back(link.get());
  }
  const std::vector<QString> names = camera::DistinctNames(parts);
  for (std::size_t i = 0; i < links.size(); ++i) links[i]->name = names[i];
}

// A camera is forgotten once nothing can ask for it: it is not listed, not bound to a side (a
// camera away keeps its side, its name and its link), not a camera of the shot running or
// pending, not named by a viewer's caption for the picture it shows, and its session is not the
// one open. One whose going would rename a camera that stays is kept too: names do not change
// under the operator's eyes, and a replug on a new port or a replaced body still reads apart.
void CaptureSession::ForgetCameras() {
  const shot::Plan* plan = m_shot.plan();
  const auto needed = [&](const QString& id) {
    return m_cameraIds.contains(id) || m_pair[0] == id || m_pair[1] == id ||
           (plan && (plan->cameras[0] == id || plan->cameras[1] == id)) ||
           m_sides[0]->ShownCameraId() == id || m_sides[1]->ShownCameraId() == id ||
           m_openCameraId == id || m_partnerCameraId == id;
  };
  for (auto it = m_links.begin(); it != m_links.end();) {
    if (needed(it->first)) {
      ++it;
      continue;
    }
    std::vector<camera::NameParts> others;
    std::vector<QString> names;
    for (const auto& [id, link] : m_links) {
      if (id == it->first) continue;
      others.push_back({link->model, link->serial, link->owner, link->port});
      names.push_back(link->name);
    }
    if (camera::DistinctNames(others) == names) {
      it = m_links.erase(it);
    } else {
      ++it;
    }
  }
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

QString CaptureSession::SideCameraId(shot::Side side) const {
  const int left = m_fields && m_fields().invert ? 1 : 0;
  return m_pair[side == shot::Side::kLeft ? left : 1 - left];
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
      [this](const camera::ListedCamera& c) { return LinkFor(c.id)->context; }};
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
  const CameraLink* link = CameraLink::Of(context);
  if (!link) return sdk::kOk;  // a camera the session has forgotten
  CaptureSession* self = link->session;
  const Change change(self);
  if (event == sdk::kStateEventShutdown) {
    self->OnCameraShutdown(*link);
    return sdk::kOk;
  }
  if (event == sdk::kStateEventCaptureError) {
    const auto index = self->AwaitedFrom(link->id);
    if (!index) return sdk::kOk;
    if (param == 1 || param == sdk::kErrFocusFailed) {
      self->FailExposure(*index, QString(), true);
    } else {
      // The camera refused the take-picture command after it had been sent, or its shot ended
      // without a picture (its memory is full).
      self->FailExposure(*index, self->ExposureError(*index, param, true));
    }
    return sdk::kOk;
  }
  if (event == sdk::kStateEventJobStatusChanged && param == sdk::kErrInvalidObjectFormat) {
    // Said once a sitting per camera: the pages stay JPEG, and the rest is not kept.
    if (!self->m_formatNoted.contains(link->id)) {
      self->m_formatNoted << link->id;
      self->m_formatNote =
          QStringLiteral(
              "%1 sends a RAW file besides the JPEG of each shot: only the JPEG is "
              "saved as the page, and the RAW file is deleted from the camera. Set the "
              "camera to JPEG only.")
              .arg(link->name);
    }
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
