// Paginor Capture. The sounds that tell an operator looking at the book how the shots go: a short
// one when a pair is saved, another when something needs them.
#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>
#include <memory>

namespace capture {
class CaptureSession;
}

namespace sounds {

enum class Cue {
  kSaved,    // the shot's pages are saved and counted
  kTrouble,  // a shot failed, a box is up, or the checks flagged a page
};

// The cue as a WAV file (16-bit mono PCM): a short tone, two falling ones for trouble. Made here
// rather than shipped, so the program carries no sound files.
QByteArray Wave(Cue cue);

// Listens to a capture session and plays a cue for what happened, while sounds are on (they are
// off until the operator turns them on). Per shot: trouble once, at its first failure, box or
// flagged page; else the saved cue when it settles with a page counted (a test shot counts
// none). A page the checks flag after its shot settled is trouble of its own.
//
// Playing never waits: the cue is handed to the audio system and the call returns; without a
// sound device nothing is heard and nothing is wrong. Everything runs on the GUI thread.
class Sounds : public QObject {
  Q_OBJECT

 public:
  explicit Sounds(capture::CaptureSession& session, QObject* parent = nullptr);
  ~Sounds() override;

  // On: the sounds are made ready (once) and play from the next event on.
  void SetEnabled(bool enabled);
  bool Enabled() const { return m_enabled; }

  // Tests hear the cues through a function; an empty one gives the cues back to the speakers.
  using Player = std::function<void(Cue)>;
  void SetPlayer(Player player) { m_player = std::move(player); }

 private:
  class Speaker;

  void Play(Cue cue);
  void Trouble();

  bool m_enabled = false;
  bool m_inShot = false;    // a camera was fired and the shot has not settled yet
  int m_counted = 0;        // pages counted in the shot running
  bool m_troubled = false;  // the last shot has had its trouble cue
  Player m_player;
  std::unique_ptr<Speaker> m_speaker;  // made when the sounds are first turned on
};

}  // namespace sounds
