// Paginor Capture. Every message box of the program goes through here.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "camera/Sdk.h"

class QFont;
class QMessageBox;
class QWidget;

namespace ui {

// What a box tells, and so the icon beside its text.
enum class Tone {
  kInformation,  // how things stand; nothing is wrong
  kWarning,      // something needs the operator: a page not taken, a choice refused
  kError,        // the camera layer failed
  kQuestion,     // the operator answers
};

// A modal box with the text, an OK button only, the application's title and the icon of its
// tone; returns when the operator closes it. Its nested event loop keeps timers and camera
// events running.
void ShowMessage(QWidget* parent, const QString& text, Tone tone = Tone::kWarning);
// The box ShowMessage shows, not yet shown: wide enough for its whole title, however short the
// text.
std::unique_ptr<QMessageBox> CreateMessageBox(QWidget* parent, const QString& text,
                                              Tone tone = Tone::kWarning);
// The width a window needs for the title bar to show `title` whole, the window buttons beside
// it, estimated from the dialog's font: the desktop draws titles in a bolder, larger face.
int TitleRoom(const QString& title, const QFont& font);

// A question with Yes and No, No by default (Enter and Escape both answer No until the operator
// moves to Yes); true for Yes.
bool Ask(QWidget* parent, const QString& text);
// Tests answer questions with a function; without one, a test that records messages gets the
// question as a message and No for an answer.
using AskHook = std::function<bool(QWidget* parent, const QString& text)>;
void SetAskHook(AskHook hook);

// A question answered by a choice: one button for each of `choices`, none of them the default,
// so that neither Enter nor Escape answers for the operator (the box stays until a button is
// chosen). Answers the place of the choice, or -1 when the box went without one.
int Choose(QWidget* parent, const QString& text, const QStringList& choices);
// Tests answer with a function; without one, a test that records messages gets the question as
// a message and -1 for an answer.
using ChoiceHook =
    std::function<int(QWidget* parent, const QString& text, const QStringList& choices)>;
void SetChoiceHook(ChoiceHook hook);

// A line of text to type, with `text` to start from; nothing when the operator cancels.
std::optional<QString> AskText(QWidget* parent, const QString& title, const QString& label,
                               const QString& text);
// Tests answer with a function (given the label and the starting text); without one, a test
// that records messages gets the label as a message and a cancel for an answer.
using TextHook =
    std::function<std::optional<QString>(QWidget* parent, const QString& label, const QString& text)>;
void SetTextHook(TextHook hook);

// The camera layer's error box: the text of the result code in a box with an OK button only.
void ShowSdkError(QWidget* parent, sdk::Error code);

// Tests replace the box with a recorder; an empty function restores the real box.
using MessageHook = std::function<void(QWidget* parent, const QString& text)>;
void SetMessageHook(MessageHook hook);

// The desktop's folder chooser with the title, opened in `startFolder` when that is a folder;
// an empty URL when the operator cancels. The folder chosen may be one without a local path.
QUrl ChooseFolder(QWidget* parent, const QString& title, const QString& startFolder);
using FolderHook =
    std::function<QUrl(QWidget* parent, const QString& title, const QString& startFolder)>;
void SetFolderHook(FolderHook hook);

}  // namespace ui
