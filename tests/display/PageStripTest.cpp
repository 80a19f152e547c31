// Paginor Capture. Tests of the page strip and its thumbnails, the strip driven on the offscreen
// platform.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtEndian>
#include <memory>
#include <vector>

#include "display/PageStrip.h"
#include "tests/display/ExifJpeg.h"
#include "display/Thumbnailer.h"
#include "tests/WaitFor.h"

namespace {

using display::ThumbnailSource;
using testsupport::WithExif;

// An upper bound only: the waits return as soon as their condition holds, so a passing run does
// not spend it.
constexpr int kDeadlineMs = 10000;
// Each of the three has one channel at 200 or more and the other two at 30, so under the tolerance
// in Near() no pixel can match two of them, and a grey, with its channels equal, matches none.
const QColor kRed(220, 30, 30);
const QColor kGreen(30, 200, 30);
const QColor kBlue(30, 30, 220);

// JPEG is lossy, so colours that went through here are compared with Near() and not for equality.
QByteArray Encode(const QImage& image) { return testsupport::EncodeJpeg(image, 90); }

QImage Filled(QSize size, const QColor& color) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

// A picture with a block in its top-left corner, so a turn shows where that corner went.
QImage Cornered(QSize size, const QColor& color, const QColor& corner) {
  // The block takes a third of each side: 200 by 133 pixels of a 600 by 400 picture. The painter
  // is a temporary, so it has finished with the image before the return.
  QImage image = Filled(size, color);
  QPainter(&image).fillRect(0, 0, size.width() / 3, size.height() / 3, corner);
  return image;
}


// A red picture whose EXIF thumbnail is green: a green thumbnail came from EXIF.
QByteArray RedWithGreenExif(QSize size = {300, 200}) {
  // The 48 by 32 thumbnail has the 3:2 shape of the default picture, so there are no bars to crop.
  return WithExif(Encode(Filled(size, kRed)), Encode(Filled({48, 32}, kGreen)));
}

// Each channel must be less than 50 away. For kRed that means red above 170 with green and blue
// below 80.
bool Near(QRgb pixel, const QColor& color) {
  return std::abs(qRed(pixel) - color.red()) < 50 && std::abs(qGreen(pixel) - color.green()) < 50 &&
         std::abs(qBlue(pixel) - color.blue()) < 50;
}

QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns a
  // value. Truncate lets a second call with the same name replace the picture, which the reshoot
  // test needs. The file is closed on return, so a caller can read the path at once.
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  EXPECT_EQ(file.write(bytes), bytes.size());
  return path;
}

// Thumbnails made straight from files, one fixture per way a page's file can be.

struct ThumbnailCase {
  const char* name;
  // Called only when the test runs. A null function means that no file is written at all, unlike
  // one that returns no bytes, which gives an empty file.
  std::function<QByteArray()> bytes;
  ThumbnailSource source;
  QColor color;     // the thumbnail's colour when there is one
  QString problem;  // the failure's word when there is none
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of
// ThumbnailCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const ThumbnailCase& c, std::ostream* os) { *os << c.name; }

class MakeThumbnailTest : public ::testing::TestWithParam<ThumbnailCase> {};

TEST_P(MakeThumbnailTest, TakesTheBestSourceOrSaysWhyNot) {
  const ThumbnailCase& c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("0001.JPG"));
  if (c.bytes) Write(dir, QStringLiteral("0001.JPG"), c.bytes());
  const QSize box(40, 60);

  // One turn is a quarter clockwise, so a 300 by 200 picture becomes 200 by 300 and scales to 40
  // by 60 exactly.
  const display::Thumbnail thumbnail = display::MakeThumbnail(path, box, 1);

  EXPECT_EQ(thumbnail.source, c.source);
  // A failure must carry both a null image and its word; there are no pixels to look at after
  // that.
  if (c.source == ThumbnailSource::kFailed) {
    EXPECT_TRUE(thumbnail.image.isNull());
    EXPECT_EQ(thumbnail.problem, c.problem);
    return;
  }
  ASSERT_FALSE(thumbnail.image.isNull());
  // A 3:2 picture turned upright fills the 2:3 box.
  EXPECT_EQ(thumbnail.image.size(), box);
  const QImage& image = thumbnail.image;
  // The points are (2,2), (20,30) and (37,57) in a 40 by 60 thumbnail: the middle and two opposite
  // corners, so a strip of another colour left along an edge shows up.
  for (const QPoint at : {QPoint(2, 2), QPoint(image.width() / 2, image.height() / 2),
                          QPoint(image.width() - 3, image.height() - 3)}) {
    EXPECT_TRUE(Near(image.pixel(at), c.color))
        << "at " << at.x() << "," << at.y() << ": " << QColor(image.pixel(at)).name().toStdString();
  }
}

