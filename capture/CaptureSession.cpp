// Paginor Capture. The capture session: commands, cameras, the shot sequence and what it shows.
//
// One shot at a time: from a shot's first take-picture command until its last picture is saved
// or one of its exposures failed, no other shot starts, whatever asks for it. A failed exposure
// leaves the session ready with its page pending, and the next shot command retakes that page
// (and goes on with the rest of its shot) instead of starting anything else.
#include "capture/CaptureSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#ifdef __linux__
#include <pthread.h>
#endif

#include "camera/SdkErrorText.h"
#include "camera/SdkHelpers.h"
#include "capture/FileNaming.h"
#include "capture/SideCaption.h"

namespace capture {

namespace {

const QString kLeftCapture = QStringLiteral("Left Capture");
const QString kRightCapture = QStringLiteral("Right Capture");
const QString kFocusFailure = QStringLiteral("Focus failure.");
const QString kNoCameraHint = QStringLiteral(
    "No camera found: connect and switch on the cameras, or start the program with --simulate "
    "to try it. The README's section \"Real cameras\" has the details.");

// The timers' periods by id: the countdown's second, the next camera at once, the listing
// 100 ms after a device change, the pages-per-hour figure.
constexpr int kTimerPeriodMs[5] = {0, 1000, 0, 100, 20000};

bool IsReplace(shot::Command command) {
  return command == shot::Command::kDoubleReplace || command == shot::Command::kLeftReplace ||
         command == shot::Command::kRightReplace;
}

int SideIndex(shot::Side side) { return side == shot::Side::kRight ? 1 : 0; }

// "A", "A and B", "A, B and C".
QString NameList(const QStringList& names) {
  if (names.size() < 2) return names.value(0);
  return QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", ")) +
         QStringLiteral(" and ") + names.last();
}

QString ErrorText(sdk::Error code) { return CSdkErrorText().MessageFor(code); }

}  // namespace

// The context a camera's handlers are registered with: which camera raised an event.
struct CaptureSession::CameraLink {
  CaptureSession* session;
  QString id;    // the camera's identity while it stays connected
  QString name;  // its product description
};

// A picture on its way from its camera into its page's file, shared by the session and the
// transfer's thread: each keeps it as long as it needs it, so neither can pull it away from the
// other. The thread writes only `result`, `percent`, `progressPosted` and `done`.
struct CaptureSession::Transfer {
  // Calls `what` on the session from its event loop, if the session is still there; it is
  // called no more once the session has let go of the transfer (see Abandon).
  template <typename F>
  void Post(F what) {
    const std::lock_guard<std::mutex> lock(postMutex);
    if (!session) return;
    QMetaObject::invokeMethod(
        session, [session = session, serial = serial, what] { (session->*what)(serial); },
        Qt::QueuedConnection);
  }
  // The session goes while the thread still runs: nothing is posted to it any more.
  void Abandon() {
    const std::lock_guard<std::mutex> lock(postMutex);
    session = nullptr;
  }

  std::mutex postMutex;
  CaptureSession* session = nullptr;     // only posted to, never called from the thread
  sdk::ICameraSdk* sdk = nullptr;
  std::uint64_t serial = 0;              // tells transfers apart across shots
  std::size_t index = 0;                 // its exposure in the running shot
  shot::Side side = shot::Side::kLeft;
  sdk::DirectoryItemRef item = nullptr;  // kept until the transfer has ended
  sdk::StreamRef stream = nullptr;
  std::uint32_t size = 0;
  QString path;
  std::thread thread;
  std::atomic<bool> cancel{false};  // the session gives the picture up
  std::atomic<int> percent{0};
  std::atomic<bool> progressPosted{false};  // a progress update waits in the event loop
  std::atomic<bool> done{false};            // the thread has run out
  sdk::Error result = sdk::kOk;             // written by the thread before it posts its end
  QString failure;  // what its failure says, when the session learnt why before it ended

  ~Transfer() {
    // The thread's own last reference may be the one going: it cannot join itself.
    if (thread.joinable()) {
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else {
        thread.join();
      }
    }
    if (stream) sdk->SdkRelease(stream);
    if (item) sdk->SdkRelease(item);
  }
};

// One change of the session's state, from a command or an event. The outermost change's end
// tells the window to draw, then shows the message boxes it raised: a box's nested event loop
// never runs inside a change.
class CaptureSession::Change {
 public:
  explicit Change(CaptureSession* session) : m_session(session) { ++m_session->m_depth; }
  ~Change() {
    if (--m_session->m_depth == 0) m_session->Flush();
  }
  Change(const Change&) = delete;
  Change& operator=(const Change&) = delete;

