// Paginor Capture tests. Keys that reach a control, keys that repeat: where a shot leaves the
// focus, the window's command keys, "Invert", held keys, and the keys the operator binds.
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <functional>
#include <map>
#include <vector>

#include "Fixture.h"
#include "app/HeldKeys.h"
#include "app/KeysDlg.h"
#include "display/KviewCtrl.h"

namespace {

// The take-picture commands the rig received.
int Fired(const sim::SimRig& rig) {
  int fired = 0;
  for (const std::string& call : rig.Calls()) fired += call.rfind("SendCommand", 0) == 0;
  return fired;
}

bool Settled(CCaptureDlg& dlg, int timeoutMs = 10000) {
  return QTest::qWaitFor(
      [&] { return !dlg.Session().Shot().InFlight() && !dlg.Session().IsTimerRunning(2); },
      timeoutMs);
}

QString FocusName() {
  QWidget* focus = QApplication::focusWidget();
  return focus ? focus->objectName() : QStringLiteral("(none)");
}

QString KeyText(Qt::Key key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return QStringLiteral("\r");
    case Qt::Key_Space:
      return QStringLiteral(" ");
    case Qt::Key_Slash:
      return QStringLiteral("/");
    case Qt::Key_Minus:
      return QStringLiteral("-");
    default:
      return {};
  }
}

}  // namespace

// The rule alone: which presses are first presses, for the ways a platform reports a held key.
TEST(HeldKeysTest, TellsFirstPressesFromRepeats) {
  enum Kind { kPress, kRelease, kClear };
  struct Event {
    Kind kind;
    std::uint64_t key = 0;
    std::uint64_t time = 0;
    bool autoRepeat = false;
  };
  const struct {
    const char* name;
    std::vector<Event> events;
    std::vector<bool> firstPresses;  // what each press answers, in order
    keys::HeldKeys::Repeats repeats = keys::HeldKeys::Repeats::kBarePresses;
  } cases[] = {
      {"each press after a release", {{kPress, 1}, {kRelease, 1}, {kPress, 1}}, {true, true}},
      {"bare presses without a release",
       {{kPress, 1, 100},
        {kPress, 1, 760},
        {kPress, 1, 800},
        {kRelease, 1, 900},
        {kPress, 1, 1500}},
       {true, false, false, true}},
      {"X's release and press with one time",
       {{kPress, 1, 100},
        {kRelease, 1, 760},
        {kPress, 1, 760},
        {kRelease, 1, 800},
        {kPress, 1, 800},
        {kRelease, 1, 830},
        {kPress, 1, 1400}},
       {true, false, false, true}},
      {"repeats that Qt marks",
       {{kPress, 1, 100},
        {kRelease, 1, 760, true},
        {kPress, 1, 760, true},
        {kRelease, 1, 830},
        {kPress, 1, 1400}},
       {true, false, true}},
      {"a marked press alone", {{kPress, 1, 100, true}}, {false}},
      {"events without times never pair",
       {{kPress, 1}, {kRelease, 1}, {kPress, 1}, {kRelease, 1}},
       {true, true}},
      {"keys apart",
       {{kPress, 1, 100}, {kPress, 2, 120}, {kRelease, 1, 200}, {kPress, 1, 300}, {kPress, 2, 300}},
       {true, true, true, false}},
      {"another key's release at the same time",
       {{kPress, 1, 100}, {kRelease, 2, 500}, {kPress, 1, 500}, {kRelease, 1, 600}},
       {true, false}},
      {"nothing held after the keyboard was lost",
       {{kPress, 1, 100}, {kClear}, {kPress, 1, 900}},
       {true, true}},
      // Where every repeat comes with a release, a press without one is a fresh press: the key's
      // release went to a window that closed meanwhile.
      {"X: a press after a release that went astray",
       {{kPress, 1, 100}, {kPress, 1, 2000}, {kRelease, 1, 2050}, {kPress, 1, 2300}},
       {true, true, true},
       keys::HeldKeys::Repeats::kWithReleases},
      {"X: its repeats are still known",
       {{kPress, 1, 100},
        {kRelease, 1, 760},
        {kPress, 1, 760},
        {kRelease, 1, 800, true},
        {kPress, 1, 800, true},
        {kRelease, 1, 830},
        {kPress, 1, 1400}},
       {true, false, false, true},
       keys::HeldKeys::Repeats::kWithReleases},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keys::HeldKeys held(c.repeats);
    std::vector<bool> answers;
    for (const Event& e : c.events) {
      if (e.kind == kPress) answers.push_back(held.Press(e.key, e.time, e.autoRepeat));
      if (e.kind == kRelease) held.Release(e.key, e.time, e.autoRepeat);
      if (e.kind == kClear) held.Clear();
    }
    EXPECT_EQ(answers, c.firstPresses);
  }
}

