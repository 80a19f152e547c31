// Paginor Capture. The state of the shot sequence.
#include "capture/ShotState.h"

#include <climits>
#include <cstdint>

namespace shot {

namespace {
const QString kTestShotFile = QStringLiteral("test_cam.jpg");
}  // namespace

Plan MakePlan(Command command, unsigned cameras, int start, const QString& folder,
              const std::function<QString(int)>& name) {
  Plan plan;
  plan.command = command;
  plan.folder = folder;
  const bool two = cameras > 1;
  auto page = [&](Side side, int offset, int advance) {
    const std::int64_t number = std::int64_t{start} + offset;
    return Exposure{side, name(number > INT_MAX ? INT_MAX : static_cast<int>(number)), true,
                    advance};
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
      if (two) plan.exposures.push_back({Side::kRight, kTestShotFile, false, 0});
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
  }
  return plan;
}

std::optional<int> EndNumber(const Plan& plan, int start) {
  std::int64_t end = start;
  for (const Exposure& e : plan.exposures) end += e.advance;
  if (end > INT_MAX) return std::nullopt;
  return static_cast<int>(end);
}

Decision ShotState::Decide(Command) const {
  if (InFlight()) return Decision::kIgnore;
  if (Pending()) return Decision::kRetake;
  return Decision::kStart;
}

void ShotState::Begin(Plan plan) {
  m_plan = std::move(plan);
  m_index = 0;
  m_phase = m_plan->exposures.empty() ? Phase::kIdle : Phase::kExposing;
  if (m_phase == Phase::kIdle) m_plan.reset();
}

void ShotState::Resume() {
  if (m_phase == Phase::kPending) m_phase = Phase::kExposing;
}

void ShotState::FireNext() {
  if (m_phase == Phase::kNextDue) m_phase = Phase::kExposing;
}

After ShotState::Saved() {
  if (m_phase != Phase::kExposing) return After::kComplete;
  if (m_plan->exposures[m_index].pageShot) m_anyPageSaved = true;
  if (++m_index < m_plan->exposures.size()) {
    m_phase = Phase::kNextDue;
    return After::kFireNext;
  }
  m_plan.reset();
  m_index = 0;
  m_phase = Phase::kIdle;
  return After::kComplete;
}

void ShotState::Failed() {
  if (!InFlight()) return;
  if (m_plan->exposures[m_index].pageShot) {
    m_phase = Phase::kPending;
    return;
  }
  // A failed test shot names no page: there is nothing to retake.
  m_plan.reset();
  m_index = 0;
  m_phase = Phase::kIdle;
}

void ShotState::DropPending() {
  if (!Pending()) return;
  m_plan.reset();
  m_index = 0;
  m_phase = Phase::kIdle;
}

const Exposure* ShotState::Current() const {
  if (!m_plan || m_index >= m_plan->exposures.size()) return nullptr;
  return &m_plan->exposures[m_index];
}

}  // namespace shot