 private:
  CaptureSession* m_session;
};

CaptureSession::CaptureSession(sdk::ICameraSdk& sdk, QObject* parent)
    : QObject(parent), m_sdk(sdk) {
  for (int id = 1; id <= 4; ++id) {
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("timer%1").arg(id));
    timer->setInterval(kTimerPeriodMs[id]);
    timer->setTimerType(id == 2 ? Qt::PreciseTimer : Qt::CoarseTimer);
    m_timers[id] = timer;
  }
  connect(m_timers[1], &QTimer::timeout, this, &CaptureSession::OnCountdownTick);
  connect(m_timers[2], &QTimer::timeout, this, [this] {
    const Change change(this);
    m_timers[2]->stop();
    if (m_shot.phase() == shot::Phase::kNextDue) FireDue();
  });
  connect(m_timers[3], &QTimer::timeout, this, [this] {
    const Change change(this);
    m_timers[3]->stop();
    ListCameras(false);
  });
  connect(m_timers[4], &QTimer::timeout, this, [this] {
    const Change change(this);
    m_stats.RateTick();
    m_rateText = m_stats.RateText();
  });
  m_timers[4]->start();
  m_deadline = new QTimer(this);
  m_deadline->setObjectName(QStringLiteral("shotDeadline"));
  m_deadline->setSingleShot(true);
  connect(m_deadline, &QTimer::timeout, this, &CaptureSession::OnDeadline);
}

CaptureSession::~CaptureSession() {
  Shutdown();
  // Every camera opened keeps our handlers until told otherwise, and nothing may call into a
  // session that is gone: take them back from every connected camera.
  camera::ReleaseHandlersOfAllCameras(m_sdk);
  m_model.reset();
  m_partnerModel.reset();
  // A transfer still running after the shutdown holds its own record; its thread ends on its
  // own (when the camera answers or is gone) and posts to no one.
  for (auto& [serial, transfer] : m_transfers) {
    transfer->Abandon();
    if (transfer->thread.joinable()) transfer->thread.detach();
  }
}

void CaptureSession::SetCountdownSecond(int milliseconds) { m_timers[1]->setInterval(milliseconds); }

bool CaptureSession::IsTimerRunning(int timerId) const {
  return timerId >= 1 && timerId <= 4 && m_timers[timerId]->isActive();
}

int CaptureSession::RunningTransfers() const {
  int running = 0;
  for (const auto& [serial, transfer] : m_transfers) running += !transfer->done.load();
  return running;
}

// ---------------------------------------------------------------------------------------------
// What the window shows

void CaptureSession::Flush() {
  emit changed();
  // Closing, nobody is left to read a box: the status line has said what happened.
  if (m_shutDown) m_messages.clear();
  // A box's nested loop may start other changes; each flushes what it raised itself.
  while (!m_messages.empty() && m_depth == 0) {
    const QString text = m_messages.front();
    m_messages.pop_front();
    emit message(text);
  }
}

void CaptureSession::Note(const QString& status) {
  const Change change(this);
  m_status = status;
}

State CaptureSession::state() const {
  State s;
  s.busy = IsBusy();
  s.inFlight = m_shot.InFlight();
  s.pending = m_shot.Pending();
  s.title = m_title;
  s.status = m_status;
  s.progressShown = m_progressShown;
  s.progress = m_progress;
  s.stopShown = m_stopShown;
  s.cameraRows = m_cameraRows;
  s.sides = {SideOf(shot::Side::kLeft), SideOf(shot::Side::kRight)};
  s.totalPages = m_totalPagesText;
  s.pagesPerHour = m_rateText;
  s.totalTime = m_totalTimeText;
  return s;
}

SideState CaptureSession::SideOf(shot::Side side) const {
  const int s = SideIndex(side);
  caption::SideView view;
  const QString shown = m_shownFiles[s];
  if (!shown.isEmpty()) {
    view.shownFile = QFileInfo(shown).fileName();
    if (!m_shownCameraIds[s].isEmpty()) view.shownCamera = CameraName(m_shownCameraIds[s]);
  }
  const caption::ActivityOf activity =
      caption::SideActivity(m_shot, side, m_downloadPercent[s], !shown.isEmpty());
  view.activity = activity.activity;
  view.pageFile = activity.pageFile;
  view.percent = activity.percent;

  // The side's camera: the running or pending shot's, else the one the next shot would use.
  const int left = m_fields && m_fields().invert ? 1 : 0;
  const QString id = m_shot.plan()
                         ? m_shot.plan()->cameras[s]
                         : m_camerasInUse.value(side == shot::Side::kLeft ? left : 1 - left);
  if (id.isEmpty()) {
    view.link = caption::Link::kNone;
  } else if (!m_cameraIds.contains(id)) {
    view.link = caption::Link::kMissing;
    view.sideCamera = CameraName(id);
  }
  return {caption::CaptionText(view), m_pageLabels[s]};
}

