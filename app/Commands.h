// Paginor Capture. The main window's commands and their keys: which keys each command has by
// default, the keys the operator bound, their names as the menus and the settings file write them,
// and the menu bar built from the template's menu with each entry's keys beside it.
#pragma once

#include <QKeyCombination>
#include <QList>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QAction;
class QKeyEvent;
class QMenuBar;

namespace commands {

// A key as the window tells keys apart: Qt's key code, and the modifiers held with it (Ctrl, Alt,
// Shift, Meta) or the keypad's, which makes the keypad's "-" a key of its own.
using Key = QKeyCombination;

struct Command {
  int id;                    // the menu's command id
  const char* settingsName;  // its name in the settings file
  std::vector<Key> defaults;
  // A shot command: a key that issues it leaves the focus on Capture, where the next stray key
  // changes no setting.
  bool shoots = false;
};

// Every command of the main window's menu, in the menu's order.
const std::vector<Command>& Table();
const Command* Find(int id);
// The command's name as the operator reads it: its menu entry without the mnemonic or the dots.
QString Name(int id);

// The key of an event as a binding names it; nullopt for a modifier pressed alone.
std::optional<Key> KeyOf(const QKeyEvent& event);
// "Ctrl+T", "Num -", "Num Enter", "Enter", "PgUp", "F13", "Pause", "Shift+*".
QString KeyName(Key key);
// The key a KeyName names; nullopt for a text that names none.
std::optional<Key> KeyFromName(const QString& name);

// Which keys each command has. A key belongs to one command at most.
class KeyMap {
 public:
  // Every command with its default keys.
  static KeyMap Defaults();
  // The map the settings file holds: a line "name=KEY<tab>KEY" per command whose keys are not
  // its defaults; the other commands have their defaults, less any key a line gave elsewhere. A
  // line or key that cannot be read (a file edited by hand) is left out.
  static KeyMap FromText(const QString& text);
  QString ToText() const;

  QList<Key> KeysOf(int id) const;
  // The command the key is bound to; 0 when none.
  int CommandOf(Key key) const;
  // Binds the key to the command, unless another command or this one has it already: then the
  // command that has it, and nothing changes.
  int Bind(int id, Key key);
  void Clear(int id);

  bool operator==(const KeyMap& other) const = default;

 private:
  std::map<int, QList<Key>> m_keys;
};

// The menu bar from the template's menu: each entry an action named "cmd<id>" that calls
// `onCommand`, its keys shown at its right. ShowKeys writes the keys again after they changed.
void BuildMenu(QMenuBar& bar, const KeyMap& keys, const std::function<void(int)>& onCommand);
void ShowKeys(QMenuBar& bar, const KeyMap& keys);
QAction* ActionOf(const QMenuBar& bar, int id);

}  // namespace commands
