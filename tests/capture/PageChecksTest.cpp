// Paginor Capture. Tests of the page checks: the rig's faults against the findings they raise,
// and no finding on clean rig pages or on pictures drawn like the pages of real books.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <tuple>

#include "camera/sim/SimPicture.h"
#include "capture/PageCheckRunner.h"
#include "capture/PageChecks.h"
#include "decode/PageDecode.h"
#include "tests/camera/RigTestSupport.h"

namespace {

using checks::Findings;
using checks::Measure;
using checks::Measures;

Measures MeasureJpeg(const std::string& jpeg) { return Measure(checks::DecodeReduced(jpeg)); }

std::string FindingsText(const Findings& f) {
  std::string text;
  for (auto [on, name] : {std::pair{f.blurred, "blurred"}, std::pair{f.dark, "dark"},
                          std::pair{f.bright, "bright"}, std::pair{f.same, "same"}})
    if (on) text += std::string(text.empty() ? "" : " ") + name;
  return text.empty() ? "none" : text;
}

TEST(PageChecks, TheReducedDecodeIsAnEighthAndLeavesThePageFileAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string jpeg = sim::MakePicture("Virtual Camera A", true, 1, 3200, 2400);
  const QString path = dir.filePath("0001.JPG");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpeg.data(), static_cast<qint64>(jpeg.size()));
  }
  const QDateTime written = QFileInfo(path).lastModified();
  const checks::GreyImage grey = checks::DecodeReducedFile(path.toStdString());
  EXPECT_EQ(grey.width, 400);
  EXPECT_EQ(grey.height, 300);
  EXPECT_TRUE(Measure(grey).valid);
  EXPECT_EQ(rigtest::ReadFile(path), jpeg);
  EXPECT_EQ(QFileInfo(path).lastModified(), written);
  // Small pictures are reduced less, so that something is left to look at.
  EXPECT_EQ(checks::DecodeReduced(sim::MakePicture("A", true, 1, 1200, 800)).width, 600);
  // What is no JPEG, or a truncated one, gives nothing to judge, and a judge finds nothing.
  EXPECT_TRUE(checks::DecodeReduced("not a picture").Empty());
  EXPECT_TRUE(checks::DecodeReduced(std::string_view(jpeg).substr(0, 300)).Empty());
  EXPECT_TRUE(checks::DecodeReducedFile(dir.filePath("missing.JPG").toStdString()).Empty());
  // A file is read in chunks; one cut short in its header is refused as the bytes are.
  const QString cut = dir.filePath("cut.JPG");
  {
    QFile file(cut);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpeg.data(), 300);
  }
  EXPECT_TRUE(checks::DecodeReducedFile(cut.toStdString()).Empty());
  EXPECT_EQ(checks::DecodeReducedFile(path.toStdString()).pixels,
            checks::DecodeReduced(jpeg).pixels);
  checks::PageJudge judge;
  EXPECT_FALSE(judge.Judge(checks::Side::kLeft, Measure({})).Any());
}