// ---------------------------------------------------------------------------------------------
// Cameras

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
    LinkFor(c.id, c.name);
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
  if (news && !changes.isEmpty()) m_status = changes.join(QLatin1Char(' '));

  // Accepting another pair of cameras while a page is pending is the operator's choice to go on
  // without that page: the pair it belonged to is gone, and the next shot takes its number.
  if (accept && m_shot.Pending()) {
    const shot::Exposure* e = m_shot.Current();
    const shot::Plan* plan = m_shot.plan();
    const int left = m_fields && m_fields().invert ? 1 : 0;
    if (plan->cameras[0] != m_camerasInUse.value(left) ||
        plan->cameras[1] != m_camerasInUse.value(1 - left)) {
      const QString page = e->fileName;
      m_shot.DropPending();
      m_status = QStringLiteral("%1 given up: camera gone").arg(page);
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
  if (!link) link = std::make_unique<CameraLink>(CameraLink{this, id, name});
  return link.get();
}

QString CaptureSession::CameraName(const QString& id) const {
  const auto it = m_links.find(id);
  return it == m_links.end() || it->second->name.isEmpty() ? QStringLiteral("The camera")
                                                           : it->second->name;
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

// ---------------------------------------------------------------------------------------------
// Timed capture

void CaptureSession::ArmCountdown() {
  const Fields f = m_fields ? m_fields() : Fields{};
  m_timed.Arm(f.interval);
  m_timers[1]->start();
  m_title = QString::asprintf("%d", f.interval);
}

void CaptureSession::DisarmCountdown() {
  m_timed.Disarm();
  m_timers[1]->stop();
}

void CaptureSession::OnCountdownTick() {
  const Change change(this);
  const int left = m_timed.Tick();
  if (left <= 0) {
    m_title = kLeftCapture;
    DisarmCountdown();
    if (m_fields && m_fields().timed) StartSequence();
  }
  // The seconds left are shown with two cameras, and never over a shot that started.
  if (m_cameraCount > 1 && !m_shot.InFlight() && !m_shot.Pending()) {
    m_title = QString::asprintf("%d", left);
  }
}

void CaptureSession::StopTimedCapture() {
  const Change change(this);
  m_stopShown = false;
  m_title = QStringLiteral("Stop");
}

void CaptureSession::HoldCountdown() {
  const Change change(this);
  m_holdCountdown = m_timers[1]->isActive();
  DisarmCountdown();
}

void CaptureSession::ReleaseCountdown() {
  const Change change(this);
  if (m_holdCountdown && m_fields && m_fields().timed) ArmCountdown();
  m_holdCountdown = false;
}

// ---------------------------------------------------------------------------------------------
// The shot

bool CaptureSession::AdjustStartNumber(int step) {
  const Fields f = m_fields ? m_fields() : Fields{};
  const naming::StartStep next = naming::StepStartNumber(naming::IntegerValue(f.start), step);
  emit startNumberSet(next.value);
  return next.applied;
}

// The reasons a command starts nothing, each said once; true when the command is refused.
bool CaptureSession::RefuseShot(shot::Command command) {
  using shot::Command;
  const Fields f = m_fields ? m_fields() : Fields{};
  if (command == Command::kLeftReplace) {
    if (m_cameraCount == 0) {
      Say(QStringLiteral("Not found camera to connect."));
      return true;
    }
  } else if (command == Command::kRightReplace) {
    if (m_cameraCount < 2) {
      Say(QStringLiteral("Not found secound camera to connect."));
      return true;
    }
  } else {
    if (f.timed) m_stopShown = true;
    if (m_cameraCount == 0) {
      Say(QStringLiteral("Not found cameras."));
      return true;
    }
  }
  if (!m_camerasChanged.isEmpty()) {
    Say(m_camerasChanged);
    return true;
  }
  if (command != Command::kTest) {
    const QString folder = f.folder;
    QString problem;
    if (folder.trimmed().isEmpty()) {
      problem = QStringLiteral("Choose a target folder first: no page was taken.");
    } else if (!QDir::isAbsolutePath(folder)) {
      problem = QStringLiteral(
                    "The target folder \"%1\" is not a full path (one that starts "
                    "with /): no page was taken.")
                    .arg(folder);
    } else if (!QFileInfo(folder).isDir()) {
      problem =
          QStringLiteral("The target folder \"%1\" does not exist: no page was taken.").arg(folder);
    }
    if (!problem.isEmpty()) {
      Say(problem);
      return true;
    }
  }
  return false;
}

// A replace rewrites pages saved before; with none there, it would write new pages out of turn.
bool CaptureSession::RefuseReplace(const shot::Plan& plan) {
  for (const shot::Exposure& e : plan.exposures) {
    if (!QFileInfo::exists(plan.folder + QLatin1Char('/') + e.fileName)) {
      Say(QStringLiteral("Nothing to replace: %1 is not in the target folder.").arg(e.fileName));
      return true;
    }
  }
  return false;
}

void CaptureSession::Start(shot::Command command) {
  using shot::Command;
  const Change change(this);
  if (m_shutDown) return;
  switch (m_shot.Decide()) {
    case shot::Decision::kIgnore:
      return;
    case shot::Decision::kRetake:
      RetakePending();
      return;
    case shot::Decision::kStart:
      break;
  }
  if (RefuseShot(command)) return;
  const Fields f = m_fields ? m_fields() : Fields{};

  // Pairs are shot with two cameras, however many are connected.
  const unsigned cameras = m_cameraCount >= 2 ? 2 : 1;
  const int stepBack = command == Command::kDoubleReplace || command == Command::kLeftReplace
                           ? -static_cast<int>(cameras)
                       : command == Command::kRightReplace ? -1
                                                           : 0;
  const naming::StartStep start =
      naming::StepStartNumber(naming::IntegerValue(f.start), stepBack);

  QString folder = f.folder;
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  if (folder == QLatin1String("/")) folder.clear();
  const auto pageName = f.pageName ? f.pageName : [](int n) { return QString::number(n); };
  shot::Plan plan = shot::MakePlan(command, cameras, start.value, folder, pageName);
  // The "Invert" box chooses the left page's camera, with one camera too (where a checked box
  // names a camera that is not there).
  const int left = f.invert ? 1 : 0;
  plan.cameraIndex = {left, 1 - left};
  plan.cameras = {m_cameraIds.value(left), m_cameraIds.value(1 - left)};
  plan.together = m_shootTogether && cameras == 2 &&
                  (command == Command::kDoubleShoot || command == Command::kDoubleReplace);

  if (command != Command::kTest && !shot::EndNumber(plan, start.value)) {
    Say(QStringLiteral("The start number cannot go on past %1: lower it, or choose another "
                       "folder or prefix. No page was taken.")
            .arg(f.start));
    return;
  }
  if (IsReplace(command) && RefuseReplace(plan)) return;

  // Everything checked: the command takes effect.
  if (stepBack != 0 && AdjustStartNumber(stepBack)) {
    m_stats.Uncount(command == Command::kDoubleReplace ? static_cast<int>(cameras) : 1);
  }
  if (!IsReplace(command) || command == Command::kDoubleReplace) {
    m_lastSequence = command == Command::kTest ? Command::kTest : Command::kDoubleShoot;
  }
  // A shot started during the countdown puts it off until the shot is over.
  m_timed.ShotStarted();
  m_timers[1]->stop();
  m_shot.Begin(std::move(plan));
  if (command == Command::kDoubleShoot || command == Command::kTest ||
      command == Command::kDoubleReplace) {
    m_stats.NoteShotStart(m_clock());
  }
  FireDue();
}

void CaptureSession::Retake() {
  const Change change(this);
  if (m_shutDown || !m_shot.Pending()) return;
  RetakePending();
}

void CaptureSession::RetakePending() {
  if (!m_camerasChanged.isEmpty()) {
    Say(m_camerasChanged);
    return;
  }
  m_timed.ShotStarted();
  m_timers[1]->stop();
  m_shot.Resume();
  FireDue();
}

// Fires the cameras of the exposures due now: one, or both of a pair shot together.
void CaptureSession::FireDue() {
  if (m_shutDown) return;
  const std::vector<std::size_t> due = m_shot.Due();
  for (std::size_t n = 0; n < due.size(); ++n) {
    if (n > 0 && m_model && m_sessionOpen) {
      // The camera fired first keeps its session open while the next one opens its own.
      ClosePartnerSession();
      m_partnerModel = std::move(m_model);
      m_partnerCameraId = m_openCameraId;
      m_openCameraId.clear();
      m_sessionOpen = false;
    }
    FireExposure(due[n]);
  }
}

// Fires the camera of one exposure; its picture arrives later as an object event.
void CaptureSession::FireExposure(std::size_t index) {
  const shot::Plan* plan = m_shot.plan();
  if (!plan || index >= plan->exposures.size()) return;
  const shot::Exposure e = plan->exposures[index];
  const QString id = plan->cameras[SideIndex(e.side)];
  m_title = e.side == shot::Side::kLeft ? kLeftCapture : kRightCapture;
  const int camera = id.isEmpty() ? plan->cameraIndex[SideIndex(e.side)] : m_cameraIds.indexOf(id);
  if (camera < 0) {
    FailExposure(
        index,
        QStringLiteral("%1 is not connected: %2 was not taken.").arg(CameraName(id), e.fileName));
    return;
  }
  sdk::Error err = OpenCamera(camera, id);
  if ((err == sdk::kErrInvalidIndex || err == sdk::kErrDeviceNotFound) && !id.isEmpty()) {
    // The list changed since it was last read (a camera went, and the news of it waits in the
    // event loop): the camera is looked for in the list as it stands now.
    ListCameras(false);
    if (!m_cameraIds.contains(id)) {
      FailExposure(index, QStringLiteral("%1 is not connected: %2 was not taken.")
                              .arg(CameraName(id), e.fileName));
      return;
    }
    err = OpenCamera(m_cameraIds.indexOf(id), id);
  }
  m_shot.Fired(index);
  emit fired(e.side, e.fileName);
  if (err == sdk::kOk) {
    m_progressShown = true;
    m_status = QStringLiteral("Capturing...");
    err = m_sdk.SdkSendCommand(m_model->GetCameraObject(), sdk::kCameraCommandTakePicture, 0);
  }
  if (err != sdk::kOk) {
    FailExposure(index, ErrorText(err));
    return;
  }
  m_deadline->start(m_shotDeadlineMs);
}

// An exposure failed: its page is pending under its own name. Once nothing else of the shot is
// awaited, the session is ready again and the next shot command retakes the page.
void CaptureSession::FailExposure(std::size_t index, const QString& message, bool focusFailure) {
  const shot::Plan* plan = m_shot.plan();
  if (!plan || index >= plan->exposures.size()) return;
  const shot::Status status = m_shot.status(index);
  if (status != shot::Status::kAwaited && status != shot::Status::kReceived &&
      status != shot::Status::kWaiting)
    return;
  const shot::Exposure failed = plan->exposures[index];
  m_shot.Failed(index);
  m_timers[2]->stop();
  if (!m_shot.Exposing()) m_deadline->stop();

  if (focusFailure) {
    m_failureStatus = kFocusFailure;
    m_pageLabels[SideIndex(failed.side)] = kFocusFailure;
  } else if (failed.pageShot) {
    m_failureStatus = QStringLiteral("Enter retakes %1").arg(failed.fileName);
  } else {
    m_failureStatus = QStringLiteral("The test shot failed.");
  }
  if (m_fields && m_fields().timed) {
    // Timed capture waits for the operator: the next shot command retakes the page and goes on.
    m_timed.Pause();
    m_timers[1]->stop();
  }
  if (!m_shot.Exposing()) SettleShot();
  m_status = m_failureStatus;
  emit exposureFailed(failed.side, failed.fileName, message.isEmpty() ? m_failureStatus : message);
  if (!message.isEmpty()) Say(message);
}

// Nothing of the shot is awaited any more: it is complete, or it failed with pages pending.
void CaptureSession::SettleShot() {
  ClosePartnerSession();
  m_progress = 0;
  m_progressShown = false;
  if (m_shot.Pending()) {
    m_status = m_failureStatus;
    // Nothing is being captured any more: the session waits for the operator.
    m_title = m_timed.Paused() ? QStringLiteral("Paused") : QStringLiteral("Ready");
  }
  emit settled();
}

void CaptureSession::OnDeadline() {
  const Change change(this);
  for (const shot::Side side : {shot::Side::kLeft, shot::Side::kRight}) {
    const shot::Plan* plan = m_shot.plan();
    const auto index = m_shot.AwaitedOn(side);
    if (!plan || !index) continue;
    if (Transfer* transfer = TransferOf(*index)) {
      // A transfer that does not end in time is given up: its thread stops at its next chunk.
      transfer->failure =
          QStringLiteral("The transfer of %1 from %2 did not end within %3 seconds: %1 was not "
                         "saved.")
              .arg(plan->exposures[*index].fileName, CameraName(plan->cameras[SideIndex(side)]))
              .arg((m_shotDeadlineMs + 999) / 1000);
      transfer->cancel.store(true);
      continue;
    }
    FailExposure(*index, QStringLiteral("%1 delivered no picture within %2 seconds: %3 was not "
                                        "taken.")
                             .arg(CameraName(plan->cameras[SideIndex(side)]))
                             .arg((m_shotDeadlineMs + 999) / 1000)
                             .arg(plan->exposures[*index].fileName));
  }
}

std::optional<std::size_t> CaptureSession::AwaitedFrom(const QString& cameraId) const {
  const shot::Plan* plan = m_shot.plan();
  if (!plan || cameraId.isEmpty() || m_shutDown) return std::nullopt;
  for (const shot::Side side : {shot::Side::kLeft, shot::Side::kRight}) {
    if (plan->cameras[SideIndex(side)] != cameraId) continue;
    // A picture already on its way is not awaited any more.
    if (const auto index = m_shot.AwaitedOn(side); index && !TransferOf(*index)) return index;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Transfers

CaptureSession::Transfer* CaptureSession::TransferOf(std::size_t index) const {
  for (const auto& [serial, transfer] : m_transfers)
    if (transfer->index == index) return transfer.get();
  return nullptr;
}

void CaptureSession::EndExposure(std::size_t index, const QString& message) {
  if (Transfer* transfer = TransferOf(index)) {
    // The transfer ends by itself, whole or broken; if broken, this is why.
    if (transfer->failure.isEmpty()) transfer->failure = message;
    return;
  }
  FailExposure(index, message);
}

// Called by the camera on the GUI thread; the context is the camera's link. The directory item
// is lent for the call: the transfer keeps its own reference.
sdk::Error CaptureSession::OnObjectEvent(sdk::Event event, sdk::BaseRef object, void* context) {
  const auto* link = static_cast<const CameraLink*>(context);
  if (event != sdk::kObjectEventDirItemRequestTransfer) return sdk::kOk;
  // Only the picture the shot in flight waits for is saved. Any other (a camera that fired on
  // its own, a picture that came after its exposure had failed) has no page to go to.
  CaptureSession* self = link->session;
  const Change change(self);
  const auto index = self->AwaitedFrom(link->id);
  if (!index) return sdk::kOk;
  return self->TransferPicture(object, *index);
}

// Starts the picture's transfer: the file stream is made here, the bytes travel and the file is
// saved on the transfer's thread, and EndTransfer takes over when it is done.
sdk::Error CaptureSession::TransferPicture(sdk::DirectoryItemRef item, std::size_t index) {
  const shot::Exposure exposure = m_shot.plan()->exposures[index];
  auto transfer = std::make_shared<Transfer>();
  transfer->session = this;
  transfer->sdk = &m_sdk;
  transfer->serial = ++m_transferSerial;
  transfer->index = index;
  transfer->side = exposure.side;
  transfer->path = exposure.pageShot
                       ? m_shot.plan()->folder + QLatin1Char('/') + exposure.fileName
                       : exposure.fileName;
  sdk::DirectoryItemInfo info{};
  sdk::Error err = m_sdk.SdkGetDirectoryItemInfo(item, &info);
  if (err == sdk::kOk) {
    transfer->size = info.size;
    m_downloadPercent[SideIndex(exposure.side)] = 0;
    // A download that does not complete leaves any earlier file of that name as it was.
    err = m_sdk.SdkCreateFileStream(transfer->path.toUtf8().constData(),
                                    sdk::FileCreateDisposition::kCreateAlways,
                                    sdk::Access::kReadWrite, &transfer->stream);
  }
  if (err == sdk::kOk) {
    err = m_sdk.SdkSetProgressCallback(transfer->stream, &OnDownloadProgress,
                                       sdk::ProgressOption::kPeriodically, transfer.get());
  }
  if (err == sdk::kOk) {
    err = m_sdk.SdkRetain(item);
    if (err == sdk::kOk) transfer->item = item;
  }
  if (err == sdk::kOk) {
    try {
      // The thread keeps the record alive for as long as it runs.
      transfer->thread = std::thread([transfer] {
#ifdef __linux__
        pthread_setname_np(pthread_self(),
                           transfer->side == shot::Side::kRight ? "xfer-right" : "xfer-left");
#endif
        sdk::ICameraSdk& sdk = *transfer->sdk;
        sdk::Error result = sdk.SdkDownload(transfer->item, transfer->size, transfer->stream);
        if (result == sdk::kOk) {
          transfer->Post(&CaptureSession::PictureReceived);
          // The file takes its name here, after its bytes and its folder are synced.
          result = sdk.SdkDownloadComplete(transfer->item);
        }
        transfer->result = result;
        transfer->Post(&CaptureSession::EndTransfer);
        transfer->done.store(true);
      });
    } catch (const std::system_error&) {
      err = sdk::kErrMemoryAllocation;
    }
  }
  if (err != sdk::kOk) {
    // The record gives back the stream (leaving any earlier file as it was) and the item.
    transfer.reset();
    m_downloadPercent[SideIndex(exposure.side)] = -1;
    FailExposure(index, ErrorText(err));
    return err;
  }
  ReapTransferThreads();
  // The picture has come: the transfer has a deadline of its own from here.
  m_deadline->start(m_shotDeadlineMs);
  m_transfers.emplace(transfer->serial, std::move(transfer));
  return sdk::kOk;
}

// Every byte of the picture is in its stream and its file is being saved: the camera's part is
// over, and the next camera of a pair shot one at a time fires meanwhile. The page still counts
// only once its file is saved.
void CaptureSession::PictureReceived(std::uint64_t serial) {
  const Change change(this);
  const auto it = m_transfers.find(serial);
  if (it == m_transfers.end()) return;
  const std::size_t index = it->second->index;
  if (m_shot.status(index) != shot::Status::kAwaited) return;
  m_shot.Received(index);
  if (m_shot.phase() == shot::Phase::kNextDue && !m_shutDown) m_timers[2]->start();
}

void CaptureSession::EndTransfer(std::uint64_t serial) {
  const Change change(this);
  auto it = m_transfers.find(serial);
  if (it == m_transfers.end()) return;
  Transfer* ended = it->second.get();
  if ((ended->result == sdk::kErrDeviceNotFound || ended->result == sdk::kErrCommDisconnected) &&
      ended->failure.isEmpty()) {
    // A camera that went during its transfer is named as such, whether the transfer or the
    // camera's going was heard of first: the listing tells the transfer why it broke.
    ListCameras(false);
    it = m_transfers.find(serial);
    if (it == m_transfers.end()) return;
  }
  std::shared_ptr<Transfer> transfer = std::move(it->second);
  m_transfers.erase(it);
  // The thread has posted its end and touches nothing more, but on a busy machine it may not
  // have run out yet: it is joined later, when it surely has, rather than waited for here.
  // Its thread is done with the stream and the item: they are given back now.
  m_sdk.SdkRelease(std::exchange(transfer->stream, nullptr));
  m_sdk.SdkRelease(std::exchange(transfer->item, nullptr));
  const std::size_t index = transfer->index;
  const sdk::Error result = transfer->result;
  const QString failure = transfer->failure;
  const QString path = transfer->path;
  m_endedTransfers.push_back(std::move(transfer));
  if (!m_shot.plan() || index >= m_shot.plan()->exposures.size()) return;
  m_downloadPercent[SideIndex(m_shot.plan()->exposures[index].side)] = -1;
  if (result != sdk::kOk) {
    FailExposure(index, failure.isEmpty() ? ErrorText(result) : failure);
    return;
  }
  CompleteTransfer(path, index);
}

void CaptureSession::ReapTransferThreads() {
  std::erase_if(m_endedTransfers, [](const std::shared_ptr<Transfer>& t) {
    // Its thread is out once `done` is set; joining it then costs nothing.
    if (!t->done.load()) return false;
    if (t->thread.joinable()) t->thread.join();
    return true;
  });
}

// The picture is in its file: it is shown at once, and counted when every page before it is.
void CaptureSession::CompleteTransfer(const QString& path, std::size_t index) {
  const shot::Plan plan = *m_shot.plan();
  // With one camera every exposure is a left page.
  const shot::Side side = plan.exposures[index].side;
  m_shownFiles[SideIndex(side)] = path;
  m_shownCameraIds[SideIndex(side)] = plan.cameras[SideIndex(side)];
  emit pageSaved(side, path);
  for (const std::size_t counted : m_shot.Saved(index)) {
    const shot::Exposure& e = plan.exposures[counted];
    if (e.pageShot) {
      m_pageLabels[SideIndex(e.side)] = m_stats.CountPage(m_clock());
      m_totalPagesText = m_stats.TotalPagesText();
      m_rateText = m_stats.RateText();
      m_totalTimeText = m_stats.TotalTimeText();
    }
    if (e.advance != 0) AdjustStartNumber(e.advance);
    emit pageCounted(e.side, e.fileName);
  }
  if (m_shot.phase() == shot::Phase::kExposing) {
    // The other camera has yet to deliver (both fired together, or the right one fired while
    // this page was being saved): the window goes on showing what it does.
    return;
  }
  m_progress = 0;
  m_progressShown = false;
  m_status = QStringLiteral("Completed.");
  m_title = QStringLiteral("Ready");

  switch (m_shot.phase()) {
    case shot::Phase::kExposing:
      break;
    case shot::Phase::kNextDue:
      // The next camera fires from the event loop, once this handler is done.
      m_deadline->stop();
      if (!m_shutDown) m_timers[2]->start();
      break;
    case shot::Phase::kPending:
      // An exposure of this shot failed before: the shot ends with its page pending.
      m_deadline->stop();
      SettleShot();
      break;
    case shot::Phase::kIdle: {
      m_deadline->stop();
      SettleShot();
      const bool timedOn = m_fields && m_fields().timed;
      if (m_timed.ShotDone(timedOn, plan.armsCountdown) && !m_shutDown) {
        ArmCountdown();
        m_title = QStringLiteral("Ready");
      }
      break;
    }
  }
}

// Called from inside the download, on the transfer's thread: the state changes on the GUI
// thread, from the event loop, with at most one update waiting at a time, however fast the
// percentages come.
sdk::Error CaptureSession::OnDownloadProgress(std::uint32_t percent, void* context, bool* cancel) {
  auto* transfer = static_cast<Transfer*>(context);
  transfer->percent.store(static_cast<int>(percent));
  if (!transfer->progressPosted.exchange(true)) {
    transfer->Post(&CaptureSession::ShowTransferProgress);
  }
  if (cancel && transfer->cancel.load()) *cancel = true;
  return sdk::kOk;
}

void CaptureSession::ShowTransferProgress(std::uint64_t serial) {
  const Change change(this);
  const auto it = m_transfers.find(serial);
  if (it == m_transfers.end()) return;
  Transfer& transfer = *it->second;
  transfer.progressPosted.store(false);
  if (m_shutDown) return;
  const int percent = transfer.percent.load();
  m_downloadPercent[SideIndex(transfer.side)] = percent;
  m_progress = percent;
  m_status = QString::asprintf("Downloading.. %d%%", percent);
  emit progress(transfer.side, percent);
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

// ---------------------------------------------------------------------------------------------
// The way out

void CaptureSession::WaitForTransfers(std::chrono::milliseconds limit) {
  QEventLoop loop;
  QTimer poll;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The threads post their ends to the event loop; the loop runs until none runs any more.
  connect(&poll, &QTimer::timeout, &loop, [&] {
    if (RunningTransfers() == 0 || std::chrono::steady_clock::now() >= deadline) loop.quit();
  });
  poll.start(10);
  if (RunningTransfers() != 0) loop.exec();
  // What the threads posted before they ended is taken in now.
  QCoreApplication::sendPostedEvents(this);
}

int CaptureSession::Shutdown(std::chrono::milliseconds grace) {
  if (m_shutDown) return RunningTransfers();
  m_shutDown = true;
  for (int id = 1; id <= 4; ++id) m_timers[id]->stop();
  m_deadline->stop();
  if (RunningTransfers() != 0) {
    {
      const Change change(this);
      QStringList pages;
      for (const auto& [serial, transfer] : m_transfers) {
        if (!transfer->done.load()) pages << QFileInfo(transfer->path).fileName();
      }
      m_status = QStringLiteral("Saving %1…").arg(NameList(pages));
    }
    WaitForTransfers(grace);
    // Past the grace: a picture still on its way is given up; its thread stops at its next
    // chunk and its page stays as it was.
    for (auto& [serial, transfer] : m_transfers) transfer->cancel.store(true);
    WaitForTransfers(kCancelWait);
  }
  ReapTransferThreads();
  // Whatever still runs is left to end on its own.
  const Change change(this);
  if (m_sessionOpen && m_model) {
    m_sdk.SdkCloseSession(m_model->GetCameraObject());
    m_sessionOpen = false;
  }
  // The first camera of a pair shot together, closed mid-pair.
  ClosePartnerSession();
  return RunningTransfers();
}

}  // namespace capture
