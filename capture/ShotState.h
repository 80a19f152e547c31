// Paginor Capture. The state of the shot sequence: what is in flight, what is pending, which names
// the running shot writes, and what a command may do now. Free of widgets.
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace shot {

// The commands that start a shot.
// kTarget: a pair of the colour or grey target, one picture per camera, saved beside the pages
// under the target names of the pair's number ("T001-L.JPG", "T001-R.JPG").
enum class Command { kDoubleShoot, kTest, kDoubleReplace, kLeftReplace, kRightReplace, kTarget };

enum class Side { kLeft = 0, kRight = 1 };

// One exposure of a shot: a camera fires, its picture is saved, then the start number moves on.
struct Exposure {
  Side side = Side::kLeft;
  QString fileName;      // the page's file name, or the test shot's "test_cam.jpg" (left page)
                         // and "test_cam2.jpg" (right page)
  bool pageShot = true;  // a page: saved in the target folder and counted
  int advance = 0;       // added to the start number once the picture is saved
  int page = 0;          // the page's number (0 for a test shot)
};

// A whole shot as its command planned it when it started. The names are fixed then: the start
// number or the name fields changed during the shot apply to the next one.
struct Plan {
  Command command = Command::kDoubleShoot;
  QString folder;                   // target folder of the pages (without a trailing "/")
  std::vector<Exposure> exposures;  // in the order the cameras fire
  // The end of the shot starts timed capture's countdown when "Timed Capture" is checked.
  bool armsCountdown = false;
  // Both cameras fire at the same moment, each picture still to its own page.
  bool together = false;
  // The cameras of the left and right page, by identity, as they stood when the shot began: a
  // camera plugged or unplugged during the shot changes the list's order, not the pair.
  std::array<QString, 2> cameras;
  // Their positions in the list when the shot began; used only for a side that has no camera
  // there, so that the camera layer names the fault.
  std::array<int, 2> cameraIndex{0, 1};
};

// Builds the plan of a command. `start` is the start number after a replace command stepped it
// back, or a target pair's number; `name(n)` is the file name of page n; `cameras` is 1 or more.
Plan MakePlan(Command command, unsigned cameras, int start, const QString& folder,
              const std::function<QString(int)>& name);

// A target pair's pictures are saved in the book's folder and retaken as pages are, but they are
// no pages: no page line, no count, no page check, no number moved.
inline bool IsTarget(const Plan& plan) { return plan.command == Command::kTarget; }

// The start number the plan leaves behind when every page of it is saved, or nullopt when that
// number is past the range of int: a start number that cannot advance would write two pages
// under one name.
std::optional<int> EndNumber(const Plan& plan, int start);

// What a shot command may do now.
enum class Decision {
  kStart,   // start the command's own shot
  kRetake,  // a page failed before: retake it (and go on with the rest of its shot) instead
  kIgnore,  // a shot is in flight: nothing starts until its pictures are saved or have failed
};

enum class Phase {
  kIdle,      // no shot, nothing pending
  kExposing,  // a take-picture command went out; its picture has not arrived or is being saved
  kNextDue,   // the next exposure of the shot is due: its camera fires now
  kPending,   // an exposure failed and nothing is awaited; its page is retaken by the next command
};

// Where each exposure of the running shot stands.
// kReceived: the picture is whole on the computer and its file is being saved; the next camera of
// a shot fired one at a time may fire meanwhile, as this camera's part is over.
enum class Status { kWaiting, kAwaited, kReceived, kSaved, kCounted, kFailed };

// The shot sequence. An exposure's picture is saved when it arrives, but pages are counted (and
// the start number moved on) strictly in the plan's order: the left page before the right one,
// even when both cameras fired together and the right picture came first.
class ShotState {
 public:
  Decision Decide() const;

  // A new shot starts; its first exposures are due at once. Any pending page is dropped.
  void Begin(Plan plan);
  // The exposures to fire now: the next one of a shot fired one camera at a time; every one of a
  // shot fired together when it begins. A failed exposure is retaken alone.
  std::vector<std::size_t> Due() const;
  void Fired(std::size_t index);
  // The picture of an awaited exposure is whole on the computer; its file is being saved.
  void Received(std::size_t index);
  // The picture of an awaited or received exposure was saved: answers the exposures that are
  // counted now, in order (none while an earlier page is not saved yet).
  std::vector<std::size_t> Saved(std::size_t index);
  // An awaited, received or due exposure failed. A failed test shot is simply over; a page stays
  // pending.
  void Failed(std::size_t index);
  // The pending pages are due again, to be retaken one at a time.
  void Resume();
  // A pending shot's side is shot by another camera from now on (the one bound to that side since
  // its camera went for good).
  void SetCamera(Side side, const QString& identity);
  // Drops the pending shot (the operator chose to go on without its pages).
  void DropPending();
  // Gives up the pending shot and says what that leaves to do; the shot is dropped.
  struct GivenUp {
    std::vector<std::size_t> failed;  // the pages given up
    std::vector<std::size_t> saved;   // saved, but not counted yet because a page before failed
    // The start number's step past the shot. A pair that saved any page is stepped over whole,
    // so that no page of it is written over and left pages keep their numbers' parity; so is a
    // replace, whose pages were there before. A new shot that saved nothing leaves its numbers
    // to the next one.
    int advance = 0;
  };
  GivenUp GiveUp();

  Phase phase() const;
  // A shot is in flight: from its first take-picture command until its last picture is saved
  // or an exposure failed with nothing else awaited.
  bool InFlight() const { return phase() == Phase::kExposing || phase() == Phase::kNextDue; }
  bool Exposing() const { return phase() == Phase::kExposing; }
  bool Pending() const { return phase() == Phase::kPending; }
  // The plan of the running or pending shot; null when idle.
  const Plan* plan() const { return m_plan ? &*m_plan : nullptr; }
  Status status(std::size_t index) const { return m_status.at(index); }
  // The exposure awaited from the camera of that side, if any.
  std::optional<std::size_t> AwaitedOn(Side side) const;
  // The exposure the operator is told about: the first awaited, else the first being saved, else
  // the first failed, else the first due; null when idle.
  const Exposure* Current() const;

 private:
  void EndIfDone();

  std::optional<Plan> m_plan;
  std::vector<Status> m_status;
  bool m_fired = false;  // an exposure of this shot was fired
};

}  // namespace shot
