// Paginor Capture. The target button, rendered into images on the offscreen platform.
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <memory>
#include <ostream>

#include "ButtonTestSupport.h"
#include "controls/XTargetButton.h"
#include "resources/ResourceIds.h"

using namespace testsupport;

namespace {

// Pixels of a set that lie in the four corner boxes of a w by h image, where the marks are and
// the caption never reaches.
Pixels InCorners(const Pixels& pixels, int w, int h) {
  Pixels out;
  for (const auto& [x, y] : pixels) {
    // At 75x23 the columns 0 to 11 and 63 to 74 are kept. Every row passes there, since the upper
    // box ends at row 11 and the lower one begins at row 11.
    if ((x < 12 || x >= w - 12) && (y < 12 || y >= h - 12)) out.insert({x, y});
  }
  return out;
}

// Gives each test its own active host window, with the buttons as its children. Activation matters
// because hasFocus is true only inside the active window.
class TargetButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_host = std::make_unique<QWidget>();
    m_host->setPalette(TestPalette());
    // Away from the pointer's home at the screen's origin, so that no real enter event arrives.
    m_host->setGeometry(200, 200, 400, 300);
    m_host->show();
    m_host->activateWindow();
    // A failure here is fatal in SetUp, so GoogleTest skips the test body and no test runs without
    // an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_host.get()));
  }

  // The host owns the button, so tests never delete it. The explicit show is needed because a
  // child added to a window already on screen stays hidden until it is shown.
  CXTargetButton* Make(const QString& text, QRect geometry, bool isDefault = false) {
    auto* b = new CXTargetButton(text, m_host.get());
    b->setGeometry(geometry);
    b->setAutoDefault(false);
    b->setDefault(isDefault);
    b->show();
    return b;
  }

  // A focus-taking widget to hold the focus away from the buttons.
  QWidget* Elsewhere() {
    // Made on first use and returned again by later calls. It must be visible to take the focus,
    // and it sits in the host's far corner, clear of the buttons.
    if (!m_other) {
      m_other = new QWidget(m_host.get());
      m_other->setFocusPolicy(Qt::StrongFocus);
      m_other->setGeometry(380, 280, 10, 10);
      m_other->show();
    }
    return m_other;
  }

  // Owns every widget of the test; destroying it takes the buttons and m_other with it.
  std::unique_ptr<QWidget> m_host;
  QWidget* m_other = nullptr;
};

struct MarkCase {
  int w, h;
  bool isDefault;
};
// GoogleTest finds this by argument-dependent lookup and uses it to name the case in messages,
// such as "75x23 default".
void PrintTo(const MarkCase& c, std::ostream* os) {
  *os << c.w << "x" << c.h << (c.isDefault ? " default" : "");
}

// Each of the three tests on this fixture runs once for each size in the Sizes list, twelve runs
// in all.
class MarksTest : public TargetButtonTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(MarksTest, HoverDrawsMarksInCaptionColourOnHighlightFace) {
  const MarkCase c = GetParam();
  CXTargetButton* b = Make(QStringLiteral("Go"), QRect(40, 40, c.w, c.h), c.isDefault);
  // With the focus elsewhere, whatever marks appear come from the hover alone.
  Elsewhere()->setFocus();
  HoverAt(b, QPoint(c.w / 2, c.h / 2));
  ASSERT_TRUE(b->IsHover());

  const QImage image = Render(b);
  // Hover marks are drawn before the default button's edges, on the whole button.
  const Pixels expected = ExpectedMarks(c.w, c.h, 0, 1);
  // The sets must be equal, so a missing mark pixel fails the test just as a stray one does.
  EXPECT_EQ(InCorners(PixelsOf(image, kCaption), c.w, c.h), expected);
  // Ten pixels in from the left at half height lies inside the frame and beside the short centred
  // caption, so it samples the bare face.
  EXPECT_EQ(At(image, QPoint(10, c.h / 2)), kHighlight);
  // Hover must not also leave marks in the colour used for focus.
  EXPECT_TRUE(InCorners(PixelsOf(image, kTipBase), c.w, c.h).empty());
}

