// Paginor Capture. Tests of --simulate option parsing.
#include <gtest/gtest.h>

#include <string>

#include <QCryptographicHash>
#include <QImage>

#include "camera/sim/SimPicture.h"
#include "camera/sim/SimRig.h"

namespace {

// Checks the parser of the rig's option text and the pictures the rig makes. Each Good row holds a
// text and the values expected after it, with the defaults wherever the text names no option: 2
// cameras, 6000x4000, 40, 250, 75 and 0. ParseOptions answers an empty string on success; on
// failure it answers one line that names the bad part and leaves the caller's options as they
// were. The last test reads the comments of finished pictures back and decodes one.
struct Good {
  const char* text;
  int cameras;
  int width;
  int height;
  double bandwidth;
  int shutter;
  int battery;
  std::uint32_t failInit;
};

TEST(SimOptions, GoodInputsGiveTheirValuesAndDefaultsElsewhere) {
  const Good cases[] = {
      {"", 2, 6000, 4000, 40, 250, 75, 0},
      {"cameras=3", 3, 6000, 4000, 40, 250, 75, 0},
      {"cameras=0", 0, 6000, 4000, 40, 250, 75, 0},
      {"cameras=8", 8, 6000, 4000, 40, 250, 75, 0},
      {"size=640x480", 2, 640, 480, 40, 250, 75, 0},
      {"bandwidth=0", 2, 6000, 4000, 0, 250, 75, 0},
      {"bandwidth=12.5", 2, 6000, 4000, 12.5, 250, 75, 0},
      {"shutter=0", 2, 6000, 4000, 40, 0, 75, 0},
      {"battery=101", 2, 6000, 4000, 40, 250, 101, 0},
      {"fail-init=0x80", 2, 6000, 4000, 40, 250, 75, 0x80},
      {"fail-init=0X2003", 2, 6000, 4000, 40, 250, 75, 0x2003},
      {"fail-init=129", 2, 6000, 4000, 40, 250, 75, 129},
      {"cameras=1,size=8688x5792,bandwidth=20,shutter=1000,battery=5,fail-init=0xffffffff", 1, 8688,
       5792, 20, 1000, 5, 0xffffffff},
      {"cameras=1,cameras=4", 4, 6000, 4000, 40, 250, 75, 0},  // the last one counts
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.text);
    sim::Options o;
    o.cameras = -1;
    ASSERT_EQ(sim::ParseOptions(c.text, &o), "");
    EXPECT_EQ(o.cameras, c.cameras);
    EXPECT_EQ(o.width, c.width);
    EXPECT_EQ(o.height, c.height);
    EXPECT_DOUBLE_EQ(o.bandwidthMBps, c.bandwidth);
    EXPECT_EQ(o.shutterMs, c.shutter);
    EXPECT_EQ(o.battery, c.battery);
    EXPECT_EQ(o.failInit, c.failInit);
    EXPECT_TRUE(o.stampEachPicture);
  }
  sim::Options o;
  ASSERT_EQ(sim::ParseOptions("stamp=0", &o), "");
  EXPECT_FALSE(o.stampEachPicture);
  // A card is told only when asked for.
  EXPECT_EQ(o.card, -1);
  for (const auto& [text, card] :
       {std::pair{"card=0", 0}, {"card=412", 412}, {"cameras=1,card=7", 7}}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(sim::ParseOptions(text, &o), "");
    EXPECT_EQ(o.card, card);
  }
}

