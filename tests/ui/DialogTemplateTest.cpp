// Paginor Capture tests. The dialog-template builder: its own kinds, the kinds it asks a factory
// for, and a template it cannot build.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/DialogTemplate.h"

namespace {

using dlg::Kind;

// A widget of another layer, as a factory makes it: it remembers the control it was made for.
class ForeignWidget : public QFrame {
 public:
  // QFrame takes no focus by default, and QWidget::setTabOrder ignores a widget whose policy is
  // Qt::NoFocus, so without this line the tab order checks below could not hold for foreign
  // widgets.
  ForeignWidget(const dlg::ControlTemplate& made, QWidget* parent) : QFrame(parent), control(made) {
    setFocusPolicy(Qt::StrongFocus);
  }
  // Held by value, so a test can compare the row the factory was given after Build has returned.
  dlg::ControlTemplate control;
};

// Expected geometry goes through the dialog's own font DPI, so the checks hold on any screen
// instead of relying on fixed pixel numbers.
dlg::DialogUnits UnitsOf(const QWidget& dialog) {
  return dlg::DesignUnits(QFontMetrics(dialog.font()).fontDpi());
}

}  // namespace

TEST(DialogBuilder, MakesItsOwnKindsWithoutAnyFactory) {
  // The last field of a row is its visibility: control 12 has false and must end up hidden.
  static constexpr dlg::ControlTemplate kControls[] = {
      {10, Kind::kLabel, "Prefix", 4, 4, 30, 8, dlg::kRight, true},
      {11, Kind::kEdit, "abc", 40, 4, 40, 12, dlg::kTabStop, true},
      {12, Kind::kCheckBox, "Invert", 4, 20, 40, 10, dlg::kTabStop, false},
      {13, Kind::kPushButton, "Go", 50, 20, 30, 14, dlg::kDefault | dlg::kTabStop, true},
  };
  static constexpr dlg::DialogTemplate kTemplate = {900, "Own kinds", 100, 40, kControls};
  QWidget dialog;
  const dlg::BuiltDialog built = dlg::Build(&dialog, kTemplate, dlg::Factories{});

  // Fatal on a mismatch, since the lines after it dereference what Item returns.
  ASSERT_EQ(built.Controls().size(), 4u);
  EXPECT_EQ(qobject_cast<QLabel*>(built.Item(10))->text(), "Prefix");
  EXPECT_EQ(qobject_cast<QLineEdit*>(built.Item(11))->text(), "abc");
  // The dialog is never shown, so isVisible would be false for every child; isVisibleTo tells
  // whether the control would appear along with the dialog.
  EXPECT_FALSE(qobject_cast<QCheckBox*>(built.Item(12))->isVisibleTo(&dialog));
  EXPECT_TRUE(qobject_cast<QPushButton*>(built.Item(13))->isDefault());
  EXPECT_EQ(built.Item(13)->geometry(), UnitsOf(dialog).ToPixels(50, 20, 30, 14));
  EXPECT_EQ(dialog.windowTitle(), "Own kinds");
}

