// Paginor Capture. The About box: its text, and the ways it closes.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/AboutDlg.h"
#include "controls/XTargetButton.h"
#include "resources/Templates.h"

namespace {

// Splitting keeps empty strings, so 22 entries mean 21 newlines; a newline at the end would add an
// empty 23rd entry.
TEST(AboutDlgText, HasTwentyTwoLinesWithAnEmptyLineBeforeTheCameras) {
  const QString text = CAboutDlg::DescriptionText();
  const QStringList lines = text.split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 22);
  EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
  EXPECT_EQ(lines[0], QStringLiteral("Windows Requirement"));
  EXPECT_EQ(lines[1], QString(80, QLatin1Char('-')));
  EXPECT_EQ(lines[2], QStringLiteral("OS\t\t | Windows 2000, XP (Home / Professional)"));
  EXPECT_EQ(lines[4], QStringLiteral("Hard disk\t | 50 MB or more available storage"));
  EXPECT_EQ(lines[6], QString());
  EXPECT_EQ(lines[7], QStringLiteral("Supported Cameras"));
  EXPECT_EQ(lines[8], lines[1]);
  EXPECT_EQ(lines[21], QStringLiteral("-EOS DIGITAL REBEL Xsi/450D/ Kiss X2"));
  EXPECT_EQ(text.count(QLatin1Char('\t')), 6);
}

// Each test gets its own dialog, shown with open(), which returns at once where exec() would block
// until the dialog closes. If the window is not exposed in time, the fatal assertion in SetUp
// keeps the test body from running.
class AboutDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dlg.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_dlg));
  }
  CAboutDlg m_dlg;
};

TEST_F(AboutDlgTest, TextIsWrittenAgainOnEveryShow) {
  EXPECT_EQ(m_dlg.Description()->text(), CAboutDlg::DescriptionText());
  EXPECT_EQ(m_dlg.Description()->objectName(), QStringLiteral("id%1").arg(res::IDC_DESCRIPTION));
  // Overwriting the label first means the last check passes only if showing the dialog again
  // restores the text.
  m_dlg.Description()->setText(QStringLiteral("Description"));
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
  QTest::keyClick(&m_dlg, Qt::Key_Escape);
  EXPECT_FALSE(m_dlg.isVisible());
  EXPECT_EQ(m_dlg.result(), QDialog::Rejected);
}

TEST_F(AboutDlgTest, HiddenCancelButtonCloses) {
  auto* cancel = m_dlg.findChild<QPushButton*>(QStringLiteral("id%1").arg(res::IDC_ABOUT_CANCEL));
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(cancel->isVisible());
  // click() works on a hidden button as long as it is enabled, whereas a simulated mouse click
  // needs a visible target.
  cancel->click();
  EXPECT_FALSE(m_dlg.isVisible());
  EXPECT_EQ(m_dlg.result(), QDialog::Rejected);
}

TEST_F(AboutDlgTest, ShowsTheCameraIconAndTheStrip) {
  int pictures = 0;
  for (QLabel* label : m_dlg.findChildren<QLabel*>()) {
    // Labels that hold only text return a null pixmap and are not counted.
    if (!label->pixmap().isNull()) ++pictures;
  }
  EXPECT_EQ(pictures, 2);
}

}  // namespace