// The viewer's decode, at the size a page is shown, gives the checks the grey their own decode
// would: the same size, the same pixels within the rounding of the colour conversion, the same
// measures; none when it is decoded coarser than the checks look.
TEST(PageChecks, TheViewersDecodeGivesTheChecksTheirGrey) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Row {
    int width, height;     // the page's
    int shown, shownTo;    // the viewer's size for it
    unsigned denominator;  // that the viewer decodes at
    bool grey;
  };
  const Row rows[] = {
      {3200, 2400, 300, 200, 8, true},   {3200, 2400, 700, 500, 4, true},
      {3200, 2400, 1500, 1100, 2, true}, {3200, 2400, 3200, 2400, 1, true},
      {1200, 800, 500, 350, 2, true},    {1200, 800, 140, 90, 8, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << "x" << row.height << " shown at " << row.shown
                                    << "x" << row.shownTo);
    const std::string jpeg = sim::MakePicture("Virtual Camera A", true, 3, row.width, row.height);
    const QString path = dir.filePath("page.JPG");
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(jpeg.data(), static_cast<qint64>(jpeg.size()));
    }
    const std::uint64_t before = decode::DecodeCount();
    const decode::Picture picture = decode::DecodeJpeg(path, row.shown, row.shownTo, {});
    EXPECT_EQ(decode::DecodeCount(), before + 1);
    ASSERT_FALSE(picture.Empty());
    EXPECT_EQ(picture.denominator, row.denominator);
    EXPECT_GE(picture.width, row.shown);
    EXPECT_EQ(picture.bgrx.size(), std::size_t(picture.width) * picture.height * 4);
    EXPECT_EQ(picture.stamp, decode::StampOf(path));
    const checks::GreyImage own = checks::DecodeReducedFile(path.toStdString());
    if (!row.grey) {
      EXPECT_TRUE(picture.grey.Empty());
      continue;
    }
    ASSERT_EQ(picture.grey.width, own.width);
    ASSERT_EQ(picture.grey.height, own.height);
    int worst = 0;
    for (std::size_t i = 0; i < own.pixels.size(); ++i)
      worst = std::max(worst, std::abs(picture.grey.pixels[i] - own.pixels[i]));
    EXPECT_LE(worst, 4);
    const Measures a = Measure(own);
    const Measures b = Measure(picture.grey);
    EXPECT_NEAR(b.focus, a.focus, 0.02);
    EXPECT_NEAR(b.white, a.white, 2);
    EXPECT_NEAR(b.edges, a.edges, 0.1 * a.edges);
    EXPECT_LT(checks::ThumbDifference(a, b), 0.6);
  }
  // A decode told to stop answers nothing.
  EXPECT_TRUE(decode::DecodeJpeg(dir.filePath("page.JPG"), 100, 100, [] { return true; }).Empty());
  EXPECT_TRUE(decode::DecodeJpeg(dir.filePath("missing.JPG"), 100, 100, {}).Empty());
}

// The grey goes to one check of the file as it was read, once; a check waits for a decode of
// its page under way, and goes on when that decode ends without one.
TEST(PageChecks, TheViewersGreyIsHandedOverOnceForTheFileAsItIs) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("0001.JPG");
  const auto write = [&](const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  };
  write(sim::MakePicture("A", true, 1, 1200, 800));
  const decode::Grey grey{2, 1, {10, 20}};
  const decode::Stamp stamp = decode::StampOf(path);
  ASSERT_TRUE(stamp.Valid());
  EXPECT_FALSE(decode::TakeGrey(path, stamp, 60000, {}));  // nothing under way: at once
  {
    decode::Pending pending(path);
    pending.Offer(stamp, grey);
  }
  // Named another way, the path is the same page's.
  const std::optional<decode::Grey> taken =
      decode::TakeGrey(dir.path() + "/./0001.JPG", stamp, 0, {});
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->pixels, grey.pixels);
  EXPECT_FALSE(decode::TakeGrey(path, stamp, 0, {}));
  // The page written over since the decode read it: the grey is not its.
  {
    decode::Pending pending(path);
    pending.Offer(stamp, grey);
  }
  QTest::qWait(20);
  write(sim::MakePicture("A", true, 2, 1200, 800));
  EXPECT_FALSE(decode::TakeGrey(path, decode::StampOf(path), 0, {}));

  // A check that waits for a decode under way takes what it offers, or goes on when it ends.
  for (const bool offers : {true, false}) {
    auto pending = std::make_shared<decode::Pending>(path);
    std::atomic<int> answer{-1};
    const decode::Stamp now = decode::StampOf(path);
    std::thread check([&] { answer = decode::TakeGrey(path, now, 60000, {}).has_value(); });
    QTest::qWait(50);
    EXPECT_EQ(answer.load(), -1);
    if (offers) {
      pending->Offer(now, grey);
    } else {
      pending.reset();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.load() != -1; }, 30000));
    check.join();
    EXPECT_EQ(answer.load(), offers ? 1 : 0);
  }
}

