// Paginor Capture. The "Keys" window: the keys of each of the main window's commands, chosen by
// pressing them.
#pragma once

#include <QDialog>
#include <optional>

#include "app/Commands.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace keysdlg {
class KeyCatcher;
}

// A table of the commands and their keys. "Add Key" waits for the next key pressed (any key a
// keyboard or a pedal sends, with its modifiers; Escape waits no more) and binds it to the
// command chosen in the table; a key another command has is refused with a message. "Clear Keys"
// (or Delete in the table) takes the command's keys away, "Restore Defaults" gives every command
// its own again.
class KeysDlg : public QDialog {
  Q_OBJECT

 public:
  explicit KeysDlg(const commands::KeyMap& keys, QWidget* parent = nullptr);
  ~KeysDlg() override;

  // The keys as the window shows them now.
  const commands::KeyMap& Keys() const { return m_keys; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fill();
  void ClearKeys();
  // The command of the table's current row; 0 when none.
  int CurrentCommand() const;
  void StartCatching();
  void StopCatching();
  // The key pressed while catching; nullopt for Escape.
  void Caught(std::optional<commands::Key> key);

  commands::KeyMap m_keys;
  QTableWidget* m_table = nullptr;
  keysdlg::KeyCatcher* m_catcher = nullptr;
  QPushButton* m_add = nullptr;
  QPushButton* m_clear = nullptr;
};
