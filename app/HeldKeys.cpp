// Paginor Capture. Which keys are held down.
#include "app/HeldKeys.h"

namespace keys {

bool HeldKeys::Press(std::uint64_t key, std::uint64_t time, bool autoRepeat) {
  const auto released = m_releasedAt.find(key);
  // A key released at 500 and pressed again at 500 is repeating; pressed next at 620, it counts as
  // a first press.
  const bool repeat = autoRepeat || IsDown(key) ||
                      (time != 0 && released != m_releasedAt.end() && released->second == time);
  // Repeats are inserted too, because an unmarked release just before one has already taken the
  // held key out.
  m_down.insert(key);
  return !repeat;
}

void HeldKeys::Release(std::uint64_t key, std::uint64_t time, bool autoRepeat) {
  if (autoRepeat) return;
  m_down.erase(key);
  m_releasedAt[key] = time;
}

void HeldKeys::Clear() {
  m_down.clear();
  m_releasedAt.clear();
}

}  // namespace keys