TEST_P(MarksTest, FocusWithoutHoverDrawsMarksInTooltipColour) {
  const MarkCase c = GetParam();
  CXTargetButton* b = Make(QStringLiteral("Go"), QRect(40, 40, c.w, c.h), c.isDefault);
  b->setFocus();
  ASSERT_TRUE(b->hasFocus());
  // Checked first because hover changes both the colour of the marks and the face, which would
  // hide the focus look.
  ASSERT_FALSE(b->IsHover());

  const QImage image = Render(b);
  // The default button's edges leave the marks one pixel smaller a rectangle on the right and
  // at the bottom.
  const int shrink = c.isDefault ? 1 : 0;
  // A default 75x23 button is expected to carry the marks of a 74x22 one; a plain 40x40 button
  // keeps its full size.
  const Pixels expected = ExpectedMarks(c.w - shrink, c.h - shrink, 0, 1);
  EXPECT_EQ(InCorners(PixelsOf(image, kTipBase), c.w, c.h), expected);
  EXPECT_TRUE(InCorners(PixelsOf(image, kCaption), c.w, c.h).empty());
  // Focus alone adds marks but leaves the face unlit, unlike hover or a press.
  EXPECT_EQ(At(image, QPoint(10, c.h / 2)), kFace);
}

// A press overrides the focus look: the marks take the caption colour and move by one pixel. They
// are measured on the whole button, so a default button does not shrink them here.
TEST_P(MarksTest, FocusedAndPressedDrawsShiftedMarksInCaptionColour) {
  const MarkCase c = GetParam();
  CXTargetButton* b = Make(QStringLiteral("Go"), QRect(40, 40, c.w, c.h), c.isDefault);
  b->setFocus();
  Press(b, QPoint(c.w / 2, c.h / 2));
  ASSERT_TRUE(b->isDown());

  const QImage image = Render(b);
  EXPECT_EQ(InCorners(PixelsOf(image, kCaption), c.w, c.h), ExpectedMarks(c.w, c.h, 1, 1));
  EXPECT_EQ(At(image, QPoint(10, c.h / 2)), kHighlight);
  // Ends the press, so that the button is not destroyed while held.
  Release(b, QPoint(c.w / 2, c.h / 2));
}

// The two 75x23 cases differ only in the default flag. 40x40 has sides that halve exactly, and
// 101x31 has larger odd sides where halving drops a remainder.
INSTANTIATE_TEST_SUITE_P(Sizes, MarksTest,
                         ::testing::Values(MarkCase{75, 23, false}, MarkCase{75, 23, true},
                                           MarkCase{40, 40, false}, MarkCase{101, 31, true}));

TEST_F(TargetButtonTest, NoMarksOnADisabledButtonAndTheCaptionIsEmbossed) {
  CXTargetButton* b = Make(QStringLiteral("Capture"), QRect(40, 40, 90, 40), true);
  b->setFocus();
  HoverAt(b, QPoint(45, 20));
  // Disabling comes last, as a disabled widget takes neither focus nor mouse input. The button
  // thus had reasons to draw marks, and must drop them.
  b->setEnabled(false);

  const QImage image = Render(b);
  EXPECT_TRUE(PixelsOf(image, kCaption).empty());
  EXPECT_TRUE(PixelsOf(image, kTipBase).empty());
  EXPECT_TRUE(PixelsOf(image, kHighlight).empty());
  // The colour checks above would miss marks drawn in some other colour, so every place where a
  // mark would lie must show the plain face.
  for (const auto& [x, y] : ExpectedMarks(90, 40, 0, 1)) {
    EXPECT_EQ(At(image, QPoint(x, y)), kFace) << x << "," << y;
  }
  // Grey caption over a light copy one pixel down and right.
  const Pixels grey = PixelsOf(image, kGreyText);
  ASSERT_FALSE(grey.empty());
  int lightBelow = 0;
  for (const auto& [x, y] : grey) {
    // The limits keep the frame of the 90x40 button out of the count, because its edges also use
    // the light colour. They also keep x + 1 and y + 1 inside the image.
    if (x > 2 && y > 2 && x < 87 && y < 37 && image.pixel(x + 1, y + 1) == kLight.rgb())
      ++lightBelow;
  }
  // One such pixel is enough: where the grey text covers its own light copy, the neighbour is grey
  // as well.
  EXPECT_GT(lightBelow, 0);
}

// Focus without hover would give marks in the tooltip colour, so finding none of that colour in
// the corners shows that the switch works.
TEST_F(TargetButtonTest, TargetMarksCanBeSwitchedOff) {
  CXTargetButton* b = Make(QStringLiteral("Go"), QRect(40, 40, 75, 23));
  b->SetTargetMarks(false);
  b->setFocus();
  EXPECT_TRUE(InCorners(PixelsOf(Render(b), kTipBase), 75, 23).empty());
}

