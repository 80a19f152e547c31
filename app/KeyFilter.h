// Paginor Capture. The program's key filter: the held-key rule over every key event, and the
// operator's key map, which turns the main window's presses into its commands.
#pragma once

#include <QGuiApplication>
#include <functional>

#include "app/Commands.h"
#include "app/HeldKeys.h"

class QKeyEvent;
class QObject;
class QWidget;

namespace commands {

class KeyFilter {
 public:
  // `window` is the main window; `command` issues the command a press of its bound key asks for.
  KeyFilter(QWidget* window, std::function<void(int id)> command)
      : m_window(window), m_command(std::move(command)) {}

  // Sees every key press, release and shortcut override of the program before its receiver
  // does. Answers true when the key is consumed here.
  bool Filter(QObject* receiver, QKeyEvent* key);
  // Nothing counts as held any more: the program no longer receives the keyboard's releases.
  void Clear() { m_held.Clear(); }

  const KeyMap& Map() const { return m_map; }
  void SetMap(const KeyMap& map) { m_map = map; }
  // The command a press asks for; 0 when its key is bound to none.
  int CommandOf(const QKeyEvent& key) const;
  // Whether a key acts once per press: every bound key, and Enter and Space, which press the
  // focused button (on Capture Space shoots; in a box Enter closes it).
  bool ActsOncePerPress(const QKeyEvent& key) const;

 private:
  // Whether a key goes to the main window's own loop: not to a message box or another window.
  bool IsOwnKey(QWidget* receiver) const;

  QWidget* m_window;
  std::function<void(int)> m_command;
  KeyMap m_map = KeyMap::Defaults();
  keys::HeldKeys m_held{keys::HeldKeys::RepeatsOn(QGuiApplication::platformName().toStdString())};
};

}  // namespace commands
