// Paginor Capture. The main window's commands and their keys.
#include "app/Commands.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QStringList>

#include "resources/Templates.h"

namespace commands {

namespace {

using namespace res;
// Combined with a key code it gives a different key, so the keypad's minus and the main row's
// minus can belong to different commands.
constexpr Qt::KeyboardModifier kNum = Qt::KeypadModifier;

// The keys an operator's hand finds without a keypad: a letter with Ctrl for each command of a
// shot (none of them one a name field needs: not A, C, V, X, Z, Y, K or U), F5 for Refresh as
// elsewhere, and the keypad's keys beside them as they ever were.
const std::vector<Command>& Commands() {
  // Built once, on the first call, so the pointers Find returns stay valid while the program runs.
  // The settings names are what ToText writes and FromText matches: after a rename, a saved line
  // no longer matches and the command falls back to its defaults.
  static const std::vector<Command> table = {
      {ID_NEW_BOOK, "newBook", {Qt::CTRL | Qt::Key_N}},
      {ID_OPEN_BOOK, "openBook", {Qt::CTRL | Qt::Key_O}},
      {ID_RECENT_BOOKS, "recentBooks", {}},
      {ID_VERIFY_BOOK, "verifyBook", {}},
      {ID_BOOK_DETAILS, "bookDetails", {}},
      {ID_EXPORT_BOOK, "exportBook", {Qt::CTRL | Qt::Key_E}},
      {ID_EXIT, "exit", {Qt::ALT | Qt::Key_F4}},
      {ID_CAMERA_SETTING, "cameraSetting", {}},
      {ID_PAGE_CHECKS, "pageChecks", {}},
      {ID_SOUNDS, "sounds", {}},
      {ID_KEYS, "keys", {}},
      {ID_INCREASE_START, "increaseStart", {Key(Qt::Key_PageUp)}},
      {ID_DECREASE_START, "decreaseStart", {Key(Qt::Key_PageDown)}},
      {ID_REFRESH, "refresh", {Key(Qt::Key_F5)}},
      {ID_GIVE_UP_PENDING, "giveUpPending", {}},
      {ID_DOUBLE_SHOOT, "doubleShoot", {Key(Qt::Key_Return), kNum | Qt::Key_Enter}, true},
      {ID_TEST, "test", {Qt::CTRL | Qt::Key_T, kNum | Qt::Key_Plus}, true},
      {ID_DOUBLE_REPLACE, "doubleReplace", {Qt::CTRL | Qt::Key_D, kNum | Qt::Key_Minus}, true},
      {ID_LEFT_REPLACE, "leftReplace", {Qt::CTRL | Qt::Key_L, kNum | Qt::Key_Slash}, true},
      {ID_RIGHT_REPLACE, "rightReplace", {Qt::CTRL | Qt::Key_R, kNum | Qt::Key_Asterisk}, true},
      // F8 is a key a foot pedal can be set to send, like Enter.
      {ID_RESHOOT_FLAGGED, "reshootFlagged", {Key(Qt::Key_F8)}, true},
      {ID_MARK_SPREAD, "markSpread", {Qt::CTRL | Qt::Key_M}},
      {ID_SHOOT_TARGET, "shootTarget", {Qt::CTRL | Qt::Key_G}, true},
      {ID_STOP_TIMED_CAPTURE, "stopTimedCapture", {Key(Qt::Key_End)}},
      {ID_SHOOT_TOGETHER, "shootTogether", {}},
      {ID_SHOW_STRIP, "showStrip", {}},
      {ID_LARGER_THUMBNAILS, "largerThumbnails", {}},
      {ID_SMALLER_THUMBNAILS, "smallerThumbnails", {}},
      {ID_GO_TO_STRIP, "goToStrip", {Key(Qt::Key_F6)}},
      {ID_FLAGGED_PAGES, "flaggedPages", {}},
      {ID_ABOUT, "about", {}},
  };
  return table;
}

// KeyOf drops every other modifier flag, since a key with an extra bit would compare unequal to
// the one stored in a KeyMap.
constexpr Qt::KeyboardModifiers kBindingModifiers = Qt::ControlModifier | Qt::AltModifier |
                                                    Qt::ShiftModifier | Qt::MetaModifier |
                                                    Qt::KeypadModifier;

// The modifiers' prefixes, in the order a name writes them.
const struct {
  // KeyFromName strips the prefixes in one pass in this same order. "Shift+Ctrl+T" loses only
  // "Shift+", and the "Ctrl+T" left over is then refused.
  Qt::KeyboardModifier modifier;
  const char* prefix;
} kPrefixes[] = {{Qt::ControlModifier, "Ctrl+"},
                 {Qt::AltModifier, "Alt+"},
                 {Qt::ShiftModifier, "Shift+"},
                 {Qt::MetaModifier, "Meta+"},
                 {Qt::KeypadModifier, "Num "}};

// The names operators know these keys by, where Qt's own differ.
const struct {
  Qt::Key key;
  const char* name;
} kNames[] = {{Qt::Key_Return, "Enter"},
              {Qt::Key_Enter, "Enter"},
              {Qt::Key_PageUp, "PgUp"},
              {Qt::Key_PageDown, "PgDn"},
              {Qt::Key_Space, "Space"}};

// Followed by the key code in hexadecimal, which KeyFromName reads back: "Key 0x41" is the key
// with code 0x41, the letter A.
const QString kUnnamed = QStringLiteral("Key 0x");

// The raw entry text, mnemonic and dots included; empty when no menu entry has the id.
QString MenuText(int id) {
  for (const MenuItem& item : MainMenu())
    if (!item.popup && item.text && item.commandId == id) return QString::fromUtf8(item.text);
  return {};
}

}  // namespace

const std::vector<Command>& Table() { return Commands(); }

const Command* Find(int id) {
  for (const Command& command : Commands())
    if (command.id == id) return &command;
  return nullptr;
}

QString Name(int id) {
  QString text = MenuText(id);
  text.remove(QLatin1Char('&'));
  if (text.endsWith(QLatin1String("..."))) text.chop(3);
  return text;
}

std::optional<Key> KeyOf(const QKeyEvent& event) {
  const int key = event.key();
  // A modifier or lock key alone, or a key without a usable code, names no binding. The modifier
  // counts once another key arrives with it.
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_unknown:
    case 0:
      return std::nullopt;
    default:
      break;
  }
  Qt::KeyboardModifiers modifiers = event.modifiers() & kBindingModifiers;
  // Enter is the keypad's wherever a platform leaves its flag off.
  if (key == Qt::Key_Enter) modifiers |= Qt::KeypadModifier;
  return Key(modifiers, Qt::Key(key));
}

