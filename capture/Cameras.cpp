// Paginor Capture. The pair's cameras: the listing, the sides' binding, the names, forgetting,
// and the one session open.
#include "capture/Cameras.h"

#include <algorithm>
#include <tuple>

#include "camera/ErrorDetail.h"
#include "camera/SdkErrorText.h"
#include "capture/CaptureSessionParts.h"

namespace capture {

Cameras::Cameras(sdk::ICameraSdk& sdk, CaptureSession* session, camera::Handlers handlers,
                 std::function<bool()> invert)
    : m_sdk(sdk), m_session(session), m_handlers(std::move(handlers)), m_invert(std::move(invert)) {
  // The handlers' context tells which camera raised an event.
  m_handlers.contextFor = [this](const camera::ListedCamera& c) { return LinkFor(c.id)->context; };
}

Cameras::~Cameras() = default;

void Cameras::Remember(const QStringList& identities) {
  for (int s = 0; s < 2; ++s) m_pair[s] = identities.value(s);
  if (m_pair[0] == m_pair[1]) m_pair[1].clear();
  // A remembered camera that is not here is named by what its identity holds, until it comes.
  for (const QString& id : m_pair) {
    if (id.isEmpty()) continue;
    Link* link = LinkFor(id);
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
// cameras connected now.
Cameras::Listing Cameras::List(bool accept) {
  Listing result;
  std::vector<camera::ListedCamera> listed;
  std::uint32_t count = 0;
  result.error = camera::ListCameras(m_sdk, &listed, &count);
  if (result.error != sdk::kOk) return result;
  m_count = count;
  QStringList ids;
  std::vector<Unusable> unusable;
  for (const camera::ListedCamera& c : listed) {
    if (c.openError != sdk::kOk) {
      unusable.push_back({c.name, c.port, c.openError});
      continue;
    }
    ids << c.id;
    Link* link = LinkFor(c.id);
    link->serial = c.serial;
    link->model = c.model;
    link->owner = c.owner;
    link->port = c.port;
  }
  NameCameras();
  QStringList rows;
  for (const camera::ListedCamera& c : listed) {
    rows << (c.openError == sdk::kOk ? Name(c.id)
             : c.openError == sdk::kErrCameraOpening
                 ? QStringLiteral("%1 (opening)").arg(c.name)
                 : QStringLiteral("%1 (not opened)").arg(c.name));
  }
  if (count == 0) rows = QStringList{QStringLiteral("(None)")};
  result.changed = rows != m_rows || ids != m_ids;
  m_rows = rows;

  // Which cameras came and went since the last listing, to name them to the operator.
  if (m_listed) {
    for (const QString& id : std::as_const(m_ids)) {
      if (!ids.contains(id)) result.gone << Name(id);
    }
    for (const QString& id : std::as_const(ids)) {
      if (!m_ids.contains(id)) result.added << Name(id);
    }
  }
  result.first = !m_listed;
  m_listed = true;
  result.wasProblem = m_problem;
  m_ids = ids;
  m_unusable = std::move(unusable);

  // The sides. Refresh frees the sides of cameras that are away; a camera that is not bound
  // takes a free side.
  const int left = m_invert() ? 1 : 0;
  const auto sideOf = [left](int slot) {
    return slot == left ? QStringLiteral("left") : QStringLiteral("right");
  };
  QStringList& sides = result.sides;
  if (accept) {
    for (int slot = 0; slot < 2; ++slot) {
      if (m_pair[slot].isEmpty() || ids.contains(m_pair[slot])) continue;
      sides << QStringLiteral("%1 no longer shoots the %2 page.")
                   .arg(Name(m_pair[slot]), sideOf(slot));
      m_pair[slot].clear();
    }
  }
  // Cameras that take free sides at the same listing go by serial number, so that a first run
  // binds the same way whatever order the bus lists them in.
  const bool bothFree = m_pair[0].isEmpty() && m_pair[1].isEmpty();
  QStringList unbound;
  for (const QString& id : std::as_const(ids)) {
    if (!IsBound(id)) unbound << id;
  }
  std::stable_sort(unbound.begin(), unbound.end(), [this](const QString& a, const QString& b) {
    const QString sa = Serial(a), sb = Serial(b);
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
    if (!result.first)
      taken << QStringLiteral("%1 shoots the %2 page.").arg(Name(id), sideOf(slot));
    // Said at start too: such a camera loses its side when it comes back on another port.
    if (camera::KnownByPort(id)) {
      taken << QStringLiteral(
                   "%1 has no serial number: it is known by its port %2 and counts as "
                   "another camera when plugged in elsewhere.")
                   .arg(Name(id), id.mid(5));
    }
  }
  // Two cameras known by their ports only, bound together afresh (a first run, or a Refresh
  // after both were plugged in again, maybe each where the other was): nothing in the cameras
  // says which stands on which side, so the operator is asked, and no shot starts until then.
  // A question still open is asked anew when the pair changed meanwhile, and dropped when the
  // pair is no longer two such cameras.
  const bool byPortOnly = !m_pair[0].isEmpty() && !m_pair[1].isEmpty() &&
                          camera::KnownByPort(m_pair[0]) && camera::KnownByPort(m_pair[1]);
  if (!byPortOnly) {
    m_sidesAsked = {};
  } else if ((bothFree || SidesAsked()) && m_sidesAsked != m_pair) {
    m_sidesAsked = m_pair;
    result.askSides = true;
  }
  // The question says what these would.
  if (!result.askSides) sides << taken;
  m_problem = Problem(ids);
  return result;
}

QString Cameras::CameraOnPort(const QString& id) const {
  const auto it = m_links.find(id);
  if (it == m_links.end()) return Name(id);
  const QString model = it->second->model.isEmpty() ? Name(id) : it->second->model;
  return QStringLiteral("%1 on %2").arg(model, it->second->port);
}

QString Cameras::SidesStatus() const {
  return QStringLiteral(
             "%1 and %2 have no serial numbers: say which of them shoots the left page (Enter "
             "asks). No page is taken until then.")
      .arg(CameraOnPort(m_sidesAsked[0]), CameraOnPort(m_sidesAsked[1]));
}

std::pair<QString, QStringList> Cameras::SidesQuestion() const {
  const QStringList cameras{CameraOnPort(m_sidesAsked[0]), CameraOnPort(m_sidesAsked[1])};
  const QString text = QStringLiteral(
                           "%1 and %2 have no serial numbers, so the program cannot tell which "
                           "is which. Which camera shoots the left page? (Not sure? Choose one: a "
                           "test shot then shows each camera's page in its viewer, and Invert "
                           "swaps them.)")
                           .arg(cameras[0], cameras[1]);
  return {text, cameras};
}

QString Cameras::AnswerSides(const QString& leftCamera) {
  if (!SidesAsked()) return {};
  int chosen = -1;
  for (int i = 0; i < 2; ++i) {
    if (CameraOnPort(m_sidesAsked[i]) == leftCamera) chosen = i;
  }
  if (chosen < 0) return {};
  const std::array<QString, 2> asked = std::exchange(m_sidesAsked, {});
  // "Invert" keeps its meaning: it chooses which slot shoots the left page.
  const int left = m_invert() ? 1 : 0;
  m_pair[left] = asked[chosen];
  m_pair[1 - left] = asked[1 - chosen];
  m_problem = Problem(m_ids);
  return QStringLiteral("Left page: %1, right page: %2.")
      .arg(Name(m_pair[left]), Name(m_pair[1 - left]));
}

// Why no shot may start with the cameras listed now: a camera of the pair is away, or a camera
// that would complete the pair is listed but cannot be used. Empty when shots may start.
QString Cameras::Problem(const QStringList& ids) const {
  QStringList missing;
  for (const QString& id : m_pair) {
    if (!id.isEmpty() && !ids.contains(id)) missing << Name(id);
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
      for (const QString& id : ids) waiting << Name(id);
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
  if (problems.isEmpty() && SidesAsked()) problems << SidesStatus();
  return problems.join(QLatin1Char(' '));
}

Cameras::Link* Cameras::LinkFor(const QString& id) {
  std::unique_ptr<Link>& link = m_links[id];
  if (!link) link = std::make_unique<Link>(m_session, id);
  return link.get();
}

// Every camera known is named so that no two read alike, whether or not both are connected now:
// "Camera 1234 is not connected" must not be read as the other body of that model.
void Cameras::NameCameras() {
  std::vector<camera::NameParts> parts;
  std::vector<Link*> links;
  for (const auto& [id, link] : m_links) {
    parts.push_back({link->model, link->serial, link->owner, link->port});
    links.push_back(link.get());
  }
  const std::vector<QString> names = camera::DistinctNames(parts);
  for (std::size_t i = 0; i < links.size(); ++i) links[i]->name = names[i];
}

// A camera is forgotten once nothing can ask for it: it is not listed, not bound to a side (a
// camera away keeps its side, its name and its link), not named by the session (a camera of the
// shot running or pending, or of a picture a viewer shows), and its session is not the one open.
// One whose going would rename a camera that stays is kept too: names do not change under the
// operator's eyes, and a replug on a new port or a replaced body still reads apart.
void Cameras::Forget(const std::vector<QString>& needed) {
  const auto keep = [&](const QString& id) {
    return m_ids.contains(id) || IsBound(id) ||
           std::find(needed.begin(), needed.end(), id) != needed.end() || m_openId == id ||
           m_partnerId == id;
  };
  for (auto it = m_links.begin(); it != m_links.end();) {
    if (keep(it->first)) {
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

QString Cameras::Name(const QString& id) const {
  const auto it = m_links.find(id);
  return it == m_links.end() || it->second->name.isEmpty() ? QStringLiteral("The camera")
                                                           : it->second->name;
}

QString Cameras::Serial(const QString& id) const {
  const auto it = m_links.find(id);
  return it == m_links.end() ? QString() : it->second->serial;
}

QString Cameras::SideId(shot::Side side) const {
  const int left = m_invert() ? 1 : 0;
  return m_pair[side == shot::Side::kLeft ? left : 1 - left];
}

sdk::Error Cameras::Open(int index, const QString& expectedId) {
  if (m_sessionOpen && m_model) {
    const sdk::Error e = m_sdk.SdkCloseSession(m_model->GetCameraObject());
    // A camera that is gone took its session with it: nothing is left to close.
    if (e != sdk::kOk && e != sdk::kErrDeviceNotFound && e != sdk::kErrInvalidHandle) return e;
    m_sessionOpen = false;
  }
  std::unique_ptr<CCameraModel> model;
  camera::OpenOptions options;
  options.expectedId = expectedId;
  const camera::Opened opened = camera::OpenCamera(m_sdk, index, m_handlers, options, &model);
  // The model stays current even if a later step failed.
  if (model) {
    m_model = std::move(model);
    m_openId = opened.id;
  }
  if (opened.sessionOpen) m_sessionOpen = true;
  return opened.error;
}

sdk::Error Cameras::CloseSession() {
  if (!m_sessionOpen || !m_model) return sdk::kOk;
  m_sessionOpen = false;
  return m_sdk.SdkCloseSession(m_model->GetCameraObject());
}

sdk::CameraRef Cameras::OpenCamera() const {
  return m_model ? m_model->GetCameraObject() : sdk::CameraRef{};
}

void Cameras::KeepAsPartner() {
  if (!m_model || !m_sessionOpen) return;
  ClosePartner();
  m_partnerModel = std::move(m_model);
  m_partnerId = std::exchange(m_openId, {});
  m_sessionOpen = false;
}

// The other camera of a pair shot together keeps its session only while the pair runs.
void Cameras::ClosePartner() {
  if (!m_partnerModel) return;
  m_sdk.SdkCloseSession(m_partnerModel->GetCameraObject());
  m_partnerModel.reset();
  m_partnerId.clear();
}

void Cameras::ShutDown(const QString& id) {
  if (m_model && m_openId == id) {
    // The session flag stays as it is: the next open closes again before it opens.
    m_sdk.SdkCloseSession(m_model->GetCameraObject());
  }
  if (m_partnerModel && m_partnerId == id) ClosePartner();
}

void Cameras::CloseAll() {
  if (m_sessionOpen && m_model) {
    m_sdk.SdkCloseSession(m_model->GetCameraObject());
    m_sessionOpen = false;
  }
  // The first camera of a pair shot together, closed mid-pair.
  ClosePartner();
}

void Cameras::DropModels() {
  m_model.reset();
  m_partnerModel.reset();
}

}  // namespace capture
