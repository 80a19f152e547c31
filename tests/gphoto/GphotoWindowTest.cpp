// Paginor Capture tests. The real main window on the libgphoto2 backend, against virtual PTP
// cameras inside the real libgphoto2: shots, their failures, an unplug and a replug.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Vcam.h"
#include "app/CaptureDlg.h"
#include "ui/MessageBox.h"
#include "camera/PassThroughSdk.h"
#include "camera/gphoto/GphotoSdk.h"
#include "controls/XTargetButton.h"
#include "resources/Templates.h"
#include "tests/WindowTest.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

constexpr int kWaitMs = 10000;

// The backend as the window sees it, with a hook into every download's progress: the window's
// own progress handler runs as always, after the hook. A download may run on a thread of its
// own, and two at once: each stream keeps its own handler, and the hook is set and read under a
// lock.
class HookedSdk : public camera::PassThroughSdk {
 public:
  explicit HookedSdk(sdk::ICameraSdk& inner) : PassThroughSdk(inner) {}

  void SetOnProgress(std::function<void(std::uint32_t percent)> hook) {
    std::lock_guard guard(mutex_);
    onProgress_ = std::move(hook);
  }

  sdk::Error SdkSetProgressCallback(sdk::BaseRef ref, sdk::ProgressCallback callback,
                                    sdk::ProgressOption option, void* context) override {
    if (!callback) return Inner().SdkSetProgressCallback(ref, nullptr, option, context);
    Route* route = nullptr;
    {
      std::lock_guard guard(mutex_);
      routes_.push_back(std::make_unique<Route>(Route{this, callback, context}));
      route = routes_.back().get();
    }
    return Inner().SdkSetProgressCallback(ref, &Progress, option, route);
  }

 private:
  // One stream's handler; fixed once made, and kept as long as the hook (a transfer on another
  // thread may still report through it).
  struct Route {
    HookedSdk* self;
    sdk::ProgressCallback callback;
    void* context;
  };
  static sdk::Error Progress(std::uint32_t percent, void* context, bool* cancel) {
    const auto* route = static_cast<const Route*>(context);
    std::function<void(std::uint32_t)> hook;
    {
      std::lock_guard guard(route->self->mutex_);
      hook = route->self->onProgress_;
    }
    if (hook) hook(percent);
    return route->callback(percent, route->context, cancel);
  }
  std::mutex mutex_;
  std::function<void(std::uint32_t)> onProgress_;
  std::vector<std::unique_ptr<Route>> routes_;
};

class GphotoWindowTest : public testsupport::WindowTest {
 protected:
  void TearDown() override {
    dlg_.reset();
    if (sdk_) sdk_->SdkTerminate();
    hooked_.reset();
    sdk_.reset();
    WindowTest::TearDown();
  }

  void Start(const std::vector<std::string>& serials) {
    vcam_.Start(serials);
    gphoto::Options options;
    options.captureDeadlineMs = 1500;
    options.callDeadlineMs = 5000;
    options.chunkBytes = 16 * 1024;
    options.pollIntervalMs = 50;
    sdk_ = std::make_unique<gphoto::GphotoSdk>(options);
    hooked_ = std::make_unique<HookedSdk>(*sdk_);
    dlg_ = std::make_unique<CCaptureDlg>(*hooked_);
    // The program hears a camera that went away as a device change, as it hears udev.
    QObject::connect(sdk_.get(), &gphoto::GphotoSdk::devicesChanged, dlg_.get(),
                     &CCaptureDlg::OnDeviceChange);
    dlg_->OnInitDialog();
    dlg_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg_.get()));
    Edit(res::IDC_TARGET_FOLDER)->setText(m_dir.path());
  }

  template <typename T = QWidget>
  T* Ctl(int id) const {
    auto* w = qobject_cast<T*>(dlg_->Control(id));
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
  }
  QLineEdit* Edit(int id) const { return Ctl<QLineEdit>(id); }
  QStringList Rows() const {
    QStringList rows;
    auto* list = Ctl<QListWidget>(res::IDC_CAMERA_LIST);
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    return rows;
  }
  void Press(Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != dlg_.get()) target = dlg_.get();
    QTest::keyClick(target, key);
  }
  // Ready for the next shot: not busy, the right camera not about to fire, and no listing of
  // the cameras pending (the window's listing timer, when it fires during a shot, stops the
  // timer that fires the right camera).
  bool WaitReady() {
    return QTest::qWaitFor(
        [this] { return !dlg_->Session().IsBusy() && !dlg_->Session().IsTimerRunning(2) && !dlg_->Session().IsTimerRunning(3); },
        kWaitMs);
  }
  bool WaitFile(const QString& name) {
    return QTest::qWaitFor([&] { return QFile::exists(m_dir.filePath(name)); }, kWaitMs);
  }
  QByteArray Bytes(const QString& name) const { return FolderTest::Bytes(PagePath(name)); }

  Vcam vcam_;
  std::unique_ptr<gphoto::GphotoSdk> sdk_;
  std::unique_ptr<HookedSdk> hooked_;
  std::unique_ptr<CCaptureDlg> dlg_;
};