TEST(PageChecks, MeasuresOfKnownPictures) {
  checks::GreyImage flat{64, 48, std::vector<std::uint8_t>(64 * 48, 100)};
  Measures m = Measure(flat);
  EXPECT_DOUBLE_EQ(m.brightness, 100);
  EXPECT_DOUBLE_EQ(m.sharpness, 0);
  EXPECT_DOUBLE_EQ(m.highlights, 0);
  EXPECT_DOUBLE_EQ(m.shadows, 0);
  // Left half black, right half white: half clipped each way, an edge down the middle.
  checks::GreyImage halves{64, 48, std::vector<std::uint8_t>(64 * 48, 0)};
  for (int y = 0; y < 48; ++y)
    for (int x = 32; x < 64; ++x) halves.pixels[static_cast<std::size_t>(y * 64 + x)] = 255;
  m = Measure(halves);
  EXPECT_NEAR(m.brightness, 127.5, 0.01);
  EXPECT_DOUBLE_EQ(m.highlights, 0.5);
  EXPECT_DOUBLE_EQ(m.shadows, 0.5);
  EXPECT_GT(m.sharpness, 0);
  EXPECT_EQ(m.thumb[0], 0);
  EXPECT_EQ(m.thumb[checks::kThumbWidth - 1], 255);
  EXPECT_DOUBLE_EQ(checks::ThumbDifference(m, Measure(flat)), (100.0 + 155.0) / 2);
  // The edge down the middle rises in one step: as steep as an edge can be. The same rise
  // spread over four pixels is a blurred edge; a flat picture has no edge to judge.
  EXPECT_DOUBLE_EQ(m.focus, 1.0);
  EXPECT_GT(m.edges, 0);
  EXPECT_DOUBLE_EQ(m.white, 255);
  checks::GreyImage ramp = halves;
  for (int y = 0; y < 48; ++y)
    for (int x = 29; x < 33; ++x)
      ramp.pixels[static_cast<std::size_t>(y * 64 + x)] = static_cast<std::uint8_t>(64 * (x - 29));
  const Measures soft = Measure(ramp);
  EXPECT_GT(soft.edges, 0);
  EXPECT_LT(soft.focus, 0.5);
  EXPECT_DOUBLE_EQ(Measure(flat).edges, 0);
  EXPECT_DOUBLE_EQ(Measure(flat).white, 100);
  EXPECT_DOUBLE_EQ(checks::Median({3, 1, 2}), 2);
  EXPECT_DOUBLE_EQ(checks::Median({4, 1, 2, 3}), 2.5);
}

// The rig's faults, after three clean pairs, each row one pair. Pictures of 2400x1600, reduced
// by 4 to 600x400 as 6000x4000 is by 8, so a radius here is worth about 2.5 times as many
// pixels at 6000x4000.
TEST(PageChecks, RigFaultsRaiseTheirFindings) {
  struct Row {
    std::vector<std::string> controls;
    Findings left;
    Findings right;
  };
  const Findings none;
  const Findings blurred{.blurred = true};
  const Findings dark{.dark = true};
  const Findings same{.same = true};
  const Row rows[] = {
      {{}, none, none},
      {{"blur 0 1"}, none, none},  // a slight softness is no fault
      {{"blur 1 2"}, none, blurred},  // 5 px at 6000x4000
      {{"blur 1 3"}, none, blurred},
      {{"blur 0"}, blurred, none},  // the default radius
      {{"blur 1 16"}, none, blurred},
      {{}, none, none},
      {{"dark 0 0.8"}, none, none},  // a little less light is no fault
      {{"dark 1 0.5"}, none, dark},
      {{"dark 0"}, dark, none},  // the default factor
      {{"dark 1 0.1"}, none, dark},
      {{"blur 0 6", "dark 0 0.3"}, {.blurred = true, .dark = true}, none},
      {{}, none, none},
      {{"same 0"}, none, none},  // one side unturned: the pair moved on all the same
      {{"same 0", "same 1"}, same, same},
      {{}, none, none},
  };
  sim::SimRig rig(rigtest::FastOptions("size=2400x1600"));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  rigtest::Program programs[2] = {rigtest::Program(&rig), rigtest::Program(&rig)};
  sdk::CameraRef cameras[2];
  for (int side = 0; side < 2; ++side) {
    cameras[side] = rigtest::OpenCamera(rig, programs[side], side);
    ASSERT_NE(cameras[side], nullptr);
  }
  int shots = 0;
  const auto shoot = [&](const std::vector<std::string>& controls) {
    ++shots;
    for (const std::string& line : controls) EXPECT_EQ(rig.ApplyControlLine(line), "") << line;
    std::array<Measures, 2> m;
    for (int side = 0; side < 2; ++side) {
      rigtest::Program& program = programs[side];
      program.target = dir.filePath(QString("%1-%2.JPG").arg(side).arg(shots)).toStdString();
      EXPECT_EQ(rig.SdkSendCommand(cameras[side], sdk::kCameraCommandTakePicture, 0), 0u);
      EXPECT_TRUE(QTest::qWaitFor([&] { return program.transfers == shots; }, 60000));
      m[static_cast<std::size_t>(side)] =
          MeasureJpeg(rigtest::ReadFile(QString::fromStdString(program.target)));
    }
    return m;
  };
  checks::PageJudge judge;
  for (int i = 0; i < 3; ++i) {
    const auto m = shoot({});
    for (const Findings& f : judge.JudgePair(m[0], m[1])) EXPECT_FALSE(f.Any());
  }
  for (const Row& row : rows) {
    const auto m = shoot(row.controls);
    const auto found = judge.JudgePair(m[0], m[1]);
    const std::string what = row.controls.empty() ? "clean" : row.controls[0];
    EXPECT_EQ(FindingsText(found[0]), FindingsText(row.left)) << what << ", left";
    EXPECT_EQ(FindingsText(found[1]), FindingsText(row.right)) << what << ", right";
  }
  for (sdk::CameraRef camera : cameras) EXPECT_EQ(rig.SdkRelease(camera), 0u);
}

