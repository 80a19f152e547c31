// Paginor Capture. Writes pictures of the About box and of target buttons in their states into a
// folder, for a person to look at:  controls_screens <folder>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <cstdio>

#include "app/AboutDlg.h"
#include "controls/XTargetButton.h"
#include "resources/ResourceIds.h"

namespace {

// Puts real widgets into chosen states, grabs each one into a PNG in the given folder and prints
// the path of each picture written. The About box is shown and grabbed first, then a panel with
// one button for each state, and last some of those buttons one by one. Each window is exposed and
// activated before focus is set, because a widget has the focus only in the active window. Hover
// and press come from mouse events sent straight to a button, so the real pointer plays no part.
// The exit code is 2 for wrong arguments and 1 when a window is never exposed.
void Save(QWidget* w, const QDir& dir, const char* name) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  if (w->grab().save(path)) std::printf("%s\n", qPrintable(path));
}

// sendEvent delivers at once, so the widget has handled the move by the time this returns. No
// button is held, which makes it a plain pointer move to the centre.
void Hover(QWidget* w) {
  QMouseEvent move(QEvent::MouseMove, QPointF(w->width() / 2, w->height() / 2),
                   QPointF(w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2))), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: controls_screens <folder>\n");
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));

  CAboutDlg about;
  about.show();
  if (!QTest::qWaitForWindowExposed(&about)) return 1;
  about.activateWindow();
  // An inactive window brings a message and not an exit: the picture is still taken, but may lack
  // the focus look.
  if (!QTest::qWaitForWindowActive(&about)) std::fprintf(stderr, "About box not active\n");
  about.OkButton()->setFocus();
  // Runs the event loop for a moment so that pending paints and state changes are done before the
  // grab.
  QTest::qWait(100);
  Save(&about, dir, "about.png");
  about.hide();

  // A panel like the main window's command column: Capture with its icon, default, then plain
  // buttons in each state.
  QWidget panel;
  panel.setWindowTitle(QStringLiteral("Target buttons"));
  panel.resize(420, 180);
  panel.setFont([] {
    QFont f = QApplication::font();
    f.setPointSize(8);
    return f;
  }());
  // The panel owns the buttons and deletes them. Auto-default is off, so a button looks default
  // only where setDefault is called.
  auto make = [&](const QString& text, QRect r) {
    auto* b = new CXTargetButton(text, &panel);
    b->setGeometry(r);
    b->setAutoDefault(false);
    return b;
  };
  CXTargetButton* capture = make(QStringLiteral("Capture"), QRect(10, 10, 100, 81));
  capture->setDefault(true);
  capture->SetButtonIcon(res::kIconCamera, 2048, 0, 0);
  CXTargetButton* captureOff = make(QStringLiteral("Capture"), QRect(120, 10, 100, 81));
  captureOff->setDefault(true);
  captureOff->SetButtonIcon(res::kIconCamera, 2048, 0, 0);
  captureOff->setEnabled(false);
  CXTargetButton* hovered = make(QStringLiteral("Reset"), QRect(230, 10, 75, 24));
  CXTargetButton* focused = make(QStringLiteral("Reset"), QRect(230, 44, 75, 24));
  CXTargetButton* plain = make(QStringLiteral("Reset"), QRect(230, 78, 75, 24));
  CXTargetButton* pressed = make(QStringLiteral("Stop"), QRect(315, 10, 90, 36));
  CXTargetButton* disabled = make(QStringLiteral("E&xit"), QRect(315, 56, 90, 36));
  disabled->setEnabled(false);
  CXTargetButton* checked = make(QStringLiteral("Grid"), QRect(10, 110, 90, 30));
  // The kind must come before the check: a plain push button refuses the check state.
  checked->SetButtonKind(0x1003, false);
  checked->SetCheck(true);
  make(QStringLiteral("-"), QRect(110, 110, 48, 40));
  make(QStringLiteral("+"), QRect(168, 110, 52, 40));

  panel.show();
  if (!QTest::qWaitForWindowExposed(&panel)) return 1;
  panel.activateWindow();
  if (!QTest::qWaitForWindowActive(&panel)) std::fprintf(stderr, "panel not active\n");
  focused->setFocus();
  Hover(hovered);
  // No release follows, so the button is still held down when the pictures are taken.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 10),
                    QPointF(pressed->mapToGlobal(QPoint(20, 10))), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(pressed, &press);
  QTest::qWait(100);
  // The hover and the press came after setFocus; this tells whether the focus survived them, as
  // button-focused.png depends on it.
  std::printf("focus on the focused button: %d, tooltip base %s\n", focused->hasFocus(),
              qPrintable(focused->palette().color(QPalette::ToolTipBase).name()));
  Save(&panel, dir, "buttons.png");
  Save(hovered, dir, "button-hovered.png");
  Save(focused, dir, "button-focused.png");
  Save(plain, dir, "button-plain.png");
  // Hovered only now, after buttons.png, so that the panel picture shows Capture in its resting
  // state.
  Hover(capture);
  Save(capture, dir, "capture-hovered.png");
  return 0;
}
