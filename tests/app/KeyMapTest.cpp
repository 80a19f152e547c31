// Paginor Capture tests. The commands' keys without a window: the keys' names as the menus and the
// settings file write them, the map read back from a settings file, and the table of defaults.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <set>

#include "app/Commands.h"
#include "resources/Templates.h"

using commands::Key;
using commands::KeyMap;

namespace {

constexpr Qt::KeyboardModifier kNum = Qt::KeypadModifier;

std::string Names(const QList<Key>& keys) {
  QStringList names;
  for (const Key key : keys) names << commands::KeyName(key);
  return names.join(", ").toStdString();
}

}  // namespace

// Each key's name, and the key read back from it.
TEST(KeyMapTest, KeysAreNamedAndReadBack) {
  const struct {
    Key key;
    const char* name;
  } cases[] = {
      {Key(Qt::Key_Return), "Enter"},
      {kNum | Qt::Key_Enter, "Num Enter"},
      {kNum | Qt::Key_Minus, "Num -"},
      {kNum | Qt::Key_Slash, "Num /"},
      {kNum | Qt::Key_Asterisk, "Num *"},
      {kNum | Qt::Key_Plus, "Num +"},
      {kNum | Qt::Key_5, "Num 5"},
      {Key(Qt::Key_Minus), "-"},
      {Qt::CTRL | Qt::Key_T, "Ctrl+T"},
      {Qt::CTRL | Qt::Key_Plus, "Ctrl++"},
      {Qt::SHIFT | Qt::Key_Asterisk, "Shift+*"},
      {Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::META | Qt::Key_X, "Ctrl+Alt+Shift+Meta+X"},
      {Key(Qt::Key_PageUp), "PgUp"},
      {Key(Qt::Key_PageDown), "PgDn"},
      {Key(Qt::Key_F13), "F13"},
      {Key(Qt::Key_Pause), "Pause"},
      {Key(Qt::Key_P), "P"},
      {Key(Qt::Key_Space), "Space"},
      {Key(Qt::Key_Comma), ","},
      {Key(Qt::Key_Equal), "="},
      {Qt::ALT | Qt::Key_F4, "Alt+F4"},
      {Key(Qt::Key_Left), "Left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commands::KeyName(c.key).toStdString(), c.name);
    const std::optional<Key> read = commands::KeyFromName(QString::fromUtf8(c.name));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->toCombined(), c.key.toCombined());
  }
  for (const char* nothing : {"", "Ctrl+", "Num ", "Bogus", "Ctrl+Bogus", "Ctrl+T, Num +"}) {
    EXPECT_FALSE(commands::KeyFromName(QString::fromUtf8(nothing)).has_value()) << nothing;
  }
}

// An event's key: the keypad's keys are keys of their own, a modifier alone is no key.
TEST(KeyMapTest, AnEventsKeyKeepsTheKeypadApart) {
  const auto keyOf = [](Qt::Key key, Qt::KeyboardModifiers modifiers) {
    return commands::KeyOf(QKeyEvent(QEvent::KeyPress, key, modifiers));
  };
  EXPECT_EQ(keyOf(Qt::Key_Minus, kNum)->toCombined(), (kNum | Qt::Key_Minus).toCombined());
  EXPECT_EQ(keyOf(Qt::Key_Minus, Qt::NoModifier)->toCombined(), Key(Qt::Key_Minus).toCombined());
  // Enter is the keypad's even where the platform leaves its flag off.
  EXPECT_EQ(keyOf(Qt::Key_Enter, Qt::NoModifier)->toCombined(),
            (kNum | Qt::Key_Enter).toCombined());
  EXPECT_EQ(keyOf(Qt::Key_T, Qt::ControlModifier | Qt::GroupSwitchModifier)->toCombined(),
            (Qt::CTRL | Qt::Key_T).toCombined());
  EXPECT_FALSE(keyOf(Qt::Key_Shift, Qt::ShiftModifier).has_value());
  EXPECT_FALSE(keyOf(Qt::Key_Control, Qt::ControlModifier).has_value());
}