TEST(PageChecks, EachCheckCanBeTurnedOff) {
  const std::string clean = sim::MakePicture("A", true, 1, 1200, 800);
  sim::PictureFault blur;
  blur.blurRadius = 8;
  sim::PictureFault dark;
  dark.darkFactor = 0.3;
  const Measures cleanPage = MeasureJpeg(clean);
  const Measures blurredPage = MeasureJpeg(sim::MakePicture("A", true, 2, 1200, 800, blur));
  const Measures darkPage = MeasureJpeg(sim::MakePicture("A", true, 3, 1200, 800, dark));
  struct Row {
    bool checkBlur, checkLight, checkSame;
    Findings expected;  // of the blurred, then the dark page, then the same pair again
  };
  const Row rows[] = {
      {true, true, true, {.blurred = true, .dark = true, .same = true}},
      {false, true, true, {.dark = true, .same = true}},
      {true, false, true, {.blurred = true, .same = true}},
      {true, true, false, {.blurred = true, .dark = true}},
  };
  for (const Row& row : rows) {
    checks::Thresholds t;
    t.checkBlur = row.checkBlur;
    t.checkLight = row.checkLight;
    t.checkSame = row.checkSame;
    checks::PageJudge judge(t);
    for (int i = 0; i < 3; ++i) judge.Judge(checks::Side::kLeft, cleanPage);
    Findings found;
    found.blurred = judge.Judge(checks::Side::kLeft, blurredPage).blurred;
    found.dark = judge.Judge(checks::Side::kLeft, darkPage).dark;
    judge.JudgePair(cleanPage, cleanPage);
    found.same = judge.JudgePair(cleanPage, cleanPage)[0].same;
    EXPECT_EQ(FindingsText(found), FindingsText(row.expected));
  }
}

// 100 clean pairs of the rig, 200 pages: no finding.
TEST(PageChecks, CleanRigPagesRaiseNoFinding) {
  sim::PictureMaker left("Virtual Camera A", true, 1200, 800);
  sim::PictureMaker right("Virtual Camera B", false, 1200, 800);
  checks::PageJudge judge;
  int flagged = 0;
  for (std::uint32_t serial = 1; serial <= 100; ++serial) {
    const auto l = left.Take(serial);
    const auto r = right.Take(serial);
    left.Prepare(serial + 1);
    right.Prepare(serial + 1);
    for (const Findings& f : judge.JudgePair(MeasureJpeg(*l), MeasureJpeg(*r))) {
      flagged += f.Any();
      EXPECT_FALSE(f.Any()) << "pair " << serial << ": " << FindingsText(f);
    }
  }
  EXPECT_EQ(flagged, 0);
}

