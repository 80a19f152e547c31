// Paginor Capture. The program's key filter.
#include "app/KeyFilter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <cstdint>

#include "display/PageStrip.h"

namespace commands {

namespace {

// The same number for a key's press and its release: the keyboard's scan code where the platform
// gives one, as a key's code may change with the modifiers while it is held.
std::uint64_t KeyNumber(const QKeyEvent& key) {
  if (key.nativeScanCode() != 0) return (std::uint64_t{1} << 40) | key.nativeScanCode();
  const std::uint64_t keypad = key.modifiers() & Qt::KeypadModifier ? 1 : 0;
  return (keypad << 32) | static_cast<std::uint32_t>(key.key());
}

}  // namespace

int KeyFilter::CommandOf(const QKeyEvent& key) const {
  const std::optional<Key> bound = KeyOf(key);
  return bound ? m_map.CommandOf(*bound) : 0;
}

bool KeyFilter::ActsOncePerPress(const QKeyEvent& key) const {
  switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      return true;
    default:
      return CommandOf(key) != 0;
  }
}

// A key that its control leaves alone is offered to each parent in turn: each press is counted
// once, when it reaches its first receiver, the control that has its window's focus (or the
// window, when none has), which is where Qt delivers it even when it does not count the window as
// the active one (as after a message box closed, with no window manager). A release counts
// wherever it comes: the focus may have moved since its press.
//
// A held key acts once: its repeats are consumed until its release. Keys are followed in every
// window of the program, message boxes too, so that a release is seen wherever it goes. A key
// released while a box is open is up when the box closes; a key still held then stays down, and
// its repeats do nothing: they neither close the box (the operator closes it with a press of its
// own, having read it) nor shoot once it is gone. A release made while another program has the
// keyboard is never seen: when the program loses the keyboard nothing counts as held any more
// (Clear). Nor is one made just after a box closed, which X may give to no window of the
// program: under X a press that no release came with is a fresh one (see HeldKeys). A key held
// all the while is still known by its repeats when the keyboard comes back, as X sends each
// repeat as a release and a press with one time.
//
// The main window's commands act on the window only: the focused control never sees their keys (a
// view mode list would change the view, a field would move its caret), nor does a shortcut (a
// menu's letter with Alt) take them before they come as presses. The strip keeps its own keys
// while it has the keyboard: Enter there chooses a spread, and never shoots.
bool KeyFilter::Filter(QObject* receiver, QKeyEvent* key) {
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (!widget) return false;
  if (key->type() == QEvent::ShortcutOverride) {
    if (!IsOwnKey(widget) || CommandOf(*key) == 0) return false;
    key->accept();
    return true;
  }
  const std::uint64_t number = KeyNumber(*key);
  if (key->type() == QEvent::KeyRelease) {
    m_held.Release(number, key->timestamp(), key->isAutoRepeat());
    return false;
  }
  QWidget* window = widget->window();
  if (widget != (window->focusWidget() ? window->focusWidget() : window)) return false;
  if (!m_held.Press(number, key->timestamp(), key->isAutoRepeat()) && ActsOncePerPress(*key)) {
    return true;
  }
  if (!IsOwnKey(widget)) return false;
  if (qobject_cast<PageStrip*>(widget) && PageStrip::TakesKey(*key)) return false;
  const int id = CommandOf(*key);
  if (id == 0) return false;
  m_command(id);
  return true;
}

bool KeyFilter::IsOwnKey(QWidget* receiver) const {
  if (receiver->window() != m_window) return false;
  return !QApplication::activeModalWidget() || QApplication::activeModalWidget() == m_window;
}

}  // namespace commands
