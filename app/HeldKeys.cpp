// Paginor Capture. Which keys are held down.
#include "app/HeldKeys.h"

namespace keys {

bool HeldKeys::Press(std::uint64_t key, std::uint64_t time, bool autoRepeat) {
  const auto released = m_releasedAt.find(key);
  const bool pairedWithRelease =
      time != 0 && released != m_releasedAt.end() && released->second == time;
  // Must be asked before the insert below, after which every key is down.
  const bool heldWithoutRelease = m_repeats == Repeats::kBarePresses && IsDown(key);
  const bool repeat = autoRepeat || pairedWithRelease || heldWithoutRelease;
  // Done for repeats too: the release that came with one has just taken the key out.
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
  // Old release times go too, so no later press is paired with them.
  m_releasedAt.clear();
}

}  // namespace keys
