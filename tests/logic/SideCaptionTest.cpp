// Paginor Capture. Tests of the viewer captions: their text, and each side's state as the shot
// state moves.
#include <gtest/gtest.h>

#include "capture/SideCaption.h"
#include "tests/logic/PrintQString.h"

namespace caption {
namespace {

TEST(SideCaption, TextOfEachStateAndCameraLink) {
  using A = Activity;
  using L = Link;
  struct Case {
    const char* shown;
    const char* camera;
    Activity activity;
    const char* page;
    int percent;
    Link link;
    const char* sideCamera;
    const char* text;
  } cases[] = {
      {"", "", A::kIdle, "", 0, L::kConnected, "", "No picture yet"},
      {"", "", A::kShooting, "0001.JPG", 0, L::kConnected, "",
       "No picture yet\nShooting 0001.JPG\u2026"},
      {"0013.JPG", "Virtual Camera A", A::kSaved, "", 0, L::kConnected, "",
       "0013.JPG \u00b7 Virtual Camera A\nSaved"},
      {"0013.JPG", "Virtual Camera A", A::kDownloading, "0015.JPG", 45, L::kConnected, "",
       "0013.JPG \u00b7 Virtual Camera A\nDownloading 0015.JPG: 45%"},
      {"0014.JPG", "Virtual Camera B", A::kFailed, "0016.JPG", 0, L::kConnected, "",
       "0016.JPG failed: Enter retakes it\nOn show: 0014.JPG \u00b7 Virtual Camera B"},
      {"", "", A::kFailed, "0001.JPG", 0, L::kConnected, "",
       "0001.JPG failed: Enter retakes it\nNo picture yet"},
      // A picture whose camera is not known still names its file.
      {"test_cam.jpg", "", A::kSaved, "", 0, L::kConnected, "", "test_cam.jpg\nSaved"},
      // A side whose camera went away says so instead of "Saved", and with a failed page that
      // Enter can't retake until the camera is back.
      {"0014.JPG", "Virtual Camera B", A::kSaved, "", 0, L::kMissing, "Virtual Camera B",
       "0014.JPG \u00b7 Virtual Camera B\nVirtual Camera B is not connected"},
      {"0014.JPG", "Virtual Camera B", A::kFailed, "0016.JPG", 0, L::kMissing, "Virtual Camera B",
       "Virtual Camera B is not connected: 0016.JPG waits for it\nOn show: 0014.JPG \u00b7 "
       "Virtual Camera B"},
      {"0013.JPG", "Virtual Camera A", A::kShooting, "0015.JPG", 0, L::kMissing, "Virtual Camera A",
       "0013.JPG \u00b7 Virtual Camera A\nVirtual Camera A is not connected \u00b7 Shooting "
       "0015.JPG\u2026"},
      {"", "", A::kIdle, "", 0, L::kNone, "", "No picture yet\nNo camera for this page"},
      {"0003.JPG", "Virtual Camera B", A::kSaved, "", 0, L::kNone, "",
       "0003.JPG \u00b7 Virtual Camera B\nNo camera for this page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SideView view;
    view.shownFile = QString::fromUtf8(c.shown);
    view.shownCamera = QString::fromUtf8(c.camera);
    view.activity = c.activity;
    view.pageFile = QString::fromUtf8(c.page);
    view.percent = c.percent;
    view.link = c.link;
    view.sideCamera = QString::fromUtf8(c.sideCamera);
    EXPECT_EQ(CaptionText(view), QString::fromUtf8(c.text));
  }
}

QString Name(int n) { return QString::asprintf("%04d.JPG", n); }

// "L:shooting 0005.JPG R:saved" from both sides' activities.
std::string Describe(const shot::ShotState& state, int percent, bool leftShown, bool rightShown) {
  std::string out;
  for (const shot::Side side : {shot::Side::kLeft, shot::Side::kRight}) {
    const ActivityOf a =
        SideActivity(state, side, percent, side == shot::Side::kLeft ? leftShown : rightShown);
    if (!out.empty()) out += ' ';
    out += side == shot::Side::kLeft ? "L:" : "R:";
    switch (a.activity) {
      case Activity::kIdle:
        out += "idle";
        break;
      case Activity::kShooting:
        out += "shooting " + a.pageFile.toStdString();
        break;
      case Activity::kDownloading:
        out += "downloading " + a.pageFile.toStdString() + " " + std::to_string(a.percent);
        break;
      case Activity::kSaved:
        out += "saved";
        break;
      case Activity::kFailed:
        out += "failed " + a.pageFile.toStdString();
        break;
    }
  }
  return out;
}

TEST(SideCaption, EachSideFollowsTheShotState) {
  shot::ShotState state;
  EXPECT_EQ(Describe(state, -1, false, false), "L:idle R:idle");
  state.Begin(shot::MakePlan(shot::Command::kDoubleShoot, 2, 5, "/b", Name));
  EXPECT_EQ(Describe(state, -1, false, false), "L:shooting 0005.JPG R:idle");
  for (const std::size_t due : state.Due()) state.Fired(due);
  EXPECT_EQ(Describe(state, 30, false, false), "L:downloading 0005.JPG 30 R:idle");
  for (const std::size_t due : state.Due()) state.Fired(due);
  ASSERT_EQ(state.Saved(0), std::vector<std::size_t>({0}));
  // The right camera fires in a moment: its side is already shooting.
  EXPECT_EQ(Describe(state, -1, true, false), "L:saved R:shooting 0006.JPG");
  for (const std::size_t due : state.Due()) state.Fired(due);
  EXPECT_EQ(Describe(state, 99, true, false), "L:saved R:downloading 0006.JPG 99");
  state.Failed(1);
  // The failed page waits under its own name; the other side's page is saved.
  EXPECT_EQ(Describe(state, -1, true, false), "L:saved R:failed 0006.JPG");
  state.Resume();
  EXPECT_EQ(Describe(state, -1, true, false), "L:saved R:shooting 0006.JPG");
  for (const std::size_t due : state.Due()) state.Fired(due);
  ASSERT_EQ(state.Saved(1), std::vector<std::size_t>({1}));
  EXPECT_EQ(state.phase(), shot::Phase::kIdle);
  EXPECT_EQ(Describe(state, -1, true, true), "L:saved R:saved");

  // A right replace concerns the right side only.
  state.Begin(shot::MakePlan(shot::Command::kRightReplace, 2, 6, "/b", Name));
  EXPECT_EQ(Describe(state, -1, true, true), "L:saved R:shooting 0006.JPG");
  state.Failed(0);
  EXPECT_EQ(Describe(state, -1, true, true), "L:saved R:failed 0006.JPG");
  // The operator went on without it.
  state.DropPending();
  EXPECT_EQ(Describe(state, -1, true, true), "L:saved R:saved");

  // Both cameras together: each side follows its own exposure; a right page saved first shows
  // saved while the left one is still awaited, and a failed left page waits for its retake.
  shot::Plan together = shot::MakePlan(shot::Command::kDoubleShoot, 2, 7, "/b", Name);
  together.together = true;
  state.Begin(together);
  for (const std::size_t due : state.Due()) state.Fired(due);
  EXPECT_EQ(Describe(state, -1, true, true), "L:shooting 0007.JPG R:shooting 0008.JPG");
  state.Saved(1);
  EXPECT_EQ(Describe(state, -1, true, true), "L:shooting 0007.JPG R:saved");
  state.Failed(0);
  EXPECT_EQ(Describe(state, -1, true, true), "L:failed 0007.JPG R:saved");
}

}  // namespace
}  // namespace caption
