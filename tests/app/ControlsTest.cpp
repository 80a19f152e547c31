// Paginor Capture tests. The main window's controls: template, layout, name fields, keys.
#include <QComboBox>
#include <QMenuBar>
#include <QSlider>
#include <QUrl>

#include "Fixture.h"
#include "ui/DialogTemplate.h"
#include "display/KviewCtrl.h"

namespace {

QWidget* Client(CCaptureDlg* dlg) { return dlg->findChild<QWidget*>("client"); }

// Sizes the window so that its client area below the menu is cx by cy.
void ResizeClient(CCaptureDlg* dlg, int cx, int cy) {
  dlg->setWindowState(Qt::WindowNoState);
  dlg->resize(cx, cy + dlg->MenuBar()->sizeHint().height());
  QApplication::processEvents();
  ASSERT_EQ(Client(dlg)->size(), QSize(cx, cy));
}

}  // namespace

TEST_F(MainWindowTest, ControlsStandWhereTheTemplatePutsThem) {
  Start();
  const dlg::DialogUnits units =
      dlg::DesignUnits(QFontMetrics(Client(m_dlg.get())->font()).fontDpi());
  EXPECT_EQ(units.avgCharWidth, 6);  // 96 dpi here
  EXPECT_EQ(units.fontHeight, 13);
  const std::set<int> moving = {
      res::IDC_TITLE,          res::IDC_PAGE_LEFT,      res::IDC_PAGE_RIGHT, res::IDC_LEFT_VIEW,
      res::IDC_RIGHT_VIEW,     res::IDC_EXIT,           res::IDC_STATUS,     res::IDC_FORMAT,
      res::IDC_LEFT_VIEW_MODE, res::IDC_RIGHT_VIEW_MODE, res::IDC_FIGURES_LEFT,
      res::IDC_FIGURES_RIGHT};
  int checked = 0;
  for (const dlg::ControlTemplate& c : res::MainDialogTemplate().controls) {
    if (c.id < 0 || moving.count(c.id)) continue;
    SCOPED_TRACE(c.id);
    const QRect want = units.ToPixels(c.x, c.y, c.cx, c.cy);
    const QRect got = m_dlg->Control(c.id)->geometry();
    EXPECT_EQ(got.topLeft(), want.topLeft());
    EXPECT_EQ(got.height(), want.height());
    // Check boxes and plain labels may grow to show their whole caption.
    if (c.kind == dlg::Kind::kCheckBox || c.kind == dlg::Kind::kLabel) {
      EXPECT_GE(got.width(), want.width());
    } else {
      EXPECT_EQ(got.width(), want.width());
    }
    EXPECT_EQ(m_dlg->Control(c.id)->isVisibleTo(m_dlg.get()), c.shown && c.id != res::IDC_PROGRESS);
    ++checked;
  }
  EXPECT_GT(checked, 30);
}

TEST_F(MainWindowTest, ViewersShareTheWidthRightOfThePanel) {
  // The first size change comes before the controls exist and must move nothing.
  m_rig = std::make_unique<sim::SimRig>(FastRig());
  m_dlg = std::make_unique<CCaptureDlg>(*m_rig);
  Client(m_dlg.get())->resize(900, 600);
  QApplication::processEvents();
  EXPECT_EQ(m_dlg->Control(res::IDC_LEFT_VIEW), nullptr);
  m_dlg.reset();

  Start();
  struct Case {
    int cx, cy;
    QRect left, right, status, leftFigures, rightFigures;
  } cases[] = {
      {1000, 700, {180, 40, 405, 628}, {590, 40, 405, 628}, {10, 670, 165, 18},
       {180, 672, 405, 18}, {590, 672, 405, 18}},
      // Below the minimum the controls stand as at 824 by 550.
      {700, 400, {180, 40, 317, 478}, {502, 40, 317, 478}, {10, 520, 165, 18},
       {180, 522, 317, 18}, {502, 522, 317, 18}},
      {824, 550, {180, 40, 317, 478}, {502, 40, 317, 478}, {10, 520, 165, 18},
       {180, 522, 317, 18}, {502, 522, 317, 18}},
  };
  // The status line grows upwards with a text that wraps (what the pictures folder holds, say):
  // these rectangles are those of a line of one row.
  m_dlg->Session().Note(QStringLiteral("Ready"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cx);
    ResizeClient(m_dlg.get(), c.cx, c.cy);
    EXPECT_EQ(m_dlg->Control(res::IDC_LEFT_VIEW)->geometry(), c.left);
    EXPECT_EQ(m_dlg->Control(res::IDC_RIGHT_VIEW)->geometry(), c.right);
    EXPECT_EQ(m_dlg->Control(res::IDC_STATUS)->geometry(), c.status);
    EXPECT_EQ(m_dlg->Control(res::IDC_FIGURES_LEFT)->geometry(), c.leftFigures);
    EXPECT_EQ(m_dlg->Control(res::IDC_FIGURES_RIGHT)->geometry(), c.rightFigures);
  }
}

