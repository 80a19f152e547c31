// Paginor Capture. Every message box of the program goes through here.
#include "app/MessageBox.h"

#include <QFileDialog>
#include <QMessageBox>

namespace ui {
namespace {
// Shows the program's message box and folder chooser, or, where a hook is set, passes the call to
// the hook and opens no dialog. Both hooks sit in function-local statics, which start empty and
// last as long as the process.
MessageHook& Hook() {
  static MessageHook hook;
  return hook;
}
}  // namespace

void ShowMessage(QWidget* parent, const QString& text) {
  if (Hook()) {
    Hook()(parent, text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Paginor Capture"), text, QMessageBox::Ok,
                  parent);
  box.exec();
}

void SetMessageHook(MessageHook hook) { Hook() = std::move(hook); }

namespace {
FolderHook& Folder() {
  static FolderHook hook;
  return hook;
}
}  // namespace

QUrl ChooseFolder(QWidget* parent, const QString& title) {
  if (Folder()) return Folder()(parent, title);
  // The empty URL leaves the choice of starting folder to Qt.
  return QFileDialog::getExistingDirectoryUrl(parent, title, QUrl(), QFileDialog::ShowDirsOnly);
}

void SetFolderHook(FolderHook hook) { Folder() = std::move(hook); }

}  // namespace ui
