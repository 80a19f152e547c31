// Paginor Capture tests. The message boxes as the operator sees them: the icon that says what
// each kind of box tells, beside its text and buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "camera/Sdk.h"
#include "ui/MessageBox.h"

namespace {

struct Seen {
  bool shown = false;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text;
  QMessageBox::StandardButtons buttons;
  int choiceButtons = 0;
};

// Runs `show`, which opens a real box and waits in it; the box is looked at once it is up, then
// closed with its escape button (or its first one).
Seen WhatIsShown(const std::function<void()>& show) {
  Seen seen;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    poll.stop();
    seen.shown = true;
    seen.icon = box->icon();
    seen.text = box->text();
    seen.buttons = box->standardButtons();
    seen.choiceButtons = static_cast<int>(box->buttons().size());
    if (QAbstractButton* escape = box->escapeButton()) {
      escape->click();
    } else {
      box->buttons().first()->click();
    }
  });
  poll.start();
  show();
  return seen;
}

TEST(MessageBoxes, EachKindOfBoxShowsTheIconOfWhatItTells) {
  const struct {
    const char* kind;
    std::function<void()> show;
    QMessageBox::Icon icon;
    QString text;
    QMessageBox::StandardButtons buttons;
  } cases[] = {
      {"a box as most are: something needs the operator",
       [] { ui::ShowMessage(nullptr, QStringLiteral("0003.JPG was not taken.")); },
       QMessageBox::Warning, QStringLiteral("0003.JPG was not taken."), QMessageBox::Ok},
      {"how things stand",
       [] { ui::ShowMessage(nullptr, QStringLiteral("No book is open."), ui::Tone::kInformation); },
       QMessageBox::Information, QStringLiteral("No book is open."), QMessageBox::Ok},
      {"the camera layer's failure", [] { ui::ShowSdkError(nullptr, sdk::kErrDeviceBusy); },
       QMessageBox::Critical, QStringLiteral("Device busy.\n\nError code : 0x00000081"),
       QMessageBox::Ok},
      {"a question", [] { ui::Ask(nullptr, QStringLiteral("Start a new book in it?")); },
       QMessageBox::Question, QStringLiteral("Start a new book in it?"),
       QMessageBox::Yes | QMessageBox::No},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const Seen seen = WhatIsShown(c.show);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.text, c.text);
    EXPECT_EQ(seen.buttons, c.buttons);
  }
}

TEST(MessageBoxes, AChoiceAsksWithTheQuestionIconAndItsOwnButtons) {
  int answer = -2;
  const Seen seen = WhatIsShown([&] {
    answer = ui::Choose(nullptr, QStringLiteral("Which camera shoots the left page?"),
                        {QStringLiteral("Camera (usb:001)"), QStringLiteral("Camera (usb:002)")});
  });
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.icon, QMessageBox::Question);
  EXPECT_EQ(seen.choiceButtons, 2);
  EXPECT_EQ(answer, 0);  // the first button, clicked
}

}  // namespace