struct IconCase {
  int w, h;
};
void PrintTo(const IconCase& c, std::ostream* os) { *os << c.w << "x" << c.h; }

class CaptureIconTest : public TargetButtonTest, public ::testing::WithParamInterface<IconCase> {};

TEST_P(CaptureIconTest, IconSitsCentredAboveTheMiddleAndTheCaptionBelowIt) {
  const IconCase c = GetParam();
  CXTargetButton* b = Make(QStringLiteral("Capture"), QRect(20, 20, c.w, c.h), true);
  b->SetButtonIcon(res::kIconCamera, 2048, 0, 0);
  Elsewhere()->setFocus();

  ASSERT_TRUE(b->HasIcon());
  // The value 2048 passed above must read back as the centred placement.
  EXPECT_EQ(b->IconAlignment(), CXTargetButton::kIconCentre);
  // At 100x84 the icon goes to x = 50 - 16 = 34 and y = 42 - 32 = 10, so its lower side meets the
  // middle of the button. At 90x50 the height gives 25 - 32 = -7, which is held at 0.
  const QRect icon(std::max(0, c.w / 2 - 16), std::max(0, c.h / 2 - 32), 32, 32);
  EXPECT_EQ(b->IconRect(), icon);

  // The rendered icon is the icon laid on the face, pixel for pixel, inside the default button's
  // edges: a sunken edge and, one pixel further in, a raised one.
  QImage expected(c.w, c.h, QImage::Format_RGB32);
  expected.fill(kFace);
  {
    QPainter p(&expected);
    p.drawPixmap(icon.topLeft(), QPixmap(res::ResourcePath(res::kIconCamera)));
  }
  const QImage image = Render(b);
  // Leaves out three pixels on each side, where the edges are drawn. This matters when the icon is
  // held at the top: at 90x50 it starts at row 0, and the comparison at row 3.
  const QRect inside = icon.intersected(QRect(3, 3, c.w - 6, c.h - 6));
  int differing = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (image.pixel(x, y) != expected.pixel(x, y)) ++differing;
  EXPECT_EQ(differing, 0);

  // The caption lies below the icon, centred.
  const Pixels caption = PixelsOf(image, kCaption);
  ASSERT_FALSE(caption.empty());
  int top = c.h, left = c.w, right = -1;
  for (const auto& [x, y] : caption) {
    top = std::min(top, y);
    left = std::min(left, x);
    right = std::max(right, x);
  }
  // At 100x84 the caption must start at row 42 or lower. All pixels of the caption colour count,
  // so one inside the icon would fail this too.
  EXPECT_GE(top, icon.y() + icon.height());
  // Three pixels of slack allow for rounding and for the uneven space around the letters.
  EXPECT_NEAR((left + right) / 2.0, c.w / 2.0, 3.0);
}

// Heights 84 and 90 leave room above the icon (y = 10 and 13), 64 gives exactly 0, and 50 needs
// the limit at 0.
INSTANTIATE_TEST_SUITE_P(Heights, CaptureIconTest,
                         ::testing::Values(IconCase{100, 84}, IconCase{100, 64}, IconCase{90, 50},
                                           IconCase{120, 90}));

TEST_F(TargetButtonTest, IconPlacementsLeftAndRight) {
  CXTargetButton* b = Make(QStringLiteral("Go"), QRect(20, 20, 101, 41));
  b->SetButtonIcon(res::kIconCamera, CXTargetButton::kIconLeft);
  // The side placements keep three pixels from the edge and centre the icon in height: 41 / 2 =
  // 20, less half the icon, gives 4.
  EXPECT_EQ(b->IconRect(), QRect(3, 20 - 16, 32, 32));
  EXPECT_EQ(b->IconAlignment(), CXTargetButton::kIconLeft);
  b->SetButtonIcon(res::kIconCamera, CXTargetButton::kIconRight);
  EXPECT_EQ(b->IconRect(), QRect(101 - 32 - 3, 4, 32, 32));
  EXPECT_EQ(b->IconAlignment(), CXTargetButton::kIconRight);
  // With a height of 20 the centred position would be 10 - 16 = -6, so y must be held at 0. The
  // icon is set again after the resize, so the test does not rely on a resize alone moving it.
  b->resize(101, 20);
  b->SetButtonIcon(res::kIconCamera, CXTargetButton::kIconLeft);
  EXPECT_EQ(b->IconRect().y(), 0);
}