// Pictures drawn like the pages of a real book, photographed as the rig's are (the page on a
// dark cradle, a little askew, sensor noise, JPEG at 90).
enum class Kind { kText, kIllustration, kBlank, kCover, kPhotograph, kFewLines, kDarkCover };

// A box blur of `radius` pixels, across then down, twice, as the rig's.
void BoxBlur(QImage* picture, int radius) {
  const int w = picture->width();
  const int h = picture->height();
  std::vector<int> line;
  const auto blurLine = [&](uchar* first, int n, std::ptrdiff_t step) {
    line.resize(static_cast<std::size_t>(n) * 3);
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) line[static_cast<std::size_t>(3 * i + c)] = first[i * step + c];
    const int span = 2 * radius + 1;
    for (int c = 0; c < 3; ++c) {
      const auto at = [&](int i) {
        return line[static_cast<std::size_t>(3 * std::clamp(i, 0, n - 1) + c)];
      };
      int sum = 0;
      for (int i = -radius; i <= radius; ++i) sum += at(i);
      for (int i = 0; i < n; ++i) {
        first[i * step + c] = static_cast<uchar>(sum / span);
        sum += at(i + radius + 1) - at(i - radius);
      }
    }
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < h; ++y) blurLine(picture->scanLine(y), w, 3);
    for (int x = 0; x < w; ++x) blurLine(picture->scanLine(0) + 3 * x, h, picture->bytesPerLine());
  }
}