// Multiplies before dividing: 1000 bytes keep 666. What is lost is the end of the file, so the
// markers at its start stay readable.
QByteArray Truncated(const QByteArray& bytes) { return bytes.first(bytes.size() * 2 / 3); }

// The last argument names each test after its case. GoogleTest wants these names unique and made
// of letters and digits, so a new case needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(
    Files, MakeThumbnailTest,
    ::testing::Values(
        ThumbnailCase{
            "ExifThumbnail", [] { return RedWithGreenExif(); }, ThumbnailSource::kExif, kGreen, {}},
        ThumbnailCase{"NoExifDecodes",
                      [] {
                        return Encode(Filled({300, 200}, kRed));
                      },
                      ThumbnailSource::kDecode,
                      kRed,
                      {}},
        // A camera's 4:3 thumbnail of a 3:2 picture has black bars, cropped off.
        ThumbnailCase{"ExifWithBarsCropped",
                      [] {
                        // At 64 wide a 3:2 picture is 42.67 rows high, so the 48 rows leave a
                        // little under 3 above and below. The green takes rows 3 to 44, 42 in all,
                        // with 3 black rows on either side.
                        QImage small = Filled({64, 48}, Qt::black);
                        QPainter(&small).fillRect(0, 3, 64, 42, kGreen);
                        return WithExif(Encode(Filled({600, 400}, kRed)), Encode(small));
                      },
                      ThumbnailSource::kExif,
                      kGreen,
                      {}},
        ThumbnailCase{"ExifOffsetOutsideFallsBackToDecode",
                      [] {
                        // A JPEG segment's length is a 16-bit number, so an offset of 100000 lies
                        // past the end of any segment. The red result shows that the picture
                        // itself was decoded.
                        return WithExif(Encode(Filled({300, 200}, kRed)),
                                        Encode(Filled({48, 32}, kGreen)), 100000);
                      },
                      ThumbnailSource::kDecode,
                      kRed,
                      {}},
        ThumbnailCase{
            "ExifNotAJpegFallsBackToDecode",
            [] {
              // The bytes don't begin with FF D8, the marker that starts a JPEG, so they can't be
              // taken as the thumbnail even though the EXIF data points at them properly.
              return WithExif(Encode(Filled({300, 200}, kRed)), QByteArray(200, char(0x55)));
            },
            ThumbnailSource::kDecode,
            kRed,
            {}},
        // A broken transfer: the head, with its EXIF thumbnail, is whole.
        ThumbnailCase{"TruncatedWithExif",
                      [] {
                        // The green thumbnail could still be read here, but the case wants a
                        // failure: a page whose file is cut short must not look like a good one.
                        return Truncated(RedWithGreenExif({900, 600}));
                      },
                      ThumbnailSource::kFailed,
                      {},
                      QStringLiteral("truncated")},
        ThumbnailCase{"TruncatedPlain",
                      [] {
                        return Truncated(Encode(Cornered({900, 600}, kRed, kBlue)));
                      },
                      ThumbnailSource::kFailed,
                      {},
                      QStringLiteral("truncated")},
        ThumbnailCase{"Garbage",
                      [] { return QByteArray(5000, 'x'); },
                      ThumbnailSource::kFailed,
                      {},
                      QStringLiteral("not a picture")},
        ThumbnailCase{"JpegHeadOnly",
                      [] {
                        // Forty bytes keep the marker at the start but no picture data. The word
                        // is therefore "truncated", where the Garbage case, with no marker, gives
                        // "not a picture".
                        return Encode(Filled({300, 200}, kRed)).first(40);
                      },
                      ThumbnailSource::kFailed,
                      {},
                      QStringLiteral("truncated")},
        ThumbnailCase{"Empty",
                      [] { return QByteArray(); },
                      ThumbnailSource::kFailed,
                      {},
                      QStringLiteral("empty file")},
        ThumbnailCase{"Missing", nullptr, ThumbnailSource::kFailed, {}, QStringLiteral("missing")}),
    [](const ::testing::TestParamInfo<ThumbnailCase>& info) { return info.param.name; });

