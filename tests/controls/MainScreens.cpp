// Paginor Capture. Writes pictures of the main window over a book on the simulated rig, at the
// screen sizes operators have, with each kind of caption and each camera's figures, for a person
// to look at:  main_screens <folder>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/CaptureDlg.h"
#include "camera/sim/SimRig.h"
#include "display/KviewCtrl.h"
#include "display/PageStrip.h"
#include "resources/Templates.h"
#include "ui/MessageBox.h"

namespace {

bool WaitFor(const std::function<bool()>& condition, int ms = 10000) {
  return QTest::qWaitFor(condition, ms);
}

class Shots {
 public:
  Shots(const QDir& out, QSize screen) : m_out(out), m_screen(screen) {}

  bool Run() {
    if (!m_book.isValid()) return false;
    sim::Options options;
    options.width = 1800;
    options.height = 1200;
    options.bandwidthMBps = 4;
    options.shutterMs = 50;
    options.battery = 80;
    options.card = 60;
    if (!Open(options)) return false;
    for (int pair = 0; pair < 3; ++pair)
      if (!Pair()) return false;
    WaitFor([&] { return !Label(res::IDC_FIGURES_LEFT).isEmpty(); });
    QTest::qWait(1500);  // the figures read after the shot
    Save("saved");

    // A picture on its way.
    Press(Qt::Key_Return);
    WaitFor([&] { return Viewer(false)->Caption().contains("Downloading"); });
    Save("downloading");
    WaitFor([&] { return !m_dlg->Session().IsBusy(); });
    QTest::qWait(1500);

    // A failed page, a battery running low and a card filling up.
    m_rig->ApplyControlLine("battery 0 12");
    m_rig->ApplyControlLine("card 1 8");
    m_rig->ApplyControlLine("fail-download 1 50");
    Press(Qt::Key_Return);
    WaitFor([&] { return m_dlg->Session().Shot().Pending(); });
    QTest::qWait(300);
    Save("failed");
    Press(Qt::Key_Return);
    WaitFor([&] { return !m_dlg->Session().IsBusy() && !m_dlg->Session().Shot().Pending(); });
    QTest::qWait(1500);

    // The right card full: its side warns before the shot that would fail.
    m_rig->ApplyControlLine("card 1 1");
    if (!Pair()) return false;
    QTest::qWait(1500);
    Save("card-full");
    m_rig->ApplyControlLine("card 1 200");
    m_rig->ApplyControlLine("battery 0 101");

    // A page the checks find blurred.
    m_rig->ApplyControlLine("blur 0");
    if (!Pair()) return false;
    WaitFor([&] { return Viewer(false)->Caption().contains("Check"); }, 5000);
    QTest::qWait(1500);
    Save("check");

    // A spread chosen in the strip.
    if (PageStrip* strip = m_dlg->Strip()) {
      strip->ChooseSpread(1);
      QTest::mouseClick(strip, Qt::LeftButton, {}, strip->SpreadRect(1).center());
    }
    QTest::qWait(300);
    Save("chosen");
    Press(Qt::Key_Escape);

    // A camera gone.
    m_rig->ApplyControlLine("unplug 1");
    WaitFor([&] { return Viewer(true)->Caption().contains("not connected"); });
    QTest::qWait(300);
    Save("camera-gone");

    // The book opened again: its last spread, its own page numbers.
    m_dlg.reset();
    m_rig.reset();
    options.card = 412;
    options.battery = 101;
    if (!Open(options)) return false;
    QTest::qWait(1500);
    Save("reopened");
    m_dlg.reset();
    m_rig.reset();
    return true;
  }

 private:
  bool Open(const sim::Options& options) {
    m_rig = std::make_unique<sim::SimRig>(options);
    m_dlg = std::make_unique<CCaptureDlg>(*m_rig);
    QObject::connect(m_rig.get(), &sim::SimRig::devicesChanged, m_dlg.get(),
                     &CCaptureDlg::OnDeviceChange);
    m_dlg->SetStartBook(m_book.path());
    m_dlg->OnInitDialog();
    m_dlg->setWindowState(Qt::WindowNoState);
    // The window as it stands maximised, under the desktop's title bar.
    m_dlg->resize(m_screen.width(), m_screen.height() - 30);
    m_dlg->activateWindow();
    return QTest::qWaitForWindowExposed(m_dlg.get());
  }
  QString Label(int id) const {
    auto* label = qobject_cast<QLabel*>(m_dlg->Control(id));
    return label ? label->text() : QString();
  }
  CKviewctrl1* Viewer(bool right) const {
    return qobject_cast<CKviewctrl1*>(
        m_dlg->Control(right ? res::IDC_RIGHT_VIEW : res::IDC_LEFT_VIEW));
  }
  void Press(Qt::Key key) {
    QWidget* target = m_dlg->focusWidget();
    QTest::keyClick(target ? target : m_dlg.get(), key);
  }
  bool Pair() {
    const auto* edit = qobject_cast<QLineEdit*>(m_dlg->Control(res::IDC_START));
    const int first = edit ? edit->text().toInt() : 1;
    Press(Qt::Key_Return);
    const QString last = QDir(m_book.path()).filePath(QString::asprintf("%04d.JPG", first + 1));
    return WaitFor([&] { return QFile::exists(last) && !m_dlg->Session().IsBusy(); });
  }
  void Save(const char* what) {
    const QString path = m_out.filePath(
        QStringLiteral("main-%1x%2-%3.png").arg(m_screen.width()).arg(m_screen.height()).arg(what));
    if (m_dlg->grab().save(path)) std::printf("%s\n", qPrintable(path));
  }

  QDir m_out;
  QSize m_screen;
  QTemporaryDir m_book;
  std::unique_ptr<sim::SimRig> m_rig;
  std::unique_ptr<CCaptureDlg> m_dlg;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // What the window remembers goes to a folder of this program's own, never to the user's.
  QTemporaryDir config;
  if (!config.isValid()) return 3;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: main_screens <folder>\n");
    return 2;
  }
  // No box waits for a click.
  ui::SetMessageHook(
      [](QWidget*, const QString& text) { std::printf("box: %s\n", qPrintable(text.left(120))); });
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  for (const QSize screen : {QSize(1920, 1080), QSize(1366, 768)}) {
    Shots shots(dir, screen);
    if (!shots.Run()) {
      std::fprintf(stderr, "the window could not be driven at %dx%d\n", screen.width(),
                   screen.height());
      return 1;
    }
  }
  return 0;
}
