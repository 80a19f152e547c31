// Paginor Capture. The caption each page viewer carries: the file it shows, the camera that took
// it, and what its side is doing now. Free of widgets.
#pragma once

#include <QString>
#include <optional>

#include "capture/ShotState.h"

namespace caption {

// What a side is doing, as the shot state tells it.
enum class Activity {
  kIdle,         // nothing shot on this side yet
  kShooting,     // its camera was told to fire, or fires next
  kDownloading,  // its picture is being written; see percent
  kSaved,        // the picture on screen is the side's last one, saved
  kFailed,       // its page failed and waits: the next Enter retakes it
};

// Whether the side has a camera to shoot with.
enum class Link {
  kConnected,  // the side's camera is listed
  kMissing,    // the side's camera went away while the window ran
  kNone,       // no camera stands for this side
};

struct SideView {
  QString shownFile;    // name of the file on screen; empty: none yet
  QString shownCamera;  // the camera that took it; empty: not known
  Activity activity = Activity::kIdle;
  QString pageFile;  // the page being shot or downloaded, or the one Enter retakes
  int percent = 0;   // of the download, while downloading
  Link link = Link::kConnected;
  QString sideCamera;  // the side's camera: the one missing, for kMissing
  QString check;       // what the page checks found on the file on show ("Check: blurred?")
};

// What the side's exposure is doing, from the shot state: `downloadPercent` is the percentage of
// the side's running download, or negative while the side has none. `anyShown`: the side's viewer has a
// picture.
struct ActivityOf {
  Activity activity = Activity::kIdle;
  QString pageFile;
  int percent = 0;
};
ActivityOf SideActivity(const shot::ShotState& state, shot::Side side, int downloadPercent,
                        bool anyShown);

// The line of a side's camera figures: "Battery 75% · 412 shots left", "Mains power", with a
// warning while the battery is at kLowBattery or below, or the card takes kFewShots or fewer.
// Empty while the camera told neither.
inline constexpr int kLowBattery = 15;
inline constexpr int kFewShots = 20;
struct FiguresLine {
  QString text;
  bool warns = false;
};
FiguresLine FiguresText(std::optional<int> battery, std::optional<int> shotsLeft);

// The caption's two lines: "0013.JPG · Virtual Camera A", then the side's state; a failed
// page's line goes first ("0016.JPG failed: Enter retakes it", then "On show: 0014.JPG · ...").
QString CaptionText(const SideView& view);

}  // namespace caption