TEST_F(TargetButtonTest, AnIconThatCannotBeLoadedLeavesTheButtonWithout) {
  CXTargetButton* plain = Make(QStringLiteral("Capture"), QRect(20, 20, 100, 84));
  CXTargetButton* b = Make(QStringLiteral("Capture"), QRect(20, 120, 100, 84));
  b->SetButtonIcon(res::kIconCamera, 2048);
  // Without an icon in place first, the failed load below would prove nothing about dropping the
  // old one.
  ASSERT_TRUE(b->HasIcon());
  b->SetButtonIcon(999, 2048);
  EXPECT_FALSE(b->HasIcon());
  // Equal to a button of the same size that never had an icon, so the caption is back in its
  // normal place as well.
  EXPECT_EQ(Render(b), Render(plain));
}

TEST_F(TargetButtonTest, PressDraggedOffAndBackShowsUpAndDown) {
  CXTargetButton* b = Make(QStringLiteral("Go"), QRect(40, 40, 80, 30));
  QSignalSpy clicks(b, &QPushButton::clicked);
  // The button is 80 wide, so x = 120 lies 40 pixels past its right edge.
  const QPoint inside(40, 15), outside(120, 15);

  Press(b, inside);
  EXPECT_TRUE(b->isDown());
  EXPECT_TRUE(b->IsMouseDown());
  EXPECT_EQ(At(Render(b), QPoint(10, 15)), kHighlight);

  DragTo(b, outside);
  // Dragging off lifts the button without ending the press: the drag back below puts it down again
  // with no new press.
  EXPECT_FALSE(b->isDown());
  EXPECT_EQ(At(Render(b), QPoint(10, 15)), kFace);

  DragTo(b, inside);
  EXPECT_TRUE(b->isDown());
  EXPECT_EQ(At(Render(b), QPoint(10, 15)), kHighlight);

  DragTo(b, outside);
  Release(b, outside);
  // The release happened outside, so the whole press counts for nothing.
  EXPECT_EQ(clicks.count(), 0);
  EXPECT_FALSE(b->IsMouseDown());

  // A press and release inside must still click after the abandoned press, and the count of one
  // shows that the earlier press added nothing late.
  Press(b, inside);
  Release(b, inside);
  EXPECT_EQ(clicks.count(), 1);
}

TEST_F(TargetButtonTest, ReleasingACheckBoxOutsideDoesNotToggle) {
  CXTargetButton* b = Make(QStringLiteral("Go"), QRect(40, 40, 80, 30));
  b->SetButtonKind(0x1003, false);
  Press(b, QPoint(40, 15));
  // A negative x is left of the button, the other side from the drag in the test above.
  DragTo(b, QPoint(-20, 15));
  Release(b, QPoint(-20, 15));
  EXPECT_FALSE(b->GetCheck());
  // The same button toggles when released inside, so the unchanged state before was due to the
  // release point and not to the kind.
  Press(b, QPoint(40, 15));
  Release(b, QPoint(40, 15));
  EXPECT_TRUE(b->GetCheck());
}

