// Paginor Capture. The capture session's cameras: what their listing and the sides' question
// make the session say, and what a camera says of itself (it shut down, it could not focus).
#include <QTimer>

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
  m_cameras.Remember(identities);
}

// The listing binds the sides (Cameras::List); the session names what came, went and changed
// sides. A page waiting to be retaken stays pending whatever the listing finds.
void CaptureSession::ListCameras(bool accept) {
  const Cameras::Listing listing = m_cameras.List(accept);
  if (listing.error != sdk::kOk) {
    // What the shot state knows stays as it was.
    Say(ErrorText(listing.error));
    return;
  }
  const QString problem = m_cameras.Problem();
  const QStringList& added = listing.added;
  const QStringList& gone = listing.gone;
  const QStringList& sides = listing.sides;

  // A camera of the pair that is missing is named above, and stays named on its side's caption
  // until it is back; a camera that came is named too, and so is any other that went.
  QStringList changes;
  if (!problem.isEmpty()) changes << problem;
  if (!added.isEmpty()) {
    changes << QStringLiteral("%1 %2 connected.")
                   .arg(NameList(added),
                        added.size() > 1 ? QStringLiteral("were") : QStringLiteral("was"));
  }
  changes << sides;
  if (problem.isEmpty()) {
    if (!gone.isEmpty()) {
      changes << QStringLiteral("%1 %2 disconnected.")
                     .arg(NameList(gone),
                          gone.size() > 1 ? QStringLiteral("were") : QStringLiteral("was"));
    }
    if (m_cameras.Count() == 0) changes << kNoCameraHint;
  }
  // Said once, when it happens: the second listing after a device change finds nothing new and
  // leaves the status line to what came since.
  const bool news = accept || listing.first || !added.isEmpty() || !gone.isEmpty() ||
                    !sides.isEmpty() || problem != listing.wasProblem;
  if (news && (!changes.isEmpty() || m_shot.Pending())) {
    // A page waiting to be retaken stays named, with what Enter does about it now.
    if (m_shot.Pending() && m_shot.Current()->pageShot) {
      changes << (problem.isEmpty()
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
    if (index && !m_cameras.IsListed(id)) {
      EndExposure(*index, QStringLiteral("%1 was disconnected during its shot: %2 was not taken.")
                              .arg(m_cameras.Name(id), plan->exposures[*index].fileName));
    }
  }
  if (listing.askSides) AskSides();
  if (listing.changed) emit camerasChanged();
}

void CaptureSession::AskSides() {
  auto [text, cameras] = m_cameras.SidesQuestion();
  m_messages.push_back({text, Message::kSides, cameras});
}

void CaptureSession::SayCamerasProblem() {
  if (m_cameras.SidesAsked() && m_cameras.Problem() == m_cameras.SidesStatus()) {
    AskSides();
  } else {
    Say(m_cameras.Problem());
  }
}

void CaptureSession::AnswerSides(const QString& leftCamera) {
  const Change change(this);
  if (m_shutDown) return;
  const QString sides = m_cameras.AnswerSides(leftCamera);
  if (sides.isEmpty()) return;
  QStringList status{sides};
  if (m_shot.Pending() && m_shot.Current()->pageShot) {
    status << PendingStatus();
  } else if (!m_cameras.Problem().isEmpty()) {
    status << m_cameras.Problem();
  }
  m_status = status.join(QLatin1Char(' '));
}

// Besides the cameras listed, bound and open: those of the shot running or pending, and those
// that took the pictures the viewers show.
std::vector<QString> CaptureSession::NamedCameras() const {
  std::vector<QString> named{m_sides[0]->ShownCameraId(), m_sides[1]->ShownCameraId()};
  if (const shot::Plan* plan = m_shot.plan()) {
    named.push_back(plan->cameras[0]);
    named.push_back(plan->cameras[1]);
  }
  return named;
}

sdk::Error CaptureSession::CloseCameraSession() {
  const Change change(this);
  return m_cameras.CloseSession();
}

sdk::Error CaptureSession::OnCameraStateEvent(sdk::Event event, std::uint32_t param,
                                              void* context) {
  const Cameras::Link* link = Cameras::Link::Of(context);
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
void CaptureSession::OnCameraShutdown(const Cameras::Link& link) {
  m_cameras.ShutDown(link.id);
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
