// Paginor Capture tests. The real main window on the libgphoto2 backend, against virtual PTP
// cameras inside the real libgphoto2: shots, their failures, an unplug and a replug.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Vcam.h"
#include "app/CaptureDlg.h"
#include "camera/PassThroughSdk.h"
#include "camera/gphoto/GphotoSdk.h"
#include "controls/XTargetButton.h"
#include "resources/Templates.h"
#include "tests/WaitFor.h"
#include "tests/WindowTest.h"
#include "ui/MessageBox.h"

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

  void Start(const std::vector<std::string>& serials,
             const std::function<void(gphoto::Options&)>& adjust = nullptr) {
    vcam_.Start(serials);
    if (before_) before_();
    gphoto::Options options;
    options.captureDeadlineMs = 1500;
    options.callDeadlineMs = 5000;
    options.chunkBytes = 16 * 1024;
    options.pollIntervalMs = 50;
    if (adjust) adjust(options);
    sdk_ = std::make_unique<gphoto::GphotoSdk>(options);
    hooked_ = std::make_unique<HookedSdk>(*sdk_);
    dlg_ = std::make_unique<CCaptureDlg>(*hooked_);
    // The program hears a camera that went away as a device change, as it hears udev.
    QObject::connect(sdk_.get(), &gphoto::GphotoSdk::devicesChanged, dlg_.get(),
                     &CCaptureDlg::OnDeviceChange);
    if (pair_) dlg_->Session().SetRememberedPair(*pair_);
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
  QString Status() const { return dlg_->Session().state().status; }
  bool WaitStatus(const QString& part) {
    return QTest::qWaitFor([&] { return Status().contains(part); }, kWaitMs);
  }
  // A pair from Enter to both pages saved, with no box.
  void Pair(int first) {
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitFile(QStringLiteral("%1.JPG").arg(first + 1, 4, 10, QChar('0'))))
        << Status().toStdString() << " | " << m_messages.join('|').toStdString();
    ASSERT_TRUE(WaitReady());
  }

  Vcam vcam_;
  std::function<void()> before_;     // after the cameras are made, before the SDK starts
  std::optional<QStringList> pair_;  // the sides remembered from a run before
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
      // Busy beyond the moment a body takes after a shot: every try is refused.
      {"busy",
       QStringLiteral("VC ER-A: Device busy. 0001.JPG was not taken.\n\nError code : 0x00000081")},
      {"error",
       QStringLiteral("VC ER-A: Device error. 0001.JPG was not taken.\n\nError code : 0x00000082")},
      {"noevent",
       QStringLiteral("VC ER-A: Timeout. 0001.JPG was not saved.\n\nError code : 0x000000f4")},
  };
  Start({"SER-A", "SER-B"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    m_messages.clear();
    vcam_.Fault(1, "capture", c.fault);
    Press(Qt::Key_Return);
    ASSERT_EVENTUALLY_EQ(m_messages.size(), 1, kWaitMs);
    vcam_.ClearFault(1, "capture");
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
  m_answer = true;  // shoot over the page there
  Press(Qt::Key_Return);
  ASSERT_EQ(m_questions.size(), 1);
  ASSERT_EVENTUALLY_TRUE(!m_messages.isEmpty(), kWaitMs);
  hooked_->SetOnProgress(nullptr);
  // Told as the camera's going, whether the broken transfer or the unplug was heard of first.
  EXPECT_EQ(m_messages[0],
            QStringLiteral("VC ER-A was disconnected during its shot: 0001.JPG was not taken."));
  EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), earlier);
  EXPECT_EQ(FilesInDir(), QStringList{QStringLiteral("0001.JPG")}) << "no partial file";
  // The camera's going is a device change: the list shrinks to the other camera.
  ASSERT_EVENTUALLY_EQ(Rows().size(), 1, kWaitMs);

  vcam_.Replug(1);
  dlg_->OnDeviceChange();  // udev's word on a real bus
  ASSERT_EVENTUALLY_EQ(Rows().size(), 2, kWaitMs);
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