// Page `number` of `kind`; `blur` as the rig's blur radius, `light` as its lamp (scaling every
// value; above 1, an overexposure).
std::string DrawnPage(Kind kind, int number, int blur = 0, double light = 1.0) {
  QImage picture(2400, 1600, QImage::Format_RGB888);
  picture.fill(QColor(48, 46, 44));
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF page(200, 90, 2000, 1420);
  const QColor paper(240, 236, 226);
  const QColor ink(30, 30, 30);
  std::mt19937 random(static_cast<unsigned>(number * 7919 + static_cast<int>(kind)));
  // A book never lies quite square to the camera: up to a degree either way.
  p.translate(picture.width() / 2.0, picture.height() / 2.0);
  p.rotate(static_cast<double>(random() % 201) / 100.0 - 1.0);
  p.translate(-picture.width() / 2.0, -picture.height() / 2.0);
  switch (kind) {
    case Kind::kText:
    case Kind::kFewLines:
    case Kind::kBlank: {
      p.fillRect(page, paper);
      p.setPen(ink);
      QFont font(QStringLiteral("DejaVu Serif"));
      font.setPixelSize(30);
      p.setFont(font);
      const int lines = kind == Kind::kText ? 34 : kind == Kind::kFewLines ? 5 : 0;
      for (int line = 0; line < lines; ++line) {
        QString text;
        const int words = line % 9 == 8 ? 4 + static_cast<int>(random() % 5) : 14;
        for (int w = 0; w < words; ++w)
          text += QString(3 + static_cast<int>(random() % 7),
                          QChar('a' + static_cast<int>(random() % 26))) +
                  ' ';
        p.drawText(QPointF(page.left() + 160, page.top() + 110 + line * 38), text);
      }
      p.drawText(QPointF(page.center().x(), page.bottom() - 40), QString::number(number));
      break;
    }
    case Kind::kIllustration: {
      // A full-page plate: sky, hills, a tree, little fine detail; each plate its own.
      p.translate(static_cast<double>(random() % 300) - 150,
                  static_cast<double>(random() % 200) - 100);
      QLinearGradient sky(page.topLeft(), page.bottomLeft());
      sky.setColorAt(0, QColor(120, 160, 210));
      sky.setColorAt(1, QColor(230, 220, 190));
      p.fillRect(page, sky);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(70, 110, 60));
      p.drawEllipse(QRectF(page.left() - 300, page.top() + 800, 1600, 900));
      p.setBrush(QColor(90, 130, 70));
      p.drawEllipse(QRectF(page.left() + 900, page.top() + 900, 1500, 800));
      p.setBrush(QColor(80, 60, 40));
      p.drawRect(QRectF(page.left() + 1200, page.top() + 500, 60, 450));
      p.setBrush(QColor(40, 90, 40));
      p.drawEllipse(QRectF(page.left() + 1030, page.top() + 250, 400, 380));
      break;
    }
    case Kind::kPhotograph: {
      // A photograph over most of the page, soft shapes and shades, a caption under it.
      p.fillRect(page, paper);
      const QRectF photo = page.adjusted(160, 120, -160, -260);
      QLinearGradient light(photo.topLeft(), photo.bottomRight());
      light.setColorAt(0, QColor(200, 190, 170));
      light.setColorAt(1, QColor(60, 55, 50));
      p.fillRect(photo, light);
      p.setClipRect(photo);
      p.setPen(Qt::NoPen);
      for (int i = 0; i < 40; ++i) {
        const int grey = 40 + static_cast<int>(random() % 180);
        QRadialGradient shade(
            QPointF(photo.left() + random() % 1700, photo.top() + random() % 1050),
            60 + random() % 300);
        shade.setColorAt(0, QColor(grey, grey - 10, grey - 20));
        shade.setColorAt(0.7, QColor(grey, grey - 10, grey - 20, 200));
        shade.setColorAt(1, QColor(grey, grey - 10, grey - 20, 0));
        p.setBrush(shade);
        p.drawEllipse(shade.center(), shade.radius(), shade.radius() * 0.8);
      }
      p.setClipping(false);
      p.setPen(ink);
      QFont font(QStringLiteral("DejaVu Serif"));
      font.setPixelSize(26);
      p.setFont(font);
      p.drawText(QPointF(photo.left(), photo.bottom() + 60),
                 QStringLiteral("The west front, from the meadow."));
      break;
    }
    case Kind::kDarkCover: {
      p.fillRect(page, QColor(30, 28, 26));
      break;
    }
    case Kind::kCover: {
      // Dark blue cloth, a gilt title and a frame.
      p.fillRect(page, QColor(28, 36, 62));
      p.setPen(QPen(QColor(190, 160, 90), 6));
      p.drawRect(page.adjusted(80, 80, -80, -80));
      QFont font(QStringLiteral("DejaVu Serif"));
      font.setPixelSize(120);
      p.setFont(font);
      p.drawText(page, Qt::AlignCenter, QStringLiteral("A Book of Hours"));
      break;
    }
  }
  p.end();
  if (blur > 0) BoxBlur(&picture, blur);
  std::uint32_t state = static_cast<std::uint32_t>(random()) | 1;
  for (int y = 0; y < picture.height(); ++y) {
    uchar* px = picture.scanLine(y);
    for (int i = 0; i < 3 * picture.width(); ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const int grained = px[i] + static_cast<int>(state % 11) - 5;
      px[i] = static_cast<uchar>(std::clamp(static_cast<int>(grained * light + 0.5), 0, 255));
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(picture.save(&buffer, "JPG", 90));
  return bytes.toStdString();
}

// Drawn pages, each made once for the whole test program (drawing and encoding take a while).
Measures DrawnMeasures(Kind kind, int number, int blur = 0, double light = 1.0) {
  static std::map<std::tuple<Kind, int, int, double>, Measures> made;
  const auto key = std::make_tuple(kind, number, blur, light);
  const auto found = made.find(key);
  if (found != made.end()) return found->second;
  return made[key] = MeasureJpeg(DrawnPage(kind, number, blur, light));
}

// A page of a book, both sides of one kind; `blur` and `light` as the rig's faults.
struct Leaf {
  Kind kind;
  int blur = 0;
  double light = 1.0;
};

// Books as they come: pages of text, then a page unlike them (a plate, a photograph, a leaf left
// blank, a chapter's last few lines, a cover with its gilt) and text again; or such pages first
// and text after them. None of them is a fault; a fault on them is found all the same.
TEST(PageChecks, PagesOfABookRaiseOnlyTheirFaults) {
  const Leaf text{Kind::kText};
  struct Row {
    const char* name;
    std::vector<Leaf> book;
    Findings last;  // on the last pair's pages; every other page raises none
  };
  const Findings none;
  const auto after = [&](Leaf page) { return std::vector<Leaf>{text, text, text, text, page}; };
  const auto before = [&](Kind kind) {
    return std::vector<Leaf>{{kind}, {kind}, {kind}, {kind}, text, text, text};
  };
  const auto once = [&](Kind kind) { return std::vector<Leaf>{{kind}, text, text, text, text}; };
  const Row rows[] = {
      {"a plate after text", after({Kind::kIllustration}), none},
      {"a photograph after text", after({Kind::kPhotograph}), none},
      {"a blank leaf after text", after({Kind::kBlank}), none},
      {"a few lines after text", after({Kind::kFewLines}), none},
      {"a cover after text", after({Kind::kCover}), none},
      {"text after plates", before(Kind::kIllustration), none},
      {"text after photographs", before(Kind::kPhotograph), none},
      {"text after blank leaves", before(Kind::kBlank), none},
      {"text after few lines", before(Kind::kFewLines), none},
      {"text after a cover", once(Kind::kCover), none},
      {"text after a wholly dark cover", once(Kind::kDarkCover), none},
      {"the book from its cover on",
       {{Kind::kCover},
        {Kind::kBlank},
        text,
        {Kind::kIllustration},
        text,
        text,
        text,
        {Kind::kFewLines},
        {Kind::kPhotograph},
        text},
       none},
      // A blur of 2 here is 5 pixels at 6000x4000; a lamp at half is the rig's `dark 0.5`.
      {"blurred text", after({Kind::kText, 2}), {.blurred = true}},
      {"a blurred plate", after({Kind::kIllustration, 2}), {.blurred = true}},
      {"a blurred photograph", after({Kind::kPhotograph, 2}), {.blurred = true}},
      {"a blurred blank leaf", after({Kind::kBlank, 2}), {.blurred = true}},
      {"text in half the light", after({Kind::kText, 0, 0.5}), {.dark = true}},
      {"a plate in half the light", after({Kind::kIllustration, 0, 0.5}), {.dark = true}},
      {"overexposed text", after({Kind::kText, 0, 1.6}), {.bright = true}},
      {"a blurred plate after plates",
       {{Kind::kIllustration},
        {Kind::kIllustration},
        {Kind::kIllustration},
        {Kind::kIllustration, 2}},
       {.blurred = true}},
      // A cover with nothing light on it, in the light of the pages before it, cannot be told
      // from a lamp gone dim: it is found dark, and the operator goes on.
      {"a wholly dark cover after text", after({Kind::kDarkCover}), {.dark = true}},
  };
  for (const Row& row : rows) {
    checks::PageJudge judge;
    int number = 0;
    for (std::size_t i = 0; i < row.book.size(); ++i) {
      const Leaf& leaf = row.book[i];
      ++number;
      const auto found =
          judge.JudgePair(DrawnMeasures(leaf.kind, 2 * number, leaf.blur, leaf.light),
                          DrawnMeasures(leaf.kind, 2 * number + 1, leaf.blur, leaf.light));
      const Findings expected = i + 1 == row.book.size() ? row.last : none;
      for (const Findings& f : found)
        EXPECT_EQ(FindingsText(f), FindingsText(expected)) << row.name << ", pair " << number;
    }
  }
}

// The runner's end: the pages queued are dropped, and a check held (or measuring) when it goes
// neither journals nor reports its findings: they are nobody's.
TEST(PageCheckRunner, GoingWithACheckHeldAndPagesQueuedLeavesNothingBehind) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString page = dir.filePath("0001.JPG");
  QImage white(600, 400, QImage::Format_RGB32);
  white.fill(Qt::white);
  ASSERT_TRUE(white.save(page, "JPEG"));
  std::atomic<int> journaled{0};
  int reported = 0;
  auto runner = std::make_unique<capture::PageCheckRunner>();
  QObject::connect(runner.get(), &capture::PageCheckRunner::checked, [&reported] { ++reported; });
  runner->SetSink([&journaled](const capture::PageFindings&) { ++journaled; });
  runner->SetHeld(true);
  for (int i = 0; i < 3; ++i) runner->Check(0, shot::Side::kLeft, 1, page);
  ASSERT_TRUE(QTest::qWaitFor([&] { return runner->Holding(); }, 10000));
  EXPECT_EQ(runner->Queued(), 3);
  runner.reset();
  QTest::qWait(100);
  EXPECT_EQ(journaled.load(), 0);
  EXPECT_EQ(reported, 0);
}

}  // namespace