TEST_F(MainWindowTest, InitialStateOfTheFields) {
  Start();
  EXPECT_EQ(Text(res::IDC_DIGIT), "4");
  EXPECT_EQ(Text(res::IDC_START), "1");
  EXPECT_EQ(Text(res::IDC_SAMPLE), "0001.JPG");
  EXPECT_EQ(Text(res::IDC_INTERVAL_VALUE), "5");
  auto* format = Ctl<QComboBox>(res::IDC_FORMAT);
  EXPECT_EQ(format->count(), 1);
  EXPECT_EQ(format->currentText(), "JPG");
  EXPECT_EQ(Ctl<QComboBox>(res::IDC_LEFT_VIEW_MODE)->currentText(), "Fit Page");
  auto* left = Ctl<CKviewctrl1>(res::IDC_LEFT_VIEW);
  auto* right = Ctl<CKviewctrl1>(res::IDC_RIGHT_VIEW);
  EXPECT_EQ(left->Rotation(), 3);
  EXPECT_EQ(right->Rotation(), 1);
  EXPECT_TRUE(left->FitWidth() && left->FitHeight());
  // The hidden boxes start as they always did.
  const std::pair<int, bool> boxes[] = {
      {res::IDC_THUMB_TO_PC, false}, {res::IDC_PICTURE_TO_PC, true},
      {res::IDC_CHECK3, false},      {res::IDC_CHECK4, false},
      {res::IDC_MUSIC, true},        {res::IDC_TIMED_CAPTURE, false}};
  for (const auto& [id, checked] : boxes) EXPECT_EQ(Ctl<QCheckBox>(id)->isChecked(), checked) << id;
  EXPECT_TRUE(m_dlg->Session().IsTimerRunning(4));
  // With cameras found the window opens with the focus on the camera list.
  EXPECT_EQ(QApplication::focusWidget(), m_dlg->Control(res::IDC_CAMERA_LIST));
}

TEST_F(MainWindowTest, CommandCharactersTypedIntoANameFieldAreRemoved) {
  Start(FastRig(0));  // no camera: the keypad keys start nothing that matters here
  QLineEdit* prefix = Edit(res::IDC_PREFIX);
  prefix->setFocus();
  QTest::keyClicks(prefix, "bk");
  prefix->setCursorPosition(1);
  QTest::keyClick(prefix, Qt::Key_Plus);  // main keyboard
  EXPECT_EQ(prefix->text(), "bk");
  // The caret stays where the character was typed.
  EXPECT_EQ(prefix->cursorPosition(), 1);
  QTest::keyClick(prefix, Qt::Key_Minus);
  EXPECT_EQ(prefix->text(), "bk");
  EXPECT_EQ(Text(res::IDC_SAMPLE), "bk0001.JPG");

  // Typing in the middle of a name types there.
  prefix->clear();
  QTest::keyClicks(prefix, "abc");
  QTest::keyClick(prefix, Qt::Key_Home);
  QTest::keyClicks(prefix, "XY");
  EXPECT_EQ(prefix->text(), "XYabc");
  EXPECT_EQ(prefix->cursorPosition(), 2);
  QTest::keyClicks(prefix, "-Z");
  EXPECT_EQ(prefix->text(), "XYZabc");
  EXPECT_EQ(prefix->cursorPosition(), 3);
  prefix->setText("bk");

  QLineEdit* start = Edit(res::IDC_START);
  start->selectAll();
  start->insert("12-34");  // as a paste does
  EXPECT_EQ(start->text(), "1234");
  EXPECT_EQ(Text(res::IDC_SAMPLE), "bk1234.JPG");
  Edit(res::IDC_SUFFIX)->setText("_a*/");
  EXPECT_EQ(Text(res::IDC_SAMPLE), "bk1234_a.JPG");
}