// A download that keeps failing on the bus while the camera stays connected and listed: the box
// says the picture was taken and its transfer failed, not that the camera was disconnected, so
// the operator does not go looking at the cables; Enter retakes the page once the camera reads
// again.
TEST_F(GphotoWindowTest, ATransferThatKeepsFailingIsNoDisconnect) {
  Start({"SER-A", "SER-B"});
  vcam_.Fault(1, "getobject", "ioerror");
  Press(Qt::Key_Return);
  ASSERT_EVENTUALLY_EQ(m_messages.size(), 1, kWaitMs);
  EXPECT_EQ(m_messages[0],
            QStringLiteral("VC ER-A: the picture was taken, but its transfer kept failing "
                           "(input/output error): 0001.JPG was not saved. Enter retakes it.\n\n"
                           "Error code : 0x00000020"));
  EXPECT_TRUE(dlg_->Session().Shot().Pending());
  EXPECT_TRUE(FilesInDir().isEmpty()) << FilesInDir().join(' ').toStdString();
  ASSERT_TRUE(WaitStatus(QStringLiteral("Enter retakes 0001.JPG"))) << Status().toStdString();
  EXPECT_FALSE(Status().contains("disconnected")) << Status().toStdString();

  vcam_.ClearFault(1, "getobject");
  ASSERT_TRUE(WaitReady());
  m_messages.clear();
  Pair(1);
  EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), vcam_.Picture(1));
  EXPECT_EQ(Bytes(QStringLiteral("0002.JPG")), vcam_.Picture(2));
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

// The right camera goes between the pages and comes back on another port: it is the same
// camera, by its serial number, so it takes its side again and Enter retakes its page, with no
// Refresh; left pages keep their odd numbers.
TEST_F(GphotoWindowTest, TheSameBodyOnANewPortRetakesItsPageWithoutRefresh) {
  Start({"SER-A", "SER-B"});
  Pair(1);
  bool unplugged = false;
  hooked_->SetOnProgress([&](std::uint32_t percent) {
    if (percent == 100 && !unplugged) {
      unplugged = true;
      vcam_.Unplug(2);
    }
  });
  Press(Qt::Key_Return);
  ASSERT_EVENTUALLY_TRUE(dlg_->Session().Shot().Pending(), kWaitMs);
  hooked_->SetOnProgress(nullptr);
  ASSERT_TRUE(WaitReady() || dlg_->Session().Shot().Pending());
  EXPECT_EQ(dlg_->Session().Shot().Current()->fileName, QStringLiteral("0004.JPG"));
  ASSERT_TRUE(WaitFile(QStringLiteral("0003.JPG")));
  for (const QString& m : m_messages) {
    EXPECT_FALSE(m.contains("Index error")) << m.toStdString();
    EXPECT_TRUE(m.contains("VC ER-B")) << m.toStdString();
  }
  // While it is away, Enter shoots nothing and the status line says what to do instead.
  ASSERT_TRUE(WaitStatus(QStringLiteral("VC ER-B is not connected"))) << Status().toStdString();
  EXPECT_FALSE(Status().contains("Enter retakes")) << Status().toStdString();

  vcam_.Fault(2, "port", "12");
  vcam_.Replug(2);
  dlg_->OnDeviceChange();
  ASSERT_TRUE(WaitStatus(QStringLiteral("Enter retakes 0004.JPG"))) << Status().toStdString();
  m_messages.clear();
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile(QStringLiteral("0004.JPG"))) << m_messages.join('|').toStdString();
  ASSERT_TRUE(WaitReady());
  EXPECT_EQ(Bytes(QStringLiteral("0004.JPG")), vcam_.Picture(2));
  Pair(5);
  EXPECT_EQ(Bytes(QStringLiteral("0005.JPG")), vcam_.Picture(1));
  EXPECT_EQ(Bytes(QStringLiteral("0006.JPG")), vcam_.Picture(2));
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

// The desktop holds the left camera of the last run at start: nothing is shot, the status line
// names it and says what to do; freed and Refresh chosen, it takes its own side again.
TEST_F(GphotoWindowTest, AHeldCameraBlocksShootingThenTakesItsOwnSide) {
  before_ = [this] { vcam_.Fault(2, "held", "1"); };
  pair_ = QStringList({"VC #SER-B", "VC #SER-A"});
  Start({"SER-A", "SER-B"});
  ASSERT_TRUE(WaitStatus(QStringLiteral("cannot be opened, so no page is taken")))
      << Status().toStdString();
  EXPECT_TRUE(Status().contains("usb:001,002")) << Status().toStdString();
  EXPECT_TRUE(Status().contains("gio mount -s gphoto2")) << Status().toStdString();
  Press(Qt::Key_Return);
  ASSERT_EVENTUALLY_EQ(m_messages.size(), 1, kWaitMs);
  EXPECT_TRUE(m_messages[0].contains("cannot be opened")) << m_messages[0].toStdString();
  EXPECT_TRUE(FilesInDir().isEmpty());

  vcam_.ClearFault(2, "held");
  dlg_->OnCommand(res::ID_REFRESH);
  ASSERT_TRUE(WaitStatus(QStringLiteral("VC ER-B was connected."))) << Status().toStdString();
  ASSERT_TRUE(WaitReady());
  m_messages.clear();
  Pair(1);
  EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), vcam_.Picture(2));
  EXPECT_EQ(Bytes(QStringLiteral("0002.JPG")), vcam_.Picture(1));
}