QString KeyName(Key key) {
  QString name;
  for (const auto& p : kPrefixes)
    if (key.keyboardModifiers() & p.modifier) name += QLatin1String(p.prefix);
  for (const auto& n : kNames)
    if (key.key() == n.key) return name + QLatin1String(n.name);
  // Only the key code goes to Qt, because the modifiers are already in the name as prefixes.
  const QString own = QKeySequence(key.key()).toString(QKeySequence::PortableText);
  if (own.isEmpty()) return name + kUnnamed + QString::number(int(key.key()), 16);
  return name + own;
}

std::optional<Key> KeyFromName(const QString& text) {
  QString rest = text;
  Qt::KeyboardModifiers modifiers;
  for (const auto& p : kPrefixes) {
    // A prefix is taken only when something follows it: in "Ctrl++" five of six characters go and
    // "+" remains as the key.
    const QLatin1String prefix(p.prefix);
    // "Ctrl++" is Ctrl and "+".
    if (rest.startsWith(prefix) && rest.size() > prefix.size()) {
      modifiers |= p.modifier;
      rest = rest.mid(prefix.size());
    }
  }
  if (rest.isEmpty()) return std::nullopt;
  // Two key codes share this name, so the keypad prefix decides between them. The table below
  // would find Return first even for "Num Enter".
  if (rest == QLatin1String("Enter"))
    return Key(modifiers, modifiers & Qt::KeypadModifier ? Qt::Key_Enter : Qt::Key_Return);
  for (const auto& n : kNames)
    if (rest == QLatin1String(n.name)) return Key(modifiers, n.key);
  if (rest.startsWith(kUnnamed)) {
    bool ok = false;
    // Text that is not hexadecimal, or too large for an int, leaves ok false and names no key.
    const int code = rest.mid(kUnnamed.size()).toInt(&ok, 16);
    return ok && code > 0 ? std::optional<Key>(Key(modifiers, Qt::Key(code))) : std::nullopt;
  }
  // A character is its key: Qt's codes of letters are those of the capitals.
  if (rest.size() == 1) return Key(modifiers, Qt::Key(rest.at(0).toUpper().unicode()));
  const QKeySequence sequence = QKeySequence::fromString(rest, QKeySequence::PortableText);
  // Exactly one plain key may remain: "F5, F6" parses as two, and a modifier still here was
  // written out of order.
  if (sequence.count() != 1 || sequence[0].keyboardModifiers() != Qt::NoModifier ||
      sequence[0].key() == Qt::Key_unknown)
    return std::nullopt;
  return Key(modifiers, sequence[0].key());
}

KeyMap KeyMap::Defaults() {
  // The lists are stored without Bind's check, so no two commands in the table may share a default
  // key.
  KeyMap map;
  for (const Command& command : Commands())
    map.m_keys[command.id] = QList<Key>(command.defaults.begin(), command.defaults.end());
  return map;
}

