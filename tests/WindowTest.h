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
  }
  // A fixture's own TearDown ends its windows first, then calls this one.
  void TearDown() override {
    ui::SetMessageHook({});
    ui::SetAskHook({});
    FolderTest::TearDown();
  }

  QStringList m_messages;
  QStringList m_questions;  // questions asked, answered with m_answer
  bool m_answer = false;
};

}  // namespace testsupport