TEST_F(TargetButtonTest, DoubleClickCountsAsTwoClicks) {
  CXTargetButton* b = Make(QStringLiteral("Go"), QRect(40, 40, 80, 30));
  QSignalSpy clicks(b, &QPushButton::clicked);
  const QPoint at(40, 15);
  // The window system's order: down, up, double click (for the second down), up.
  Press(b, at);
  Release(b, at);
  // Qt sends the double click in place of the second press, so a button that ignored it would give
  // one click. isDown below shows that it acts as a press.
  SendMouse(b, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(b->isDown());
  Release(b, at);
  EXPECT_EQ(clicks.count(), 2);
}

TEST_F(TargetButtonTest, DoubleClickThroughTheWindowSystemCountsAsTwoClicks) {
  CXTargetButton* b = Make(QStringLiteral("Go"), QRect(40, 40, 80, 30));
  QSignalSpy clicks(b, &QPushButton::clicked);
  // Through the platform's event queue, so that Qt itself recognises the double click.
  QTest::mouseDClick(m_host->windowHandle(), Qt::LeftButton, {}, QPoint(80, 55));
  EXPECT_TRUE(QTest::qWaitFor([&] { return clicks.count() >= 2; }, 2000));
  // The wait above ends at two or more, so this check rules out a third click.
  EXPECT_EQ(clicks.count(), 2);
  EXPECT_FALSE(b->isDown());
}

// The double click must act as a full second click here too: the first click checks the box and
// the second clears it again.
TEST_F(TargetButtonTest, DoubleClickTogglesACheckBoxTwice) {
  CXTargetButton* b = Make(QStringLiteral("Go"), QRect(40, 40, 80, 30));
  b->SetButtonKind(3, false);
  const QPoint at(40, 15);
  Press(b, at);
  Release(b, at);
  EXPECT_TRUE(b->GetCheck());
  SendMouse(b, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
  Release(b, at);
  EXPECT_FALSE(b->GetCheck());
}

TEST_F(TargetButtonTest, PushButtonRefusesTheCheckStateButRepaints) {
  CXTargetButton* b = Make(QStringLiteral("Go"), QRect(40, 40, 80, 30));
  // Paint events reach a window only once it is exposed, so counting them earlier would be
  // unreliable.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_host.get()));
  // Counts paint events on their way to the button. Returning false lets each one through, so the
  // button still paints.
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  b->installEventFilter(&counter);
  // Lets paints left over from showing the button arrive before the count is taken; otherwise one
  // of them could pass for the repaint expected below.
  QTest::qWait(20);
  const int before = counter.paints;

  b->SetCheck(true);
  EXPECT_FALSE(b->GetCheck());
  EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > before; }, 2000));
  EXPECT_EQ(At(Render(b), QPoint(10, 15)), kFace);
  b->removeEventFilter(&counter);
}

// Three rules at once: a group is told later and not inside SetCheck, hidden members are skipped,
// and a group ends where the next group start stands among the host's children.
TEST_F(TargetButtonTest, CheckingARadioButtonUnchecksItsGroupLater) {
  CXTargetButton* r1 = Make(QStringLiteral("1"), QRect(10, 10, 50, 20));
  CXTargetButton* r2 = Make(QStringLiteral("2"), QRect(10, 40, 50, 20));
  CXTargetButton* box = Make(QStringLiteral("box"), QRect(10, 70, 50, 20));
  CXTargetButton* hidden = Make(QStringLiteral("h"), QRect(10, 100, 50, 20));
  CXTargetButton* other = Make(QStringLiteral("3"), QRect(100, 10, 50, 20));
  CXTargetButton* otherGroup = Make(QStringLiteral("4"), QRect(100, 40, 50, 20));
  for (CXTargetButton* r : {r1, r2, hidden, other, otherGroup}) r->SetButtonKind(9, false);
  box->SetButtonKind(3, false);
  // r1, r2, box and hidden form a group; other starts the next one.
  CXTargetButton::SetGroupStart(other, true);

  // Checked while still visible and then hidden, with the events drained, so that its own notice
  // to the group cannot reach r1 once r1 is checked.
  hidden->SetCheck(true);
  hidden->hide();
  QCoreApplication::processEvents();
  r1->SetCheck(true);
  box->SetCheck(true);
  otherGroup->SetCheck(true);
  // Delivers the notices of the three checks above, so that what changes later comes from r2
  // alone.
  QCoreApplication::processEvents();
  ASSERT_TRUE(r1->GetCheck());
  ASSERT_TRUE(hidden->GetCheck());

  r2->SetCheck(true);
  // Not at once: the others hear of it through the event loop.
  EXPECT_TRUE(r1->GetCheck());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !r1->GetCheck(); }, 2000));
  EXPECT_TRUE(r2->GetCheck());
  EXPECT_FALSE(box->GetCheck());        // every checked control of the group is told
  EXPECT_TRUE(hidden->GetCheck());      // the group walk passes over hidden controls
  EXPECT_TRUE(otherGroup->GetCheck());  // another group

  // The second group works by the same rule: otherGroup is cleared, while r2 in the first group
  // keeps its check.
  other->SetCheck(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !otherGroup->GetCheck(); }, 2000));
  EXPECT_TRUE(r2->GetCheck());
}