class KeysTest : public MainWindowTest {
 public:
  // A key event as the platform delivers it: to the focused control of the active window (a
  // message box over the main window), or that window when none has the focus.
  void Send(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers, std::uint64_t time = 0,
            bool autoRepeat = false) {
    QWidget* window = QApplication::activeWindow() ? QApplication::activeWindow() : m_dlg.get();
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QKeyEvent event(type, key, modifiers, KeyText(key), autoRepeat);
    event.setTimestamp(time);
    QApplication::sendEvent(target, &event);
  }
};

// A shot from a key leaves the focus on Capture (on the window while the shot runs, as Capture
// is disabled then), wherever it was: the next stray key must not land in a field, a box or a
// list.
TEST_F(KeysTest, AShotFromAKeyLeavesTheFocusOnCapture) {
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int focused;
  } cases[] = {
      {Qt::Key_Return, Qt::NoModifier, res::IDC_TARGET_FOLDER},
      {Qt::Key_Enter, Qt::KeypadModifier, res::IDC_DIGIT},
      {Qt::Key_Return, Qt::NoModifier, res::IDC_INVERT},
      {Qt::Key_Slash, Qt::KeypadModifier, res::IDC_START},
      {Qt::Key_Asterisk, Qt::KeypadModifier, res::IDC_LEFT_VIEW_MODE},
      {Qt::Key_Minus, Qt::KeypadModifier, res::IDC_RIGHT_VIEW_MODE},
      {Qt::Key_Plus, Qt::KeypadModifier, res::IDC_PREFIX},
  };
  Start();
  QWidget* capture = m_dlg->Control(res::IDC_CAPTURE);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " in control " << c.focused);
    QWidget* control = m_dlg->Control(c.focused);
    control->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
    ASSERT_EQ(QApplication::focusWidget(), control);
    m_rig->ClearCalls();
    Press(c.key, c.modifiers);
    EXPECT_GE(Fired(*m_rig), 1);
    ASSERT_TRUE(m_dlg->Session().Shot().InFlight());
    EXPECT_EQ(FocusName(), "client");
    ASSERT_TRUE(Settled(*m_dlg));
    EXPECT_EQ(QApplication::focusWidget(), capture);
  }
  // So is the Capture button's.
  Edit(res::IDC_SUFFIX)->setFocus();
  Ctl<CXTargetButton>(res::IDC_CAPTURE)->click();
  EXPECT_EQ(FocusName(), "client");
  ASSERT_TRUE(Settled(*m_dlg));
  EXPECT_EQ(QApplication::focusWidget(), capture);
  EXPECT_FALSE(Ctl<QCheckBox>(res::IDC_INVERT)->isChecked());
  EXPECT_TRUE(m_messages.isEmpty());
}

