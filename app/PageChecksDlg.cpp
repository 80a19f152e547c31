// Paginor Capture. The "Page Checks" window.
#include "app/PageChecksDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

// The box is made without a parent; the grid it is added to in the constructor hands it to its
// group box. A value set later is clamped to the range and rounded to the decimals, so with two
// decimals 0.333 is shown, and read back, as 0.33.
QDoubleSpinBox* Ratio(double low, double high, double step, int decimals) {
  auto* box = new QDoubleSpinBox;
  box->setRange(low, high);
  box->setSingleStep(step);
  box->setDecimals(decimals);
  return box;
}

// The least is 1, so a share that rounds to nothing is raised: 0.004 becomes 0 percent in Show,
// the box holds it at 1, and Thresholds gives back 0.01.
QSpinBox* Percent() {
  auto* box = new QSpinBox;
  box->setRange(1, 100);
  box->setSuffix(QStringLiteral(" %"));
  return box;
}

}  // namespace

// Works in a fixed order: the fields with their ranges, one common width, the group boxes, the
// connections, and the thresholds last. Show writes through the field pointers and relies on the
// ranges, so it cannot come earlier.
PageChecksDlg::PageChecksDlg(const checks::Thresholds& thresholds, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("pageChecksDialog"));
  setWindowTitle(QStringLiteral("Page Checks"));
  auto* layout = new QVBoxLayout(this);

  m_chkBlur = new QCheckBox(QStringLiteral("Flag a blurred page"));
  m_chkBlur->setObjectName(QStringLiteral("checkBlur"));
  m_blurRatio = Ratio(0.05, 0.95, 0.05, 2);
  m_blurRatio->setObjectName(QStringLiteral("blurRatio"));
  m_sparseBlurRatio = Ratio(0.05, 0.95, 0.05, 2);
  m_sparseBlurRatio->setObjectName(QStringLiteral("sparseBlurRatio"));
  m_chkLight = new QCheckBox(QStringLiteral("Flag a dark or bright page"));
  m_chkLight->setObjectName(QStringLiteral("checkLight"));
  m_darkRatio = Ratio(0.05, 0.95, 0.05, 2);
  m_darkRatio->setObjectName(QStringLiteral("darkRatio"));
  m_shadows = Percent();
  m_shadows->setObjectName(QStringLiteral("clippedShadows"));
  m_brightRatio = Ratio(1.05, 5.0, 0.05, 2);
  m_brightRatio->setObjectName(QStringLiteral("brightRatio"));
  m_highlights = Percent();
  m_highlights->setObjectName(QStringLiteral("clippedHighlights"));
  m_chkSame = new QCheckBox(QStringLiteral("Flag a spread the same as the one before"));
  m_chkSame->setObjectName(QStringLiteral("checkSame"));
  m_sameDifference = Ratio(0.1, 20.0, 0.1, 1);
  m_sameDifference->setObjectName(QStringLiteral("sameDifference"));
  m_minHistory = new QSpinBox;
  m_minHistory->setObjectName(QStringLiteral("minHistory"));
  m_minHistory->setRange(1, 50);

  // Every field is as wide as the widest, and stands at the right of its box: the fields of all
  // boxes make one column, their labels another, row after row at one spacing.
  const std::vector<QAbstractSpinBox*> fields = {m_blurRatio,      m_sparseBlurRatio, m_darkRatio,
                                                 m_shadows,        m_brightRatio,     m_highlights,
                                                 m_sameDifference, m_minHistory};
  // Measured only now because a spin box's size hint depends on its range, decimals and suffix; a
  // range changed after this would not widen the column.
  int fieldWidth = 0;
  for (QAbstractSpinBox* field : fields)
    fieldWidth = std::max(fieldWidth, field->sizeHint().width());
  for (QAbstractSpinBox* field : fields) field->setFixedWidth(fieldWidth);
  // A style may answer -1 here, meaning that it has no single spacing; the floor of 6 pixels
  // covers that too. The same number goes into the dialog's layout and each group's grid.
  const int spacing = std::max(6, style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing));
  layout->setSpacing(spacing);

  struct Row {
    const char* label;  // null: a check box across the row
    QWidget* widget;
  };
  // Captures by reference and is called only inside this constructor, while the layout and the
  // spacing are alive. The texts are decoded as UTF-8 because some labels hold a multiplication
  // sign, which is outside ASCII.
  const auto box = [&](const char* title, std::initializer_list<Row> rows) {
    auto* group = new QGroupBox(QString::fromUtf8(title));
    auto* grid = new QGridLayout(group);
    grid->setVerticalSpacing(spacing);
    // The label column takes all the spare width, which pushes the fixed-width fields to the right
    // edge of every group.
    grid->setColumnStretch(0, 1);
    int row = 0;
    for (const Row& r : rows) {
      if (!r.label) {
        grid->addWidget(r.widget, row++, 0, 1, 2);
        continue;
      }
      auto* label = new QLabel(QString::fromUtf8(r.label));
      label->setBuddy(r.widget);
      // The row moves on only after the field is placed, so label and field share it. In Exposure
      // the check box takes row 0 and the four fields rows 1 to 4.
      grid->addWidget(label, row, 0);
      grid->addWidget(r.widget, row++, 1);
    }
    layout->addWidget(group);
  };
  // The groups appear from top to bottom in the order of these calls.
  box("Sharpness", {{nullptr, m_chkBlur},
                    {"A page of print: below the side's usual focus \u00d7", m_blurRatio},
                    {"A page with little print: below it \u00d7", m_sparseBlurRatio}});
  box("Exposure", {{nullptr, m_chkLight},
                   {"Dark: below the side's usual light \u00d7", m_darkRatio},
                   {"Dark: or this much of the page black", m_shadows},
                   {"Bright: above the side's usual light \u00d7", m_brightRatio},
                   {"Bright: or this much of the page white", m_highlights}});
  box("Page not turned", {{nullptr, m_chkSame},
                          {"When both pages differ by less than (grey levels)", m_sameDifference}});
  box("The side's usual", {{"Pages of a side before its usual counts", m_minHistory}});

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                       QDialogButtonBox::RestoreDefaults);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Restore Defaults has neither the accept nor the reject role, so it needs its own connection.
  // It refills the fields with a default-made set of thresholds and leaves the window open; Cancel
  // still ends it as rejected.
  connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
          [this] { Show(checks::Thresholds{}); });
  layout->addWidget(buttons);

  // Each threshold is greyed with its check.
  connect(m_chkBlur, &QCheckBox::toggled, m_blurRatio, &QWidget::setEnabled);
  connect(m_chkBlur, &QCheckBox::toggled, m_sparseBlurRatio, &QWidget::setEnabled);
  // The casts give the list one element type, since it mixes QDoubleSpinBox and QSpinBox.
  for (QWidget* w : {static_cast<QWidget*>(m_darkRatio), static_cast<QWidget*>(m_shadows),
                     static_cast<QWidget*>(m_brightRatio), static_cast<QWidget*>(m_highlights)})
    connect(m_chkLight, &QCheckBox::toggled, w, &QWidget::setEnabled);
  connect(m_chkSame, &QCheckBox::toggled, m_sameDifference, &QWidget::setEnabled);
  Show(thresholds);
}