TEST_F(TargetButtonTest, RadioClickSetsAndSpaceKeyToggles) {
  CXTargetButton* radio = Make(QStringLiteral("r"), QRect(10, 10, 60, 24));
  CXTargetButton* box = Make(QStringLiteral("b"), QRect(10, 50, 60, 24));
  radio->SetButtonKind(9, false);
  box->SetButtonKind(3, false);
  // The second click must leave the radio button checked, where a check box would toggle back.
  for (int k = 0; k < 2; ++k) {
    Press(radio, QPoint(30, 12));
    Release(radio, QPoint(30, 12));
    EXPECT_TRUE(radio->GetCheck());
  }
  // The key goes to a focused box, as it would for a user.
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Space);
  EXPECT_TRUE(box->GetCheck());
  QTest::keyClick(box, Qt::Key_Space);
  EXPECT_FALSE(box->GetCheck());
  // A checked button shows the highlight face.
  QTest::keyClick(box, Qt::Key_Space);
  // Takes the focus away before rendering, so the lit face can only come from the check.
  Elsewhere()->setFocus();
  EXPECT_EQ(At(Render(box), QPoint(10, 12)), kHighlight);
}

TEST_F(TargetButtonTest, HoverStartsOnAMoveEndsOnLeaveAndOnAPress) {
  CXTargetButton* b = Make(QStringLiteral("Go"), QRect(40, 40, 80, 30));
  EXPECT_FALSE(b->IsHover());
  HoverAt(b, QPoint(10, 10));
  EXPECT_TRUE(b->IsHover());
  Leave(b);
  EXPECT_FALSE(b->IsHover());
  EXPECT_EQ(At(Render(b), QPoint(10, 15)), kFace);

  // Hover is started again so that the press below has something to end.
  HoverAt(b, QPoint(10, 10));
  Press(b, QPoint(10, 10));
  EXPECT_FALSE(b->IsHover());
  DragTo(b, QPoint(12, 10));
  EXPECT_FALSE(b->IsHover());  // no hover while the button is held
  Release(b, QPoint(12, 10));
  // After the release the next move starts hover as usual, so the press did not block it for good.
  HoverAt(b, QPoint(14, 10));
  EXPECT_TRUE(b->IsHover());
}

TEST_F(TargetButtonTest, LosingTheFocusEndsThePress) {
  CXTargetButton* b = Make(QStringLiteral("Go"), QRect(40, 40, 80, 30));
  QSignalSpy clicks(b, &QPushButton::clicked);
  // The button must hold the focus before it can lose it.
  b->setFocus();
  Press(b, QPoint(20, 15));
  Elsewhere()->setFocus();
  EXPECT_FALSE(b->IsMouseDown());
  EXPECT_FALSE(b->isDown());
  // The release arrives inside the button, yet gives no click, because the press had already ended
  // with the focus.
  Release(b, QPoint(20, 15));
  EXPECT_EQ(clicks.count(), 0);
}

// A style value and what SetButtonKind must make of it: the kind, the look and the horizontal
// alignment of the caption.
struct KindCase {
  std::uint32_t style;
  int kind;
  bool pushLike, border, flat;
  int align;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << "style 0x" << std::hex << c.style; }

class KindTest : public TargetButtonTest, public ::testing::WithParamInterface<KindCase> {};

// Goes through the public getters and does no rendering. The mask cuts the text format down to its
// horizontal part, since vertical centring and single line are expected for every style.
TEST_P(KindTest, StyleBitsGiveKindAndLook) {
  const KindCase c = GetParam();
  CXTargetButton* b = Make(QStringLiteral("Go"), QRect(40, 40, 80, 30));
  b->SetButtonKind(c.style, true);
  EXPECT_EQ(b->Kind(), c.kind);
  EXPECT_EQ(b->IsPushLike(), c.pushLike);
  EXPECT_EQ(b->HasBorder(), c.border);
  EXPECT_EQ(b->IsFlatFace(), c.flat);
  EXPECT_EQ(b->TextFormat() & Qt::AlignHorizontal_Mask, c.align);
  EXPECT_TRUE(b->TextFormat() & Qt::AlignVCenter);
  EXPECT_TRUE(b->TextFormat() & Qt::TextSingleLine);
}