// The table: every entry of the menu is a command of it, each key belongs to one command, and
// every command of a shot has a key the main keyboard has, beside the keypad's.
TEST(KeyMapTest, EveryMenuCommandIsInTheTableAndEveryShotHasAMainKeyboardKey) {
  std::set<int> menu;
  for (const res::MenuItem& item : res::MainMenu())
    if (!item.popup && item.text) menu.insert(item.commandId);
  std::set<int> table;
  for (const commands::Command& command : commands::Table()) table.insert(command.id);
  EXPECT_EQ(menu, table);

  const KeyMap defaults = KeyMap::Defaults();
  std::set<int> keys;
  for (const commands::Command& command : commands::Table()) {
    SCOPED_TRACE(commands::Name(command.id).toStdString());
    EXPECT_FALSE(commands::Name(command.id).contains('&'));
    for (const Key key : command.defaults) {
      EXPECT_TRUE(keys.insert(key.toCombined()).second) << commands::KeyName(key).toStdString();
      EXPECT_EQ(defaults.CommandOf(key), command.id);
    }
    if (!command.shoots) continue;
    const bool mainKeyboard =
        std::any_of(command.defaults.begin(), command.defaults.end(),
                    [](Key key) { return !(key.keyboardModifiers() & kNum); });
    EXPECT_TRUE(mainKeyboard);
  }
  EXPECT_EQ(Names(defaults.KeysOf(res::ID_TEST)), "Ctrl+T, Num +");
  EXPECT_EQ(Names(defaults.KeysOf(res::ID_REFRESH)), "F5");
}

// The settings file's text: the commands it names have its keys, the others their defaults less
// the keys it gave elsewhere; what cannot be read is left out.
TEST(KeyMapTest, TheSettingsTextGivesTheKeysItNamesAndDefaultsElse) {
  const struct {
    const char* name;
    const char* text;
    int id;
    const char* keys;  // the command's keys read back
  } cases[] = {
      {"nothing stored", "", res::ID_LEFT_REPLACE, "Ctrl+L, Num /"},
      {"a command rebound", "leftReplace=F13\tP", res::ID_LEFT_REPLACE, "F13, P"},
      {"a command without keys", "leftReplace=", res::ID_LEFT_REPLACE, ""},
      {"another's default taken", "test=Ctrl+L", res::ID_LEFT_REPLACE, "Num /"},
      {"the command taking it", "test=Ctrl+L", res::ID_TEST, "Ctrl+L"},
      {"a key twice: the first line has it", "test=F2\nabout=F2", res::ID_ABOUT, ""},
      {"the equals key", "test==", res::ID_TEST, "="},
      {"a second line for one command", "test=F2\ntest=F3", res::ID_TEST, "F2"},
      {"a key not read", "test=Bogus\tF2", res::ID_TEST, "F2"},
      {"an unknown command", "bogus=F2\ntest", res::ID_TEST, "Ctrl+T, Num +"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyMap map = KeyMap::FromText(QString::fromUtf8(c.text));
    EXPECT_EQ(Names(map.KeysOf(c.id)), c.keys);
    // What it writes reads back as the same map.
    EXPECT_EQ(KeyMap::FromText(map.ToText()), map) << map.ToText().toStdString();
  }
  EXPECT_EQ(KeyMap::FromText({}), KeyMap::Defaults());
  EXPECT_TRUE(KeyMap::Defaults().ToText().isEmpty());
}

// A key another command has is refused and changes nothing.
TEST(KeyMapTest, AKeyIsBoundToOneCommandOnly) {
  KeyMap map = KeyMap::Defaults();
  EXPECT_EQ(map.Bind(res::ID_TEST, Qt::CTRL | Qt::Key_L), res::ID_LEFT_REPLACE);
  EXPECT_EQ(map.Bind(res::ID_TEST, Qt::CTRL | Qt::Key_T), res::ID_TEST);
  EXPECT_EQ(map, KeyMap::Defaults());
  EXPECT_EQ(map.Bind(res::ID_TEST, Key(Qt::Key_F13)), 0);
  EXPECT_EQ(map.CommandOf(Key(Qt::Key_F13)), res::ID_TEST);
  map.Clear(res::ID_TEST);
  EXPECT_EQ(map.CommandOf(Key(Qt::Key_F13)), 0);
  EXPECT_EQ(map.CommandOf(kNum | Qt::Key_Plus), 0);
  EXPECT_EQ(map.Bind(res::ID_LEFT_REPLACE, kNum | Qt::Key_Plus), 0);
}
