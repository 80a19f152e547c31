// Paginor Capture. The capture session: its life, what it shows, timed capture and the shot.
//
// One shot at a time: from a shot's first take-picture command until its last picture is saved
// or one of its exposures failed, no other shot starts, whatever asks for it. A failed exposure
// leaves the session ready with its page pending, and the next shot command retakes that page
// (and goes on with the rest of its shot) instead of starting anything else.
#include "capture/CaptureSession.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTimer>

#include "camera/SdkHelpers.h"
#include "capture/CaptureSessionParts.h"
#include "capture/FileNaming.h"
#include "capture/SideCaption.h"

namespace capture {

namespace {

const QString kLeftCapture = QStringLiteral("Left Capture");
const QString kFocusFailure = QStringLiteral("Focus failure.");

// The timers' periods by id: the countdown's second, the next camera at once, the listing
// 100 ms after a device change, the pages-per-hour figure, the cameras' figures.
constexpr int kTimerPeriodMs[6] = {0, 1000, 0, 100, 20000, CaptureSession::kFiguresAfterMs};

bool IsReplace(shot::Command command) {
  return command == shot::Command::kDoubleReplace || command == shot::Command::kLeftReplace ||
         command == shot::Command::kRightReplace;
}

}  // namespace

CaptureSession::CaptureSession(sdk::ICameraSdk& sdk, QObject* parent)
    : QObject(parent),
      m_sdk(sdk),
      m_cameras(sdk, this, {&OnPropertyEvent, &OnObjectEvent, &OnCameraStateEvent, {}},
                [this] { return m_fields && m_fields().invert; }) {
  for (int id = kCountdownTimer; id <= kFiguresTimer; ++id) {
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("timer%1").arg(id));
    timer->setInterval(kTimerPeriodMs[id]);
    timer->setTimerType(id == kNextCameraTimer ? Qt::PreciseTimer : Qt::CoarseTimer);
    m_timers[id] = timer;
  }
  connect(m_timers[kCountdownTimer], &QTimer::timeout, this, &CaptureSession::OnCountdownTick);
  connect(m_timers[kNextCameraTimer], &QTimer::timeout, this, [this] {
    const Change change(this);
    m_timers[kNextCameraTimer]->stop();
    if (m_shot.phase() == shot::Phase::kNextDue) FireDue();
  });
  connect(m_timers[kListingTimer], &QTimer::timeout, this, [this] {
    const Change change(this);
    m_timers[kListingTimer]->stop();
    ListCameras(false);
  });
  connect(m_timers[kRateTimer], &QTimer::timeout, this, [this] {
    const Change change(this);
    m_stats.RateTick();
    m_rateText = m_stats.RateText();
  });
  m_timers[kRateTimer]->start();
  m_timers[kFiguresTimer]->setSingleShot(true);
  m_freeSpace = [](const QString& folder) -> std::optional<qint64> {
    // A folder not made yet lies on the disk of its nearest folder that is there.
    QFileInfo at(folder.isEmpty() ? QStringLiteral(".") : folder);
    while (!at.exists() && !at.isRoot() && at.absolutePath() != at.absoluteFilePath())
      at = QFileInfo(at.absolutePath());
    const QStorageInfo disk(at.absoluteFilePath());
    if (!disk.isValid() || !disk.isReady()) return std::nullopt;
    return disk.bytesAvailable();
  };
  connect(m_timers[kFiguresTimer], &QTimer::timeout, this, &CaptureSession::ReadFigures);
  m_checks = new PageCheckRunner(this);
  connect(m_checks, &PageCheckRunner::checked, this, &CaptureSession::OnPageChecked);
  for (const shot::Side side : {shot::Side::kLeft, shot::Side::kRight}) {
    auto* controller = new SideController(*this, m_cameras, side);
    m_sides[SideIndex(side)] = controller;
    // The window and the tests hear each side's news from the pair, with the side named.
    connect(controller, &SideController::fired, this,
            [this, side](const QString& fileName) { emit fired(side, fileName); });
    connect(controller, &SideController::progress, this,
            [this, side](int percent) { emit progress(side, percent); });
    connect(controller, &SideController::pageSaved, this,
            [this, side](const QString& path) { emit pageSaved(side, path); });
  }
}

CaptureSession::~CaptureSession() {
  Shutdown();
  if (m_targetLane) m_targetLane->Stop(tasks::Queue::kStopBoundMs);
  // Every camera opened keeps our handlers until told otherwise, and nothing may call into a
  // session that is gone: take them back from every connected camera.
  camera::ReleaseHandlersOfAllCameras(m_sdk);
  m_cameras.DropModels();
  // A transfer still running after the shutdown holds its own record; its task ends on its
  // own (when the camera answers or is gone) and posts to no one.
  for (SideController* side : m_sides) side->AbandonTransfers();
}

void CaptureSession::SetCountdownSecond(int milliseconds) {
  m_timers[kCountdownTimer]->setInterval(milliseconds);
}

bool CaptureSession::IsTimerRunning(int timerId) const {
  return timerId >= kCountdownTimer && timerId <= kFiguresTimer && m_timers[timerId]->isActive();
}

int CaptureSession::RunningTransfers() const {
  return m_sides[0]->RunningTransfers() + m_sides[1]->RunningTransfers();
}

int CaptureSession::TransferRecords() const {
  return m_sides[0]->TransferRecords() + m_sides[1]->TransferRecords();
}

// ---------------------------------------------------------------------------------------------
// What the window shows