TEST_F(MainWindowTest, PageKeysStepTheStartNumberWithItsFloor) {
  Start(FastRig(0));
  QLineEdit* start = Edit(res::IDC_START);
  struct Case {
    const char* before;
    Qt::Key key;
    const char* after;
  } cases[] = {
      {"1", Qt::Key_PageDown, "1"}, {"0", Qt::Key_PageDown, "1"}, {"2", Qt::Key_PageDown, "1"},
      {"9", Qt::Key_PageUp, "10"},  {"abc", Qt::Key_PageUp, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    start->setText(c.before);
    Press(c.key);
    EXPECT_EQ(start->text(), c.after);
  }
  // The menu entries do the same.
  start->setText("5");
  Command(res::ID_INCREASE_START);
  Command(res::ID_INCREASE_START);
  Command(res::ID_DECREASE_START);
  EXPECT_EQ(start->text(), "6");
  EXPECT_EQ(Text(res::IDC_SAMPLE), "0006.JPG");
}

TEST_F(MainWindowTest, TheFolderBrowserKeepsTheFolderOnCancelOrAVirtualFolder) {
  Start();
  const QString before = Text(res::IDC_TARGET_FOLDER);
  QStringList titles, starts;
  QUrl answer;
  ui::SetFolderHook([&](QWidget*, const QString& title, const QString& startFolder) {
    titles << title;
    starts << startFolder;
    return answer;
  });
  auto* browse = Ctl<CXTargetButton>(res::IDC_BROWSE);
  browse->click();  // cancelled
  answer = QUrl("trash:/");
  browse->click();  // a folder without a local path
  EXPECT_EQ(Text(res::IDC_TARGET_FOLDER), before);
  answer = QUrl::fromLocalFile("/srv/scans");
  browse->click();
  EXPECT_EQ(Text(res::IDC_TARGET_FOLDER), "/srv/scans");
  EXPECT_EQ(titles.value(0), "Select your target, or make new folder.");
  // The chooser opens in the target folder of the moment.
  EXPECT_EQ(starts, QStringList({before, before, before}));
  browse->click();
  EXPECT_EQ(starts.value(3), "/srv/scans");
  ui::SetFolderHook({});
}

TEST_F(MainWindowTest, IntervalRunsFromOneToSeven) {
  Start(FastRig(0));
  auto* down = Ctl<CXTargetButton>(res::IDC_INTERVAL_DOWN);
  auto* up = Ctl<CXTargetButton>(res::IDC_INTERVAL_UP);
  for (int i = 0; i < 6; ++i) down->click();
  EXPECT_EQ(Text(res::IDC_INTERVAL_VALUE), "1");
  for (int i = 0; i < 9; ++i) up->click();
  EXPECT_EQ(Text(res::IDC_INTERVAL_VALUE), "7");
  down->click();
  EXPECT_EQ(Text(res::IDC_INTERVAL_VALUE), "6");
}

TEST_F(MainWindowTest, TheHiddenMusicPanelStepsItsSlidersAndPlaysNothing) {
  Start(FastRig(0));
  auto* volume = Ctl<QSlider>(res::IDC_VOLUME);
  auto* up = Ctl<CXTargetButton>(res::IDC_VOLUME_UP);
  auto* down = Ctl<CXTargetButton>(res::IDC_VOLUME_DOWN);
  EXPECT_EQ(volume->value(), 1000);
  EXPECT_EQ(Ctl<QSlider>(res::IDC_SPEED)->maximum(), 2000);
  for (int i = 0; i < 7; ++i) up->click();
  EXPECT_EQ(volume->value(), 1500);
  EXPECT_FALSE(up->isEnabled());
  down->click();
  EXPECT_EQ(volume->value(), 1400);
  EXPECT_TRUE(up->isEnabled());
  for (int i = 0; i < 12; ++i) down->click();
  EXPECT_EQ(volume->value(), 500);
  EXPECT_FALSE(down->isEnabled());
  EXPECT_FALSE(volume->isVisibleTo(m_dlg.get()));
  // The speed's buttons step the speed alone.
  auto* speed = Ctl<QSlider>(res::IDC_SPEED);
  Ctl<CXTargetButton>(res::IDC_SPEED_DOWN)->click();
  Ctl<CXTargetButton>(res::IDC_SPEED_DOWN)->click();
  EXPECT_EQ(speed->value(), 800);
  Ctl<CXTargetButton>(res::IDC_SPEED_UP)->click();
  EXPECT_EQ(speed->value(), 900);
  EXPECT_EQ(volume->value(), 500);
}

TEST_F(MainWindowTest, TheHiddenShowGridBoxPutsTheLeftViewersGridOptions) {
  Start(FastRig(0));
  auto* left = Ctl<CKviewctrl1>(res::IDC_LEFT_VIEW);
  auto* right = Ctl<CKviewctrl1>(res::IDC_RIGHT_VIEW);
  ASSERT_EQ(left->OptionValue(CKviewctrl1::Option::kGridMark), 0);
  Ctl<QCheckBox>(res::IDC_SHOW_GRID)->click();
  EXPECT_EQ(left->OptionValue(CKviewctrl1::Option::kGridMark), 2);
  EXPECT_EQ(left->OptionValue(CKviewctrl1::Option::kFitPageMark), 5);
  EXPECT_EQ(right->OptionValue(CKviewctrl1::Option::kGridMark), 0);
}

TEST_F(MainWindowTest, ViewModesApplyToTheirOwnSideOnly) {
  Start();
  auto* leftList = Ctl<QComboBox>(res::IDC_LEFT_VIEW_MODE);
  auto* left = Ctl<CKviewctrl1>(res::IDC_LEFT_VIEW);
  auto* right = Ctl<CKviewctrl1>(res::IDC_RIGHT_VIEW);
  // The operator picks with the keyboard: down from "Fit Page" to "150%".
  leftList->setFocus();
  for (int i = 0; i < 6; ++i) QTest::keyClick(leftList, Qt::Key_Down);
  ASSERT_EQ(leftList->currentText(), "150%");
  EXPECT_FALSE(left->FitWidth() || left->FitHeight());
  EXPECT_EQ(left->ZoomIn(), 2);
  EXPECT_EQ(left->ZoomOut(), 1);
  EXPECT_TRUE(right->FitWidth() && right->FitHeight());
  // A fit entry leaves the zoom pair alone; "Fit Page" leaves its option set for good.
  QTest::keyClick(leftList, Qt::Key_Home);
  EXPECT_EQ(left->OptionValue(CKviewctrl1::Option::kFitPageMark), 5);
  QTest::keyClick(leftList, Qt::Key_Down);
  ASSERT_EQ(leftList->currentText(), "Fit Width");
  EXPECT_TRUE(left->FitWidth());
  EXPECT_FALSE(left->FitHeight());
  EXPECT_EQ(left->ZoomIn(), 2);
  EXPECT_EQ(left->OptionValue(CKviewctrl1::Option::kFitPageMark), 5);
  EXPECT_EQ(right->OptionValue(CKviewctrl1::Option::kFitPageMark), 0);

  // A new page keeps its side's mode and rotation; the viewer's event sets its options.
  Command(res::ID_DOUBLE_SHOOT);
  ASSERT_TRUE(WaitFile("0002.JPG") && WaitReady());
  ASSERT_TRUE(QTest::qWaitFor([&] { return left->DisplayedFile() == PagePath("0001.JPG"); }, 5000));
  EXPECT_TRUE(left->FitWidth());
  EXPECT_FALSE(left->FitHeight());
  EXPECT_EQ(left->Rotation(), 3);
  EXPECT_EQ(left->OptionValue(CKviewctrl1::Option::kNewPictureFlag), 1);
  EXPECT_EQ(left->OptionValue(CKviewctrl1::Option::kNewPictureLevel), 255);
  EXPECT_EQ(left->OptionValue(CKviewctrl1::Option::kNewPictureMode), 2);
}
