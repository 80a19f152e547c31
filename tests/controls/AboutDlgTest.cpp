// Paginor Capture. The About box: its text, and the ways it closes.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/AboutDlg.h"
#include "app/CaptureApp.h"
#include "controls/XTargetButton.h"
#include "resources/Templates.h"

namespace {

// The box's layout, with this program's own requirements: nothing of another platform.
TEST(AboutDlgText, SaysWhatTheProgramNeedsAndDrivesInTheBoxsLayout) {
  const QString text = CAboutDlg::DescriptionText();
  const QStringList lines = text.split(QLatin1Char('\n'));
  // Splitting on newlines gives one piece more than there are newlines, so 18 lines means 17
  // newlines. The check is fatal because the fixed indexes below, up to lines[8], would otherwise
  // read past the end of a shorter list.
  ASSERT_EQ(lines.size(), 18);
  EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
  EXPECT_EQ(lines[0], QStringLiteral("System Requirement"));
  EXPECT_EQ(lines[1], QString(80, QLatin1Char('-')));
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("OS\t\t | Linux")));
  EXPECT_EQ(lines[6], QString());
  EXPECT_EQ(lines[7], QStringLiteral("Supported Cameras"));
  EXPECT_EQ(lines[8], lines[1]);
  EXPECT_TRUE(text.contains(QStringLiteral("libgphoto2")));
  EXPECT_TRUE(text.contains(QStringLiteral("gphoto2 --auto-detect")));
  // The match is case-sensitive: "EOS" is found only in capitals.
  for (const char* other : {"Windows", "IEEE1394", "EOS", "2007"})
    EXPECT_FALSE(text.contains(QLatin1String(other))) << other;
}

// Each test gets a fixture of its own, so a new dialog that is already on screen when the body
// starts. If the window is not exposed in time, the fatal check in SetUp keeps the body from
// running.
class AboutDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // open() returns at once, where exec() would block in its own event loop before the test could
    // act.
    m_dlg.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_dlg));
  }
  CAboutDlg m_dlg;
};

TEST_F(AboutDlgTest, NamesTheVersionTheCommandLineGives) {
  QStringList labels;
  for (const QLabel* label : m_dlg.findChildren<QLabel*>()) labels << label->text();
  EXPECT_TRUE(labels.contains(QStringLiteral("Paginor Capture Version %1").arg(CCaptureApp::Version())))
      << labels.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(AboutDlgTest, TextIsWrittenAgainOnEveryShow) {
  EXPECT_EQ(m_dlg.Description()->text(), CAboutDlg::DescriptionText());
  EXPECT_EQ(m_dlg.Description()->objectName(), QStringLiteral("id%1").arg(res::IDC_DESCRIPTION));
  m_dlg.Description()->setText(QStringLiteral("Description"));
  // A dialog still visible gets no new show event, so it has to be hidden before it is opened
  // again.
  m_dlg.hide();
  m_dlg.open();
  EXPECT_EQ(m_dlg.Description()->text(), CAboutDlg::DescriptionText());
}

TEST_F(AboutDlgTest, OkClosesAccepted) {
  CXTargetButton* ok = m_dlg.OkButton();
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->isDefault());
  EXPECT_EQ(ok->text(), QStringLiteral("OK"));
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(m_dlg.isVisible());
  EXPECT_EQ(m_dlg.result(), QDialog::Accepted);
}

TEST_F(AboutDlgTest, EscapeClosesRejected) {
  // QDialog turns Escape into reject(), which hides the dialog before the key click returns, so no
  // wait is needed.
  QTest::keyClick(&m_dlg, Qt::Key_Escape);
  EXPECT_FALSE(m_dlg.isVisible());
  EXPECT_EQ(m_dlg.result(), QDialog::Rejected);
}

TEST_F(AboutDlgTest, HiddenCancelButtonCloses) {
  auto* cancel = m_dlg.findChild<QPushButton*>(QStringLiteral("id%1").arg(res::IDC_ABOUT_CANCEL));
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(cancel->isVisible());
  // click() works on a hidden button as long as it is enabled; no mouse position is involved.
  cancel->click();
  EXPECT_FALSE(m_dlg.isVisible());
  EXPECT_EQ(m_dlg.result(), QDialog::Rejected);
}

TEST_F(AboutDlgTest, ShowsTheCameraIconAndTheStrip) {
  int pictures = 0;
  for (QLabel* label : m_dlg.findChildren<QLabel*>()) {
    // A label that holds only text returns a null pixmap and is not counted.
    if (!label->pixmap().isNull()) ++pictures;
  }
  EXPECT_EQ(pictures, 2);
}

}  // namespace