// Page Up, Page Down and End act on the window and never reach the focused control: a view mode
// list would change its viewer's mode, a field would move its caret or lose its selection.
TEST_F(KeysTest, CommandKeysActOnTheWindowOnly) {
  const struct {
    int focused;
    Qt::Key key;
    int startStep;
  } cases[] = {
      {res::IDC_LEFT_VIEW_MODE, Qt::Key_PageUp, +1},
      {res::IDC_LEFT_VIEW_MODE, Qt::Key_PageDown, -1},
      {res::IDC_RIGHT_VIEW_MODE, Qt::Key_End, 0},
      {res::IDC_TARGET_FOLDER, Qt::Key_End, 0},
      {res::IDC_PREFIX, Qt::Key_PageUp, +1},
      {res::IDC_TARGET_FOLDER, Qt::Key_PageDown, -1},
  };
  Start();
  Edit(res::IDC_PREFIX)->setText("book_");
  Edit(res::IDC_START)->setText("5");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " in control " << c.focused);
    QWidget* control = m_dlg->Control(c.focused);
    auto* list = qobject_cast<QComboBox*>(control);
    auto* edit = qobject_cast<QLineEdit*>(control);
    ASSERT_TRUE(list || edit);
    control->setFocus();
    if (list) list->setCurrentIndex(3);
    if (edit) edit->setSelection(1, 3);
    Ctl<QCheckBox>(res::IDC_TIMED_CAPTURE)->setChecked(true);
    const int start = Text(res::IDC_START).toInt();

    Press(c.key);
    EXPECT_EQ(Text(res::IDC_START).toInt(), start + c.startStep);
    EXPECT_EQ(Ctl<QCheckBox>(res::IDC_TIMED_CAPTURE)->isChecked(), c.key != Qt::Key_End);
    EXPECT_EQ(QApplication::focusWidget(), control);
    if (list) {
      EXPECT_EQ(list->currentIndex(), 3);
    }
    if (edit) {
      EXPECT_EQ(edit->selectionStart(), 1);
      EXPECT_EQ(edit->selectionLength(), 3);
    }
  }
  // Nothing was shot on the way.
  EXPECT_TRUE(FilesInDir().isEmpty());
  auto* left = Ctl<CKviewctrl1>(res::IDC_LEFT_VIEW);
  EXPECT_TRUE(left->FitWidth() && left->FitHeight());
}

// "Invert" changes only between shots: with a shot running or a page waiting for its retake, a
// click or Space on the box puts it back and the status line says why; a change names the camera
// now on each side.
TEST_F(KeysTest, InvertChangesOnlyBetweenShots) {
  sim::Options options = FastRig();
  options.shutterMs = 300;  // a shot stays in flight while the test presses a key
  Start(options);
  auto* invert = Ctl<QCheckBox>(res::IDC_INVERT);
  const auto spaceOnInvert = [&] {
    invert->setFocus();
    Press(Qt::Key_Space);
  };
  const auto clickOnInvert = [&] {
    QTest::mouseClick(invert, Qt::LeftButton, Qt::NoModifier, QPoint(6, invert->height() / 2));
  };

  // Idle: it changes, and says which camera is on which side.
  spaceOnInvert();
  EXPECT_TRUE(invert->isChecked());
  EXPECT_EQ(Text(res::IDC_STATUS), "Left page: Virtual Camera B, right page: Virtual Camera A");
  clickOnInvert();
  EXPECT_FALSE(invert->isChecked());
  EXPECT_EQ(Text(res::IDC_STATUS), "Left page: Virtual Camera A, right page: Virtual Camera B");

  const struct {
    const char* name;
    std::function<void()> toggle;
  } toggles[] = {{"Space", spaceOnInvert}, {"click", clickOnInvert}};
  int page = 1;
  for (const auto& t : toggles) {
    SCOPED_TRACE(t.name);
    // During a shot.
    Press(Qt::Key_Return);
    ASSERT_TRUE(m_dlg->Session().Shot().InFlight());
    t.toggle();
    EXPECT_FALSE(invert->isChecked());
    EXPECT_EQ(Text(res::IDC_STATUS),
              "Invert is unchanged: the cameras keep their sides while a shot runs.");
    ASSERT_TRUE(Settled(*m_dlg));

    // With a page waiting for its retake.
    const QString left = QString::asprintf("%04d.JPG", page + 2);
    ASSERT_TRUE(m_rig->ApplyControlLine("refuse-shot 0 0x81").empty());
    Press(Qt::Key_Return);
    ASSERT_TRUE(Settled(*m_dlg));
    ASSERT_TRUE(m_dlg->Session().Shot().Pending());
    t.toggle();
    EXPECT_FALSE(invert->isChecked());
    EXPECT_EQ(Text(res::IDC_STATUS),
              "Invert is unchanged: the cameras keep their sides until " + left + " is retaken.");
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitFile(QString::asprintf("%04d.JPG", page + 3)) && Settled(*m_dlg));
    page += 4;
  }
  EXPECT_EQ(FilesInDir().size(), 8);
  for (const QString& file : FilesInDir()) {
    EXPECT_EQ(CameraOf(PagePath(file)), file.left(4).toInt() % 2 ? "A" : "B") << file.toStdString();
  }
  EXPECT_EQ(m_messages.size(), 2);  // the two refused shots
}

