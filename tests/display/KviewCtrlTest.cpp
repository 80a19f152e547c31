// Paginor Capture. Tests of the image viewer widget, driven on the offscreen platform.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QWheelEvent>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "display/KviewCtrl.h"

namespace {

constexpr int kDeadlineMs = 5000;

enum class Corner { TopLeft, TopRight, BottomRight, BottomLeft, None };

// A blue picture with a red block in its top-left corner, so any turn or mirror shows.
QImage Marked(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(0, 0, 255));
  QPainter(&image).fillRect(0, 0, size.width() / 4, size.height() / 4, QColor(255, 0, 0));
  return image;
}

bool IsRed(QRgb pixel) { return qRed(pixel) > 180 && qBlue(pixel) < 90; }
bool IsBlue(QRgb pixel) { return qBlue(pixel) > 180 && qRed(pixel) < 90; }

// The corner the red block ended in; the others must be blue.
Corner RedCorner(const QImage& image) {
  const int x0 = image.width() / 16, x1 = image.width() - 1 - x0;
  const int y0 = image.height() / 16, y1 = image.height() - 1 - y0;
  const QPoint points[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  Corner red = Corner::None;
  for (int i = 0; i < 4; ++i) {
    const QRgb pixel = image.pixel(points[i]);
    if (IsRed(pixel)) {
      if (red != Corner::None) return Corner::None;
      red = Corner(i);
    } else if (!IsBlue(pixel)) {
      return Corner::None;
    }
  }
  return red;
}

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_viewer.resize(400, 300);
    m_viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_viewer));
  }

  QString Write(const QString& name, const QImage& image) {
    const QString path = m_dir.filePath(name);
    EXPECT_TRUE(image.save(path, "JPEG", 95));
    return path;
  }
  QString WriteMarked(const QString& name, QSize size) { return Write(name, Marked(size)); }

  // Shows a file as the program does, and waits until the viewer has done its work.
  void Show(const QString& path) {
    m_viewer.SetImageFile(path);
    m_viewer.Refresh();
    WaitIdle();
  }
  // Waits for the decode, then lets the scroll area lay out its scroll bars.
  void WaitIdle() {
    EXPECT_TRUE(QTest::qWaitFor([this] { return !m_viewer.IsDecoding(); }, kDeadlineMs));
    QCoreApplication::processEvents();
  }
  void Mode(bool fitWidth, bool fitHeight, short zoomIn = 1, short zoomOut = 1) {
    m_viewer.SetFitWidth(fitWidth);
    m_viewer.SetFitHeight(fitHeight);
    m_viewer.SetZoomIn(zoomIn);
    m_viewer.SetZoomOut(zoomOut);
  }
  QScrollArea* Scroll() { return m_viewer.findChild<QScrollArea*>(); }

  QTemporaryDir m_dir;
  CKviewctrl1 m_viewer;
};

