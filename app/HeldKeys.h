// Paginor Capture. Which keys are held down: a key's first press told from the repeats of a key
// held down.
#pragma once

#include <cstdint>
#include <map>
#include <set>

namespace keys {

// Tells a key's first press from its repeats by the press and release of each key, whatever the
// platform's repeat flag says. A held key (a foot pedal, a firm press) repeats: under X the server
// sends each repeat as a release and a press with the same time, and Qt marks the pair as a
// repeat only when it finds the press already queued behind the release (it often does not, on a
// loaded machine or for keypad keys); other servers send bare presses without any release.
//
// A key is a number of the caller's choosing, the same for its press and its release (the
// keyboard's scan code, where the platform gives one). Times are the events' own, in
// milliseconds; 0 where the platform gives none, which never matches.
class HeldKeys {
 public:
  // A press: true for the key's first press; false for a repeat, which is a press marked as a
  // repeat, a press of a key that is down, or a press with the time of the key's last release.
  bool Press(std::uint64_t key, std::uint64_t time, bool autoRepeat);
  // A release. A release marked as a repeat's leaves the key down.
  void Release(std::uint64_t key, std::uint64_t time, bool autoRepeat);
  // Nothing is held any more: the program no longer receives the keyboard's releases.
  void Clear();
  bool IsDown(std::uint64_t key) const { return m_down.count(key) != 0; }

 private:
  std::set<std::uint64_t> m_down;
  std::map<std::uint64_t, std::uint64_t> m_releasedAt;  // each key's last release, by its time
};

}  // namespace keys
