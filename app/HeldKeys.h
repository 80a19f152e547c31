// Paginor Capture. Which keys are held down: a key's first press told from the repeats of a key
// held down.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string_view>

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
//
// A release can go astray: one made just after the window that had the keyboard closed (a box
// closed by a press) goes to whatever window X gives the keyboard to next, which may be none of
// the program's. Where every repeat comes with a release (X), a press of a key thought down that
// is neither marked nor paired with a release is therefore a fresh press whose release was lost,
// and it acts.
class HeldKeys {
 public:
  // How the platform sends a held key's repeats: each with a release of its own (X), or as bare
  // presses, as other servers may.
  enum class Repeats { kBarePresses, kWithReleases };
  explicit HeldKeys(Repeats repeats = Repeats::kBarePresses) : m_repeats(repeats) {}
  // How the platform of that name (Qt's, as "xcb") sends them.
  static Repeats RepeatsOn(std::string_view platform) {
    return platform == "xcb" ? Repeats::kWithReleases : Repeats::kBarePresses;
  }

  // A press: true for the key's first press; false for a repeat, which is a press marked as a
  // repeat, a press with the time of the key's last release, or (where repeats come as bare
  // presses) a press of a key that is down.
  bool Press(std::uint64_t key, std::uint64_t time, bool autoRepeat);
  // A release. A release marked as a repeat's leaves the key down.
  void Release(std::uint64_t key, std::uint64_t time, bool autoRepeat);
  // Nothing is held any more: the program no longer receives the keyboard's releases.
  void Clear();
  bool IsDown(std::uint64_t key) const { return m_down.count(key) != 0; }

 private:
  Repeats m_repeats;
  std::set<std::uint64_t> m_down;
  std::map<std::uint64_t, std::uint64_t> m_releasedAt;  // each key's last release, by its time
};

}  // namespace keys
