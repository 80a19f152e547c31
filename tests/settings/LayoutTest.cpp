// Paginor Capture tests. The camera settings window's controls: where they stand, what they
// start with, and that none covers another.
#include <QFontMetrics>
#include <QGroupBox>

#include "tests/settings/SettingFixture.h"

namespace settingtest {
namespace {

TEST_F(SettingWindowTest, ControlsStandWhereTheTemplatePutsThemAndShowTheirCaptions) {
  Open(FastRig(0));
  const dlg::DialogTemplate& tmpl = res::CameraSettingDialogTemplate();
  const dlg::DialogUnits units = dlg::DesignUnits(QFontMetrics(m_window->font()).fontDpi());
  EXPECT_EQ(m_window->size(), QSize(units.X(tmpl.cx), units.Y(tmpl.cy)));
  const struct {
    int id;
    const char* text;
    bool shown;
  } expected[] = {
      {res::IDC_CS_OK, "OK", true},
      {res::IDC_CS_CANCEL, "Cancel", false},
      {res::IDC_CS_TRANSFER, nullptr, false},
      {res::IDC_CS_TAKE_PICTURE, "Take Picture", true},
      {res::IDC_CS_UNUSED_COMBO, nullptr, false},
      {res::IDC_CS_MODE, "Mode", true},  // no camera: the template's texts stay
      {res::IDC_CS_BATTERY_TEXT, "Static", true},
      {res::IDC_CS_STATUS, "Status", true},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.id);
    QWidget* w = m_window->Control(e.id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->isVisibleTo(m_window.get()), e.shown);
    if (!e.text) continue;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      EXPECT_EQ(label->text(), e.text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      EXPECT_EQ(button->text(), e.text);
    }
  }
  EXPECT_TRUE(Ctl<CXTargetButton>(res::IDC_CS_OK)->isDefault());

  // Every shown control at its place; a plain label may grow to show its whole caption, and
  // nothing shown overlaps anything else shown, but for the group boxes drawn beneath.
  std::vector<QWidget*> shown;
  for (std::size_t i = 0; i < tmpl.controls.size(); ++i) {
    const dlg::ControlTemplate& c = tmpl.controls[i];
    if (!c.shown || c.kind == dlg::Kind::kGroupBox) continue;
    if (c.id < 0) continue;
    SCOPED_TRACE(c.id);
    QWidget* control = m_window->Control(c.id);
    const QRect want = units.ToPixels(c.x, c.y, c.cx, c.cy);
    EXPECT_EQ(control->geometry().topLeft(), want.topLeft());
    if (auto* label = qobject_cast<QLabel*>(control)) {
      EXPECT_GE(control->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()))
          << label->text().toStdString();
    }
    shown.push_back(control);
  }
  for (QLabel* label : m_window->findChildren<QLabel*>()) {
    if (label->objectName().isEmpty() && !label->text().isEmpty()) shown.push_back(label);
  }
  const auto name = [](QWidget* w) {
    auto* label = qobject_cast<QLabel*>(w);
    return (w->objectName() + " '" + (label ? label->text() : QString()) + "'").toStdString();
  };
  for (std::size_t i = 0; i < shown.size(); ++i) {
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
          << name(shown[i]) << " and " << name(shown[j]);
    }
  }
  EXPECT_GT(shown.size(), 25u);
}

}  // namespace
}  // namespace settingtest
