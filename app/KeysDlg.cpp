// Paginor Capture. The "Keys" window.
#include "app/KeysDlg.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>
#include <functional>

#include "ui/MessageBox.h"

namespace keysdlg {

// The line that says what to press, and takes the press: every key, Tab and the letters of the
// window's buttons too, so that whatever a pedal sends is what gets bound.
class KeyCatcher : public QLabel {
 public:
  // Run once per press while this label has the keyboard, with the key and its modifiers. Either
  // function may be empty, so both are tested before a call.
  std::function<void(std::optional<commands::Key>)> caught;  // nullopt: Escape
  std::function<void()> lost;                                // the focus went elsewhere

  // With no focus policy neither Tab nor a click brings the keyboard here: only the setFocus() in
  // StartCatching does, so having the focus and catching are one and the same state.
  KeyCatcher() {
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::StyledPanel);
    setMargin(4);
    setWordWrap(true);
  }

 protected:
  // Keys are taken in event(), not in keyPressEvent(), because QWidget::event() uses Tab and
  // Backtab to move the focus before keyPressEvent() would see them.
  bool event(QEvent* event) override {
    // Accepting the override makes Qt send the key on as a plain press. Without it a shortcut such
    // as Alt+A would click its button and never reach the code below.
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return true;
    }
    if (event->type() != QEvent::KeyPress) return QLabel::event(event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // A modifier alone waits for its key; a held key binds once.
    const std::optional<commands::Key> bound = commands::KeyOf(*key);
    // Alt+A held a little too long goes on repeating after the focus has come here; without the
    // repeat test it would bind itself.
    if (bound && !key->isAutoRepeat() && caught) {
      // Only Escape with no modifier ends the catching: Shift+Escape is passed on as a key to
      // bind.
      caught(bound->key() == Qt::Key_Escape && bound->keyboardModifiers() == Qt::NoModifier
                 ? std::nullopt
                 : bound);
    }
    // Presses that bind nothing are consumed too. Passed on to the dialog, Enter would click its
    // default button and Escape would close it.
    return true;
  }
  void focusOutEvent(QFocusEvent* event) override {
    QLabel::focusOutEvent(event);
    if (lost) lost();
  }
};

}  // namespace keysdlg

namespace {

const QString kIdle =
    QStringLiteral("Choose a command, then Add Key and press the key it is to have.");

}  // namespace

// The window edits its own copy of the map, so the caller's stays as it was. Cancel does not undo
// the copy: Keys() then still returns the edited keys, and a caller has to go by the dialog's
// result before it uses them.
KeysDlg::KeysDlg(const commands::KeyMap& keys, QWidget* parent) : QDialog(parent), m_keys(keys) {
  setObjectName(QStringLiteral("keysDialog"));
  setWindowTitle(QStringLiteral("Keys"));
  auto* layout = new QVBoxLayout(this);

  m_table = new QTableWidget(int(commands::Table().size()), 2);
  m_table->setObjectName(QStringLiteral("keysTable"));
  m_table->setHorizontalHeaderLabels({QStringLiteral("Command"), QStringLiteral("Keys")});
  m_table->verticalHeader()->hide();
  // Every command in view at once, on a screen of 768 lines.
  m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(m_table);

  m_catcher = new keysdlg::KeyCatcher;
  m_catcher->setObjectName(QStringLiteral("keyPrompt"));
  m_catcher->setText(kIdle);
  m_catcher->caught = [this](std::optional<commands::Key> key) { Caught(key); };
  m_catcher->lost = [this] { StopCatching(); };
  layout->addWidget(m_catcher);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                       QDialogButtonBox::RestoreDefaults);
  m_add = buttons->addButton(QStringLiteral("&Add Key"), QDialogButtonBox::ActionRole);
  m_add->setObjectName(QStringLiteral("addKey"));
  m_clear = buttons->addButton(QStringLiteral("&Clear Keys"), QDialogButtonBox::ActionRole);
  m_clear->setObjectName(QStringLiteral("clearKeys"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // This button has the reset role, which raises neither accepted nor rejected, so it needs a
  // connection of its own. It changes the copy only, and the window stays open.
  connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this, [this] {
    m_keys = commands::KeyMap::Defaults();
    Fill();
  });
  // On the press: Alt+A clicks a moment later, and the pedal's key may come in that moment.
  connect(m_add, &QPushButton::pressed, this, &KeysDlg::StartCatching);
  connect(m_table, &QTableWidget::cellDoubleClicked, this, &KeysDlg::StartCatching);
  connect(m_clear, &QPushButton::clicked, this, &KeysDlg::ClearKeys);
  m_table->installEventFilter(this);
  // Connected before setCurrentCell() below, so that the first current row already sets the state
  // of both buttons.
  connect(m_table, &QTableWidget::currentCellChanged, this, [this] {
    m_add->setEnabled(CurrentCommand() != 0);
    m_clear->setEnabled(CurrentCommand() != 0);
  });
  layout->addWidget(buttons);

  // The rows must be there first: the column is measured by their names, and CurrentCommand()
  // reads the command's number from the current row's first item.
  Fill();
  m_table->resizeColumnToContents(0);
  m_table->setCurrentCell(0, 0);
  resize(520, 560);
}

