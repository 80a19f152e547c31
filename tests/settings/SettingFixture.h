// Paginor Capture tests. The camera settings window on a simulated rig, driven through its real
// widgets, with recorded message boxes.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "ui/MessageBox.h"
#include "camera/sim/SimRig.h"
#include "controls/XTargetButton.h"
#include "display/KviewCtrl.h"
#include "resources/Templates.h"
#include "settings/CamSetting.h"
#include "tests/WindowTest.h"
#include "tests/settings/ShapedSdk.h"

namespace settingtest {

// Picks entry `index` of a combo as the operator does: opens its list and clicks the entry.
inline bool Choose(QComboBox* combo, int index) {
  if (!combo || !combo->isEnabled() || index < 0 || index >= combo->count()) return false;
  combo->showPopup();
  QAbstractItemView* view = combo->view();
  if (!QTest::qWaitFor([view] { return view->isVisible(); }, 5000)) return false;
  const QModelIndex item = view->model()->index(index, 0);
  view->scrollTo(item);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
  return QTest::qWaitFor([view] { return !view->isVisible(); }, 5000);
}

inline QStringList Entries(const QComboBox* combo) {
  QStringList entries;
  for (int i = 0; i < combo->count(); ++i) entries << combo->itemText(i);
  return entries;
}

// A key as the operator presses it: to the focused control of the window, or the window.
inline void PressKey(QWidget* window, Qt::Key key) {
  QWidget* target = QApplication::focusWidget();
  if (!target || target->window() != window) target = window;
  QTest::keyClick(target, key);
}

// Runs `action` on the camera settings window once it is the running modal window and has
// listed its cameras; gives up after the deadline. Answers whether the action ran.
class ModalDriver {
 public:
  explicit ModalDriver(std::function<void(CCamSetting*)> action, int deadlineMs = 10000)
      : m_action(std::move(action)) {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      auto* window = qobject_cast<CCamSetting*>(QApplication::activeModalWidget());
      if (window && window->isVisible()) {
        m_timer.stop();
        m_ran = true;
        m_action(window);
      } else if (m_elapsed.hasExpired(m_deadlineMs)) {
        m_timer.stop();
      }
    });
    m_deadlineMs = deadlineMs;
    m_elapsed.start();
    m_timer.start();
  }
  bool Ran() const { return m_ran; }

 private:
  std::function<void(CCamSetting*)> m_action;
  QTimer m_timer;
  QElapsedTimer m_elapsed;
  int m_deadlineMs = 0;
  bool m_ran = false;
};

class SettingWindowTest : public testsupport::WindowTest {
 protected:
  void TearDown() override {
    m_window.reset();
    m_shaped.reset();
    m_rig.reset();
    WindowTest::TearDown();
  }

  // The rig alone, without a window yet.
  void MakeRig(const sim::Options& options = FastRig()) {
    m_rig = std::make_unique<sim::SimRig>(options);
  }
  // Puts a shaping layer between the window and the rig.
  ShapedSdk& Shape() {
    m_shaped = std::make_unique<ShapedSdk>(*m_rig);
    return *m_shaped;
  }
  // Shows the window on the rig (through the shaping layer when there is one), which lists the
  // cameras and opens the first.
  void Open() {
    sdk::ICameraSdk& sdk = m_shaped ? static_cast<sdk::ICameraSdk&>(*m_shaped) : *m_rig;
    m_window = std::make_unique<CCamSetting>(sdk);
    // The rig tells of cameras plugged and unplugged, as the main window passes it on.
    QObject::connect(m_rig.get(), &sim::SimRig::devicesChanged, m_window.get(),
                     &CCamSetting::OnDeviceChange);
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
  }
  void Open(const sim::Options& options) {
    MakeRig(options);
    Open();
  }

  template <typename T = QWidget>
  T* Ctl(int id) const {
    auto* w = qobject_cast<T*>(m_window->Control(id));
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
  }
  QComboBox* Combo(int id) const { return Ctl<QComboBox>(id); }
  QString Text(int id) const { return Ctl<QLabel>(id)->text(); }
  QString Status() const { return Text(res::IDC_CS_STATUS); }

  // A camera of the rig as the rig's own client sees it (released by the caller).
  sdk::CameraRef RigCamera(int index) {
    sdk::CameraListRef list = nullptr;
    sdk::CameraRef camera = nullptr;
    EXPECT_EQ(m_rig->SdkGetCameraList(&list), 0u);
    EXPECT_EQ(m_rig->SdkGetChildAtIndex(list, index, &camera), 0u);
    m_rig->SdkRelease(list);
    return camera;
  }
  std::int32_t RigValue(int index, sdk::PropertyId property) {
    sdk::CameraRef camera = RigCamera(index);
    std::int32_t value = -12345;
    EXPECT_EQ(m_rig->SdkGetPropertyData(camera, property, 0, 4, &value), 0u);
    m_rig->SdkRelease(camera);
    return value;
  }
  int CallsStartingWith(const std::string& prefix) const {
    int n = 0;
    for (const std::string& call : m_rig->Calls()) n += call.rfind(prefix, 0) == 0;
    return n;
  }

  std::unique_ptr<sim::SimRig> m_rig;
  std::unique_ptr<ShapedSdk> m_shaped;
  std::unique_ptr<CCamSetting> m_window;
};

}  // namespace settingtest
