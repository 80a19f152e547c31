// Paginor Capture. Every message box of the program goes through here.
#include "app/MessageBox.h"

#include <QMessageBox>

namespace ui {
namespace {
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
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Paginor Capture"), text,
                  QMessageBox::Ok, parent);
  box.exec();
}

void SetMessageHook(MessageHook hook) { Hook() = std::move(hook); }

}  // namespace ui