// Serves both the opening values and Restore Defaults, so it must set every field and its greying
// whatever the window showed before.
void PageChecksDlg::Show(const checks::Thresholds& t) {
  m_chkBlur->setChecked(t.checkBlur);
  m_chkLight->setChecked(t.checkLight);
  m_chkSame->setChecked(t.checkSame);
  m_blurRatio->setValue(t.blurRatio);
  m_sparseBlurRatio->setValue(t.sparseBlurRatio);
  m_darkRatio->setValue(t.darkRatio);
  m_brightRatio->setValue(t.brightRatio);
  // Shares are held as fractions and shown as whole percents. Rounding matters: 0.29 * 100 comes
  // out just under 29 in floating point, and a plain cast would show 28.
  m_shadows->setValue(static_cast<int>(std::lround(t.clippedShadows * 100)));
  m_highlights->setValue(static_cast<int>(std::lround(t.clippedHighlights * 100)));
  m_sameDifference->setValue(t.sameDifference);
  m_minHistory->setValue(t.minHistory);
  // Set directly as well as through the toggled signals, which come only on a change. A new check
  // box is already unchecked, so a check that is off would send nothing and leave its fields
  // enabled.
  m_blurRatio->setEnabled(t.checkBlur);
  m_sparseBlurRatio->setEnabled(t.checkBlur);
  for (QWidget* w : {static_cast<QWidget*>(m_darkRatio), static_cast<QWidget*>(m_shadows),
                     static_cast<QWidget*>(m_brightRatio), static_cast<QWidget*>(m_highlights)})
    w->setEnabled(t.checkLight);
  m_sameDifference->setEnabled(t.checkSame);
}

// Reads greyed fields too, so a check switched off keeps its threshold for when it is switched on
// again.
checks::Thresholds PageChecksDlg::Thresholds() const {
  checks::Thresholds t;
  t.checkBlur = m_chkBlur->isChecked();
  t.checkLight = m_chkLight->isChecked();
  t.checkSame = m_chkSame->isChecked();
  t.blurRatio = m_blurRatio->value();
  t.sparseBlurRatio = m_sparseBlurRatio->value();
  t.darkRatio = m_darkRatio->value();
  t.brightRatio = m_brightRatio->value();
  // Divided by 100.0 and not 100: integer division would turn every share below 100 percent into
  // 0.
  t.clippedShadows = m_shadows->value() / 100.0;
  t.clippedHighlights = m_highlights->value() / 100.0;
  t.sameDifference = m_sameDifference->value();
  t.minHistory = m_minHistory->value();
  return t;
}