// Left pages turn by 270 degrees and right pages by 90, as in the viewers: the picture's
// top-left corner goes to the bottom left, or to the top right.
TEST(MakeThumbnail, TurnsAsTheViewersDo) {
  QTemporaryDir dir;
  const QString path =
      Write(dir, QStringLiteral("page.jpg"), Encode(Cornered({600, 400}, kBlue, kRed)));
  // Each pair is a number of quarter turns and a point inside the red block afterwards. After one
  // turn the block, a third of each side, covers x from about 27 to 39 and y from 0 to 19, so
  // (36,3) is in it. After three it covers x up to about 12 and y from 40, which holds (3,56).
  for (const auto& [turns, corner] :
       std::vector<std::pair<int, QPoint>>{{1, {36, 3}}, {3, {3, 56}}, {0, {3, 3}}}) {
    const display::Thumbnail thumbnail = display::MakeThumbnail(path, {40, 60}, turns);
    ASSERT_EQ(thumbnail.source, ThumbnailSource::kDecode);
    const QImage& image = thumbnail.image;
    EXPECT_TRUE(Near(image.pixel(corner), kRed)) << "turns " << turns;
    // The point opposite through the middle must be blue, or an all-red image would pass. For
    // (36,3) in 40 by 60 it is (3,56). It is worked out from the image's own size, because the
    // unturned picture is wide and does not fill the box.
    EXPECT_TRUE(
        Near(image.pixel(image.width() - 1 - corner.x(), image.height() - 1 - corner.y()), kBlue))
        << "turns " << turns;
  }
}

// Malformed heads never read outside their bytes (run under a sanitizer, this finds it) and
// give no thumbnail.
TEST(FindExifThumbnail, MalformedHeadsGiveNone) {
  // The untouched head must give a thumbnail first; otherwise the loops below would pass for a
  // finder that never finds one.
  const QByteArray good = RedWithGreenExif();
  ASSERT_FALSE(display::FindExifThumbnail(good).jpeg.isEmpty());
  EXPECT_EQ(display::FindExifThumbnail(good).picture, QSize(300, 200));
  // Every cut of the head, and every single byte of the EXIF segment spoilt.
  const qsizetype exifEnd = good.indexOf("\xFF\xDB");
  // The first cut keeps no bytes, so empty input is covered too.
  for (qsizetype cut = 0; cut < exifEnd; ++cut) {
    EXPECT_TRUE(display::FindExifThumbnail(good.first(cut)).jpeg.isEmpty()) << "cut " << cut;
  }
  // Starting at 2 leaves the FF D8 at the front whole, so the finder goes on into the segments
  // instead of giving up at once.
  for (qsizetype at = 2; at < 120; ++at) {
    // A fresh copy each round, so that just one byte is wrong at a time.
    QByteArray spoilt = good;
    spoilt[at] = char(0xFF);
    const display::ExifThumbnail found = display::FindExifThumbnail(spoilt);
    // Some bytes can be spoilt without hiding the thumbnail, so finding one is allowed, but it
    // must still begin as a JPEG does.
    if (!found.jpeg.isEmpty()) {
      EXPECT_TRUE(found.jpeg.startsWith("\xFF\xD8")) << "at " << at;
    }
  }
}

TEST(ThumbnailCache, DropsTheLeastRecentlyUsedPastItsLimit) {
  const auto entry = [](int side) {
    display::ThumbnailCache::Entry e;
    e.thumbnail.image = Filled({side, side}, kRed);
    return e;
  };
  const qint64 one = Filled({50, 50}, kRed).sizeInBytes();
  // A 50 by 50 image takes 10000 bytes at 4 bytes a pixel, so the limit is 30900: three entries
  // fit with up to 300 bytes of overhead each, and a fourth can't.
  display::ThumbnailCache cache(3 * one + 3 * 300);
  cache.Insert("a", entry(50));
  cache.Insert("b", entry(50));
  cache.Insert("c", entry(50));
  EXPECT_EQ(cache.Count(), 3);
  ASSERT_NE(cache.Use("a"), nullptr);  // a is now the most recent: b goes first
  // The order from oldest to newest is now b, c, a. The fourth entry passes the limit, and
  // dropping b alone is enough.
  cache.Insert("d", entry(50));
  EXPECT_EQ(cache.Peek("b"), nullptr);
  EXPECT_NE(cache.Peek("a"), nullptr);
  EXPECT_LE(cache.Bytes(), cache.Limit());
  cache.Insert("a", entry(50));  // replacing counts its bytes once
  EXPECT_EQ(cache.Count(), 3);
  EXPECT_LE(cache.Bytes(), cache.Limit());
  // Lowering the limit must trim at once, without waiting for the next insert. The limit is the
  // bare size of one image, so whether an entry still fits depends on its overhead, and both none
  // and one are accepted.
  cache.SetLimit(one);
  EXPECT_LE(cache.Count(), 1);
  EXPECT_LE(cache.Bytes(), one);
  // At most one entry is left, so at least one of these two calls names a key that is already
  // gone. That must not upset the byte count, which has to come back to exactly 0.
  cache.Remove("a");
  cache.Remove("d");
  EXPECT_EQ(cache.Bytes(), 0);
}

// The strip on the offscreen platform.

