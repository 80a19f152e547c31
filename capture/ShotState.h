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
enum class Command { kDoubleShoot, kTest, kDoubleReplace, kLeftReplace, kRightReplace };

enum class Side { kLeft = 0, kRight = 1 };

// One exposure of a shot: a camera fires, its picture is saved, then the start number moves on.
struct Exposure {
  Side side = Side::kLeft;
  QString fileName;      // the page's file name, or the test shot's "test_cam.jpg"
  bool pageShot = true;  // a page: saved in the target folder and counted
  int advance = 0;       // added to the start number once the picture is saved
};

// A whole shot as its command planned it when it started. The names are fixed then: the start
// number or the name fields changed during the shot apply to the next one.
struct Plan {
  Command command = Command::kDoubleShoot;
  QString folder;                   // target folder of the pages (without a trailing "/")
  std::vector<Exposure> exposures;  // in the order the cameras fire
  // The end of the shot starts timed capture's countdown when "Timed Capture" is checked.
  bool armsCountdown = false;
  // The cameras of the left and right page, by identity, as they stood when the shot began: a
  // camera plugged or unplugged during the shot changes the list's order, not the pair.
  std::array<QString, 2> cameras;
  // Their positions in the list when the shot began; used only for a side that has no camera
  // there, so that the camera layer names the fault.
  std::array<int, 2> cameraIndex{0, 1};
};

// Builds the plan of a command. `start` is the start number after a replace command stepped it
// back; `name(n)` is the file name of page n; `cameras` is 1 or more.
Plan MakePlan(Command command, unsigned cameras, int start, const QString& folder,
              const std::function<QString(int)>& name);

// The start number the plan leaves behind when every page of it is saved, or nullopt when that
// number is past the range of int: a start number that cannot advance would write two pages
// under one name.
std::optional<int> EndNumber(const Plan& plan, int start);

// What a shot command may do now.
enum class Decision {
  kStart,   // start the command's own shot
  kRetake,  // a page failed before: retake it (and go on with the rest of its shot) instead
  kIgnore,  // a shot is in flight: nothing starts until its picture is saved or has failed
};

enum class Phase {
  kIdle,       // no shot, nothing pending
  kExposing,   // the take-picture command went out; the picture has not arrived yet
  kNextDue,    // a picture was saved; the next camera of the shot fires in a moment
  kPending,    // an exposure failed; its page is retaken by the next command
};

// Which exposure a failure or a success concerns, and what follows it.
enum class After {
  kFireNext,  // the next exposure of the shot is due
  kComplete,  // the shot is complete
};

class ShotState {
 public:
  Decision Decide(Command command) const;

  // A new shot starts with its first exposure; any pending page is dropped.
  void Begin(Plan plan);
  // The pending shot goes on from its failed exposure.
  void Resume();
  // The next exposure of the running shot fires (after kFireNext).
  void FireNext();

  // The picture of the exposure in flight was saved: answers what follows.
  After Saved();
  // The exposure in flight (or the one due next) failed. Page shots keep their failed page
  // pending; a test shot is simply over.
  void Failed();
  // Drops a pending page (the operator chose to go on without it).
  void DropPending();

  Phase phase() const { return m_phase; }
  // A shot is in flight: from its first take-picture command until its last picture is saved
  // or an exposure failed.
  bool InFlight() const { return m_phase == Phase::kExposing || m_phase == Phase::kNextDue; }
  bool Exposing() const { return m_phase == Phase::kExposing; }
  bool Pending() const { return m_phase == Phase::kPending; }
  // The plan of the running or pending shot; null when idle.
  const Plan* plan() const { return m_plan ? &*m_plan : nullptr; }
  // The exposure in flight, due next, or pending; null when idle.
  const Exposure* Current() const;
  // Whether any page was saved since the program started.
  bool AnyPageSaved() const { return m_anyPageSaved; }

 private:
  std::optional<Plan> m_plan;
  std::size_t m_index = 0;
  Phase m_phase = Phase::kIdle;
  bool m_anyPageSaved = false;
};

}  // namespace shot