// 0x0, 0x1 and 0x2 all end as kind 0. 0x3 and 0x9 alone are neither push-like nor bordered, and
// adding 0x1000 makes them both. 0x100 aligns left and 0x200 right, while the two together centre
// the caption, just as neither does.
INSTANTIATE_TEST_SUITE_P(
    Styles, KindTest,
    ::testing::Values(KindCase{0x0, 0, true, true, false, Qt::AlignHCenter},
                      KindCase{0x1, 0, true, true, false, Qt::AlignHCenter},
                      KindCase{0x2, 0, true, true, false, Qt::AlignHCenter},
                      KindCase{0x1003, 2, true, true, false, Qt::AlignHCenter},
                      KindCase{0x1009, 4, true, true, false, Qt::AlignHCenter},
                      KindCase{0x8000 | 0x100, 0, true, true, true, Qt::AlignLeft},
                      KindCase{0x1000 | 0x200, 0, true, true, false, Qt::AlignRight},
                      KindCase{0x1000 | 0x300, 0, true, true, false, Qt::AlignHCenter},
                      KindCase{0x3, 2, false, false, false, Qt::AlignHCenter},
                      KindCase{0x9, 4, false, false, false, Qt::AlignHCenter}));

TEST_F(TargetButtonTest, BecomingAPushButtonClearsTheCheck) {
  CXTargetButton* b = Make(QStringLiteral("Go"), QRect(40, 40, 80, 30));
  b->SetButtonKind(0x1003, false);
  b->SetCheck(true);
  ASSERT_TRUE(b->GetCheck());
  // A push button refuses to be checked, so a check left over from the earlier kind must not
  // outlive the change.
  b->SetButtonKind(0x0, false);
  EXPECT_FALSE(b->GetCheck());
}

TEST_F(TargetButtonTest, FlatButtonDrawsNoFrameUntilHovered) {
  CXTargetButton* b = Make(QStringLiteral("Go"), QRect(40, 40, 80, 30));
  EXPECT_EQ(At(Render(b), QPoint(0, 0)), kLight);
  // (79, 29) is the last pixel of an 80x30 button. Light at the top left and dark at the bottom
  // right make the raised frame.
  EXPECT_EQ(At(Render(b), QPoint(79, 29)), kDark);
  b->SetFlat(true);
  EXPECT_EQ(At(Render(b), QPoint(0, 0)), kFace);
  HoverAt(b, QPoint(40, 15));
  // Hover brings the frame back on a flat button.
  EXPECT_EQ(At(Render(b), QPoint(0, 0)), kLight);
}

TEST_F(TargetButtonTest, TextColourReturnsThePreviousAndPaintsTheCaption) {
  CXTargetButton* b = Make(QStringLiteral("WWW"), QRect(40, 40, 80, 30));
  const QColor red(220, 20, 20), green(20, 140, 20);
  // The first call returns the colour in use before any was set, which is the caption colour of
  // the test palette.
  EXPECT_EQ(b->SetTextColor(red), kCaption);
  EXPECT_EQ(b->SetTextColor(green), red);
  const QImage image = Render(b);
  EXPECT_FALSE(PixelsOf(image, green).empty());
  EXPECT_TRUE(PixelsOf(image, red).empty());
  // Nothing is left in either earlier colour, so the last colour set is the one that paints the
  // whole caption.
  EXPECT_TRUE(PixelsOf(image, kCaption).empty());
}

TEST_F(TargetButtonTest, TooltipFollowsTheCheckState) {
  CXTargetButton* b = Make(QStringLiteral("Go"), QRect(40, 40, 80, 30));
  EXPECT_TRUE(b->CurrentTooltipText().isEmpty());
  b->SetButtonKind(0x1003, false);
  b->SetTooltipText(QStringLiteral("Show grid"), QStringLiteral("Hide grid"));
  // Read from the widget's own toolTip property, which must change together with the check and not
  // only when a tip is about to show.
  EXPECT_EQ(b->toolTip(), QStringLiteral("Show grid"));
  b->SetCheck(true);
  EXPECT_EQ(b->toolTip(), QStringLiteral("Hide grid"));
  b->SetCheck(false);
  EXPECT_EQ(b->toolTip(), QStringLiteral("Show grid"));
  // An empty checked text keeps the normal one.
  b->SetTooltipText(QStringLiteral("Grid"), QString());
  // The checked state now has no text of its own, so the normal text must stay.
  b->SetCheck(true);
  EXPECT_EQ(b->CurrentTooltipText(), QStringLiteral("Grid"));
}