TEST_F(ViewerTest, FitPageShowsTheWholePictureAtTheSizeItDraws) {
  Mode(true, true);
  const QString path = WriteMarked("page.jpg", {1200, 800});
  Show(path);

  EXPECT_EQ(m_viewer.DisplayedFile(), path);
  EXPECT_EQ(m_viewer.DisplayedImageSize(), QSize(400, 267));
  // Held at the size drawn, not at the file's size.
  EXPECT_EQ(m_viewer.DisplayedImage().size(), QSize(400, 267));
  EXPECT_FALSE(Scroll()->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(Scroll()->verticalScrollBar()->isVisible());

  // Centred on the dark background, red corner top left.
  const QImage shot = m_viewer.grab().toImage();
  const int top = (300 - 267) / 2;
  EXPECT_TRUE(IsRed(shot.pixel(20, top + 20)));
  EXPECT_TRUE(IsBlue(shot.pixel(200, 150)));
  EXPECT_EQ(QColor(shot.pixel(200, top / 2)), QColor(0x40, 0x40, 0x40));
}

TEST_F(ViewerTest, RotationTurnsClockwiseBeforeFitting) {
  const QString path = WriteMarked("page.jpg", {1200, 800});
  const struct {
    int turns;
    Corner red;
    QSize display;
  } cases[] = {{0, Corner::TopLeft, {400, 267}},
               {1, Corner::TopRight, {200, 300}},
               {2, Corner::BottomRight, {400, 267}},
               {3, Corner::BottomLeft, {200, 300}}};
  Mode(true, true);
  m_viewer.SetImageFile(path);
  for (const auto& c : cases) {
    m_viewer.SetRotation(c.turns);
    m_viewer.Refresh();
    WaitIdle();
    EXPECT_EQ(m_viewer.DisplayedImageSize(), c.display) << c.turns;
    EXPECT_EQ(RedCorner(m_viewer.DisplayedImage()), c.red) << c.turns;
    EXPECT_EQ(
        RedCorner(m_viewer.grab().toImage().copy(QRect(
            QPoint((400 - c.display.width()) / 2, (300 - c.display.height()) / 2), c.display))),
        c.red)
        << c.turns;
  }
}

TEST_F(ViewerTest, ASettingShowsOnlyAfterRefresh) {
  Mode(true, true);
  Show(WriteMarked("page.jpg", {1200, 800}));
  m_viewer.SetRotation(1);
  m_viewer.SetFitHeight(false);
  QTest::qWait(50);
  EXPECT_EQ(m_viewer.DisplayedImageSize(), QSize(400, 267));
  m_viewer.Refresh();
  WaitIdle();
  // Fit width only, turned: 800x1200 as wide as the view beside its vertical scroll bar.
  EXPECT_EQ(m_viewer.DisplayedImageSize().height(), m_viewer.DisplayedImageSize().width() * 3 / 2);
  EXPECT_LT(m_viewer.DisplayedImageSize().width(), 400);
  EXPECT_TRUE(Scroll()->verticalScrollBar()->isVisible());
  EXPECT_FALSE(Scroll()->horizontalScrollBar()->isVisible());
}

TEST_F(ViewerTest, ANewerPictureOvertakesAnOlderDecode) {
  // The older picture is large and shown at full size, so its decode is still running.
  const QString older = WriteMarked("older.jpg", {3000, 2000});
  const QString newer = WriteMarked("newer.jpg", {300, 200});
  QStringList shown;
  QObject::connect(&m_viewer, &CKviewctrl1::pictureShown, &m_viewer,
                   [&] { shown << m_viewer.DisplayedFile(); });
  QSignalSpy announced(&m_viewer, &CKviewctrl1::newPictureShown);
  Mode(false, false);
  m_viewer.SetImageFile(older);
  m_viewer.Refresh();
  m_viewer.SetImageFile(newer);
  m_viewer.Refresh();
  WaitIdle();
  // Let the older decode end too: its result must be dropped.
  CKviewctrl1::DecodeQueue().WaitIdle(kDeadlineMs);
  QTest::qWait(20);
  EXPECT_EQ(m_viewer.DisplayedFile(), newer);
  EXPECT_EQ(m_viewer.DisplayedImageSize(), QSize(300, 200));
  EXPECT_EQ(shown, QStringList{newer});
  EXPECT_EQ(announced.count(), 1);
}

// A viewer that goes waits for its decode: none of its decodes runs on once it is gone. The
// picture comes through a pipe that the test holds open, so the decode is held inside a read when
// the viewer goes and cannot end early by noticing that it was overtaken; whether it still runs
// shows in whether the pipe still has its reader.
TEST_F(ViewerTest, AViewerDestroyedWhileDecodingLeavesNothingBehind) {
  const QString path = WriteMarked("large.jpg", {3000, 2000});
  QFile picture(path);
  ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
  const QByteArray bytes = picture.readAll();
  ASSERT_GT(bytes.size(), 64 * 1024);
  const QByteArray pipe = QFile::encodeName(m_dir.filePath("held.jpg"));
  ASSERT_EQ(mkfifo(pipe.constData(), 0600), 0);
  // A write to the pipe after its reader has gone fails instead of ending the test program.
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);

  auto viewer = std::make_unique<CKviewctrl1>();
  viewer->resize(400, 300);
  viewer->SetImageFile(QFile::decodeName(pipe));
  viewer->Refresh();
  int writer = -1;
  // Whatever happens below, the pipe ends (a decode still waiting on it reads the end of the
  // file) before the viewer goes.
  const auto cleanup = qScopeGuard([&] {
    if (writer < 0) writer = open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) close(writer);
    sigaction(SIGPIPE, &previous, nullptr);
  });
  ASSERT_TRUE(viewer->IsDecoding());
  // The decode has the pipe open once a writer can open it without waiting.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (writer = open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; },
      kDeadlineMs));
  // The picture's first bytes: once the decode has taken them all, it waits inside its read for
  // the rest of the chunk it asked for.
  constexpr qsizetype kFirst = 4096;
  ASSERT_EQ(write(writer, bytes.constData(), kFirst), kFirst);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        int queued = -1;
        return ioctl(writer, FIONREAD, &queued) == 0 && queued == 0;
      },
      kDeadlineMs));

  // The rest comes after a while, or at once when the viewer has gone, and then filler, as a read
  // waits for a whole chunk: until the decode stops reading, or the deadline. A viewer that waits
  // for its decode stays in its destructor until then.
  std::atomic<bool> gone{false};
  std::thread feed([&] {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    while (!gone && Clock::now() - start < std::chrono::milliseconds(500)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const QByteArray filler(kFirst, '\0');
    qsizetype at = kFirst;
    while (Clock::now() - start < std::chrono::milliseconds(kDeadlineMs)) {
      pollfd room = {writer, POLLOUT, 0};
      if (poll(&room, 1, 50) != 1) continue;
      if (room.revents & POLLERR) break;  // the decode has closed its end
      const QByteArray chunk = at < bytes.size() ? bytes.mid(at, kFirst) : filler;
      const ssize_t written = write(writer, chunk.constData(), chunk.size());
      if (written > 0) at += written;
    }
  });
  viewer.reset();
  // The decode has ended with its viewer: no one reads the pipe any more.
  pollfd end = {writer, POLLOUT, 0};
  const bool noReader = poll(&end, 1, 0) == 1 && (end.revents & POLLERR);
  gone = true;
  feed.join();
  EXPECT_TRUE(noReader) << "a decode still reads the picture of a viewer that has gone";
  EXPECT_TRUE(CKviewctrl1::DecodeQueue().WaitIdle(kDeadlineMs));
}