// A held key acts once per press, whether its repeats come as bare presses (no release between),
// as X's release and press with one time, or marked as repeats; a press after its release acts
// again.
TEST_F(KeysTest, AHeldKeyActsOncePerPress) {
  enum Repeats { kBare, kXPairs, kMarked };
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Repeats repeats;
    int firedPerPress;  // take-picture commands
  } cases[] = {
      {"Enter, bare", Qt::Key_Return, Qt::NoModifier, kBare, 2},
      {"Enter, X pairs", Qt::Key_Return, Qt::NoModifier, kXPairs, 2},
      {"keypad Enter, marked", Qt::Key_Enter, Qt::KeypadModifier, kMarked, 2},
      {"keypad /, bare", Qt::Key_Slash, Qt::KeypadModifier, kBare, 1},
      {"keypad /, X pairs", Qt::Key_Slash, Qt::KeypadModifier, kXPairs, 1},
      {"keypad -, X pairs", Qt::Key_Minus, Qt::KeypadModifier, kXPairs, 2},
      // Capture has the focus again once its shot is over: its repeats must not press it.
      {"Space on Capture, X pairs", Qt::Key_Space, Qt::NoModifier, kXPairs, 2},
  };
  Start();
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0002.JPG") && Settled(*m_dlg));
  std::uint64_t time = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString start = Text(res::IDC_START);
    m_rig->ClearCalls();
    for (int press = 1; press <= 2; ++press) {
      m_dlg->Control(res::IDC_CAPTURE)->setFocus();
      Send(QEvent::KeyPress, c.key, c.modifiers, time);
      // The key is held well past the end of its shot, repeating every 30 ms.
      int afterShot = 0;
      QElapsedTimer held;
      held.start();
      while (afterShot < 15 && held.elapsed() < 15000) {
        QTest::qWait(30);
        time += 30;
        if (c.repeats == kXPairs) Send(QEvent::KeyRelease, c.key, c.modifiers, time);
        Send(QEvent::KeyPress, c.key, c.modifiers, time, c.repeats == kMarked);
        if (!m_dlg->Session().Shot().InFlight() && !m_dlg->Session().IsTimerRunning(2)) {
          ++afterShot;
        }
      }
      ASSERT_EQ(afterShot, 15);
      time += 20;
      Send(QEvent::KeyRelease, c.key, c.modifiers, time);
      ASSERT_TRUE(Settled(*m_dlg));
      EXPECT_EQ(Fired(*m_rig), c.firedPerPress * press);
      time += 200;
    }
    // Replaces end where they started; pairs move on by two each.
    const int moved = Text(res::IDC_START).toInt() - start.toInt();
    EXPECT_EQ(moved,
              c.key == Qt::Key_Return || c.key == Qt::Key_Enter || c.key == Qt::Key_Space ? 4 : 0);
  }
  EXPECT_TRUE(m_messages.isEmpty());
}