class PageStripTest : public ::testing::Test {
 protected:
  // Also called by hand in DeletingWithDecodesInFlightIsSafe to make a second strip over the same
  // directory, so it must not rely on running once.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_strip = std::make_unique<PageStrip>();
    // Only the width is set; the height stays the strip's own. The width decides how many spreads
    // are in view, which VisibleSpreads() reads back.
    m_strip->resize(800, m_strip->height());
    m_strip->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_strip.get()));
  }

  static PageStrip::Page Page(const QString& path) { return {path, path.section(u'/', -1), {}, {}}; }
  // `count` spreads whose pages are links to `files` in turn, each under a path of its own.
  std::vector<PageStrip::Spread> Book(int count, const std::vector<QString>& files) {
    std::vector<PageStrip::Spread> book;
    for (int i = 0; i < count; ++i) {
      PageStrip::Spread spread;
      for (PageStrip::Page* page : {&spread.left, &spread.right}) {
        const int number = 2 * i + (page == &spread.right ? 2 : 1);
        const QString path =
            m_dir.filePath(QStringLiteral("%1.JPG").arg(number, 4, 10, QChar('0')));
        QFile::link(files[size_t(number) % files.size()], path);
        *page = Page(path);
      }
      book.push_back(spread);
    }
    return book;
  }
  QImage Shot() { return m_strip->grab().toImage(); }
  QRgb CentreOf(int index, bool right) {
    return Shot().pixel(m_strip->ThumbnailRect(index, right).center());
  }
  bool WaitReady() {
    return QTest::qWaitFor([this] { return m_strip->VisibleReady(); }, kDeadlineMs);
  }
  QScrollBar* Bar() { return m_strip->horizontalScrollBar(); }
  int VisibleSpreads() { return m_strip->width() / m_strip->SpreadRect(0).width() + 1; }

  QTemporaryDir m_dir;
  std::unique_ptr<PageStrip> m_strip;
};

TEST_F(PageStripTest, ShowsExifThumbnailsAndDecodesPagesWithout) {
  const QString exif = Write(m_dir, "0001.JPG", RedWithGreenExif());
  const QString plain = Write(m_dir, "0002.JPG", Encode(Filled({300, 200}, kBlue)));
  m_strip->SetSpreads({{Page(exif), Page(plain)}});
  // Before its thumbnail is there, a page shows the grey placeholder.
  EXPECT_FALSE(Near(CentreOf(0, false), kGreen));

  ASSERT_TRUE(WaitReady());
  EXPECT_EVENTUALLY_TRUE(Near(CentreOf(0, false), kGreen) && Near(CentreOf(0, true), kBlue),
                         kDeadlineMs);
  EXPECT_EQ(m_strip->CachedThumbnails(), 2);
  // The count goes up for the page served from its EXIF thumbnail too, so it counts the thumbnails
  // begun and not just full decodes.
  EXPECT_EQ(m_strip->DecodesStarted(), 2);
  // Showing the same pages again makes nothing again.
  m_strip->update();
  m_strip->SetSpread(0, {Page(exif), Page(plain)});
  // One round of events, so that work queued by the calls above would have started before the
  // count is read.
  QTest::qWait(0);
  EXPECT_TRUE(m_strip->VisibleReady());
  EXPECT_EQ(m_strip->DecodesStarted(), 2);
}

// Left pages turned by 270 degrees, right ones by 90, as in the viewers: the picture's top-left
// corner goes to the bottom left on the left, to the top right on the right.
TEST_F(PageStripTest, TurnsPagesAsTheViewersDo) {
  const QByteArray picture = Encode(Cornered({600, 400}, kBlue, kRed));
  m_strip->SetSpreads(
      {{Page(Write(m_dir, "0001.JPG", picture)), Page(Write(m_dir, "0002.JPG", picture))}});
  ASSERT_TRUE(WaitReady());
  const QImage shot = Shot();
  // Takes fractions of the thumbnail's box, so the test holds at whatever size the strip gives it.
  // The block fills a third of each side, and 0.15 or 0.85 lands near the middle of that third.
  const auto at = [&shot, this](bool right, double x, double y) {
    const QRect box = m_strip->ThumbnailRect(0, right);
    return shot.pixel(box.left() + int(box.width() * x), box.top() + int(box.height() * y));
  };
  EXPECT_TRUE(Near(at(false, 0.15, 0.85), kRed));
  EXPECT_TRUE(Near(at(false, 0.85, 0.15), kBlue));
  EXPECT_TRUE(Near(at(true, 0.85, 0.15), kRed));
  EXPECT_TRUE(Near(at(true, 0.15, 0.85), kBlue));
}