TEST(DialogBuilder, AsksTheFactoryOfAKindItDoesNotMakeAndPlacesWhatItGets) {
  // Edits 20 and 23 enclose the foreign 21 and 22, so the tab order has to cross between both
  // sorts of widget. Two rows share kTargetButton to show that the factory runs per control, not
  // per kind: five rows give three calls.
  static constexpr dlg::ControlTemplate kControls[] = {
      {20, Kind::kEdit, "", 4, 4, 40, 12, dlg::kTabStop, true},
      {21, Kind::kTargetButton, "Capture", 4, 20, 60, 40, dlg::kDefault | dlg::kTabStop, true},
      {22, Kind::kImageView, "", 70, 4, 100, 120, dlg::kTabStop, false},
      {23, Kind::kEdit, "", 4, 64, 40, 12, dlg::kTabStop, true},
      {-1, Kind::kTargetButton, "...", 4, 80, 15, 13, dlg::kNone, true},
  };
  static constexpr dlg::DialogTemplate kTemplate = {901, "Foreign kinds", 180, 130, kControls};
  std::vector<Kind> asked;
  dlg::Factories factories;
  // The parent passed on makes the dialog own the widget, which is deleted with it.
  const auto foreign = [&asked](const dlg::ControlTemplate& c, QWidget* parent) -> QWidget* {
    asked.push_back(c.kind);
    return new ForeignWidget(c, parent);
  };
  factories.Register(Kind::kTargetButton, foreign);
  factories.Register(Kind::kImageView, foreign);
  QWidget dialog;
  const dlg::BuiltDialog built = dlg::Build(&dialog, kTemplate, factories);

  // Asked once for each such control, in template order, with the template's own row.
  EXPECT_EQ(asked, (std::vector<Kind>{Kind::kTargetButton, Kind::kImageView, Kind::kTargetButton}));
  // ForeignWidget has no Q_OBJECT macro, so qobject_cast cannot be used for it.
  auto* button = dynamic_cast<ForeignWidget*>(built.Item(21));
  auto* view = dynamic_cast<ForeignWidget*>(built.Item(22));
  ASSERT_TRUE(button && view);
  EXPECT_STREQ(button->control.text, "Capture");
  EXPECT_EQ(button->control.style, dlg::kDefault | dlg::kTabStop);
  // The fifth row has id -1, so its widget is reached by position.
  EXPECT_EQ(built.Controls()[4]->parentWidget(), &dialog);
  // Placed, shown or hidden and named as the builder's own widgets are.
  const dlg::DialogUnits units = UnitsOf(dialog);
  EXPECT_EQ(button->parentWidget(), &dialog);
  EXPECT_EQ(button->geometry(), units.ToPixels(4, 20, 60, 40));
  EXPECT_EQ(view->geometry(), units.ToPixels(70, 4, 100, 120));
  EXPECT_TRUE(button->isVisibleTo(&dialog));
  EXPECT_FALSE(view->isVisibleTo(&dialog));
  EXPECT_EQ(button->objectName(), "id21");
  // In the tab order of the template, between the edits.
  EXPECT_EQ(built.Item(20)->nextInFocusChain(), button);
  // The view is hidden but still keeps its place, as the focus chain links widgets whatever their
  // visibility.
  EXPECT_EQ(button->nextInFocusChain(), view);
  EXPECT_EQ(view->nextInFocusChain(), built.Item(23));
}

TEST(DialogBuilder, RefusesATemplateWhoseKindNoFactoryMakesBeforeMakingAnything) {
  // Each kind another layer owns, with the factories of all the others registered.
  const Kind foreignKinds[] = {Kind::kTargetButton, Kind::kImageView, Kind::kIcon, Kind::kPicture};
  // Each pass leaves out one kind and registers the other three, so only the missing one can cause
  // the refusal.
  for (const Kind missing : foreignKinds) {
    SCOPED_TRACE(dlg::KindName(missing));
    // The label comes first on purpose: a builder that made controls while still checking them
    // would leave it behind in the dialog.
    const dlg::ControlTemplate controls[] = {
        {30, Kind::kLabel, "Before", 4, 4, 30, 8, dlg::kNone, true},
        {31, missing, "145", 4, 16, 30, 30, dlg::kNone, true},
    };
    const dlg::DialogTemplate tmpl = {902, "Missing", 60, 60, controls};
    dlg::Factories factories;
    for (const Kind other : foreignKinds) {
      if (other != missing) {
        factories.Register(other, [](const dlg::ControlTemplate& c, QWidget* parent) -> QWidget* {
          return new ForeignWidget(c, parent);
        });
      }
    }
    QWidget dialog;
    // A try block instead of EXPECT_THROW, because the message is checked too: it must name both
    // the kind and the control's id.
    try {
      dlg::Build(&dialog, tmpl, factories);
      ADD_FAILURE() << "built without a factory";
    } catch (const std::logic_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(dlg::KindName(missing)), std::string::npos) << what;
      EXPECT_NE(what.find("control 31"), std::string::npos) << what;
    }
    // The search is recursive, so even a nested widget would be found.
    EXPECT_TRUE(dialog.findChildren<QWidget*>().isEmpty());
  }
}

TEST(DialogBuilder, RefusesAFactoryThatMakesNoWidget) {
  static constexpr dlg::ControlTemplate kControls[] = {
      {40, Kind::kImageView, "", 4, 4, 30, 30, dlg::kNone, true},
  };
  static constexpr dlg::DialogTemplate kTemplate = {903, "Empty factory", 40, 40, kControls};
  dlg::Factories factories;
  // The kind does have a factory here, so the refusal has to come from the null it returns.
  factories.Register(Kind::kImageView,
                     [](const dlg::ControlTemplate&, QWidget*) -> QWidget* { return nullptr; });
  QWidget dialog;
  EXPECT_THROW(dlg::Build(&dialog, kTemplate, factories), std::logic_error);
}