// Two new bodies, the one with the lower serial number held by the desktop at the first start:
// the free one takes no side until the held one is open, and then the lower serial number shoots
// the left page, as it would have without the hold.
TEST_F(GphotoWindowTest, AFirstStartWaitsForTheHeldBodyBeforeTakingSides) {
  before_ = [this] { vcam_.Fault(1, "held", "1"); };
  Start({"SER-A", "SER-B"});
  ASSERT_TRUE(WaitStatus(QStringLiteral("VC waits for it before it takes a side")))
      << Status().toStdString();
  EXPECT_TRUE(Status().contains("on usb:001,001 cannot be opened")) << Status().toStdString();
  Press(Qt::Key_Return);
  ASSERT_EVENTUALLY_EQ(m_messages.size(), 1, kWaitMs);
  EXPECT_TRUE(FilesInDir().isEmpty());

  vcam_.ClearFault(1, "held");
  dlg_->OnCommand(res::ID_REFRESH);
  ASSERT_TRUE(
      WaitStatus(QStringLiteral("VC ER-A shoots the left page. VC ER-B shoots the right "
                                "page.")))
      << Status().toStdString();
  ASSERT_TRUE(WaitReady());
  m_messages.clear();
  Pair(1);
  EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), vcam_.Picture(1));
  EXPECT_EQ(Bytes(QStringLiteral("0002.JPG")), vcam_.Picture(2));
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

// The left body is replaced by another: after Refresh the new body takes the left side, and the
// right camera keeps its own.
TEST_F(GphotoWindowTest, AReplacedBodyTakesTheFreeSide) {
  Start({"SER-A", "SER-B"});
  Pair(1);
  vcam_.Unplug(1);
  dlg_->OnDeviceChange();
  ASSERT_TRUE(WaitStatus(QStringLiteral("VC ER-A is not connected"))) << Status().toStdString();
  ::setenv("VCAMERA_SERIAL_1", "SER-C", 1);
  vcam_.Fault(1, "port", "9");
  vcam_.Replug(1);
  dlg_->OnDeviceChange();
  // Listed while it opens, then by its name.
  ASSERT_EVENTUALLY_EQ(Rows(), QStringList({"VC ER-B", "VC ER-C"}), kWaitMs);
  EXPECT_TRUE(Status().contains("VC ER-A is not connected")) << Status().toStdString();
  dlg_->OnCommand(res::ID_REFRESH);
  EXPECT_TRUE(
      WaitStatus(QStringLiteral("VC ER-A no longer shoots the left page. VC ER-C shoots "
                                "the left page.")))
      << Status().toStdString();
  ASSERT_TRUE(WaitReady());
  Pair(3);
  EXPECT_EQ(Bytes(QStringLiteral("0003.JPG")), vcam_.Picture(1));
  EXPECT_EQ(Bytes(QStringLiteral("0004.JPG")), vcam_.Picture(2));
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

// A camera 25 seconds slow to answer its shot command: meanwhile the window takes keys (Page Up
// moves the start number of the next pair), and the picture is saved once it comes.
TEST_F(GphotoWindowTest, ASlowShotCommandLeavesTheWindowWorking) {
  Start({"SER-A", "SER-B"}, [](gphoto::Options& o) { o.captureDeadlineMs = 10000; });
  vcam_.Fault(1, "capture.once", "slow:25000");
  Press(Qt::Key_Return);
  ASSERT_EVENTUALLY_TRUE(dlg_->Session().Shot().InFlight(), kWaitMs);
  QTest::qWait(1000);
  Press(Qt::Key_PageUp);
  QTest::qWait(300);
  Press(Qt::Key_PageUp);
  ASSERT_EVENTUALLY_EQ(Edit(res::IDC_START)->text(), QStringLiteral("3"), kWaitMs);
  EXPECT_TRUE(dlg_->Session().Shot().InFlight()) << "the camera has not answered yet";
  EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("0001.JPG"))));
  ASSERT_EVENTUALLY_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("0002.JPG"))), 45000);
  ASSERT_TRUE(WaitReady());
  EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), vcam_.Picture(1));
  EXPECT_EQ(Bytes(QStringLiteral("0002.JPG")), vcam_.Picture(2));
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