// Enter held when the shot fails: the repeats do not close the error box (the operator closes it,
// having read it), and once it is closed they do not retake the page; the next press does.
TEST_F(KeysTest, AKeyHeldAcrossAMessageBoxActsNoMore) {
  Start();
  bool openAfterRepeats = false;
  ui::SetMessageHook([&](QWidget* parent, const QString& text) {
    m_messages << text;
    const std::unique_ptr<QMessageBox> box = ui::CreateMessageBox(parent, text);
    QTimer::singleShot(0, box.get(), [&] {
      if (QTest::qWaitForWindowActive(box.get())) {
        for (int repeat = 0; repeat < 10; ++repeat) {
          QTest::qWait(30);
          Send(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        }
        openAfterRepeats = box->isVisible();
      }
      // Closed with the mouse, Enter still held.
      box->buttons().value(0)->click();
    });
    box->exec();
  });
  ASSERT_TRUE(m_rig->ApplyControlLine("refuse-shot 0 0x81").empty());
  Send(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  ASSERT_EQ(m_messages.size(), 1);
  EXPECT_TRUE(openAfterRepeats);
  // Nothing makes the main window the active one again here (as with no window manager): its
  // keys still come to its focused control, Capture.
  ASSERT_EQ(m_dlg->focusWidget(), m_dlg->Control(res::IDC_CAPTURE));
  m_rig->ClearCalls();
  for (int repeat = 0; repeat < 10; ++repeat) {
    QTest::qWait(30);
    Send(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  }
  Send(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
  EXPECT_EQ(Fired(*m_rig), 0);
  EXPECT_TRUE(m_dlg->Session().Shot().Pending());
  EXPECT_TRUE(FilesInDir().isEmpty());

  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0002.JPG") && Settled(*m_dlg));
  EXPECT_EQ(CameraOf(PagePath("0001.JPG")), "A");
  EXPECT_EQ(m_messages.size(), 1);
}

// A key released while another program has the keyboard is never seen here: it does not stay
// held, and its next press acts.
TEST_F(KeysTest, KeysReleasedWhileAnotherProgramHasTheKeyboardAreUpAgain) {
  Start();
  Send(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  ASSERT_TRUE(WaitFile("0002.JPG") && Settled(*m_dlg));
  // Held: a press acts no more.
  Send(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  EXPECT_FALSE(m_dlg->Session().Shot().InFlight());
  // What Qt says when the program loses the keyboard (the offscreen platform never does), and
  // when it has it again.
  emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  Send(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  ASSERT_TRUE(WaitFile("0004.JPG") && Settled(*m_dlg));
}

// The question of which camera shoots the left page has no answer of its own: Enter and Escape
// on the box choose nothing (a press meant for the window must not pick a side), and a button
// answers with its camera.
TEST_F(KeysTest, EnterAndEscapeChooseNoCamera) {
  Start();
  ui::SetChoiceHook({});
  ui::SetMessageHook({});
  bool openAfterKeys = false;
  QTimer::singleShot(0, m_dlg.get(), [&] {
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      return box != nullptr;
    }));
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : box;
      QTest::keyClick(target, key);
      QTest::qWait(50);
    }
    openAfterKeys = box->isVisible();
    EXPECT_EQ(box->buttons().size(), 2);
    for (QAbstractButton* button : box->buttons())
      if (button->text() == "Camera Y on usb:002" && box->isVisible()) button->click();
  });
  const int chosen = ui::Choose(m_dlg.get(), "Which camera shoots the left page?",
                                {"Camera X on usb:001", "Camera Y on usb:002"});
  EXPECT_TRUE(openAfterKeys);
  EXPECT_EQ(chosen, 1);
}

namespace {

QAction* MenuAction(const CCaptureDlg& dlg, int id) {
  return dlg.MenuBar()->findChild<QAction*>(QStringLiteral("cmd%1").arg(id));
}

// The table's row of a command in the Keys window.
int RowOf(const QTableWidget& table, const QString& command) {
  for (int row = 0; row < table.rowCount(); ++row)
    if (table.item(row, 0)->text() == command) return row;
  return -1;
}

}  // namespace

class KeysWindowTest : public KeysTest {
 public:
  // Opens Settings > Keys, lets `use` work in it, and closes it with `closer`.
  void InKeysWindow(const std::function<void(KeysDlg&)>& use,
                    QDialogButtonBox::StandardButton closer = QDialogButtonBox::Ok) {
    bool seen = false;
    QTimer::singleShot(0, m_dlg.get(), [&] {
      KeysDlg* dialog = nullptr;
      if (!QTest::qWaitFor([&] {
            dialog = qobject_cast<KeysDlg*>(QApplication::activeModalWidget());
            return dialog != nullptr;
          }))
        return;
      seen = true;
      m_table = dialog->findChild<QTableWidget*>("keysTable");
      use(*dialog);
      dialog->findChild<QDialogButtonBox*>()->button(closer)->click();
    });
    Command(res::ID_KEYS);
    ASSERT_TRUE(seen);
  }
  // In the Keys window: the command's keys as its table shows them.
  QString KeysShown(const QString& command) const {
    return m_table->item(RowOf(*m_table, command), 1)->text();
  }
  // In the Keys window: Add Key for the command, then the key pressed.
  void Bind(KeysDlg& dialog, const QString& command, Qt::Key key,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    m_table->setCurrentCell(RowOf(*m_table, command), 0);
    dialog.findChild<QPushButton*>("addKey")->click();
    // The dialog's own focus: the offscreen platform may leave the main window the active one.
    ASSERT_NE(dialog.focusWidget(), nullptr);
    ASSERT_EQ(dialog.focusWidget()->objectName(), "keyPrompt");
    QTest::keyClick(dialog.focusWidget(), key, modifiers);
  }
  void ClearKeys(KeysDlg& dialog, const QString& command) {
    m_table->setCurrentCell(RowOf(*m_table, command), 0);
    dialog.findChild<QPushButton*>("clearKeys")->click();
  }
  // The pages' bytes now.
  std::map<QString, QByteArray> Pages() const {
    std::map<QString, QByteArray> pages;
    for (const QString& file : FilesInDir()) pages[file] = Bytes(PagePath(file));
    return pages;
  }
  // The pages whose bytes changed since `before`, or came since.
  QStringList Changed(const std::map<QString, QByteArray>& before) const {
    QStringList changed;
    for (const auto& [file, bytes] : Pages()) {
      const auto was = before.find(file);
      if (was == before.end() || was->second != bytes) changed << file;
    }
    return changed;
  }
  QTableWidget* m_table = nullptr;
};

// The menus name each command's keys as the key table has them: the keypad's as "Num", beside the
// main keyboard's.
TEST_F(KeysWindowTest, TheMenusShowTheKeysRealNames) {
  Start();
  const struct {
    int id;
    const char* text;
  } entries[] = {
      {res::ID_DOUBLE_SHOOT, "Double &Shoot\tEnter, Num Enter"},
      {res::ID_TEST, "&Test\tCtrl+T, Num +"},
      {res::ID_DOUBLE_REPLACE, "&Double Replace\tCtrl+D, Num -"},
      {res::ID_LEFT_REPLACE, "&Left Replace\tCtrl+L, Num /"},
      {res::ID_RIGHT_REPLACE, "&Right Replace\tCtrl+R, Num *"},
      {res::ID_RESHOOT_FLAGGED, "Reshoot &Flagged Spread\tF8"},
      {res::ID_STOP_TIMED_CAPTURE, "Stop Timed &Capture\tEnd"},
      {res::ID_INCREASE_START, "&Increase Start Number\tPgUp"},
      {res::ID_DECREASE_START, "&Decrease Start Number\tPgDn"},
      {res::ID_REFRESH, "&Refresh\tF5"},
      {res::ID_GO_TO_STRIP, "&Go to Page Strip\tF6"},
      {res::ID_NEW_BOOK, "&New Book...\tCtrl+N"},
      {res::ID_EXIT, "&Exit\tAlt+F4"},
      {res::ID_KEYS, "&Keys..."},
      {res::ID_VERIFY_BOOK, "&Verify Book"},
  };
  for (const auto& e : entries) {
    QAction* action = MenuAction(*m_dlg, e.id);
    ASSERT_NE(action, nullptr) << e.text;
    EXPECT_EQ(action->text(), QString::fromUtf8(e.text));
  }
}

// Each shot command acts from its main keyboard key and from its keypad key alike, from a name
// field too, which its character never reaches.
TEST_F(KeysWindowTest, MainKeyboardAndKeypadKeysBothAct) {
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QStringList changed;  // the pictures written
  } cases[] = {
      {"Ctrl+L", Qt::Key_L, Qt::ControlModifier, {"0003.JPG"}},
      {"Num /", Qt::Key_Slash, Qt::KeypadModifier, {"0003.JPG"}},
      {"Ctrl+R", Qt::Key_R, Qt::ControlModifier, {"0004.JPG"}},
      {"Num *", Qt::Key_Asterisk, Qt::KeypadModifier, {"0004.JPG"}},
      {"Ctrl+D", Qt::Key_D, Qt::ControlModifier, {"0003.JPG", "0004.JPG"}},
      {"Num -", Qt::Key_Minus, Qt::KeypadModifier, {"0003.JPG", "0004.JPG"}},
      {"Ctrl+T", Qt::Key_T, Qt::ControlModifier, {"test_cam.jpg", "test_cam2.jpg"}},
      {"Num +", Qt::Key_Plus, Qt::KeypadModifier, {"test_cam.jpg", "test_cam2.jpg"}},
  };
  Start();
  for (int pair = 0; pair < 2; ++pair) {
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitFile(QString::asprintf("%04d.JPG", 2 * pair + 2)) && Settled(*m_dlg));
  }
  Edit(res::IDC_PREFIX)->setText("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::map<QString, QByteArray> before = Pages();
    m_rig->ClearCalls();
    Edit(res::IDC_PREFIX)->setFocus();
    Press(c.key, c.modifiers);
    ASSERT_TRUE(Settled(*m_dlg));
    EXPECT_EQ(Fired(*m_rig), c.changed.size());
    EXPECT_EQ(Changed(before), c.changed);
    EXPECT_EQ(Text(res::IDC_PREFIX), "");
    EXPECT_EQ(Text(res::IDC_START), "5");
    EXPECT_EQ(QApplication::focusWidget(), m_dlg->Control(res::IDC_CAPTURE));
  }
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

// Left Replace rebound to F13 and P (a pedal's keys): they act, once per press however long they
// are held, P never types into a field, Ctrl+L and the keypad's "/" do nothing any more, and the
// menu says so; a letter of the menu bar's (Alt+C opens the Capture menu) bound to a command
// acts instead. The next run has the same keys.
TEST_F(KeysWindowTest, AReboundKeyActsTheOldOnesNoLongerAndTheNextRunKeepsThem) {
  Start();
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile("0002.JPG") && Settled(*m_dlg));
  InKeysWindow([&](KeysDlg& dialog) {
    ClearKeys(dialog, "Left Replace");
    Bind(dialog, "Left Replace", Qt::Key_F13);
    Bind(dialog, "Left Replace", Qt::Key_P);
    Bind(dialog, "Test", Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(KeysShown("Left Replace"), "F13, P");
    EXPECT_EQ(KeysShown("Test"), "Ctrl+T, Num +, Alt+C");
  });
  EXPECT_EQ(MenuAction(*m_dlg, res::ID_LEFT_REPLACE)->text(), "&Left Replace\tF13, P");

  const auto acts = [&](Qt::Key key, Qt::KeyboardModifiers modifiers, const QStringList& changed) {
    const std::map<QString, QByteArray> before = Pages();
    m_rig->ClearCalls();
    Edit(res::IDC_PREFIX)->setFocus();
    Press(key, modifiers);
    ASSERT_TRUE(Settled(*m_dlg));
    EXPECT_EQ(Changed(before), changed);
    EXPECT_EQ(Fired(*m_rig), changed.size());
    EXPECT_EQ(Text(res::IDC_PREFIX), "");
  };
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    acts(Qt::Key_F13, Qt::NoModifier, {"0001.JPG"});
    acts(Qt::Key_P, Qt::NoModifier, {"0001.JPG"});
    acts(Qt::Key_L, Qt::ControlModifier, {});
    acts(Qt::Key_Slash, Qt::KeypadModifier, {});
    acts(Qt::Key_C, Qt::AltModifier, {"test_cam.jpg", "test_cam2.jpg"});
    EXPECT_FALSE(QApplication::activePopupWidget());
    m_dlg.reset();
    m_rig.reset();
    Start();
    EXPECT_EQ(MenuAction(*m_dlg, res::ID_LEFT_REPLACE)->text(), "&Left Replace\tF13, P");
  }

  // Held, X's way (a release and a press with one time per repeat): one retake.
  m_rig->ClearCalls();
  std::uint64_t time = 5000;
  m_dlg->Control(res::IDC_CAPTURE)->setFocus();
  Send(QEvent::KeyPress, Qt::Key_F13, Qt::NoModifier, time);
  for (int repeat = 0; repeat < 40; ++repeat) {
    QTest::qWait(30);
    time += 30;
    Send(QEvent::KeyRelease, Qt::Key_F13, Qt::NoModifier, time);
    Send(QEvent::KeyPress, Qt::Key_F13, Qt::NoModifier, time);
  }
  Send(QEvent::KeyRelease, Qt::Key_F13, Qt::NoModifier, time + 20);
  ASSERT_TRUE(Settled(*m_dlg));
  EXPECT_EQ(Fired(*m_rig), 1);
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

// A key another command has, or the command has already, is refused with a message and changes
// nothing; Escape binds nothing, Tab cannot be bound; Delete clears a command's keys, Restore
// Defaults gives every command its own keys again, and Cancel keeps the keys as they were.
TEST_F(KeysWindowTest, AKeyBoundTwiceIsRefused) {
  Start();
  InKeysWindow(
      [&](KeysDlg& dialog) {
        Bind(dialog, "Test", Qt::Key_L, Qt::ControlModifier);
        Bind(dialog, "Test", Qt::Key_Plus, Qt::KeypadModifier);
        Bind(dialog, "Test", Qt::Key_Escape);
        Bind(dialog, "Test", Qt::Key_Tab);
        EXPECT_EQ(KeysShown("Test"), "Ctrl+T, Num +");
        EXPECT_EQ(KeysShown("Left Replace"), "Ctrl+L, Num /");
        EXPECT_EQ(dialog.Keys(), commands::KeyMap::Defaults());
        EXPECT_TRUE(dialog.isVisible());  // Escape ended the waiting for a key only

        m_table->setCurrentCell(RowOf(*m_table, "Test"), 1);
        QTest::keyClick(m_table, Qt::Key_Delete);
        Bind(dialog, "Left Replace", Qt::Key_F2);
        EXPECT_EQ(KeysShown("Test"), "");
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::RestoreDefaults)->click();
        EXPECT_EQ(KeysShown("Test"), "Ctrl+T, Num +");
        EXPECT_EQ(KeysShown("Left Replace"), "Ctrl+L, Num /");
        Bind(dialog, "Test", Qt::Key_F2);
      },
      QDialogButtonBox::Cancel);
  EXPECT_EQ(m_messages,
            QStringList({"Ctrl+L is the key of Left Replace already: clear it there first.",
                         "Num + is a key of Test already.",
                         "Tab moves between the controls: it cannot be a command's key."}));
  EXPECT_EQ(MenuAction(*m_dlg, res::ID_TEST)->text(), "&Test\tCtrl+T, Num +");
  m_rig->ClearCalls();
  Press(Qt::Key_F2);
  EXPECT_EQ(Fired(*m_rig), 0);
}