TEST_F(ViewerTest, AFitModeAfterAZoomModeReplacesTheZoom) {
  const QString path = WriteMarked("page.jpg", {300, 200});
  Mode(false, false, 2, 1);  // 150%
  Show(path);
  EXPECT_EQ(m_viewer.DisplayedImageSize(), QSize(450, 300));
  // Larger than the view: it scrolls, and dragging pans.
  QScrollBar* across = Scroll()->horizontalScrollBar();
  ASSERT_TRUE(across->isVisible());
  EXPECT_EQ(across->value(), 0);
  QWidget* canvas = Scroll()->widget();
  QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseMove(canvas, QPoint(70, 100));
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(70, 100));
  EXPECT_EQ(across->value(), 30);

  m_viewer.SetFitWidth(true);
  m_viewer.Refresh();
  WaitIdle();
  EXPECT_EQ(m_viewer.DisplayedImageSize(), QSize(400, 267));
  EXPECT_FALSE(across->isVisible());
  // The zoom pair is kept for when fitting ends.
  m_viewer.SetFitWidth(false);
  m_viewer.Refresh();
  WaitIdle();
  EXPECT_EQ(m_viewer.DisplayedImageSize(), QSize(450, 300));
}

TEST_F(ViewerTest, SettingsStayInForceForTheNextPicture) {
  Mode(false, false, 3, 1);  // 200%
  m_viewer.SetRotation(1);
  Show(WriteMarked("first.jpg", {60, 40}));
  EXPECT_EQ(m_viewer.DisplayedImageSize(), QSize(80, 120));
  const QString second = WriteMarked("second.jpg", {100, 60});
  Show(second);
  EXPECT_EQ(m_viewer.DisplayedFile(), second);
  EXPECT_EQ(m_viewer.DisplayedImageSize(), QSize(120, 200));
  // Enlarged pictures are held at full size, turned.
  EXPECT_EQ(m_viewer.DisplayedImage().size(), QSize(60, 100));
  EXPECT_EQ(RedCorner(m_viewer.DisplayedImage()), Corner::TopRight);
}