// A body that does not answer its open at the start (it holds the library for as long): the
// window comes up at once all the same, lists it as opening, takes keys and keeps its event
// loop turning; released, the camera opens and the pair shoots.
TEST_F(GphotoWindowTest, ACameraWhoseOpenDoesNotReturnLeavesTheWindowWorking) {
  before_ = [this] { vcam_.Fault(1, "openhang", "1"); };
  // Released from here at the latest, so that a window that waits for the open fails the test
  // rather than hangs it.
  std::atomic<bool> done{false};
  std::thread release([&] {
    for (int i = 0; i < 600 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    vcam_.ClearFault(1, "openhang");
  });
  QElapsedTimer up;
  up.start();
  Start({"SER-A", "SER-B"}, [](gphoto::Options& o) { o.startWaitMs = 500; });
  const auto opening = [this] {
    const QStringList rows = Rows();
    return std::any_of(rows.begin(), rows.end(),
                       [](const QString& r) { return r.endsWith(QStringLiteral(" (opening)")); });
  };
  EXPECT_EVENTUALLY_TRUE(opening(), kWaitMs);
  // Page Up moves the next shot's start number; the window lists the cameras again meanwhile.
  const QString before = Edit(res::IDC_START)->text();
  Press(Qt::Key_PageUp);
  EXPECT_EVENTUALLY_TRUE(Edit(res::IDC_START)->text() != before, kWaitMs);
  dlg_->OnDeviceChange();
  QTest::qWait(300);
  // The open would hold the window until the release, 30 s after the start.
  EXPECT_LT(up.elapsed(), 15000) << "the window waited for the open";
  EXPECT_TRUE(opening()) << Rows().join('|').toStdString();
  EXPECT_FALSE(done) << "released before the window was looked at";

  done = true;
  release.join();
  ASSERT_EVENTUALLY_EQ(Rows(), QStringList({"VC ER-A", "VC ER-B"}), kWaitMs);
  ASSERT_TRUE(WaitReady());
  Edit(res::IDC_START)->setText(QStringLiteral("5"));
  Pair(5);
  EXPECT_EQ(Bytes(QStringLiteral("0005.JPG")), vcam_.Picture(1));
  EXPECT_EQ(Bytes(QStringLiteral("0006.JPG")), vcam_.Picture(2));
}

// A camera whose memory is full says so when it knows, long before the capture deadline, and
// its page waits under its own name.
TEST_F(GphotoWindowTest, AFullMemoryIsNamedAtOnce) {
  Start({"SER-A", "SER-B"}, [](gphoto::Options& o) { o.captureDeadlineMs = 60000; });
  vcam_.Fault(2, "capture.once", "fullevent");
  Press(Qt::Key_Return);
  ASSERT_EVENTUALLY_EQ(m_messages.size(), 1, kWaitMs);
  EXPECT_EQ(m_messages[0],
            QStringLiteral("VC ER-B: Device memory full. 0002.JPG was not taken.\n\nError code : "
                           "0x00000084"));
  // Pending once the left page, which may still be on its way to its file, is saved.
  EXPECT_EVENTUALLY_TRUE(dlg_->Session().Shot().Pending(), kWaitMs);
  ASSERT_TRUE(WaitReady());
  m_messages.clear();
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFile(QStringLiteral("0002.JPG"))) << m_messages.join('|').toStdString();
  EXPECT_EQ(Bytes(QStringLiteral("0002.JPG")), vcam_.Picture(2));
}

// A body set to RAW+JPEG: the JPEG is the page and the operator is told; a body set to RAW only
// saves nothing under a .JPG name.
TEST_F(GphotoWindowTest, NothingButAJpegIsSavedAsAPage) {
  Start({"SER-A", "SER-B"});
  vcam_.Fault(1, "rawjpeg", "1");
  Pair(1);
  EXPECT_EQ(Bytes(QStringLiteral("0001.JPG")), vcam_.Picture(1));
  EXPECT_TRUE(Status().contains("VC ER-A sends a RAW file besides the JPEG"))
      << Status().toStdString();
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();

  vcam_.ClearFault(1, "rawjpeg");
  vcam_.Fault(2, "rawonly", "1");
  Press(Qt::Key_Return);
  ASSERT_EVENTUALLY_EQ(m_messages.size(), 1, kWaitMs);
  EXPECT_TRUE(m_messages[0].startsWith("VC ER-B: Invalid object format code. 0004.JPG"))
      << m_messages[0].toStdString();
  ASSERT_TRUE(WaitReady() || dlg_->Session().Shot().Pending());
  EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("0004.JPG"))));
  for (const QString& f : FilesInDir()) {
    QFile file(m_dir.filePath(f));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(3) == QByteArray("\xff\xd8\xff", 3)) << f.toStdString();
  }
}

// Bodies answer "busy" for a moment after a shot: the next shot waits that moment out.
TEST_F(GphotoWindowTest, ABusyMomentAfterAShotIsWaitedOut) {
  Start({"SER-A", "SER-B"});
  vcam_.Fault(1, "busyafter", "3");
  vcam_.Fault(2, "busyafter", "3");
  Pair(1);
  Pair(3);
  Pair(5);
  EXPECT_EQ(Bytes(QStringLiteral("0005.JPG")), vcam_.Picture(1));
  EXPECT_EQ(Bytes(QStringLiteral("0006.JPG")), vcam_.Picture(2));
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

}  // namespace
