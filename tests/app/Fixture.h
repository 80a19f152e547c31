// Paginor Capture tests. The main window on a simulated rig, with recorded message boxes.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/BookDetailsDlg.h"
#include "app/CaptureDlg.h"
#include "ui/MessageBox.h"
#include "app/WindowSettings.h"
#include "camera/sim/SimRig.h"
#include "controls/XTargetButton.h"
#include "resources/Templates.h"
#include "tests/BookCheck.h"
#include "tests/WindowTest.h"

// Lets gtest print QStrings readably.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class MainWindowTest : public testsupport::WindowTest {
 public:
  void SetUp() override {
    WindowTest::SetUp();
    // Each test starts as a first run: nothing remembered from another test.
    const std::unique_ptr<QSettings> settings = prefs::OpenSettings();
    settings->clear();
    settings->sync();
    // New Book's details are taken as their window offers them, unless a test answers them.
    BookDetailsDlg::SetRunHook(
        [](BookDetailsDlg& dialog) { return std::optional(dialog.Result()); });
  }

  void TearDown() override {
    // The window goes before the rig, with no event loop between them.
    m_dlg.reset();
    m_rig.reset();
    BookDetailsDlg::SetRunHook({});
    WindowTest::TearDown();
  }

  void Start(const sim::Options& options = FastRig()) {
    Open(options);
    Edit(res::IDC_TARGET_FOLDER)->setText(m_dir.path());
  }

  // A window started again in the same process, as a test does for a restart, finds the books of
  // the window before let go: a book let go off the GUI thread (by a task that used it) ends
  // when the loop next turns, as it does long before anything else in a real run.
  static void LetGoOfEndedBooks() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

  // The window with the book in the test's folder, opened as --book=FOLDER does.
  void OpenBook(const sim::Options& options = FastRig()) {
    LetGoOfEndedBooks();
    m_rig = std::make_unique<sim::SimRig>(options);
    m_dlg = std::make_unique<CCaptureDlg>(*m_rig);
    m_dlg->Session().SetClock([this] { return m_now; });
    m_dlg->SetStartBook(m_dir.path());
    m_dlg->OnInitDialog();
    m_dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
  }

  // A pair by Enter, waited for until its right page is saved and the window is ready again.
  void Pair() {
    const int start = Text(res::IDC_START).toInt();
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitFile(QString::asprintf("%04d.JPG", start + 1)) && WaitReady())
        << Text(res::IDC_STATUS).toStdString();
  }

  // The window on a new rig, with the target folder it chose itself.
  void Open(const sim::Options& options = FastRig()) {
    LetGoOfEndedBooks();
    m_rig = std::make_unique<sim::SimRig>(options);
    m_dlg = std::make_unique<CCaptureDlg>(*m_rig);
    m_dlg->Session().SetClock([this] { return m_now; });
    QObject::connect(m_rig.get(), &sim::SimRig::devicesChanged, m_dlg.get(),
                     &CCaptureDlg::OnDeviceChange);
    m_dlg->OnInitDialog();
    m_dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
  }

  template <typename T = QWidget>
  T* Ctl(int id) const {
    auto* w = qobject_cast<T*>(m_dlg->Control(id));
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
  }
  QLineEdit* Edit(int id) const { return Ctl<QLineEdit>(id); }
  QString Text(int id) const {
    if (auto* label = qobject_cast<QLabel*>(m_dlg->Control(id))) return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(m_dlg->Control(id))) return edit->text();
    return {};
  }
  std::string CameraOf(const QString& path) const { return testsupport::CameraOf(path); }

  // A key as the operator presses it, delivered as the platform does: to the window's focused
  // control, or the window when none has the focus.
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = m_dlg->focusWidget();
    QTest::keyClick(target ? target : m_dlg.get(), key, modifiers);
  }
  void Command(int id) { m_dlg->OnCommand(id); }

  // Waits until the window is ready for the next shot: not busy, and the right camera not
  // about to fire.
  bool WaitReady(int timeoutMs = 5000) {
    return QTest::qWaitFor([this] { return !m_dlg->Session().IsBusy() && !m_dlg->Session().IsTimerRunning(2); },
                           timeoutMs);
  }
  bool WaitFile(const QString& name, int timeoutMs = 5000) {
    return QTest::qWaitFor([&] { return QFile::exists(PagePath(name)); }, timeoutMs);
  }
  std::int64_t m_now = 1'700'000'000;
  std::unique_ptr<sim::SimRig> m_rig;
  std::unique_ptr<CCaptureDlg> m_dlg;
};