TEST_F(GphotoWindowTest, WithoutCamerasTheListShowsNone) {
  Start({});
  EXPECT_EQ(Rows(), QStringList{QStringLiteral("(None)")});
  EXPECT_FALSE(Ctl<CXTargetButton>(res::IDC_CAPTURE)->isEnabled());
  EXPECT_TRUE(dlg_->Session().IsBusy());
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

// The left page comes from the camera first by serial number, whichever port it sits on; each
// page is byte for byte the picture its camera served; cameras are opened once for all shots.
TEST_F(GphotoWindowTest, DoubleShotsLandLeftAndRightPagesFromTheirCameras) {
  Start({"SER-B", "SER-A"});  // SER-A sits on port 2 and is the left page's camera
  ASSERT_EQ(Rows().size(), 2);
  const QByteArray left = vcam_.Picture(2);
  const QByteArray right = vcam_.Picture(1);
  ASSERT_NE(left, right);
  for (int pair = 0; pair < 2; ++pair) {
    SCOPED_TRACE(pair);
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitFile(QStringLiteral("%1.JPG").arg(pair * 2 + 2, 4, 10, QChar('0'))));
    ASSERT_TRUE(WaitReady());
  }
  EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), left);
  EXPECT_EQ(Bytes(QStringLiteral("0002.JPG")), right);
  EXPECT_EQ(Bytes(QStringLiteral("0003.JPG")), left);
  EXPECT_EQ(Bytes(QStringLiteral("0004.JPG")), right);

  // "Invert" swaps the pages' cameras.
  Ctl<QCheckBox>(res::IDC_INVERT)->setChecked(true);
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile(QStringLiteral("0006.JPG")));
  ASSERT_TRUE(WaitReady());
  EXPECT_EQ(Bytes(QStringLiteral("0005.JPG")), right);
  EXPECT_EQ(Bytes(QStringLiteral("0006.JPG")), left);

  EXPECT_EQ(sdk_->CameraOpens(), 2);
  EXPECT_EQ(FilesInDir().size(), 6) << FilesInDir().join(' ').toStdString();
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

// A refused shot and a shot whose picture never comes each end in the error box, within the
// capture deadline, and leave no page.
TEST_F(GphotoWindowTest, RefusedOrMissingShotEndsInTheErrorBox) {
  struct Case {
    const char* fault;
    QString message;
  };
  const Case cases[] = {
      {"busy", QStringLiteral("VC: Device busy. 0001.JPG was not taken.\n\nError code : 0x00000081")},
      {"error",
       QStringLiteral("VC: Device error. 0001.JPG was not taken.\n\nError code : 0x00000082")},
      {"noevent", QStringLiteral("VC: Timeout. 0001.JPG was not saved.\n\nError code : 0x000000f4")},
  };
  Start({"SER-A", "SER-B"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    m_messages.clear();
    vcam_.Fault(1, "capture.once", c.fault);
    Press(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 1, kWaitMs);
    EXPECT_EQ(m_messages[0], c.message);
    EXPECT_TRUE(FilesInDir().isEmpty()) << FilesInDir().join(' ').toStdString();
    // The window waits for the next listing of the cameras, as after any failed shot.
    dlg_->OnDeviceChange();
    ASSERT_TRUE(WaitReady());
  }
  m_messages.clear();
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile(QStringLiteral("0002.JPG")))
      << m_messages.join('|').toStdString() << " / " << FilesInDir().join(' ').toStdString();
  ASSERT_TRUE(WaitReady());
  EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), vcam_.Picture(1));
  EXPECT_EQ(Bytes(QStringLiteral("0002.JPG")), vcam_.Picture(2));
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

// The left camera is unplugged in the middle of its download: the page saved before under that
// name stays whole, no partial file is left, the operator is told; plugged in again, the next
// double shot saves both pages.
TEST_F(GphotoWindowTest, UnplugMidDownloadKeepsTheEarlierPageAndReplugShootsAgain) {
  Start({"SER-A", "SER-B"});
  const QByteArray earlier("an earlier page 0001");
  {
    QFile f(m_dir.filePath(QStringLiteral("0001.JPG")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(earlier);
  }
  hooked_->SetOnProgress([this](std::uint32_t percent) {
    if (percent >= 30 && percent < 100) vcam_.Unplug(1);
  });
  Press(Qt::Key_Return);
  QTRY_VERIFY_WITH_TIMEOUT(!m_messages.isEmpty(), kWaitMs);
  hooked_->SetOnProgress(nullptr);
  // Told as the camera's going, whether the broken transfer or the unplug was heard of first.
  EXPECT_EQ(m_messages[0],
            QStringLiteral("VC was disconnected during its shot: 0001.JPG was not taken."));
  EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), earlier);
  EXPECT_EQ(FilesInDir(), QStringList{QStringLiteral("0001.JPG")}) << "no partial file";
  // The camera's going is a device change: the list shrinks to the other camera.
  QTRY_COMPARE_WITH_TIMEOUT(Rows().size(), 1, kWaitMs);

  vcam_.Replug(1);
  dlg_->OnDeviceChange();  // udev's word on a real bus
  QTRY_COMPARE_WITH_TIMEOUT(Rows().size(), 2, kWaitMs);
  ASSERT_TRUE(WaitReady());
  m_messages.clear();
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile(QStringLiteral("0002.JPG")))
      << m_messages.join('|').toStdString() << " / " << FilesInDir().join(' ').toStdString();
  ASSERT_TRUE(WaitReady());
  EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), vcam_.Picture(1));
  EXPECT_EQ(Bytes(QStringLiteral("0002.JPG")), vcam_.Picture(2));
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

}  // namespace