TEST_F(ViewerTest, ANewPictureIsAnnouncedOnceAndItsHandlersRefreshDoesNotLoop) {
  int announced = 0;
  // What the program's handler does.
  QObject::connect(&m_viewer, &CKviewctrl1::newPictureShown, &m_viewer, [&] {
    ++announced;
    m_viewer.SetOption(CKviewctrl1::Option::kNewPictureFlag, 1);
    m_viewer.SetOption(CKviewctrl1::Option::kNewPictureLevel, 255);
    m_viewer.SetOption(CKviewctrl1::Option::kNewPictureMode, 2);
    m_viewer.Refresh();
  });
  Mode(true, true);
  const QString path = m_dir.filePath("test_cam.jpg");
  Write("test_cam.jpg", Marked({600, 400}));
  Show(path);
  QTest::qWait(50);
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(m_viewer.OptionValue(CKviewctrl1::Option::kNewPictureMode), 2);

  // Nothing changed: no work, no event.
  m_viewer.Refresh();
  EXPECT_FALSE(m_viewer.IsDecoding());
  m_viewer.SetRotation(2);
  Show(path);
  QTest::qWait(50);
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(RedCorner(m_viewer.DisplayedImage()), Corner::BottomRight);

  // The same name rewritten with another picture is shown again, as a new picture.
  QImage other = Marked({600, 400}).mirrored(true, false);
  Write("test_cam.jpg", other);
  Show(path);
  QTest::qWait(50);
  EXPECT_EQ(announced, 2);
  EXPECT_EQ(RedCorner(m_viewer.DisplayedImage()), Corner::BottomLeft);
}

TEST_F(ViewerTest, AResizeRedrawsAtOnceAndDecodesAgainAtTheNewSize) {
  Mode(true, true);
  Show(WriteMarked("page.jpg", {1200, 800}));
  QSignalSpy resized(&m_viewer, &CKviewctrl1::viewResized);
  m_viewer.resize(600, 450);
  EXPECT_GE(resized.count(), 1);
  // Drawn at the new size from the picture held...
  EXPECT_EQ(m_viewer.DisplayedImageSize(), QSize(600, 400));
  EXPECT_EQ(m_viewer.DisplayedImage().size(), QSize(400, 267));
  // ...until resizing pauses and the picture is decoded again at that size.
  EXPECT_TRUE(QTest::qWaitFor(
      [this] { return m_viewer.DisplayedImage().size() == QSize(600, 400); }, kDeadlineMs));
}

TEST_F(ViewerTest, AnUnreadableFileShowsNothingAndTheViewerGoesOn) {
  QFile garbage(m_dir.filePath("bad.jpg"));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write("not a picture at all");
  garbage.close();
  const QString good = WriteMarked("good.jpg", {300, 200});
  Mode(true, true);
  for (const QString& bad : {garbage.fileName(), m_dir.filePath("missing.jpg"), QString()}) {
    Show(good);
    ASSERT_EQ(m_viewer.DisplayedFile(), good);
    Show(bad);
    EXPECT_TRUE(m_viewer.DisplayedFile().isEmpty()) << bad.toStdString();
    EXPECT_TRUE(m_viewer.DisplayedImageSize().isEmpty()) << bad.toStdString();
    EXPECT_TRUE(IsBlue(m_viewer.grab().toImage().pixel(200, 150)) == false);
  }
}