void CaptureSession::Flush() {
  m_cameras.Forget(NamedCameras());
  emit changed();
  // Closing, nobody is left to read a box: the status line has said what happened.
  if (m_shutDown) m_messages.clear();
  // A box's nested loop may start other changes; each flushes what it raised itself.
  while (!m_messages.empty() && m_depth == 0) {
    const Message m = m_messages.front();
    m_messages.pop_front();
    switch (m.kind) {
      case Message::kShootOver:
        emit askedToShootOver(m.text);
        break;
      case Message::kSides:
        emit askedForSides(m.text, m.choices);
        break;
      case Message::kBox:
        emit message(m.text);
        break;
    }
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
  s.titleWarns = m_shot.Pending();
  s.status = m_status;
  s.progressShown = m_progressShown;
  s.progress = m_progress;
  s.stopShown = m_stopShown;
  s.cameraRows = m_cameras.Rows();
  s.sides = {m_sides[0]->State(), m_sides[1]->State()};
  s.totalPages = m_totalPagesText;
  s.pagesPerHour = m_rateText;
  s.totalTime = m_totalTimeText;
  s.sittingRate = m_sittingRateText;
  return s;
}

// ---------------------------------------------------------------------------------------------
// Timed capture

void CaptureSession::ArmCountdown() {
  const Fields f = m_fields ? m_fields() : Fields{};
  m_timed.Arm(f.interval);
  m_timers[kCountdownTimer]->start();
  m_title = QString::asprintf("%d", f.interval);
}

void CaptureSession::DisarmCountdown() {
  m_timed.Disarm();
  m_timers[kCountdownTimer]->stop();
}

void CaptureSession::OnCountdownTick() {
  const Change change(this);
  const int left = m_timed.Tick();
  // After End (or with "Timed Capture" unchecked) the countdown runs out with no shot after it:
  // the heading says so, and counts no seconds towards a shot that will not come.
  const bool shotFollows = m_fields && m_fields().timed;
  if (left <= 0) {
    m_title = shotFollows ? kLeftCapture : QStringLiteral("Ready");
    DisarmCountdown();
    if (shotFollows) StartSequence();
  }
  // The seconds left are shown with two cameras, and never over a shot that started.
  if (shotFollows && m_cameras.PairSize() > 1 && !m_shot.InFlight() && !m_shot.Pending()) {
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
  m_figuresHeld = true;
  m_holdCountdown = m_timers[kCountdownTimer]->isActive();
  DisarmCountdown();
}

void CaptureSession::ReleaseCountdown() {
  const Change change(this);
  if (m_holdCountdown && m_fields && m_fields().timed) ArmCountdown();
  m_holdCountdown = false;
  // What was changed meanwhile (a battery swapped in the settings window's time) is read again.
  m_figuresHeld = false;
  if (!m_shutDown) m_timers[kFiguresTimer]->start(kFiguresAfterMs);
}

// ---------------------------------------------------------------------------------------------
// The shot

bool CaptureSession::AdjustStartNumber(int step) {
  const Fields f = m_fields ? m_fields() : Fields{};
  const int start = naming::IntegerValue(f.start);
  const naming::StartStep next = naming::StepStartNumber(start, step);
  // An agreement to shoot over pages goes on with the pages the session counts.
  if (!m_shootOverFolder.isEmpty() && m_shootOverStart == start) m_shootOverStart = next.value;
  emit startNumberSet(next.value);
  return next.applied;
}

// The reasons a command starts nothing, each said once; true when the command is refused.
bool CaptureSession::RefuseShot(shot::Command command) {
  using shot::Command;
  const Fields f = m_fields ? m_fields() : Fields{};
  if (m_book && m_book->ReadOnly() && command != Command::kTest) {
    Say(QStringLiteral("The book \"%1\" is on a disk that cannot be written: it is open for "
                       "viewing and verifying only. No page was taken.")
            .arg(m_book->Name()));
    return true;
  }
  if (command == Command::kLeftReplace) {
    if (m_cameras.Count() == 0) {
      Say(QStringLiteral("Not found camera to connect."));
      return true;
    }
  } else if (command == Command::kRightReplace) {
    if (m_cameras.Count() < 2) {
      Say(QStringLiteral("Not found secound camera to connect."));
      return true;
    }
  } else {
    if (f.timed) m_stopShown = true;
    if (m_cameras.Count() == 0) {
      Say(QStringLiteral("Not found cameras."));
      return true;
    }
  }
  if (!m_cameras.Problem().isEmpty()) {
    SayCamerasProblem();
    return true;
  }
  if (command != Command::kTest) {
    const QString folder = f.folder;
    QString problem;
    if (!naming::IsStartNumber(f.start) && command != Command::kTarget) {
      problem = f.start.trimmed().isEmpty()
                    ? QStringLiteral("Type the number of the next page in Start: no page was taken.")
                    : QStringLiteral("The start number \"%1\" is not a number: type the number of "
                                     "the next page. No page was taken.")
                          .arg(f.start);
    } else if (folder.trimmed().isEmpty()) {
      problem = QStringLiteral("Choose a target folder first: no page was taken.");
    } else if (!QDir::isAbsolutePath(folder)) {
      problem = QStringLiteral(
                    "The target folder \"%1\" is not a full path (one that starts "
                    "with /): no page was taken.")
                    .arg(folder);
    } else if (!QFileInfo(folder).isDir()) {
      problem =
          QStringLiteral("The target folder \"%1\" does not exist: no page was taken.").arg(folder);
    } else if (book::HoldsBook(folder) &&
               (!m_book || QDir::cleanPath(m_book->Folder()) != QDir::cleanPath(folder))) {
      // Pages shot there without the book open would have no journal line.
      problem = QStringLiteral(
                    "The target folder \"%1\" holds a book that is not open: open it with File "
                    "> Open Book, or choose another folder. No page was taken.")
                    .arg(folder);
    }
    if (!problem.isEmpty()) {
      Say(problem);
      return true;
    }
  }
  return false;
}

// Names the file system cannot hold, or that would hide a page, are refused before any camera
// fires; a retake is checked as a new shot is (its folder may be gone by now).
bool CaptureSession::RefuseNames(const shot::Plan& plan,
                                 const std::vector<std::size_t>& exposures) {
  for (const std::size_t index : exposures) {
    const shot::Exposure& e = plan.exposures[index];
    if (!e.pageShot) continue;
    if (const QString problem = naming::NameProblem(e.fileName); !problem.isEmpty()) {
      Say(problem);
      return true;
    }
  }
  return RefuseSpace(plan, exposures);
}

qint64 CaptureSession::PictureBytes() const {
  qint64 bytes = 0;
  for (const qint64 size : m_pictureSizes) bytes = std::max(bytes, size);
  return bytes > 0 ? bytes : kPictureEstimate;
}

std::optional<qint64> CaptureSession::PagesLeft(const QString& folder) const {
  const std::optional<qint64> free = m_freeSpace(folder);
  if (!free) return std::nullopt;
  return std::max<qint64>(0, (*free - kFolderReserve) / PictureBytes());
}

// A page whose picture the disk cannot take whole would fail on its way, or worse leave the
// journal or the manifest without room: the pages are refused before any camera fires.
bool CaptureSession::RefuseSpace(const shot::Plan& plan,
                                 const std::vector<std::size_t>& exposures) {
  qint64 pages = 0;
  for (const std::size_t index : exposures) pages += plan.exposures[index].pageShot;
  if (pages == 0) return false;
  const std::optional<qint64> free = m_freeSpace(plan.folder);
  const qint64 needed = pages * PictureBytes() + kFolderReserve;
  if (!free || *free >= needed) return false;
  const auto megabytes = [](qint64 bytes) {
    return QString::number((bytes + 999'999) / 1'000'000);
  };
  Say(QStringLiteral("The disk of the target folder has %1 MB free, and %2 needs about %3 MB: "
                     "nothing was shot. Make room on the disk, or choose another folder.")
          .arg(megabytes(std::max<qint64>(0, *free)),
               pages > 1 ? QStringLiteral("the pair") : QStringLiteral("the page"),
               megabytes(needed)));
  m_status = QStringLiteral("No room on the disk of the target folder.");
  return true;
}

void CaptureSession::ReadFigures() {
  const Change change(this);
  if (m_shutDown || m_figuresHeld) return;
  // Never on a shot's way: a shot running or waiting for its retake keeps the cameras.
  bool untold = false;
  if (!m_shot.InFlight() && !m_shot.Pending() && m_cameras.Count() > 0) {
    // The side whose camera is open now is asked first; the other one is opened for it.
    std::array<SideController*, 2> order = m_sides;
    if (order[0]->CameraId() != m_cameras.OpenId()) std::swap(order[0], order[1]);
    for (SideController* side : order) {
      const QString id = side->CameraId();
      if (id.isEmpty() || !m_cameras.IsListed(id)) continue;
      if (!m_cameras.IsOpen(id) && m_cameras.Open(-1, id) != sdk::kOk) continue;
      side->ReadFigures(m_cameras.OpenCamera());
      untold = untold || (!side->Figures().battery && !side->Figures().shotsLeft);
    }
  }
  // A camera that has not told its figures yet (a real one tells them a read later) is asked
  // again soon, a few times.
  m_figuresRetries = untold ? m_figuresRetries + 1 : 0;
  const bool soon = untold && m_figuresRetries <= kFiguresRetries;
  m_timers[kFiguresTimer]->start(soon ? kFiguresAfterMs : kFiguresEveryMs);
}

// A pair whose names are in the folder already would write over saved pages. Lowering the start
// number to reshoot is allowed, once the operator says so; the replace commands, made to write
// over pages, never ask. Answers true when the operator is asked (nothing starts yet).
bool CaptureSession::AskBeforeShootingOver(const shot::Plan& plan, const Fields& fields) {
  if (m_shootOverFolder == fields.folder && m_shootOverStart == naming::IntegerValue(fields.start))
    return false;
  m_shootOverFolder.clear();
  QStringList there;
  for (const shot::Exposure& e : plan.exposures) {
    if (e.pageShot && QFileInfo::exists(plan.folder + QLatin1Char('/') + e.fileName))
      there << e.fileName;
  }
  if (there.isEmpty()) return false;
  m_askedCommand = plan.command;
  QStringList written;
  for (const shot::Exposure& e : plan.exposures) {
    if (e.pageShot) written << e.fileName;
  }
  // The question names what the pair writes, not only the page that is there.
  QString text = there.size() == 1
                     ? QStringLiteral("%1 is already in the folder. Shoot over it?").arg(there[0])
                     : QStringLiteral("%1 are already in the folder. Shoot over them?")
                           .arg(there.join(QStringLiteral(" and ")));
  if (written.size() > there.size()) {
    text = QStringLiteral("%1 is already in the folder: the pair writes %2. Shoot over it?")
               .arg(there.join(QStringLiteral(" and ")), written.join(QStringLiteral(" and ")));
  }
  m_messages.push_back({text, Message::kShootOver, {}});
  return true;
}

void CaptureSession::AnswerShootOver(bool yes) {
  const Fields f = m_fields ? m_fields() : Fields{};
  if (!yes) {
    const Change change(this);
    m_status = QStringLiteral("No page was taken: the pages in the folder stay as they are.");
    return;
  }
  m_shootOverFolder = f.folder;
  m_shootOverStart = naming::IntegerValue(f.start);
  Start(m_askedCommand);
}

// In a book shot with two cameras a left page has an odd number and a right page an even one:
// a start number moved by hand onto the other parity would put each camera's picture on the
// other side's page (the left camera over a right page), for this pair and every one after it.
bool CaptureSession::RefuseAcrossSpread(const shot::Plan& plan) {
  if (!m_book || m_cameras.PairSize() < 2 ||
      QDir::cleanPath(m_book->Folder()) != QDir::cleanPath(plan.folder))
    return false;
  for (const shot::Exposure& e : plan.exposures) {
    const bool right = e.side == shot::Side::kRight;
    if (!e.pageShot || (e.page % 2 == 0) == right) continue;
    Say(QStringLiteral("%1 is a %2 page of this book (left pages have odd numbers): the %3 "
                       "camera would shoot it. Press Page Up, or choose its spread in the page "
                       "strip to replace it. No page was taken.")
            .arg(e.fileName, right ? QStringLiteral("left") : QStringLiteral("right"),
                 right ? QStringLiteral("right") : QStringLiteral("left")));
    return true;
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

// Whether a shot command starts a shot of its own now: nothing starts during a shot, and a page
// that failed before is retaken instead (with the rest of its shot).
bool CaptureSession::OwnShotMayStart() {
  switch (m_shot.Decide()) {
    case shot::Decision::kIgnore:
      return false;
    case shot::Decision::kRetake:
      RetakePending();
      return false;
    case shot::Decision::kStart:
      return true;
  }
  return false;
}

// The plan of a command from page `start` on, with the pair's cameras as "Invert" places them.
shot::Plan CaptureSession::PlanFor(shot::Command command, int start, const QString& folder,
                                   const std::function<QString(int)>& pageName,
                                   const Fields& f) const {
  using shot::Command;
  // Pairs are shot with the two cameras bound to the sides, however many are connected.
  const unsigned cameras = m_cameras.PairSize() >= 2 ? 2 : 1;
  shot::Plan plan = shot::MakePlan(command, cameras, start, folder, pageName);
  // The "Invert" box chooses the left page's camera, with one camera too (where a checked box
  // names a camera that is not there). One camera shoots every page, on whichever side it was
  // bound.
  const int left = f.invert ? 1 : 0;
  std::array<QString, 2> pair = m_cameras.Pair();
  if (cameras == 1 && pair[0].isEmpty()) std::swap(pair[0], pair[1]);
  plan.cameraIndex = {left, 1 - left};
  plan.cameras = {pair[left], pair[1 - left]};
  plan.together = m_shootTogether && cameras == 2 &&
                  (command == Command::kDoubleShoot || command == Command::kDoubleReplace);
  return plan;
}

void CaptureSession::Start(shot::Command command) {
  using shot::Command;
  const Change change(this);
  if (m_shutDown || !OwnShotMayStart()) return;
  if (RefuseShot(command)) return;
  const Fields f = m_fields ? m_fields() : Fields{};

  // Pairs are shot with two cameras, however many are connected.
  const unsigned cameras = m_cameras.PairSize() >= 2 ? 2 : 1;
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
  shot::Plan plan = PlanFor(command, start.value, folder, pageName, f);

  if (command != Command::kTest && !shot::EndNumber(plan, start.value)) {
    Say(QStringLiteral("The start number cannot go on past %1: lower it, or choose another "
                       "folder or prefix. No page was taken.")
            .arg(f.start));
    return;
  }
  std::vector<std::size_t> all(plan.exposures.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  if (RefuseNames(plan, all)) return;
  if (command != Command::kTest && RefuseAcrossSpread(plan)) return;
  if (IsReplace(command) && RefuseReplace(plan)) return;
  if (command == Command::kDoubleShoot && AskBeforeShootingOver(plan, f)) {
    // Timed capture waits for the answer like the operator's own Enter.
    DisarmCountdown();
    return;
  }

  // Everything checked: the command takes effect.
  if (stepBack != 0 && AdjustStartNumber(stepBack)) {
    m_stats.Uncount(command == Command::kDoubleReplace ? static_cast<int>(cameras) : 1);
  }
  if (!IsReplace(command) || command == Command::kDoubleReplace) {
    m_lastSequence = command == Command::kTest ? Command::kTest : Command::kDoubleShoot;
  }
  // A shot started during the countdown puts it off until the shot is over.
  m_timed.ShotStarted();
  m_timers[kCountdownTimer]->stop();
  // The two pages of a new spread are checked together, against the spread before them.
  m_checkedSpread = command == Command::kDoubleShoot && plan.exposures.size() == 2
                        ? ++m_spreadSerial
                        : 0;
  m_retaken.assign(plan.exposures.size(), false);
  m_shotBook = m_book;
  m_spreadReshoot = false;
  m_shot.Begin(std::move(plan));
  if (command == Command::kDoubleShoot || command == Command::kTest ||
      command == Command::kDoubleReplace) {
    m_stats.NoteShotStart(m_clock());
  }
  FireDue();
}

// A spread shot before, taken again under its own names: the start number stays where it is,
// and the next Enter goes on with the next new page.
void CaptureSession::ReshootSpread(shot::Command command, const Spread& spread) {
  using shot::Command;
  const Change change(this);
  if (m_shutDown || !OwnShotMayStart()) return;
  if (command == Command::kDoubleShoot) command = Command::kDoubleReplace;
  if (command == Command::kTest || RefuseShot(command)) return;
  const Fields f = m_fields ? m_fields() : Fields{};
  const int right = spread.firstPage + 1;
  const auto name = [&spread, right](int n) { return n == right ? spread.right : spread.left; };
  shot::Plan plan = PlanFor(command, command == Command::kRightReplace ? right : spread.firstPage,
                            spread.folder, name, f);
  if (m_cameras.PairSize() < 2 && command != Command::kRightReplace) {
    // One camera shoots every page as a left page: the spread's right page is not its to take.
    std::erase_if(plan.exposures, [right](const shot::Exposure& e) { return e.page == right; });
  }
  for (shot::Exposure& e : plan.exposures) e.advance = 0;
  plan.armsCountdown = false;
  std::vector<std::size_t> all(plan.exposures.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  if (plan.exposures.empty() || RefuseNames(plan, all) || RefuseReplace(plan)) return;

  m_stats.Uncount(static_cast<int>(plan.exposures.size()));
  m_timed.ShotStarted();
  m_timers[kCountdownTimer]->stop();
  m_checkedSpread = 0;
  m_retaken.assign(plan.exposures.size(), false);
  m_shotBook = m_book;
  m_spreadReshoot = true;
  // The flag of the spread goes once its flagged pages are counted again (not before: a reshoot
  // that fails and is given up leaves them wanting).
  m_shot.Begin(std::move(plan));
  FireDue();
}

// A book whose last spread lacks one of its pages (a stop while the pair was on its way): that
// page waits as a failed page does, and the next shot command takes it first, with its side's
// camera, so that left pages keep their odd numbers. A missing right page is the start number's
// own (the numbering goes on after it); a missing left page lies behind it.
void CaptureSession::ResumeMissingPage(const QString& folder, shot::Side side, int page,
                                       const QString& fileName) {
  const Change change(this);
  if (m_shutDown || m_shot.plan()) return;
  const Fields f = m_fields ? m_fields() : Fields{};
  const bool right = side == shot::Side::kRight;
  shot::Plan plan = PlanFor(
      right ? shot::Command::kRightReplace : shot::Command::kLeftReplace, page, folder,
      [&fileName](int) { return fileName; }, f);
  plan.exposures.front().advance = right ? 1 : 0;
  plan.armsCountdown = false;
  m_retaken.assign(1, true);
  m_shotBook = m_book;
  m_spreadReshoot = false;
  m_checkedSpread = 0;
  m_shot.Begin(std::move(plan));
  m_shot.Failed(0);
  m_failureStatus = QStringLiteral(
                        "%1, the %2 page of the last spread, was never saved (a stop "
                        "mid-pair): Enter takes it now.")
                        .arg(fileName, right ? QStringLiteral("right") : QStringLiteral("left"));
  m_status = PendingStatus();
  m_title = QStringLiteral("Retake %1").arg(QFileInfo(fileName).completeBaseName());
}

void CaptureSession::ShowLastSpread() {
  if (!m_book || m_shot.InFlight()) return;
  const book::Naming naming = m_book->naming();
  std::map<int, QString> files;  // the book's current pages by number
  for (const book::PageRecord& r : m_book->Pages()) {
    const int page = r.page > 0 ? r.page : naming.PageOf(r.file).value_or(0);
    if (page > 0) files[page] = r.file;
  }
  if (files.empty()) return;
  // Left pages are odd, right pages even: the spread of the highest page.
  const int last = files.rbegin()->first;
  const int left = last % 2 == 1 ? last : last - 1;
  const QDir folder(m_book->Folder());
  for (const shot::Side side : {shot::Side::kLeft, shot::Side::kRight}) {
    const int page = side == shot::Side::kLeft ? left : left + 1;
    const auto found = files.find(page);
    SideController& s = Side(side);
    if (found == files.end()) {
      // A page the spread lacks is not stood in for by one of another book or spread.
      if (!s.ShownFile().isEmpty()) s.ShowPage(QString(), QString());
      s.SetPageLabel(QStringLiteral("Page %1").arg(page));
      continue;
    }
    s.ShowPage(QDir::cleanPath(folder.filePath(found->second)), QString());
    s.SetPageLabel(QStringLiteral("Page %1").arg(page));
  }
}

void CaptureSession::ReshootFlagged() {
  const Change change(this);
  if (m_flags.Empty()) {
    if (!m_shot.InFlight()) m_status = QStringLiteral("No page was found wanting by the checks.");
    return;
  }
  ReshootSpread(shot::Command::kDoubleReplace, SpreadOf(m_flags.Open().front()));
}

void CaptureSession::ReshootFlagged(const QString& path) {
  if (const Flag* flag = m_flags.Find(path)) {
    ReshootSpread(shot::Command::kDoubleReplace, SpreadOf(*flag));
  } else {
    ReshootFlagged();
  }
}

std::optional<Spread> CaptureSession::NextFlagged() const {
  if (m_flags.Empty()) return std::nullopt;
  return SpreadOf(m_flags.Open().front());
}

Spread CaptureSession::SpreadOf(const Flag& flag) const {
  // With one camera every page is a left page, and its spread begins with it.
  const bool two = m_cameras.PairSize() >= 2;
  const int first = two && flag.side == shot::Side::kRight ? flag.page - 1 : flag.page;
  Spread spread{QFileInfo(flag.path).absolutePath(), first, {}, {}};
  const Fields f = m_fields ? m_fields() : Fields{};
  const auto nameOf = [&f](int n) { return f.pageName ? f.pageName(n) : QString::number(n); };
  spread.left = flag.side == shot::Side::kLeft || !two ? flag.file : nameOf(first);
  spread.right = flag.side == shot::Side::kRight && two ? flag.file : nameOf(first + 1);
  return spread;
}

void CaptureSession::ShowNewestPair() {
  const Change change(this);
  for (SideController* side : m_sides) side->ReturnToNewest();
}

void CaptureSession::SetBook(std::shared_ptr<book::Book> book) {
  const Change change(this);
  m_book = std::move(book);
  ShowLastSpread();
  m_journaledCameras = m_book ? m_book->resume().cameras : std::nullopt;
  // What the checks find on a page of the book is journaled from their own thread, after the
  // page's own line.
  // The checks hold the book only while they write to it: a book the window let go of is gone
  // (and its lock with it) at once, not when the next page has been checked.
  std::weak_ptr<book::Book> weak;
  if (m_book && !m_book->ReadOnly()) weak = m_book;
  m_checks->SetSink([weak](const PageFindings& findings) {
    const std::shared_ptr<book::Book> journal = weak.lock();
    // Every page measured gets its line, found wanting or not: the next sitting's checks start
    // from the measures.
    if (!journal || (!findings.Any() && !findings.measures.valid)) return;
    if (QFileInfo(findings.path).absolutePath() != QFileInfo(journal->Folder()).absoluteFilePath())
      return;
    // The findings of a picture that has been written over since are not the page's.
    if (!findings.sha256.isEmpty() && journal->CurrentHash(findings.file) != findings.sha256)
      return;
    std::optional<book::PageMeasures> measures;
    if (findings.measures.valid) {
      measures = book::PageMeasures{findings.measures.focus, findings.measures.edges,
                                    findings.measures.white};
    }
    journal->RecordChecks(findings.file, findings.names, measures);
  });
  // The book's flags and its pages' measures, as its journal holds them.
  m_flags.Clear();
  if (m_book) {
    const std::vector<book::PageRecord> pages = m_book->Pages();
    m_flags.Load(m_book->Folder(), m_book->Findings(), pages);
    RememberMeasures(pages);
  }
  emit flagsChanged();
}

void CaptureSession::RememberMeasures(const std::vector<book::PageRecord>& pages) {
  // The latest pages are the likeliest to stand under this sitting's lamps and focus.
  constexpr std::size_t kKnownPages = 200;
  const std::map<QString, book::PageMeasures> measured = m_book->Measures();
  std::vector<PageCheckRunner::Known> known;
  for (const book::PageRecord& r : pages) {
    const auto m = measured.find(r.file);
    if (m == measured.end()) continue;
    PageCheckRunner::Known page;
    page.side = r.right ? shot::Side::kRight : shot::Side::kLeft;
    page.measures.valid = true;
    page.measures.focus = m->second.focus;
    page.measures.edges = m->second.edges;
    page.measures.white = m->second.white;
    known.push_back(page);
  }
  if (known.size() > kKnownPages)
    known.erase(known.begin(), known.end() - static_cast<std::ptrdiff_t>(kKnownPages));
  if (!known.empty()) m_checks->Remember(m_book->Folder(), std::move(known));
}

void CaptureSession::SetCheckThresholds(const checks::Thresholds& thresholds) {
  m_checks->SetThresholds(thresholds);
}

checks::Thresholds CaptureSession::CheckThresholds() const { return m_checks->Thresholds(); }

// A page's findings came back from the checks' thread.
void CaptureSession::OnPageChecked(const PageFindings& findings) {
  // A page counted again since this check was asked for: the findings are the old picture's.
  if (findings.serial != 0) {
    const auto latest = m_latestCheck.find(findings.path);
    if (latest == m_latestCheck.end() || latest->second != findings.serial) return;
  }
  const Change change(this);
  if (findings.Any()) {
    m_findings[findings.path] = findings;
  } else {
    m_findings.erase(findings.path);
  }
  // Only the pages on show are asked for again: the rest are forgotten in time.
  if (m_findings.size() > 64) {
    std::erase_if(m_findings, [this](const auto& entry) {
      return entry.first != m_sides[0]->ShownFile() && entry.first != m_sides[1]->ShownFile();
    });
  }
  emit pageChecked(findings);
  if (m_flags.Note(findings)) emit flagsChanged();
  if (!findings.Any()) return;
  const Flag* flag = m_flags.Find(findings.path);
  if (!flag) return;
  // "Check 0009.JPG: blurred? F8 reshoots 0009.JPG and 0010.JPG."; with flags before it, F8
  // takes the first of them.
  const QString found = FindingsText(findings).mid(QStringLiteral("Check: ").size());
  const Spread next = SpreadOf(m_flags.Open().front());
  if (m_flags.Count() == 1) {
    m_checkNote = QStringLiteral("Check %1: %2 F8 reshoots %3 and %4.")
                      .arg(findings.file, found, next.left, next.right);
  } else {
    m_checkNote = QStringLiteral("Check %1: %2 %3 pages are flagged; F8 reshoots %4 and %5 first.")
                      .arg(findings.file, found)
                      .arg(m_flags.Count())
                      .arg(next.left, next.right);
  }
  if (!m_shot.InFlight() && !m_shot.Pending()) m_status = std::exchange(m_checkNote, QString());
}

void CaptureSession::Retake() {
  const Change change(this);
  if (m_shutDown || !m_shot.Pending()) return;
  RetakePending();
}

void CaptureSession::RetakePending() {
  if (!m_cameras.Problem().isEmpty()) {
    SayCamerasProblem();
    return;
  }
  // A side whose camera was let go (Refresh) is retaken by the camera that took the side since.
  for (const shot::Side side : {shot::Side::kLeft, shot::Side::kRight}) {
    const QString was = m_shot.plan()->cameras[SideIndex(side)];
    const QString now = m_cameras.SideId(side);
    if (!was.isEmpty() && !now.isEmpty() && was != now && !m_cameras.IsBound(was))
      m_shot.SetCamera(side, now);
  }
  const shot::Plan& plan = *m_shot.plan();
  std::vector<std::size_t> failed;
  for (std::size_t i = 0; i < plan.exposures.size(); ++i) {
    if (m_shot.status(i) == shot::Status::kFailed) failed.push_back(i);
  }
  if (plan.exposures[failed.front()].pageShot) {
    // The folder may have been renamed away, or a name may never fit: the retake would fire the
    // cameras into the same impossible file for ever.
    if (!QFileInfo(plan.folder).isDir()) {
      Say(QStringLiteral("The target folder \"%1\" is not there any more: %2 cannot be saved. "
                         "Bring the folder back, or choose Give Up Pending Page in the Settings "
                         "menu.")
              .arg(plan.folder, plan.exposures[failed.front()].fileName));
      return;
    }
    if (RefuseNames(plan, failed)) return;
  }
  m_timed.ShotStarted();
  m_timers[kCountdownTimer]->stop();
  for (const std::size_t i : failed) {
    if (i < m_retaken.size()) m_retaken[i] = true;
  }
  m_shot.Resume();
  FireDue();
}

// Fires the cameras of the exposures due now: one, or both of a pair shot together.
void CaptureSession::FireDue() {
  if (m_shutDown) return;
  const std::vector<std::size_t> due = m_shot.Due();
  for (std::size_t n = 0; n < due.size(); ++n) {
    // The camera fired first keeps its session open while the next one opens its own.
    if (n > 0) m_cameras.KeepAsPartner();
    const std::size_t index = due[n];
    m_sides[SideIndex(m_shot.plan()->exposures[index].side)]->Fire(index);
  }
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
  m_timers[kNextCameraTimer]->stop();
  m_sides[SideIndex(failed.side)]->StopDeadline();
  if (!m_shot.Exposing()) StopDeadlines();

  if (focusFailure) {
    m_failureStatus = QStringLiteral("%1 Enter retakes %2").arg(kFocusFailure, failed.fileName);
    m_sides[SideIndex(failed.side)]->SetPageLabel(kFocusFailure);
  } else if (failed.pageShot) {
    m_failureStatus = QStringLiteral("Enter retakes %1").arg(failed.fileName);
  } else {
    m_failureStatus = QStringLiteral("The test shot failed.");
  }
  if (m_fields && m_fields().timed) {
    // Timed capture waits for the operator: the next shot command retakes the page and goes on.
    m_timed.Pause();
    m_timers[kCountdownTimer]->stop();
  }
  if (!m_shot.Exposing()) SettleShot();
  m_status = PendingStatus();
  emit exposureFailed(failed.side, failed.fileName, message.isEmpty() ? m_failureStatus : message);
  if (!message.isEmpty()) Say(message);
}

void CaptureSession::StopDeadlines() {
  for (SideController* side : m_sides) side->StopDeadline();
}

// Nothing of the shot is awaited any more: it is complete, or it failed with pages pending.
void CaptureSession::SettleShot() {
  m_cameras.ClosePartner();
  // A book is held for a shot only while its pages may still come.
  if (!m_shot.Pending()) m_shotBook.reset();
  m_progress = 0;
  m_progressShown = false;
  if (!m_shot.Pending() && !m_shutDown) m_timers[kFiguresTimer]->start(kFiguresAfterMs);
  if (m_shot.Pending()) {
    m_status = PendingStatus();
    // Nothing is being captured any more: the session waits for the operator, and the title
    // names the page the next Enter retakes.
    m_title = m_timed.Paused() ? QStringLiteral("Paused")
                               : QStringLiteral("Retake %1")
                                     .arg(QFileInfo(m_shot.Current()->fileName).completeBaseName());
  }
  emit settled();
}

// What the status line says while a page is pending: how Enter retakes it, or, while Enter would
// refuse because a camera of the pair is missing, what to do first.
QString CaptureSession::PendingStatus() const {
  const shot::Exposure* e = m_shot.Current();
  if (!m_shot.Pending() || !e || !e->pageShot) return m_failureStatus;
  if (!m_cameras.Problem().isEmpty())
    return QStringLiteral("%1 %2 waits to be retaken.").arg(m_cameras.Problem(), e->fileName);
  // The page's camera was let go and no other took its side: Enter has nothing to retake it with.
  const QString id = m_shot.plan()->cameras[SideIndex(e->side)];
  if (!id.isEmpty() && !m_cameras.IsListed(id) && m_cameras.SideId(e->side).isEmpty() &&
      m_cameras.PairSize() > 0) {
    return QStringLiteral(
               "%1 waits for %2 or another camera on the %3 page: connect one, or "
               "choose Give Up Pending Page in the Settings menu.")
        .arg(e->fileName, m_cameras.Name(id),
             e->side == shot::Side::kLeft ? QStringLiteral("left") : QStringLiteral("right"));
  }
  return m_failureStatus;
}

// The error box of a failed exposure names the camera and the page: "Virtual Camera B: Transfer
// problem. 0004.JPG was not saved." with the code's line below.
QString CaptureSession::ExposureError(std::size_t index, sdk::Error code, bool taken) const {
  const shot::Plan* plan = m_shot.plan();
  QString text = ErrorText(code);
  if (!plan || index >= plan->exposures.size()) return text;
  const shot::Exposure& e = plan->exposures[index];
  const QString what = QStringLiteral(" %1 was not %2.")
                           .arg(e.pageShot ? e.fileName : QStringLiteral("The test shot"),
                                taken ? QStringLiteral("taken") : QStringLiteral("saved"));
  const qsizetype codeLine = text.indexOf(QStringLiteral("\n\nError code"));
  text.insert(codeLine < 0 ? text.size() : codeLine, what);
  return QStringLiteral("%1: %2").arg(m_cameras.Name(plan->cameras[SideIndex(e.side)]), text);
}

void CaptureSession::GiveUpPending() {
  const Change change(this);
  if (m_shutDown || !m_shot.Pending()) return;
  const shot::Plan plan = *m_shot.plan();
  const shot::ShotState::GivenUp given = m_shot.GiveUp();
  const bool inBook = m_shotBook != nullptr;
  m_shotBook.reset();
  m_savedHashes.clear();
  QStringList names;
  for (const std::size_t i : given.failed) names << plan.exposures[i].fileName;
  // A page saved after the one given up is in its file: it counts. A target never does.
  for (const std::size_t i : shot::IsTarget(plan) ? std::vector<std::size_t>{} : given.saved) {
    const shot::Exposure& e = plan.exposures[i];
    CountPage(e, inBook);
    emit pageCounted(e.side, e.fileName);
  }
  if (given.advance != 0) AdjustStartNumber(given.advance);
  const Fields f = m_fields ? m_fields() : Fields{};
  m_title = QStringLiteral("Ready");
  m_status = QStringLiteral("%1 given up: the next page is %2")
                 .arg(NameList(names), f.pageName ? f.pageName(naming::IntegerValue(f.start))
                                                  : f.start);
}

QString CaptureSession::PendingAtExit() const {
  const shot::Plan* plan = m_shot.plan();
  if (!plan || m_shot.phase() == shot::Phase::kIdle) return {};
  if (shot::IsTarget(*plan)) {
    return QStringLiteral("The targets %1 were not recorded: shoot them again with Shoot Target.")
        .arg(QFileInfo(plan->exposures[0].fileName).completeBaseName().left(4));
  }
  QStringList missing, kept;
  bool anySaved = false;
  for (std::size_t i = 0; i < plan->exposures.size(); ++i) {
    const shot::Exposure& e = plan->exposures[i];
    if (!e.pageShot) continue;
    const shot::Status status = m_shot.status(i);
    if (status == shot::Status::kSaved || status == shot::Status::kCounted) {
      anySaved = true;
    } else if (QFileInfo::exists(plan->folder + QLatin1Char('/') + e.fileName)) {
      kept << e.fileName;
    } else {
      missing << e.fileName;
    }
  }
  QStringList said;
  if (!missing.isEmpty()) {
    const QString names = NameList(missing);
    const QString was = missing.size() == 1 ? QStringLiteral("was") : QStringLiteral("were");
    // A book opened again takes a page its last spread lacks first; a pair that saved nothing
    // is simply the next pair; a plain folder goes on after its highest page.
    if (m_shotBook && anySaved && m_cameras.PairSize() >= 2) {
      said << QStringLiteral(
                  "%1 %2 not taken: it is taken first when the book \"%3\" is opened "
                  "again.")
                  .arg(names, was, m_shotBook->Name());
    } else if (!anySaved) {
      said << QStringLiteral("%1 %2 not taken: the next start goes on with them.").arg(names, was);
    } else {
      said << QStringLiteral("%1 %2 not taken: take it again with a replace.").arg(names, was);
    }
  }
  if (!kept.isEmpty()) {
    said << QStringLiteral("%1 %2 its earlier picture.")
                .arg(NameList(kept),
                     kept.size() == 1 ? QStringLiteral("keeps") : QStringLiteral("keep"));
  }
  return said.join(QLatin1Char(' '));
}

std::optional<std::size_t> CaptureSession::AwaitedFrom(const QString& cameraId) const {
  const shot::Plan* plan = m_shot.plan();
  if (!plan || cameraId.isEmpty() || m_shutDown) return std::nullopt;
  for (const shot::Side side : {shot::Side::kLeft, shot::Side::kRight}) {
    if (plan->cameras[SideIndex(side)] != cameraId) continue;
    // A picture already on its way is not awaited any more.
    if (const auto index = m_shot.AwaitedOn(side); index && !Travels(*index)) return index;
  }
  return std::nullopt;
}

}  // namespace capture