TEST(SimOptions, BadInputsAreRefusedWithOneLineNamingTheBadPart) {
  const std::pair<const char*, const char*> cases[] = {
      {"frames=2", "frames"},
      {"Cameras=2", "Cameras"},
      {"cameras", "cameras"},
      {"cameras=", "cameras="},
      {"cameras=9", "cameras=9"},
      {"cameras=-1", "cameras=-1"},
      {"cameras=two", "cameras=two"},
      {"cameras=2x", "cameras=2x"},
      {"size=640", "size=640"},
      {"size=640x", "size=640x"},
      {"size=x480", "size=x480"},
      {"size=10x10", "size=10x10"},
      {"size=640*480", "size=640*480"},
      {"bandwidth=-1", "bandwidth=-1"},
      {"bandwidth=fast", "bandwidth=fast"},
      {"bandwidth=1.2.3", "bandwidth=1.2.3"},
      {"shutter=0.5", "shutter=0.5"},
      {"battery=-5", "battery=-5"},
      {"card=-1", "card=-1"},
      {"card=full", "card=full"},
      {"fail-init=0xZZ", "fail-init=0xZZ"},
      {"stamp=2", "stamp=2"},
      {"fail-init=0x", "fail-init=0x"},
      {"fail-init=0x100000000", "fail-init=0x100000000"},
      {"cameras=2,,size=640x480", "empty"},
      {"cameras=2,", "empty"},
      {"cameras=2,shutter=5,colour=red", "colour"},
  };
  for (const auto& [text, part] : cases) {
    SCOPED_TRACE(text);
    sim::Options o;
    o.cameras = 5;
    const std::string message = sim::ParseOptions(text, &o);
    EXPECT_NE(message.find(part), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_EQ(o.cameras, 5) << "options are left alone on failure";
  }
}

// A camera that encodes its page once still gives every picture its own comment, and so its own
// bytes, in a picture that decodes whole.
TEST(SimOptions, PicturesEncodedOnceDifferOnlyInTheirComment) {
  sim::PictureMaker maker("Virtual Camera B", false, 320, 240, false);
  const auto first = maker.Take(1);
  maker.Prepare(2);
  const auto second = maker.Take(2);
  EXPECT_EQ(sim::ReadJpegComment(*first), "Virtual Camera B #000001");
  EXPECT_EQ(sim::ReadJpegComment(*second), "Virtual Camera B #000002");
  EXPECT_NE(*first, *second);
  // The number is padded to six digits, so both comments have the same length.
  EXPECT_EQ(first->size(), second->size());
  const QImage decoded = QImage::fromData(
      reinterpret_cast<const uchar*>(second->data()), static_cast<int>(second->size()), "JPG");
  // A picture that fails to decode gives a null image of size 0x0, so this also checks the
  // decoding.
  EXPECT_EQ(decoded.size(), QSize(320, 240));
  // A longer comment moves the picture data along; a JPEG without one is left as it was.
  const std::string longer = sim::WithComment(*first, std::string(300, 'x'));
  EXPECT_EQ(sim::ReadJpegComment(longer), std::string(300, 'x'));
  // The old comment has 24 characters, so the picture grows by 276 bytes. At 300 characters the
  // length no longer fits in one byte, so both bytes of the JPEG segment's length field are put to
  // use.
  EXPECT_EQ(longer.size(), first->size() + 300 - std::string("Virtual Camera B #000001").size());
  EXPECT_EQ(sim::WithComment("not a picture", "c"), "not a picture");
}

// A camera that encodes its page once does not keep the drawn page (tens of MB at full size)
// once it is encoded: it holds less than the page's pixels. A picture a fault spoils draws the
// page again and lets it go too; the clean pictures after it are the same encoding as before.
TEST(SimOptions, PicturesEncodedOnceLetTheDrawnPageGo) {
  constexpr int kWidth = 320, kHeight = 240;
  constexpr std::size_t kPagePixels = std::size_t{kWidth} * kHeight * 3;
  sim::PictureMaker maker("Virtual Camera A", true, kWidth, kHeight, false);
  const auto first = maker.Take(1);
  maker.Prepare(2);
  const auto second = maker.Take(2);
  maker.Prepare(3);
  (void)maker.Take(3);  // waits for the work ahead
  EXPECT_LT(maker.HeldBytes(), kPagePixels) << "the drawn page is kept";
  EXPECT_EQ(*second, sim::WithComment(*first, "Virtual Camera A #000002"));

  sim::PictureFault blur;
  blur.blurRadius = 4;
  const auto spoilt = maker.Take(4, blur);
  EXPECT_EQ(sim::ReadJpegComment(*spoilt), "Virtual Camera A #000004");
  EXPECT_NE(*spoilt, sim::WithComment(*first, "Virtual Camera A #000004")) << "not blurred";
  EXPECT_LT(maker.HeldBytes(), kPagePixels) << "the page drawn for the fault is kept";
  const auto after = maker.Take(5);
  EXPECT_EQ(*after, sim::WithComment(*first, "Virtual Camera A #000005"));
}

// A maker that hashes each picture gives each its SHA-256, made with it (ahead, for one
// prepared), a spoilt picture's of its own bytes too; one that does not gives none.
TEST(SimOptions, EachPictureComesWithItsHashWhenTheMakerHashesEach) {
  const auto sha = [](const std::string& bytes) {
    return QCryptographicHash::hash(QByteArrayView(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
  };
  for (const bool stampEach : {true, false}) {
    for (const bool hashEach : {true, false}) {
      SCOPED_TRACE(std::string(stampEach ? "stamped" : "encoded once") +
                   (hashEach ? ", hashed with each picture" : ", not hashing"));
      sim::PictureMaker maker("Virtual Camera B", false, 160, 120, stampEach, hashEach);
      const auto hashOf = [&](const std::string& bytes) {
        return hashEach ? sha(bytes) : std::string();
      };
      std::string digest = "x";
      const auto first = maker.Take(1, {}, &digest);
      EXPECT_EQ(digest, hashOf(*first));
      maker.Prepare(2);
      const auto prepared = maker.Take(2, {}, &digest);
      EXPECT_EQ(digest, hashOf(*prepared));
      sim::PictureFault dark;
      dark.darkFactor = 0.5;
      const auto spoilt = maker.Take(3, dark, &digest);
      EXPECT_EQ(digest, hashOf(*spoilt));
      EXPECT_NE(sha(*first), sha(*prepared));
    }
  }
}

}  // namespace
