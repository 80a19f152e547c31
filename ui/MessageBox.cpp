// Paginor Capture. Every message box of the program goes through here.
#include "ui/MessageBox.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <algorithm>
#include <vector>

#include "camera/SdkErrorText.h"

namespace ui {
namespace {
// Shows the program's messages and questions, or hands them to a hook when one is set. Ask, Choose
// and AskText try their own hook first, then the message hook with a fixed negative answer, and
// only then open a real dialog. Each hook lives in a function-local static, so it is shared by the
// whole process and stays until its setter replaces it. CreateMessageBox builds the box for
// ShowMessage, Ask and Choose, while text and folder questions use Qt's own dialogs.
MessageHook& Hook() {
  static MessageHook hook;
  return hook;
}
}  // namespace

void ShowMessage(QWidget* parent, const QString& text, Tone tone) {
  // The hook gets the parent and the text only; the tone is dropped.
  if (Hook()) {
    Hook()(parent, text);
    return;
  }
  // The temporary owner lives until the end of this statement, so the box is destroyed once exec
  // returns.
  CreateMessageBox(parent, text, tone)->exec();
}

int TitleRoom(const QString& title, const QFont& font) {
  QFont titleFont = font;
  titleFont.setBold(true);
  // A font is sized in points or in pixels and reports -1 for the other, so just one of these two
  // lines applies: 10 points become 13, or 20 pixels become 26.
  if (titleFont.pointSizeF() > 0) titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
  if (titleFont.pixelSize() > 0) titleFont.setPixelSize(titleFont.pixelSize() * 13 / 10);
  const QFontMetrics metrics(titleFont);
  // The icon, three buttons and the frame's margins: about seven lines' height.
  return metrics.horizontalAdvance(title) + 7 * metrics.height();
}

std::unique_ptr<QMessageBox> CreateMessageBox(QWidget* parent, const QString& text, Tone tone) {
  // Indexed by the value of Tone, so the order here must follow the enumerators.
  static constexpr QMessageBox::Icon kIcons[] = {QMessageBox::Information, QMessageBox::Warning,
                                                 QMessageBox::Critical, QMessageBox::Question};
  auto box = std::make_unique<QMessageBox>(kIcons[static_cast<int>(tone)],
                                           QStringLiteral("Paginor Capture"), text, QMessageBox::Ok,
                                           parent);
  // A message box sizes itself to its text; a spacer across its grid keeps it from getting
  // narrower than its title.
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
    const int room = TitleRoom(box->windowTitle(), box->font());
    // The spacer goes into a new last row across all columns with no height, so it adds width
    // alone. The grid takes ownership of it.
    grid->addItem(new QSpacerItem(room, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  return box;
}

void SetMessageHook(MessageHook hook) { Hook() = std::move(hook); }

namespace {
AskHook& Question() {
  static AskHook hook;
  return hook;
}
}  // namespace

bool Ask(QWidget* parent, const QString& text) {
  if (Question()) return Question()(parent, text);
  if (Hook()) {
    Hook()(parent, text);
    return false;
  }
  const std::unique_ptr<QMessageBox> box = CreateMessageBox(parent, text, Tone::kQuestion);
  // This replaces the OK button from CreateMessageBox. It must come before the next two calls,
  // which have no effect for a button the box does not hold yet.
  box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);
  return box->exec() == QMessageBox::Yes;
}

void SetAskHook(AskHook hook) { Question() = std::move(hook); }

namespace {
ChoiceHook& Choice() {
  static ChoiceHook hook;
  return hook;
}
}  // namespace

int Choose(QWidget* parent, const QString& text, const QStringList& choices) {
  if (Choice()) return Choice()(parent, text, choices);
  if (Hook()) {
    Hook()(parent, text);
    return -1;
  }
  const std::unique_ptr<QMessageBox> box = CreateMessageBox(parent, text, Tone::kQuestion);
  // Removes the OK button, leaving the choices as the only buttons.
  box->setStandardButtons(QMessageBox::NoButton);
  std::vector<QPushButton*> buttons;
  for (const QString& choice : choices) {
    QPushButton* button = box->addButton(choice, QMessageBox::ActionRole);
    // A press of Enter meant for the window must not choose for the operator: no button is the
    // default (the box makes its first accepting button one, so these do not accept).
    button->setAutoDefault(false);
    buttons.push_back(button);
  }
  box->exec();
  // The result of exec does not identify custom buttons, so the pressed one is looked up by
  // pointer: the second of three choices gives 1. If none was pressed, the pointer is null,
  // matches nothing and gives -1.
  const auto chosen = std::find(buttons.begin(), buttons.end(), box->clickedButton());
  return chosen == buttons.end() ? -1 : static_cast<int>(chosen - buttons.begin());
}

void SetChoiceHook(ChoiceHook hook) { Choice() = std::move(hook); }

namespace {
TextHook& TextQuestion() {
  static TextHook hook;
  return hook;
}
}  // namespace

std::optional<QString> AskText(QWidget* parent, const QString& title, const QString& label,
                               const QString& text) {
  // The hook is given the label and the starting text, but not the title.
  if (TextQuestion()) return TextQuestion()(parent, label, text);
  if (Hook()) {
    Hook()(parent, label);
    return std::nullopt;
  }
  bool ok = false;
  const QString answer =
      QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
  // The flag, not the text, tells a cancel from an answer: accepting an empty line returns an
  // empty string, not nullopt.
  if (!ok) return std::nullopt;
  return answer;
}

void SetTextHook(TextHook hook) { TextQuestion() = std::move(hook); }

namespace {
FolderHook& Folder() {
  static FolderHook hook;
  return hook;
}
}  // namespace

QUrl ChooseFolder(QWidget* parent, const QString& title, const QString& startFolder) {
  // Only the folder hook is consulted here; a message hook alone does not keep the chooser from
  // opening.
  if (Folder()) return Folder()(parent, title, startFolder);
  // An empty path, a missing folder or a plain file all give an empty URL, which leaves the
  // starting place to Qt.
  const QUrl start = !startFolder.isEmpty() && QFileInfo(startFolder).isDir()
                         ? QUrl::fromLocalFile(startFolder)
                         : QUrl();
  return QFileDialog::getExistingDirectoryUrl(parent, title, start, QFileDialog::ShowDirsOnly);
}

void SetFolderHook(FolderHook hook) { Folder() = std::move(hook); }

void ShowSdkError(QWidget* parent, sdk::Error code) {
  // Going through ShowMessage means a message hook records these errors too.
  ShowMessage(parent, CSdkErrorText().MessageFor(code), Tone::kError);
}

}  // namespace ui
