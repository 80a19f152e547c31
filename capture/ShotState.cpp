// Paginor Capture. The state of the shot sequence.
#include "capture/ShotState.h"

#include <climits>
#include <cstdint>

#include "capture/BookJournal.h"

namespace shot {

namespace {
// Each camera's test picture has a file of its own: the left page's camera's keeps the name the
// test shot has always had.
const QString kTestShotFile = QStringLiteral("test_cam.jpg");
const QString kSecondTestShotFile = QStringLiteral("test_cam2.jpg");
}  // namespace

// The order of the exposures matters: their indexes are what the ShotState methods take, and Saved
// counts them in this order. A double shoot from 5 with two cameras plans left 5 and right 6, each
// advancing by 1.
Plan MakePlan(Command command, unsigned cameras, int start, const QString& folder,
              const std::function<QString(int)>& name) {
  Plan plan;
  plan.command = command;
  plan.folder = folder;
  const bool two = cameras > 1;
  auto page = [&](Side side, int offset, int advance) {
    // Added in 64 bits because start + 1 can pass INT_MAX. The number is then held at INT_MAX, and
    // EndNumber returns nothing for such a plan.
    const std::int64_t number = std::int64_t{start} + offset;
    const int n = number > INT_MAX ? INT_MAX : static_cast<int>(number);
    return Exposure{side, name(n), true, advance, n};
  };
  switch (command) {
    case Command::kDoubleShoot:
    case Command::kDoubleReplace:
      plan.exposures.push_back(page(Side::kLeft, 0, 1));
      if (two) plan.exposures.push_back(page(Side::kRight, 1, 1));
      plan.armsCountdown = true;
      break;
    case Command::kTest:
      plan.exposures.push_back({Side::kLeft, kTestShotFile, false, 0});
      if (two) plan.exposures.push_back({Side::kRight, kSecondTestShotFile, false, 0});
      plan.armsCountdown = true;
      break;
    case Command::kLeftReplace:
      // With two cameras the left replace moved back over the whole pair: it moves on over it.
      plan.exposures.push_back(page(Side::kLeft, 0, two ? 2 : 1));
      plan.armsCountdown = !two;
      break;
    case Command::kRightReplace:
      plan.exposures.push_back(page(Side::kRight, 0, 1));
      plan.armsCountdown = false;
      break;
    // A target advances by 0, so the page number stays at start. Unlike a test shot it is a page
    // shot, so after a failure it waits for a retake.
    case Command::kTarget:
      for (const Side side : {Side::kLeft, Side::kRight}) {
        if (side == Side::kRight && !two) break;
        plan.exposures.push_back(
            {side, book::TargetFileName(start, side == Side::kRight), true, 0, 0});
      }
      break;
  }
  return plan;
}

// Two pages from 5 end at 7, the number that comes next.
std::optional<int> EndNumber(const Plan& plan, int start) {
  std::int64_t end = start;
  for (const Exposure& e : plan.exposures) end += e.advance;
  if (end > INT_MAX) return std::nullopt;
  return static_cast<int>(end);
}

Decision ShotState::Decide() const {
  switch (phase()) {
    case Phase::kExposing:
    case Phase::kNextDue:
      return Decision::kIgnore;
    case Phase::kPending:
      return Decision::kRetake;
    case Phase::kIdle:
      break;
  }
  return Decision::kStart;
}

// Replaces any plan still held without asking, so Decide has to be consulted first. m_status runs
// parallel to the exposures. A plan without exposures ends here at once.
void ShotState::Begin(Plan plan) {
  m_plan = std::move(plan);
  m_status.assign(m_plan->exposures.size(), Status::kWaiting);
  m_fired = false;
  EndIfDone();
}

std::vector<std::size_t> ShotState::Due() const {
  std::vector<std::size_t> due;
  if (phase() != Phase::kNextDue) return due;
  for (std::size_t i = 0; i < m_status.size(); ++i) {
    if (m_status[i] != Status::kWaiting) continue;
    due.push_back(i);
    // Both cameras are offered together only before the first firing. m_fired survives Resume, so
    // retakes go one at a time.
    if (!m_plan->together || m_fired) break;
  }
  return due;
}

// Checks this exposure's own status, not the phase: the second of two fired together is marked
// while the first is already awaited.
void ShotState::Fired(std::size_t index) {
  if (index >= m_status.size() || m_status[index] != Status::kWaiting) return;
  m_status[index] = Status::kAwaited;
  m_fired = true;
}

void ShotState::Received(std::size_t index) {
  if (index >= m_status.size() || m_status[index] != Status::kAwaited) return;
  m_status[index] = Status::kReceived;
}

// Returns the exposures that can now be counted, in plan order without gaps. If the right picture
// (1) is saved first the result is empty; saving the left (0) then returns 0 and 1. The last count
// drops the plan, so what the caller needs from it must be read before.
std::vector<std::size_t> ShotState::Saved(std::size_t index) {
  std::vector<std::size_t> counted;
  if (index >= m_status.size() ||
      (m_status[index] != Status::kAwaited && m_status[index] != Status::kReceived))
    return counted;
  m_status[index] = Status::kSaved;
  for (std::size_t i = 0; i < m_status.size() &&
                          (m_status[i] == Status::kSaved || m_status[i] == Status::kCounted);
       ++i) {
    if (m_status[i] == Status::kSaved) {
      m_status[i] = Status::kCounted;
      counted.push_back(i);
    }
  }
  EndIfDone();
  return counted;
}

// Takes a waiting exposure too, for one that could not be fired at all.
void ShotState::Failed(std::size_t index) {
  if (index >= m_status.size()) return;
  if (m_status[index] != Status::kAwaited && m_status[index] != Status::kReceived &&
      m_status[index] != Status::kWaiting)
    return;
  m_status[index] = Status::kFailed;
  if (!m_plan->exposures[index].pageShot) {
    // A test shot names no page: nothing is retaken, and what was not fired yet is not fired.
    for (Status& s : m_status) {
      // Counting them lets EndIfDone finish the plan. A picture still awaited from the other
      // camera keeps its status and holds the plan open until it is settled.
      if (s == Status::kWaiting || s == Status::kFailed) s = Status::kCounted;
    }
  }
  EndIfDone();
}

// Only failed exposures go back to waiting; saved and counted ones keep their pictures.
void ShotState::Resume() {
  if (phase() != Phase::kPending) return;
  for (Status& s : m_status) {
    if (s == Status::kFailed) s = Status::kWaiting;
  }
}

void ShotState::SetCamera(Side side, const QString& identity) {
  if (phase() == Phase::kPending) m_plan->cameras[side == Side::kRight ? 1 : 0] = identity;
}

void ShotState::DropPending() {
  if (phase() != Phase::kPending) return;
  m_plan.reset();
  m_status.clear();
}

// Reports what is left of a pending shot, then drops it. With the left failed and the right saved,
// nothing was counted yet, so advance is 2; with the left counted and the right failed it is 1.
ShotState::GivenUp ShotState::GiveUp() {
  GivenUp given;
  if (phase() != Phase::kPending) return given;
  bool anySaved = false;
  int rest = 0;
  for (std::size_t i = 0; i < m_status.size(); ++i) {
    const Status s = m_status[i];
    if (s == Status::kFailed) given.failed.push_back(i);
    if (s == Status::kSaved) given.saved.push_back(i);
    anySaved = anySaved || s == Status::kSaved || s == Status::kCounted;
    // Counted exposures were already handed out by Saved, so adding their advance again would skip
    // numbers.
    if (s != Status::kCounted) rest += m_plan->exposures[i].advance;
  }
  const bool replace = m_plan->command == Command::kDoubleReplace ||
                       m_plan->command == Command::kLeftReplace ||
                       m_plan->command == Command::kRightReplace;
  // A new shot without any picture saved leaves the advance untouched, so its numbers can be used
  // again; a replace moves on over its pages regardless.
  if (anySaved || replace) given.advance = rest;
  DropPending();
  return given;
}

// Worked out from the statuses at each call, so it cannot disagree with them. An awaited picture
// outranks everything, and a failure shows as kPending only once no picture is awaited or being
// saved.
Phase ShotState::phase() const {
  if (!m_plan) return Phase::kIdle;
  bool failed = false, waiting = false, received = false;
  for (const Status s : m_status) {
    if (s == Status::kAwaited) return Phase::kExposing;
    failed = failed || s == Status::kFailed;
    waiting = waiting || s == Status::kWaiting;
    received = received || s == Status::kReceived;
  }
  // A picture being saved keeps the shot in flight; the next camera may fire meanwhile.
  if (received) return waiting && !failed ? Phase::kNextDue : Phase::kExposing;
  if (failed) return Phase::kPending;
  return waiting ? Phase::kNextDue : Phase::kIdle;
}

std::optional<std::size_t> ShotState::AwaitedOn(Side side) const {
  for (std::size_t i = 0; i < m_status.size(); ++i) {
    if (m_status[i] == Status::kAwaited && m_plan->exposures[i].side == side) return i;
  }
  return std::nullopt;
}

// The most urgent status wins, whatever the order of the exposures. The pointer leads into m_plan
// and dies with it, for example when Saved counts the last picture.
const Exposure* ShotState::Current() const {
  if (!m_plan) return nullptr;
  for (const Status wanted :
       {Status::kAwaited, Status::kReceived, Status::kFailed, Status::kWaiting}) {
    for (std::size_t i = 0; i < m_status.size(); ++i) {
      if (m_status[i] == wanted) return &m_plan->exposures[i];
    }
  }
  return nullptr;
}

// Saved is not enough: a picture held back behind a failed one keeps the plan alive until that one
// is retaken or given up.
void ShotState::EndIfDone() {
  if (!m_plan) return;
  for (const Status s : m_status) {
    if (s != Status::kCounted) return;
  }
  m_plan.reset();
  m_status.clear();
}

}  // namespace shot
