// Paginor Capture tests. The pair's cameras on their own, without a session: a first listing
// binds by serial number whatever the bus's order, a camera away keeps its side until Refresh,
// a camera that comes takes the free side, "Invert" swaps which slot shoots the left page, a
// camera nothing names is forgotten, and two cameras without serial numbers wait for the
// operator's answer.
#include <gtest/gtest.h>

#include <memory>

#include "camera/sim/SimRig.h"
#include "capture/Cameras.h"

namespace {

const QString kCameraA = QStringLiteral("Virtual Camera A #SIM00001");
const QString kCameraB = QStringLiteral("Virtual Camera B #SIM00002");

class CamerasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Options options;
    options.width = 600;
    options.height = 400;
    options.bandwidthMBps = 0;
    m_rig = std::make_unique<sim::SimRig>(options);
    ASSERT_EQ(m_rig->SdkInitialize(), sdk::kOk);
  }
  void TearDown() override {
    m_cameras.reset();
    if (m_rig) m_rig->SdkTerminate();
  }
  capture::Cameras& Make() {
    m_cameras = std::make_unique<capture::Cameras>(*m_rig, nullptr, camera::Handlers{},
                                                   [this] { return m_invert; });
    return *m_cameras;
  }
  void Apply(const std::string& line) { ASSERT_EQ(m_rig->ApplyControlLine(line), ""); }
  static std::array<QString, 2> Bound(const QString& slot0, const QString& slot1) {
    return {slot0, slot1};
  }

  std::unique_ptr<sim::SimRig> m_rig;
  std::unique_ptr<capture::Cameras> m_cameras;
  bool m_invert = false;
};

// Listed B before A (A unplugged and plugged back), a first run still gives A, the lower serial
// number, the first slot; and says nothing of it but binds silently.
TEST_F(CamerasTest, AFirstListingBindsTheLowerSerialFirstWhateverTheOrder) {
  Apply("unplug 0");
  Apply("plug-back");
  capture::Cameras& cameras = Make();
  const capture::Cameras::Listing listing = cameras.List(false);
  ASSERT_EQ(listing.error, sdk::kOk);
  EXPECT_TRUE(listing.first);
  EXPECT_TRUE(listing.changed);
  EXPECT_EQ(cameras.Count(), 2u);
  EXPECT_EQ(cameras.Rows(), QStringList({"Virtual Camera B", "Virtual Camera A"}));
  EXPECT_EQ(cameras.Pair(), Bound(kCameraA, kCameraB));
  EXPECT_EQ(listing.sides, QStringList());
  EXPECT_EQ(cameras.Problem(), QString());
  EXPECT_EQ(cameras.SideId(shot::Side::kLeft), kCameraA);
  m_invert = true;
  EXPECT_EQ(cameras.SideId(shot::Side::kLeft), kCameraB);
  EXPECT_EQ(cameras.SideId(shot::Side::kRight), kCameraA);
  // The same listing again changes nothing and names nothing.
  const capture::Cameras::Listing again = cameras.List(false);
  EXPECT_FALSE(again.first);
  EXPECT_FALSE(again.changed);
  EXPECT_TRUE(again.gone.isEmpty() && again.added.isEmpty() && again.sides.isEmpty());
}

// B goes: it keeps its side and holds the shots; Refresh frees its side, a new camera takes it,
// and B, named by nothing any more, is forgotten unless the caller still names it.
TEST_F(CamerasTest, ACameraAwayKeepsItsSideUntilRefreshAndANewOneTakesIt) {
  capture::Cameras& cameras = Make();
  ASSERT_EQ(cameras.List(false).error, sdk::kOk);
  Apply("unplug 1");
  const capture::Cameras::Listing away = cameras.List(false);
  EXPECT_EQ(away.gone, QStringList({"Virtual Camera B"}));
  EXPECT_EQ(cameras.Pair(), Bound(kCameraA, kCameraB));
  EXPECT_FALSE(cameras.IsListed(kCameraB));
  EXPECT_TRUE(cameras.Problem().startsWith("Virtual Camera B is not connected."))
      << cameras.Problem().toStdString();
  EXPECT_EQ(away.wasProblem, QString());

  const capture::Cameras::Listing refreshed = cameras.List(true);
  EXPECT_EQ(refreshed.sides, QStringList({"Virtual Camera B no longer shoots the right page."}));
  EXPECT_EQ(cameras.Pair(), Bound(kCameraA, QString()));
  EXPECT_EQ(cameras.PairSize(), 1u);
  EXPECT_EQ(cameras.Problem(), QString());

  Apply("plug");
  const capture::Cameras::Listing plugged = cameras.List(false);
  ASSERT_EQ(plugged.added.size(), 1);
  EXPECT_EQ(plugged.sides, QStringList({plugged.added[0] + " shoots the right page."}));
  EXPECT_FALSE(cameras.Pair()[1].isEmpty());
  EXPECT_NE(cameras.Pair()[1], kCameraB);

  EXPECT_EQ(cameras.Known(), 3);
  cameras.Forget({kCameraB});
  EXPECT_EQ(cameras.Known(), 3);
  cameras.Forget({});
  EXPECT_EQ(cameras.Known(), 2);
  EXPECT_EQ(cameras.Name(kCameraB), "The camera");
}

// Two cameras without serial numbers: the listing asks, no shot may start until the answer, an
// answer naming neither changes nothing, and the answer binds with "Invert" as it stands.
TEST_F(CamerasTest, TwoCamerasWithoutSerialsWaitForTheOperatorsAnswer) {
  Apply("no-serial 0");
  Apply("no-serial 1");
  m_invert = true;
  capture::Cameras& cameras = Make();
  const capture::Cameras::Listing listing = cameras.List(false);
  EXPECT_TRUE(listing.askSides);
  ASSERT_TRUE(cameras.SidesAsked());
  EXPECT_EQ(cameras.Problem(), cameras.SidesStatus());
  const auto [text, choices] = cameras.SidesQuestion();
  EXPECT_TRUE(text.contains("Which camera shoots the left page?")) << text.toStdString();
  ASSERT_EQ(choices,
            QStringList({"Virtual Camera A on usb:sim,001", "Virtual Camera B on usb:sim,002"}));
  EXPECT_EQ(cameras.AnswerSides("Virtual Camera C on usb:sim,009"), QString());
  EXPECT_TRUE(cameras.SidesAsked());

  EXPECT_EQ(cameras.AnswerSides(choices[1]).toStdString(),
            "Left page: Virtual Camera B, right page: Virtual Camera A.");
  EXPECT_FALSE(cameras.SidesAsked());
  EXPECT_EQ(cameras.Problem(), QString());
  // Inverted, slot 1 shoots the left page: B went there, A to slot 0.
  EXPECT_TRUE(cameras.SideId(shot::Side::kLeft).endsWith("usb:sim,002"))
      << cameras.SideId(shot::Side::kLeft).toStdString();
  EXPECT_TRUE(cameras.SideId(shot::Side::kRight).endsWith("usb:sim,001"))
      << cameras.SideId(shot::Side::kRight).toStdString();
  EXPECT_EQ(cameras.Pair(),
            Bound(cameras.SideId(shot::Side::kRight), cameras.SideId(shot::Side::kLeft)));
}

}  // namespace