TEST_F(ViewerTest, APictureOverQtsDefaultAllocationLimitShowsAtActualSize) {
  // 6000x5600 at 4 bytes a pixel is over Qt's default limit of 128 MB.
  Mode(false, false);
  Show(WriteMarked("big.jpg", {6000, 5600}));
  EXPECT_EQ(m_viewer.DisplayedImageSize(), QSize(6000, 5600));
  // Only the part around the view is held, and the view shows the red top-left block...
  EXPECT_LT(m_viewer.DisplayedImage().sizeInBytes(), 6000LL * 5600 * 4 / 20);
  EXPECT_TRUE(IsRed(m_viewer.grab().toImage().pixel(200, 150)));
  // ...and the blue rest of the picture once scrolled to the far corner.
  Scroll()->horizontalScrollBar()->setValue(Scroll()->horizontalScrollBar()->maximum());
  Scroll()->verticalScrollBar()->setValue(Scroll()->verticalScrollBar()->maximum());
  WaitIdle();
  EXPECT_TRUE(IsBlue(m_viewer.grab().toImage().pixel(200, 150)));
}

// A picture of cells whose colours tell where each cell lies, so that a wrong part, offset,
// scale or turn on screen shows as a wrong colour.
constexpr int kCell = 100;
QRgb CellColour(int x, int y) {
  const int cx = x / kCell, cy = y / kCell;
  return qRgb(30 + 60 * (cx % 4), 30 + 60 * (cy % 4), 30 + 60 * ((cx / 4 + cy / 4) % 4));
}

// A 50 megapixel camera picture, made once for the tests that need it.
class LargePictureTest : public ViewerTest {
 protected:
  static constexpr QSize kSize{8660, 5774};

  static void SetUpTestSuite() {
    s_dir = new QTemporaryDir;
    QImage image(kSize, QImage::Format_RGB888);
    for (int y = 0; y < kSize.height(); ++y) {
      uchar* line = image.scanLine(y);
      for (int x = 0; x < kSize.width(); ++x) {
        const QRgb c = CellColour(x, y);
        line[3 * x] = uchar(qRed(c));
        line[3 * x + 1] = uchar(qGreen(c));
        line[3 * x + 2] = uchar(qBlue(c));
      }
    }
    s_path = s_dir->filePath("0001.JPG");
    ASSERT_TRUE(image.save(s_path, "JPEG", 90));
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }

  // The part of the drawn picture that the view shows.
  QRect Visible() {
    QWidget* canvas = Scroll()->widget();
    return QRect(canvas->mapFrom(Scroll()->viewport(), QPoint(0, 0)),
                 Scroll()->viewport()->size()) &
           canvas->rect();
  }
  // Waits until the view's part of the picture is held and drawn.
  bool WaitCovered() {
    const bool covered = QTest::qWaitFor(
        [this] {
          return !m_viewer.IsDecoding() && !m_viewer.HeldArea().isEmpty() &&
                 m_viewer.HeldArea().contains(Visible());
        },
        60000);
    QCoreApplication::processEvents();
    return covered;
  }

  // Compares the screen with the picture at points spread over the view: each must show the
  // colour of the cell that the scale and the turn put there. Answers the points compared.
  int CheckScreen(int percent, int turns, const char* where) {
    const QImage screen = m_viewer.grab().toImage();
    QWidget* canvas = Scroll()->widget();
    const QRect view = Scroll()->viewport()->geometry();
    const int w = kSize.width(), h = kSize.height();
    int compared = 0;
    for (int i = 1; i < 8; ++i) {
      for (int j = 1; j < 6; ++j) {
        const QPoint p(view.x() + view.width() * i / 8, view.y() + view.height() * j / 6);
        const QPoint c = canvas->mapFrom(&m_viewer, p);
        // Drawn (turned) picture -> turned picture pixels -> the file's pixels.
        const double tx = (c.x() + 0.5) * 100 / percent, ty = (c.y() + 0.5) * 100 / percent;
        double sx = tx, sy = ty;
        if (turns == 1) sx = ty, sy = h - tx;
        if (turns == 2) sx = w - tx, sy = h - ty;
        if (turns == 3) sx = w - ty, sy = tx;
        const double inX = std::fmod(sx, kCell), inY = std::fmod(sy, kCell);
        if (sx < 0 || sy < 0 || sx >= w || sy >= h || inX < 8 || inX > kCell - 8 || inY < 8 ||
            inY > kCell - 8)
          continue;  // too near a cell's edge to tell
        const QRgb want = CellColour(int(sx), int(sy));
        const QRgb got = screen.pixel(p);
        ++compared;
        EXPECT_TRUE(std::abs(qRed(got) - qRed(want)) <= 24 &&
                    std::abs(qGreen(got) - qGreen(want)) <= 24 &&
                    std::abs(qBlue(got) - qBlue(want)) <= 24)
            << percent << "% turned " << turns << " at the " << where << ": screen point (" << p.x()
            << "," << p.y() << ") shows " << qRed(got) << "," << qGreen(got) << "," << qBlue(got)
            << ", the picture has " << qRed(want) << "," << qGreen(want) << "," << qBlue(want)
            << " at (" << int(sx) << "," << int(sy) << ")";
      }
    }
    return compared;
  }