// The lines are bound first and the defaults fill in after, so the operator's choice wins a
// contested key. With "newBook=F5", refresh finds F5 taken and ends up with no key.
KeyMap KeyMap::FromText(const QString& text) {
  KeyMap map;
  std::map<int, bool> given;
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    // The first equals sign ends the name; a later one can be a key, as in "Ctrl+=".
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0) continue;
    const QString name = line.left(equals);
    for (const Command& command : Commands()) {
      // The first line for a command counts, and later ones for it are ignored.
      if (name != QLatin1String(command.settingsName) || given[command.id]) continue;
      given[command.id] = true;
      // Makes an entry even if no key follows, as Defaults does, so that comparing two maps does
      // not tell an empty list from a missing one. A line "refresh=" thus leaves the command
      // without keys.
      map.m_keys[command.id];
      for (const QString& keyName : line.mid(equals + 1).split(QLatin1Char('\t'))) {
        if (const std::optional<Key> key = KeyFromName(keyName)) map.Bind(command.id, *key);
      }
    }
  }
  for (const Command& command : Commands()) {
    if (given[command.id]) continue;
    map.m_keys[command.id];
    for (const Key key : command.defaults) map.Bind(command.id, key);
  }
  return map;
}

QString KeyMap::ToText() const {
  QStringList lines;
  for (const Command& command : Commands()) {
    const QList<Key> keys = KeysOf(command.id);
    // The order of the keys counts too. A command stripped of its default keys is written as
    // "name=" with nothing after it, which keeps the defaults from returning on the next read.
    if (keys == QList<Key>(command.defaults.begin(), command.defaults.end())) continue;
    QStringList names;
    for (const Key key : keys) names << KeyName(key);
    lines << QLatin1String(command.settingsName) + QLatin1Char('=') + names.join(QLatin1Char('\t'));
  }
  return lines.join(QLatin1Char('\n'));
}

QList<Key> KeyMap::KeysOf(int id) const {
  const auto found = m_keys.find(id);
  return found == m_keys.end() ? QList<Key>{} : found->second;
}

// Zero means unbound, so no command may have the id 0; Bind relies on this as well.
int KeyMap::CommandOf(Key key) const {
  for (const auto& [id, keys] : m_keys)
    if (keys.contains(key)) return id;
  return 0;
}

// Returns 0 once the key is added. With the default keys, binding F5 to ID_TEST returns ID_REFRESH
// and changes nothing; F5 becomes available after Clear on its holder, which drops all the
// holder's keys.
int KeyMap::Bind(int id, Key key) {
  if (const int holder = CommandOf(key)) return holder;
  m_keys[id].append(key);
  return 0;
}

void KeyMap::Clear(int id) { m_keys[id].clear(); }

void BuildMenu(QMenuBar& bar, const KeyMap& keys, const std::function<void(int)>& onCommand) {
  // Entries and separators go into the popup last opened, so the menu's first item must be a
  // popup.
  QMenu* popup = nullptr;
  for (const MenuItem& item : MainMenu()) {
    if (item.popup) {
      popup = bar.addMenu(QString::fromUtf8(item.popup));
    } else if (!item.text) {
      popup->addSeparator();
    } else {
      QAction* action = popup->addAction(QString::fromUtf8(item.text));
      const int id = item.commandId;
      // ActionOf finds the action by this name, so both must build it alike.
      action->setObjectName(QStringLiteral("cmd%1").arg(id));
      action->setCheckable(item.checkable);
      // With the bar as context, the connection ends when the bar is destroyed. The callback is
      // copied into it and may outlive the caller's own.
      QObject::connect(action, &QAction::triggered, &bar, [onCommand, id] { onCommand(id); });
    }
  }
  ShowKeys(bar, keys);
}

// The keys follow the entry's text after a tab, which Qt shows at the right of the entry and
// binds to nothing: the window's key filter acts on them, wherever the focus is.
void ShowKeys(QMenuBar& bar, const KeyMap& keys) {
  for (const Command& command : Commands()) {
    QAction* action = ActionOf(bar, command.id);
    if (!action) continue;
    QStringList names;
    for (const Key key : keys.KeysOf(command.id)) names << KeyName(key);
    // Starts from the template's text, not the action's current one, so repeated calls do not pile
    // up key names and a command without keys loses its old ones.
    const QString text = MenuText(command.id);
    action->setText(names.isEmpty() ? text
                                    : text + QLatin1Char('\t') + names.join(QStringLiteral(", ")));
  }
}

QAction* ActionOf(const QMenuBar& bar, int id) {
  // The search goes down through the popups, which own the actions; null when the menu has no
  // entry for the id.
  return bar.findChild<QAction*>(QStringLiteral("cmd%1").arg(id));
}

}  // namespace commands
