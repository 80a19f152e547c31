// Paginor Capture tests. The base of the tests that drive a real window: the folder of its own,
// and message boxes recorded instead of shown.
#pragma once

#include <QStringList>

#include "tests/FolderTest.h"
#include "ui/MessageBox.h"

namespace testsupport {

class WindowTest : public FolderTest {
 public:
  void SetUp() override {
    FolderTest::SetUp();
    ui::SetMessageHook([this](QWidget*, const QString& text) { m_messages << text; });
    ui::SetAskHook([this](QWidget*, const QString& text) {
      m_questions << text;
      return m_answer;
    });
    ui::SetChoiceHook([this](QWidget*, const QString& text, const QStringList& choices) {
      m_choiceQuestions << text;
      m_choices = choices;
      return static_cast<int>(choices.indexOf(m_choice));
    });
  }
  // A fixture's own TearDown ends its windows first, then calls this one.
  void TearDown() override {
    ui::SetMessageHook({});
    ui::SetAskHook({});
    ui::SetChoiceHook({});
    FolderTest::TearDown();
  }

  QStringList m_messages;
  QStringList m_questions;  // questions asked, answered with m_answer
  bool m_answer = false;
  QStringList m_choiceQuestions;  // questions answered by a choice
  QStringList m_choices;          // what the last of them offered
  QString m_choice;               // the answer chosen; none (-1) when it is not offered
};

}  // namespace testsupport