TEST_F(TargetButtonTest, TooltipLinesAreWrappedAt300Pixels) {
  CXTargetButton* b = Make(QStringLiteral("Go"), QRect(40, 40, 80, 30));
  QStringList words;
  // Sixty words, word0 to word59, are far wider than 300 pixels together, so wrapping must happen.
  for (int k = 0; k < 60; ++k) words << QStringLiteral("word%1").arg(k);
  b->SetTooltipText(words.join(QLatin1Char(' ')));
  // The event Qt sends when the pointer rests on a widget, sent directly so that the test need not
  // wait for the hover delay.
  QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), b->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(b, &help);
  ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000));
  const QStringList lines = QToolTip::text().split(QLatin1Char('\n'));
  EXPECT_GT(lines.size(), 2);
  // The lines must be measured in the tooltip's font, as that is what they are shown in.
  const QFontMetrics fm(QToolTip::font());
  for (const QString& line : lines)
    EXPECT_LE(fm.horizontalAdvance(line), 300) << line.toStdString();
  // Joining the lines with spaces gives back the original text, so each break replaces one space
  // and no word is lost or split.
  EXPECT_EQ(lines.join(QLatin1Char(' ')), words.join(QLatin1Char(' ')));
  // The tooltip is shared by the whole program, so it is hidden here and cannot show up in a later
  // test.
  QToolTip::hideText();
}

TEST_F(TargetButtonTest, UncheckFromTheGroupRestoresTheNormalTooltip) {
  CXTargetButton* r1 = Make(QStringLiteral("1"), QRect(10, 10, 50, 20));
  CXTargetButton* r2 = Make(QStringLiteral("2"), QRect(10, 40, 50, 20));
  r1->SetButtonKind(9, false);
  r2->SetButtonKind(9, false);
  r1->SetTooltipText(QStringLiteral("off"), QStringLiteral("on"));
  r1->SetCheck(true);
  EXPECT_EQ(r1->toolTip(), QStringLiteral("on"));
  r2->SetCheck(true);
  // The uncheck comes through the group's delayed notice and not through a call on r1, and it has
  // to update the tooltip as well.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !r1->GetCheck(); }, 2000));
  EXPECT_EQ(r1->toolTip(), QStringLiteral("off"));
}

TEST_F(TargetButtonTest, CaptionFontFromADescription) {
  CXTargetButton* b = Make(QStringLiteral("Go"), QRect(40, 40, 80, 30));
  EXPECT_EQ(b->GetCaptionFont(), nullptr);
  // A null font is refused with false, and the button still has no caption font of its own.
  EXPECT_FALSE(b->SetCaptionFont(nullptr));
  EXPECT_EQ(b->GetCaptionFont(), nullptr);

  const QString longName(40, QLatin1Char('F'));
  ASSERT_TRUE(b->SetCaptionFont(longName, -20, 700, true, true));
  const QFont* f = b->GetCaptionFont();
  ASSERT_NE(f, nullptr);
  // A name of 40 letters is cut to 31.
  EXPECT_EQ(f->family(), QString(31, QLatin1Char('F')));
  // The height is given as -20 and becomes a size of 20 pixels; the weight 700 becomes bold.
  EXPECT_EQ(f->pixelSize(), 20);
  EXPECT_EQ(f->weight(), QFont::Bold);
  EXPECT_TRUE(f->italic());
  EXPECT_TRUE(f->underline());

  QFont copy(QStringLiteral("DejaVu Sans"));
  copy.setPixelSize(9);
  ASSERT_TRUE(b->SetCaptionFont(&copy));
  EXPECT_EQ(*b->GetCaptionFont(), copy);
}

TEST_F(TargetButtonTest, CaptionFontChangesTheDrawnCaption) {
  CXTargetButton* small = Make(QStringLiteral("Go"), QRect(10, 10, 120, 60));
  CXTargetButton* large = Make(QStringLiteral("Go"), QRect(10, 80, 120, 60));
  small->SetCaptionFont(QStringLiteral("DejaVu Sans"), -10, 400, false, false);
  large->SetCaptionFont(QStringLiteral("DejaVu Sans"), -30, 400, false, false);
  // Letters 30 pixels high cover roughly nine times the area of letters 10 pixels high, so a
  // factor of three leaves ample room for differences in drawing. Both buttons are 120x60, so
  // neither has more room for its caption.
  EXPECT_GT(PixelsOf(Render(large), kCaption).size(), 3 * PixelsOf(Render(small), kCaption).size());
}

}  // namespace
