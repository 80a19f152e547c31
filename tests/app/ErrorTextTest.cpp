// Paginor Capture tests. The texts of the camera SDK's result codes and the error box.
#include <gtest/gtest.h>

#include <QStringList>

#include "ui/MessageBox.h"
#include "camera/SdkErrorText.h"

TEST(SdkErrorText, MessagesNameTheFailureAndTheCode) {
  struct Case {
    sdk::Error code;
    const char* message;
  } cases[] = {
      {0x80, "Device not found.\n\nError code : 0x00000080"},
      // Codes that share a text differ in the code line only.
      {0x29, "Permission error.\n\nError code : 0x00000029"},
      {0xA9, "Permission error.\n\nError code : 0x000000a9"},
      // A code missing from the table keeps the empty first line.
      {0x52, "\n\nError code : 0x00000052"},
      {0xFFFFFFFF, "\n\nError code : 0xffffffff"},
      // The whole code is matched, not a part of it.
      {0x8D, "Device not released.\n\nError code : 0x0000008d"},
      {0x8D01, "Focus failed.\n\nError code : 0x00008d01"},
      {0x201C, "Invalid property value.\n\nError code : 0x0000201c"},
      {0x1, "Not implemented.\n\nError code : 0x00000001"},
      {0x0, "\n\nError code : 0x00000000"},
  };
  CSdkErrorText strErr;
  for (const Case& c : cases) {
    EXPECT_EQ(strErr.MessageFor(c.code).toStdString(), c.message) << std::hex << c.code;
  }
}

TEST(SdkErrorText, TheErrorBoxShowsTheMessage) {
  QStringList shown;
  ui::SetMessageHook([&](QWidget*, const QString& text) { shown << text; });
  ui::ShowSdkError(nullptr, 0xA005);
  ui::SetMessageHook({});
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].toStdString(), "Operation refused.\n\nError code : 0x0000a005");
}