TEST_F(PageStripTest, DecodesOnlyTheSpreadsInViewOfALongBook) {
  const std::vector<QString> files{Write(m_dir, "a.jpg", Encode(Filled({300, 200}, kRed))),
                                   Write(m_dir, "b.jpg", RedWithGreenExif())};
  m_strip->SetSpreads(Book(2000, files));
  ASSERT_TRUE(WaitReady());
  // The view is at the end (the newest pages); the spreads in view and a few beside it only.
  const int inView = VisibleSpreads();
  // Two pages a spread, with half a view but no less than two spreads allowed on either side. With
  // 6 in view this is 2 * (6 + 2 * 3) = 24 pages out of 4000.
  const int bound = 2 * (inView + 2 * std::max(2, inView / 2));
  // One spread fewer than VisibleSpreads(), because that number is rounded up.
  EXPECT_GE(m_strip->DecodesStarted(), 2 * (inView - 1));
  EXPECT_LE(m_strip->DecodesStarted(), bound);
  EXPECT_TRUE(Near(CentreOf(1999, false), kRed) || Near(CentreOf(1999, false), kGreen));

  // A sweep across the book, one event round per step: the spreads passed by are not all made.
  const int before = m_strip->DecodesStarted();
  const int steps = 40;
  for (int step = 0; step <= steps; ++step) {
    // Goes from the end to the start. The integer division can leave the last step short of 0, so
    // the bar is set to 0 after the loop.
    Bar()->setValue(Bar()->maximum() - Bar()->maximum() / steps * step);
    QCoreApplication::processEvents();
  }
  Bar()->setValue(0);
  ASSERT_TRUE(WaitReady());
  // The loop stops at 41 places and the move to 0 adds one more, hence steps + 2 = 42 views of at
  // most `bound` pages.
  EXPECT_LE(m_strip->DecodesStarted() - before, (steps + 2) * bound);
  EXPECT_LT(m_strip->DecodesStarted(), 4000 / 2);
  EXPECT_TRUE(Near(CentreOf(0, true), kRed) || Near(CentreOf(0, true), kGreen));
}

struct ClickCase {
  const char* name;
  int spread;    // the spread clicked; -1: the newest
  int expected;  // what is raised and chosen
};

void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class PageStripClickTest : public PageStripTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(PageStripClickTest, AClickChoosesItsSpread) {
  const ClickCase& c = GetParam();
  const QString page = Write(m_dir, "0001.JPG", Encode(Filled({300, 200}, kBlue)));
  // The four spreads share one file, since only the choice matters here; the newest is spread 3.
  m_strip->SetSpreads(std::vector<PageStrip::Spread>(4, {Page(page), Page(page)}));
  ASSERT_TRUE(WaitReady());
  m_strip->ChooseSpread(1);  // a choice before the click, which the click replaces
  const int spread = c.spread < 0 ? 3 : c.spread;
  // Made after ChooseSpread(), so that it records the click alone.
  QSignalSpy chosen(m_strip.get(), &PageStrip::spreadChosen);

  QTest::mouseClick(m_strip.get(), Qt::LeftButton, {}, m_strip->SpreadRect(spread).center());

  ASSERT_EQ(chosen.count(), 1);
  // A click on the newest spread raises -1 and not 3: being at the newest counts as having no
  // choice. A click on the spread already chosen still raises the signal.
  EXPECT_EQ(chosen.at(0).at(0).toInt(), c.expected);
  EXPECT_EQ(m_strip->ChosenSpread(), c.expected);
  EXPECT_EQ(m_strip->focusPolicy(), Qt::NoFocus);
  // The chosen spread alone wears the highlight frame.
  const QImage shot = Shot();
  const QColor highlight = m_strip->palette().color(QPalette::Highlight);
  for (int index = 0; index < 4; ++index) {
    const QRect rect = m_strip->SpreadRect(index);
    // Two pixels in from the left edge, at half height, is on the frame and clear of the pages. It
    // is painted straight from the palette, so the colours can be compared exactly. With -1
    // expected no index matches, and no spread may wear the frame.
    const QColor frame = shot.pixel(rect.left() + 2, rect.center().y());
    EXPECT_EQ(frame == highlight, index == c.expected) << "spread " << index;
  }
}