  static QTemporaryDir* s_dir;
  static QString s_path;
};
QTemporaryDir* LargePictureTest::s_dir = nullptr;
QString LargePictureTest::s_path;

TEST_F(LargePictureTest, ShowsAtFullAndEnlargedScalesHoldingOnlyThePartAroundTheView) {
  struct Case {
    short zoomIn;
    int percent;
    int turns;
  };
  const Case cases[] = {{1, 100, 0}, {1, 100, 3}, {2, 150, 1}, {3, 200, 3}, {3, 200, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.percent << "% turned " << c.turns);
    Mode(false, false, c.zoomIn, 1);
    m_viewer.SetRotation(c.turns);
    m_viewer.SetImageFile(s_path);
    m_viewer.Refresh();
    ASSERT_TRUE(WaitCovered());
    EXPECT_EQ(m_viewer.DisplayedFile(), s_path);
    const QSize turned = c.turns % 2 ? kSize.transposed() : kSize;
    EXPECT_NEAR(m_viewer.DisplayedImageSize().width(), turned.width() * c.percent / 100.0, 1);
    EXPECT_NEAR(m_viewer.DisplayedImageSize().height(), turned.height() * c.percent / 100.0, 1);

    QScrollBar* across = Scroll()->horizontalScrollBar();
    QScrollBar* down = Scroll()->verticalScrollBar();
    const struct {
      double x, y;
      const char* name;
    } places[] = {{0, 0, "top left"}, {0.5, 0.37, "middle"}, {1, 1, "bottom right"}};
    for (const auto& place : places) {
      across->setValue(int(across->maximum() * place.x));
      down->setValue(int(down->maximum() * place.y));
      ASSERT_TRUE(WaitCovered()) << place.name;
      EXPECT_GE(CheckScreen(c.percent, c.turns, place.name), 10) << place.name;
      // What is held is about the view's worth, not the picture: 200 MB whole at 100%.
      const QSize view = Scroll()->viewport()->size();
      EXPECT_LE(m_viewer.DisplayedImage().sizeInBytes(),
                qsizetype(4) * 3 * view.width() * view.height())
          << place.name;
    }
  }
}

}  // namespace

namespace focuscheck {

// The point of the picture (in its drawn, turned coordinates at actual size) that stands in the
// middle of the view.
QPointF ViewCentre(QScrollArea* scroll) {
  const QSize viewport = scroll->viewport()->size();
  return {scroll->horizontalScrollBar()->value() + viewport.width() / 2.0,
          scroll->verticalScrollBar()->value() + viewport.height() / 2.0};
}

}  // namespace focuscheck