// The child widgets are deleted by the base class, after this body and the members are gone. A
// focus loss at that point would call StopCatching() on a window that no longer exists as a
// KeysDlg.
KeysDlg::~KeysDlg() {
  // The catcher's focus goes as the window does: nothing is to be caught then.
  m_catcher->lost = nullptr;
}

// The number of rows is fixed by the constructor and only the items are replaced (the table
// deletes the old ones), so the current row survives a refill and the next Add Key still means the
// same command.
void KeysDlg::Fill() {
  int row = 0;
  for (const commands::Command& command : commands::Table()) {
    auto* name = new QTableWidgetItem(commands::Name(command.id));
    // The number travels with the item, so CurrentCommand() depends neither on the row's place nor
    // on the name shown.
    name->setData(Qt::UserRole, command.id);
    QStringList names;
    for (const commands::Key key : m_keys.KeysOf(command.id)) names << commands::KeyName(key);
    m_table->setItem(row, 0, name);
    m_table->setItem(row, 1, new QTableWidgetItem(names.join(QStringLiteral(", "))));
    ++row;
  }
}

void KeysDlg::ClearKeys() {
  if (const int id = CurrentCommand()) m_keys.Clear(id);
  Fill();
}

// Delete in the table clears the command's keys, as Clear Keys does.
bool KeysDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_table && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
      ClearKeys();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// With no current row currentRow() is -1 and item() gives null, which becomes 0, the value callers
// take for no command.
int KeysDlg::CurrentCommand() const {
  const QTableWidgetItem* item = m_table->item(m_table->currentRow(), 0);
  return item ? item->data(Qt::UserRole).toInt() : 0;
}

void KeysDlg::StartCatching() {
  const int id = CurrentCommand();
  if (id == 0) return;
  m_catcher->setText(
      QStringLiteral("Press the key for %1 (Escape: no key).").arg(commands::Name(id)));
  m_catcher->setFocus();
}

// Reached in two ways. From Caught() the catcher still has the focus, and the table gets it. From
// the catcher's focus loss the keyboard is already elsewhere and must not be pulled back, hence
// the test. The first way sets off the second, which then only writes the same text again.
void KeysDlg::StopCatching() {
  m_catcher->setText(kIdle);
  if (m_catcher->hasFocus()) m_table->setFocus();
}

void KeysDlg::Caught(std::optional<commands::Key> key) {
  const int id = CurrentCommand();
  // The box below takes the focus: the catching ends first.
  StopCatching();
  m_table->setFocus();
  if (!key || id == 0) return;
  const QString name = commands::KeyName(*key);
  // Only the key is compared, not its modifiers, so Ctrl+Tab is refused as well.
  if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
    ui::ShowMessage(this, QStringLiteral("%1 moves between the controls: it cannot be a "
                                         "command's key.")
                              .arg(name));
    return;
  }
  // Three answers are told apart: 0 means the key was free and is now bound, the command's own
  // number that it had the key before, any other number that this other command keeps it.
  const int holder = m_keys.Bind(id, *key);
  if (holder == id) {
    ui::ShowMessage(this,
                    QStringLiteral("%1 is a key of %2 already.").arg(name, commands::Name(id)));
  } else if (holder != 0) {
    ui::ShowMessage(this, QStringLiteral("%1 is the key of %2 already: clear it there first.")
                              .arg(name, commands::Name(holder)));
  }
  Fill();
}