INSTANTIATE_TEST_SUITE_P(Clicks, PageStripClickTest,
                         ::testing::Values(ClickCase{"First", 0, 0}, ClickCase{"Third", 2, 2},
                                           ClickCase{"SameAgain", 1, 1},
                                           ClickCase{"NewestClears", -1, -1}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PageStripTest, MovesTheChoiceAsTheWindowsKeysDo) {
  // Empty spreads are enough here, as no thumbnail is looked at. The newest is index 4, reported
  // as -1, so a move of -1 from it gives 3 and a move of -2 gives 2.
  m_strip->SetSpreads(std::vector<PageStrip::Spread>(5));
  QSignalSpy chosen(m_strip.get(), &PageStrip::spreadChosen);
  struct Step {
    std::function<void()> act;
    int expected;
    bool raised;
  };
  const std::vector<Step> steps{
      {[&] { m_strip->MoveChoice(-1); }, 3, true},  // from the newest
      {[&] { m_strip->MoveChoice(-1); }, 2, true},   {[&] { m_strip->ChooseFirst(); }, 0, true},
      {[&] { m_strip->MoveChoice(-1); }, 0, false},  // stays at the first
      {[&] { m_strip->MoveChoice(1); }, 1, true},    {[&] { m_strip->ChooseNewest(); }, -1, true},
      {[&] { m_strip->MoveChoice(1); }, -1, false},  {[&] { m_strip->MoveChoice(-2); }, 2, true},
      {[&] { m_strip->MoveChoice(2); }, -1, true},  // onto the newest: cleared
      {[&] { m_strip->ChooseSpread(3); }, 3, false},  // the window's own choice raises nothing
      {[&] { m_strip->ClearChoice(); }, -1, true},
  };
  // Each step starts from the choice the one before it left, so a step put in or taken out changes
  // what the later ones should expect.
  for (size_t i = 0; i < steps.size(); ++i) {
    chosen.clear();
    steps[i].act();
    EXPECT_EQ(m_strip->ChosenSpread(), steps[i].expected) << "step " << i;
    ASSERT_EQ(chosen.count(), steps[i].raised ? 1 : 0) << "step " << i;
    if (steps[i].raised) {
      EXPECT_EQ(chosen.at(0).at(0).toInt(), steps[i].expected) << "step " << i;
    }
  }
}

TEST_F(PageStripTest, ChoosingScrollsTheSpreadIntoView) {
  m_strip->SetSpreads(std::vector<PageStrip::Spread>(200));
  // A new book opens at its newest pages, so choosing spread 5 has to scroll.
  EXPECT_EQ(Bar()->value(), Bar()->maximum());
  m_strip->ChooseSpread(5);
  EXPECT_TRUE(m_strip->rect().contains(m_strip->SpreadRect(5)));
  m_strip->ChooseSpread(-1);
  EXPECT_EQ(Bar()->value(), Bar()->maximum());
}

struct FollowCase {
  const char* name;
  // A choice holds the view even when it is close to the end: spread 28 of 30 is among the last,
  // yet appending must not scroll.
  int choose;         // chosen before the append; -1: none
  bool scrolledAway;  // the operator scrolled back before the append
  bool follows;
};

void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

class PageStripFollowTest : public PageStripTest,
                            public ::testing::WithParamInterface<FollowCase> {};

TEST_P(PageStripFollowTest, AppendingFollowsTheEnd) {
  const FollowCase& c = GetParam();
  m_strip->SetSpreads(std::vector<PageStrip::Spread>(30));
  // If all spreads fitted, the bar would stand at its end in every case and the test would show
  // nothing.
  ASSERT_GT(Bar()->maximum(), 0);
  ASSERT_EQ(Bar()->value(), Bar()->maximum());
  if (c.choose >= 0) m_strip->ChooseSpread(c.choose);
  if (c.scrolledAway) Bar()->setValue(Bar()->maximum() / 2);
  // Read after the choice and the scroll, since either can move the bar; only the appends may not.
  const int before = Bar()->value();

  // Setting the spread one past the last appends it, so the count goes from 30 to 33.
  for (int i = 0; i < 3; ++i) m_strip->SetSpread(m_strip->SpreadCount(), {});

  EXPECT_EQ(m_strip->SpreadCount(), 33);
  if (c.follows) {
    EXPECT_EQ(Bar()->value(), Bar()->maximum());
    EXPECT_TRUE(m_strip->rect().contains(m_strip->SpreadRect(32)));
  } else {
    EXPECT_EQ(Bar()->value(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Appends, PageStripFollowTest,
                         ::testing::Values(FollowCase{"AtTheEnd", -1, false, true},
                                           FollowCase{"ScrolledBack", -1, true, false},
                                           FollowCase{"ChosenInView", 28, false, false},
                                           FollowCase{"ChosenFarBack", 3, false, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PageStripTest, KeepsTheCacheUnderItsBoundAcrossTheBook) {
  const QSize box = m_strip->ThumbnailRect(0, false).size();
  // Room for 40 thumbnails at 4 bytes a pixel, each with 512 bytes of overhead, against the 600
  // pages of the book.
  const qint64 limit = 40 * (qint64(box.width()) * box.height() * 4 + 512);
  m_strip->SetCacheLimit(limit);
  const std::vector<QString> files{Write(m_dir, "a.jpg", Encode(Filled({300, 200}, kRed))),
                                   Write(m_dir, "b.jpg", Encode(Filled({300, 200}, kBlue)))};
  m_strip->SetSpreads(Book(300, files));
  qint64 most = 0;
  // Runs one page step past the maximum and clamps, so the last stop is the very end. With a
  // maximum of 1000 and a step of 300 the stops are 0, 300, 600, 900 and 1000. The colour check
  // after the loop needs the last spread in view.
  for (int value = 0; value < Bar()->maximum() + Bar()->pageStep(); value += Bar()->pageStep()) {
    Bar()->setValue(std::min(value, Bar()->maximum()));
    ASSERT_TRUE(WaitReady()) << "at " << value;
    most = std::max(most, m_strip->CacheBytes());
    ASSERT_LE(m_strip->CacheBytes(), limit) << "at " << value;
  }
  EXPECT_GT(m_strip->CachedThumbnails(), 10);
  EXPECT_GT(most, limit / 2);  // the cache was used, and trimmed
  EXPECT_GT(m_strip->DecodesStarted(), 600 / 2);
  // Thumbnails in view survive the trimming.
  EXPECT_TRUE(Near(CentreOf(m_strip->SpreadCount() - 1, true), kRed) ||
              Near(CentreOf(m_strip->SpreadCount() - 1, true), kBlue));
}

TEST_F(PageStripTest, AnUnreadablePageShowsWhyAndTheRestGoOn) {
  const QString truncated = Write(m_dir, "0001.JPG", Truncated(Encode(Filled({900, 600}, kRed))));
  const QString garbage = Write(m_dir, "0002.JPG", QByteArray(3000, '\x17'));
  const QString good = Write(m_dir, "0003.JPG", Encode(Filled({300, 200}, kBlue)));
  // The second spread has no right page. A page that failed counts as settled, and an absent one
  // is not waited for, or WaitReady() would run out its time.
  m_strip->SetSpreads({{Page(truncated), Page(garbage)}, {Page(good), {}}});
  ASSERT_TRUE(WaitReady());
  EXPECT_EQ(m_strip->ThumbnailProblem(truncated), "truncated");
  EXPECT_EQ(m_strip->ThumbnailProblem(garbage), "not a picture");
  EXPECT_EQ(m_strip->ThumbnailProblem(good), "");
  EXPECT_EVENTUALLY_TRUE(Near(CentreOf(1, false), kBlue), kDeadlineMs);
  // The placeholder's grey, not the red the decoder makes of the part it has.
  const QRgb placeholder = CentreOf(0, false);
  EXPECT_FALSE(Near(placeholder, kRed));
  // Equal red and blue rule out any tint; a part-decoded red page would have them about 190 apart.
  EXPECT_EQ(qRed(placeholder), qBlue(placeholder));
  // Known bad pages are not read again and again.
  const int decodes = m_strip->DecodesStarted();
  Bar()->setValue(0);
  m_strip->SetSpread(1, {Page(good), {}});
  QTest::qWait(0);
  EXPECT_EQ(m_strip->DecodesStarted(), decodes);
}

TEST_F(PageStripTest, MarkedPagesWearTheWarningFrame) {
  const QString page = Write(m_dir, "0001.JPG", Encode(Filled({300, 200}, kBlue)));
  m_strip->SetSpreads({{Page(page), Page(page)}, {Page(page), Page(page)}});
  ASSERT_TRUE(WaitReady());
  m_strip->SetMark(0, true, QStringLiteral("blurred?"));
  const QImage shot = Shot();
  const auto frameOf = [&shot, this](int index, bool right) {
    const QRect box = m_strip->ThumbnailRect(index, right);
    // One pixel left of the thumbnail's box, where the picture can't cover the frame.
    return QColor(shot.pixel(box.left() - 1, box.top() + 5));
  };
  EXPECT_EQ(frameOf(0, true), QColor(0xb0, 0x30, 0x00));
  EXPECT_NE(frameOf(0, false), QColor(0xb0, 0x30, 0x00));
  EXPECT_NE(frameOf(1, true), QColor(0xb0, 0x30, 0x00));
  // An empty text takes the mark away again.
  m_strip->SetMark(0, true, {});
  EXPECT_NE(QColor(Shot().pixel(m_strip->ThumbnailRect(0, true).left() - 1,
                                m_strip->ThumbnailRect(0, true).top() + 5)),
            QColor(0xb0, 0x30, 0x00));
}

TEST_F(PageStripTest, DeletingWithDecodesInFlightIsSafe) {
  const std::vector<QString> files{
      Write(m_dir, "big.jpg", Encode(Cornered({2400, 1600}, kRed, kBlue)))};
  m_strip->SetSpreads(Book(500, files));
  ASSERT_TRUE(QTest::qWaitFor([this] { return m_strip->DecodesStarted() > 0; }, kDeadlineMs));
  ASSERT_FALSE(m_strip->VisibleReady());
  m_strip.reset();
  // The workers end; whatever they post for the strip gone is dropped.
  EXPECT_TRUE(display::Thumbnailer::Lane().WaitIdle(kDeadlineMs));
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  // A new strip over the same book works as ever.
  SetUp();
  m_strip->SetSpreads(Book(3, files));
  EXPECT_TRUE(WaitReady());
}

// The targets stand before the first spread, apart from it, with thumbnails of their own; the
// spreads keep their indexes, and a click on a target chooses no spread.
TEST_F(PageStripTest, TargetsStandApartBeforeTheSpreads) {
  const QString left = Write(m_dir, "T001-L.JPG", Encode(Filled({300, 200}, kGreen)));
  const QString right = Write(m_dir, "T001-R.JPG", Encode(Filled({300, 200}, kRed)));
  const QString page = Write(m_dir, "0001.JPG", Encode(Filled({300, 200}, kBlue)));
  m_strip->SetSpreads(std::vector<PageStrip::Spread>(2, {Page(page), Page(page)}));
  const QRect firstSpread = m_strip->SpreadRect(0);
  m_strip->SetTargets({{Page(left), Page(right)}});
  ASSERT_EQ(m_strip->TargetCount(), 1);
  EXPECT_EQ(m_strip->SpreadCount(), 2);
  EXPECT_EQ(m_strip->TargetOf(0).left.path, left);
  // The target takes the first place; the spreads move along by more than its width.
  const QRect target = m_strip->TargetRect(0);
  EXPECT_EQ(target.left(), firstSpread.left());
  EXPECT_GT(m_strip->SpreadRect(0).left(), target.right() + 1);
  ASSERT_TRUE(WaitReady());
  EXPECT_EVENTUALLY_TRUE(Near(Shot().pixel(m_strip->ThumbnailRect(0, false).center()), kBlue),
                         kDeadlineMs);
  // The targets' own thumbnails, in their own places.
  const auto targetCentre = [&](bool right) {
    const QRect box = m_strip->ThumbnailRect(0, right).translated(
        target.left() - m_strip->SpreadRect(0).left(), 0);
    return Shot().pixel(box.center());
  };
  EXPECT_EVENTUALLY_TRUE(Near(targetCentre(false), kGreen) && Near(targetCentre(true), kRed),
                         kDeadlineMs);

  QSignalSpy chosen(m_strip.get(), &PageStrip::spreadChosen);
  QTest::mouseClick(m_strip.get(), Qt::LeftButton, {}, target.center());
  EXPECT_EQ(chosen.count(), 0);
  EXPECT_EQ(m_strip->ChosenSpread(), -1);
  QTest::mouseClick(m_strip.get(), Qt::LeftButton, {}, m_strip->SpreadRect(0).center());
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.takeFirst().at(0).toInt(), 0);
  // Without targets the spreads are back in their places.
  m_strip->SetTargets({});
  EXPECT_EQ(m_strip->SpreadRect(0), firstSpread);
}

struct ReshootCase {
  const char* name;
  bool invalidate;  // Invalidate(path); else the spread is set again with the file's new stamp
};

void PrintTo(const ReshootCase& c, std::ostream* os) { *os << c.name; }

class PageStripReshootTest : public PageStripTest,
                             public ::testing::WithParamInterface<ReshootCase> {};

TEST_P(PageStripReshootTest, AReshotPageGetsANewThumbnail) {
  const QString path = Write(m_dir, "0001.JPG", Encode(Filled({300, 200}, kRed)));
  m_strip->SetSpreads({{Page(path), {}}});
  ASSERT_TRUE(WaitReady());
  EXPECT_EVENTUALLY_TRUE(Near(CentreOf(0, false), kRed), kDeadlineMs);
  const int decodes = m_strip->DecodesStarted();

  // Another picture under the same name, of another size.
  Write(m_dir, "0001.JPG", Encode(Cornered({600, 400}, kGreen, kGreen)));
  // The second way passes the very same Page as before, so the strip has to notice from the file
  // itself that the picture has changed.
  if (GetParam().invalidate) {
    m_strip->Invalidate(path);
  } else {
    m_strip->SetSpread(0, {Page(path), {}});
  }

  EXPECT_EVENTUALLY_TRUE(Near(CentreOf(0, false), kGreen), kDeadlineMs);
  // Exactly one more: the page is made again once, neither skipped nor repeated.
  EXPECT_EQ(m_strip->DecodesStarted(), decodes + 1);
  // The new thumbnail takes the place of the old one, which must not stay in the cache beside it.
  EXPECT_EQ(m_strip->CachedThumbnails(), 1);
}

INSTANTIATE_TEST_SUITE_P(Reshoots, PageStripReshootTest,
                         ::testing::Values(ReshootCase{"Invalidate", true},
                                           ReshootCase{"SetAgain", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