TEST_F(ViewerTest, AClickShowsActualSizeAroundThePointAndASecondClickGoesBack) {
  const QString path = WriteMarked("page.jpg", {800, 600});
  struct Case {
    int rotation;
    QPoint click;    // on the fitted picture
    QSize fitted;    // its size fitted into the 400x300 view
    QPointF centre;  // the point of the actual-size picture that must come to the middle
  } cases[] = {
      {0, {100, 75}, {400, 300}, {201, 151}},
      {0, {300, 200}, {400, 300}, {601, 401}},
      // Turned a quarter: 600x800, fitted to 225x300.
      {1, {112, 150}, {225, 300}, {301.3, 401.3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation * 1000 + c.click.x());
    Mode(true, true);
    m_viewer.SetRotation(c.rotation);
    Show(path);
    ASSERT_EQ(m_viewer.DisplayedImageSize(), c.fitted);
    QSignalSpy changes(&m_viewer, &CKviewctrl1::focusCheckChanged);
    QWidget* canvas = Scroll()->widget();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, c.click);
    EXPECT_TRUE(m_viewer.IsFocusCheck());
    ASSERT_EQ(changes.size(), 1);
    EXPECT_TRUE(changes[0][0].toBool());
    const QSize actual = c.rotation % 2 ? QSize(600, 800) : QSize(800, 600);
    EXPECT_EQ(m_viewer.DisplayedImageSize(), actual);
    WaitIdle();
    // Decoded at actual size (only the part around the view is held, one picture pixel to a
    // screen pixel), and the clicked point in the middle of the view.
    EXPECT_EQ(m_viewer.DisplayedImage().size(), m_viewer.HeldArea().size());
    EXPECT_TRUE(m_viewer.HeldArea().contains(
        QRect(Scroll()->widget()->mapFrom(Scroll()->viewport(), QPoint(0, 0)),
              Scroll()->viewport()->size()) &
        Scroll()->widget()->rect()));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (focuscheck::ViewCentre(Scroll()) - c.centre).manhattanLength() <= 3.0; },
        kDeadlineMs));
    // The settings put are untouched: a second click goes back to them.
    EXPECT_TRUE(m_viewer.FitWidth() && m_viewer.FitHeight());
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(m_viewer.IsFocusCheck());
    ASSERT_EQ(changes.size(), 2);
    EXPECT_FALSE(changes[1][0].toBool());
    EXPECT_EQ(m_viewer.DisplayedImageSize(), c.fitted);
    WaitIdle();
    EXPECT_EQ(m_viewer.DisplayedImage().size(), c.fitted);
  }
}

TEST_F(ViewerTest, DuringTheFocusCheckDragAndWheelMoveThePictureAndKeepTheCheck) {
  Mode(true, true);
  Show(WriteMarked("page.jpg", {1200, 900}));
  QWidget* canvas = Scroll()->widget();
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(200, 150));
  ASSERT_TRUE(m_viewer.IsFocusCheck());
  WaitIdle();
  QScrollBar* across = Scroll()->horizontalScrollBar();
  QScrollBar* down = Scroll()->verticalScrollBar();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return across->value() > 0 && down->value() > 0; }, kDeadlineMs));
  const int x = across->value();
  const int y = down->value();
  // A drag pans, and is no click.
  QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(500, 400));
  QTest::mouseMove(canvas, QPoint(460, 380));
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(460, 380));
  EXPECT_TRUE(m_viewer.IsFocusCheck());
  EXPECT_EQ(across->value(), x + 40);
  EXPECT_EQ(down->value(), y + 20);
  // The wheel scrolls down. (A wheel turned over the picture reaches the view beneath it, as
  // the picture leaves the wheel alone; an event sent by a test goes to one widget only.)
  QWidget* view = Scroll()->viewport();
  const QPoint at(150, 150);
  QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &wheel);
  EXPECT_GT(down->value(), y + 20);
  EXPECT_TRUE(m_viewer.IsFocusCheck());
  // The viewer never takes the keyboard.
  EXPECT_FALSE(m_viewer.hasFocus() || canvas->hasFocus() || Scroll()->hasFocus());
}

