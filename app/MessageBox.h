// Paginor Capture. Every message box of the program goes through here.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace ui {

// A modal box with the text, an OK button only and the application's title; returns when the
// operator closes it. Its nested event loop keeps timers and camera events running.
void ShowMessage(QWidget* parent, const QString& text);

// Tests replace the box with a recorder; an empty function restores the real box.
using MessageHook = std::function<void(QWidget* parent, const QString& text)>;
void SetMessageHook(MessageHook hook);

// The desktop's folder chooser with the title; an empty URL when the operator cancels. The
// folder chosen may be one without a local path.
QUrl ChooseFolder(QWidget* parent, const QString& title);
using FolderHook = std::function<QUrl(QWidget* parent, const QString& title)>;
void SetFolderHook(FolderHook hook);

}  // namespace ui