TEST_F(ViewerTest, ANewPictureOrAViewModeEndsTheFocusCheckARefreshAloneKeepsIt) {
  const QString first = WriteMarked("first.jpg", {800, 600});
  const QString second = WriteMarked("second.jpg", {800, 600});
  struct Case {
    const char* what;
    std::function<void(CKviewctrl1&)> change;
    bool ends;
  } cases[] = {
      {"a Refresh that changes nothing", [](CKviewctrl1& v) { v.Refresh(); }, false},
      {"a new picture",
       [&](CKviewctrl1& v) {
         v.SetImageFile(second);
         v.Refresh();
       },
       true},
      {"the same view mode chosen again",
       [](CKviewctrl1& v) {
         v.SetFitWidth(true);
         v.SetFitHeight(true);
         v.Refresh();
       },
       true},
      {"another view mode",
       [](CKviewctrl1& v) {
         v.SetFitWidth(false);
         v.SetFitHeight(false);
         v.SetZoomIn(1);
         v.SetZoomOut(2);
         v.Refresh();
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mode(true, true);
    Show(first);
    QTest::mouseClick(Scroll()->widget(), Qt::LeftButton, {}, QPoint(200, 150));
    ASSERT_TRUE(m_viewer.IsFocusCheck());
    WaitIdle();
    c.change(m_viewer);
    WaitIdle();
    EXPECT_EQ(m_viewer.IsFocusCheck(), !c.ends);
    if (!c.ends) {
      EXPECT_EQ(m_viewer.DisplayedImageSize(), QSize(800, 600));
    }
  }
  // Without a picture a click starts nothing.
  m_viewer.SetImageFile(QString());
  m_viewer.Refresh();
  WaitIdle();
  QTest::mouseClick(Scroll()->widget(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_FALSE(m_viewer.IsFocusCheck());
}

TEST_F(ViewerTest, TheCaptionStandsInACornerAndNeverReachesTheCentre) {
  const QString longText = QStringLiteral(
      "0013.JPG \u00b7 Virtual Camera A with a very long product description indeed\n"
      "Virtual Camera A is not connected \u00b7 Shooting 0015.JPG\u2026");
  const QSize sizes[] = {{400, 300}, {900, 700}, {160, 90}};
  for (const QSize size : sizes) {
    for (const QString& text :
         {QStringLiteral("0001.JPG \u00b7 Virtual Camera A\nSaved"), longText}) {
      SCOPED_TRACE(size.width());
      m_viewer.resize(size);
      m_viewer.SetCaption(text);
      EXPECT_EQ(m_viewer.Caption(), text);
      const QRect place = m_viewer.CaptionRect();
      ASSERT_FALSE(place.isEmpty());
      EXPECT_TRUE(m_viewer.rect().contains(place));
      EXPECT_FALSE(place.contains(m_viewer.rect().center()));
      EXPECT_LT(place.bottom(), size.height() / 2);
    }
  }
  // At a size where it fits, all of it shows.
  m_viewer.resize(900, 700);
  m_viewer.SetCaption(longText);
  auto* label = m_viewer.findChild<QLabel*>(QStringLiteral("caption"));
  ASSERT_NE(label, nullptr);
  EXPECT_GE(m_viewer.CaptionRect().height(), label->heightForWidth(m_viewer.CaptionRect().width()));
  // Its two lines stand unbroken.
  EXPECT_LE(m_viewer.CaptionRect().height(), 2 * label->fontMetrics().lineSpacing() + 10)
      << m_viewer.CaptionRect().width() << "x" << m_viewer.CaptionRect().height() << " "
      << label->fontMetrics().lineSpacing();
  m_viewer.SetCaption(QString());
  EXPECT_TRUE(m_viewer.CaptionRect().isEmpty());

  // The focus check says so, below the caption's own text, and no longer once it ends.
  m_viewer.SetCaption("0001.JPG");
  Mode(true, true);
  Show(WriteMarked("page.jpg", {1200, 900}));
  QTest::mouseClick(Scroll()->widget(), Qt::LeftButton, {}, QPoint(100, 100));
  ASSERT_TRUE(m_viewer.IsFocusCheck());
  EXPECT_EQ(label->text(), "0001.JPG\n100% \u00b7 click again for the whole page");
  EXPECT_EQ(m_viewer.Caption(), "0001.JPG");
  QTest::mouseClick(Scroll()->widget(), Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(label->text(), "0001.JPG");
}
