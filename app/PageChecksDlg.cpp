// Paginor Capture. The "Page checks" window.
#include "app/PageChecksDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Builds a form of check boxes and spin boxes over one set of thresholds and reads the form back
// on request. The constructor makes and wires the controls, then Show fills them; Thresholds
// collects their present state into a new value. While the window is open the controls hold the
// only copy of the edits. Nothing is saved or applied here, so that is left to whoever opened the
// dialog.
QDoubleSpinBox* Ratio(double low, double high, double step, int decimals) {
  auto* box = new QDoubleSpinBox;
  box->setRange(low, high);
  box->setSingleStep(step);
  box->setDecimals(decimals);
  return box;
}

// Whole percents for thresholds that are kept as fractions: Show multiplies by 100 and Thresholds
// divides again. The lowest entry, 1 %, comes back as 0.01, and zero cannot be chosen.
QSpinBox* Percent() {
  auto* box = new QSpinBox;
  box->setRange(1, 100);
  box->setSuffix(QStringLiteral(" %"));
  return box;
}

}  // namespace

PageChecksDlg::PageChecksDlg(const checks::Thresholds& thresholds, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("pageChecksDialog"));
  setWindowTitle(QStringLiteral("Page checks"));
  // The layout is the dialog's own, and widgets placed in it become the dialog's children. That is
  // why the controls below are made without a parent and need no delete.
  auto* layout = new QVBoxLayout(this);

  auto* sharp = new QGroupBox(QStringLiteral("Sharpness"));
  auto* sharpForm = new QFormLayout(sharp);
  m_chkBlur = new QCheckBox(QStringLiteral("Flag a blurred page"));
  m_chkBlur->setObjectName(QStringLiteral("checkBlur"));
  m_blurRatio = Ratio(0.05, 0.95, 0.05, 2);
  m_blurRatio->setObjectName(QStringLiteral("blurRatio"));
  m_sparseBlurRatio = Ratio(0.05, 0.95, 0.05, 2);
  m_sparseBlurRatio->setObjectName(QStringLiteral("sparseBlurRatio"));
  sharpForm->addRow(m_chkBlur);
  sharpForm->addRow(QStringLiteral("A page of print: below the side's usual focus \u00d7"),
                    m_blurRatio);
  sharpForm->addRow(QStringLiteral("A page with little print: below it \u00d7"),
                    m_sparseBlurRatio);
  layout->addWidget(sharp);

  auto* light = new QGroupBox(QStringLiteral("Exposure"));
  auto* lightForm = new QFormLayout(light);
  m_chkLight = new QCheckBox(QStringLiteral("Flag a dark or bright page"));
  m_chkLight->setObjectName(QStringLiteral("checkLight"));
  m_darkRatio = Ratio(0.05, 0.95, 0.05, 2);
  m_darkRatio->setObjectName(QStringLiteral("darkRatio"));
  m_shadows = Percent();
  m_shadows->setObjectName(QStringLiteral("clippedShadows"));
  // Bright ratios start above 1 and dark ones end below it, so neither limit can sit on the usual
  // light itself: against a usual of 100, dark lies at 95 or lower and bright at 105 or higher.
  m_brightRatio = Ratio(1.05, 5.0, 0.05, 2);
  m_brightRatio->setObjectName(QStringLiteral("brightRatio"));
  m_highlights = Percent();
  m_highlights->setObjectName(QStringLiteral("clippedHighlights"));
  lightForm->addRow(m_chkLight);
  lightForm->addRow(QStringLiteral("Dark: below the side's usual light \u00d7"), m_darkRatio);
  lightForm->addRow(QStringLiteral("Dark: or this much of the page black"), m_shadows);
  lightForm->addRow(QStringLiteral("Bright: above the side's usual light \u00d7"), m_brightRatio);
  lightForm->addRow(QStringLiteral("Bright: or this much of the page white"), m_highlights);
  layout->addWidget(light);

  auto* turned = new QGroupBox(QStringLiteral("Page not turned"));
  auto* turnedForm = new QFormLayout(turned);
  m_chkSame = new QCheckBox(QStringLiteral("Flag a spread the same as the one before"));
  m_chkSame->setObjectName(QStringLiteral("checkSame"));
  m_sameDifference = Ratio(0.1, 20.0, 0.1, 1);
  m_sameDifference->setObjectName(QStringLiteral("sameDifference"));
  turnedForm->addRow(m_chkSame);
  turnedForm->addRow(QStringLiteral("When both pages differ by less than (grey levels)"),
                     m_sameDifference);
  layout->addWidget(turned);

  auto* history = new QFormLayout;
  m_minHistory = new QSpinBox;
  m_minHistory->setObjectName(QStringLiteral("minHistory"));
  m_minHistory->setRange(1, 50);
  history->addRow(QStringLiteral("Pages of a side before its usual counts"), m_minHistory);
  layout->addLayout(history);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                       QDialogButtonBox::RestoreDefaults);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Restore Defaults has neither the accept nor the reject role, so it needs a connection of its
  // own. It just refills the fields: the window stays open and Cancel still leaves it as rejected.
  connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
          [this] { Show(checks::Thresholds{}); });
  layout->addWidget(buttons);

  // Each threshold is greyed with its check.
  connect(m_chkBlur, &QCheckBox::toggled, m_blurRatio, &QWidget::setEnabled);
  connect(m_chkBlur, &QCheckBox::toggled, m_sparseBlurRatio, &QWidget::setEnabled);
  // The casts give the braced list a single element type, which two different spin box classes
  // would not.
  for (QWidget* w : {static_cast<QWidget*>(m_darkRatio), static_cast<QWidget*>(m_shadows),
                     static_cast<QWidget*>(m_brightRatio), static_cast<QWidget*>(m_highlights)})
    connect(m_chkLight, &QCheckBox::toggled, w, &QWidget::setEnabled);
  connect(m_chkSame, &QCheckBox::toggled, m_sameDifference, &QWidget::setEnabled);
  // Comes last because Show writes to every control and so needs all of them made.
  Show(thresholds);
}

void PageChecksDlg::Show(const checks::Thresholds& t) {
  m_chkBlur->setChecked(t.checkBlur);
  m_chkLight->setChecked(t.checkLight);
  m_chkSame->setChecked(t.checkSame);
  m_blurRatio->setValue(t.blurRatio);
  m_sparseBlurRatio->setValue(t.sparseBlurRatio);
  m_darkRatio->setValue(t.darkRatio);
  m_brightRatio->setValue(t.brightRatio);
  // Rounded, not cut: 0.29 * 100 comes out just under 29 in floating point, and a plain cast would
  // show 28.
  m_shadows->setValue(static_cast<int>(std::lround(t.clippedShadows * 100)));
  m_highlights->setValue(static_cast<int>(std::lround(t.clippedHighlights * 100)));
  m_sameDifference->setValue(t.sameDifference);
  m_minHistory->setValue(t.minHistory);
  // The toggled connections are not enough here. A new check box is unchecked, so
  // setChecked(false) changes nothing and sends no signal, and the boxes would stay enabled beside
  // a check that is off.
  m_blurRatio->setEnabled(t.checkBlur);
  m_sparseBlurRatio->setEnabled(t.checkBlur);
  for (QWidget* w : {static_cast<QWidget*>(m_darkRatio), static_cast<QWidget*>(m_shadows),
                     static_cast<QWidget*>(m_brightRatio), static_cast<QWidget*>(m_highlights)})
    w->setEnabled(t.checkLight);
  m_sameDifference->setEnabled(t.checkSame);
}

// Starts from the defaults and overwrites them field by field. A threshold added without a control
// would come back as its default, not as the value the constructor was given.
checks::Thresholds PageChecksDlg::Thresholds() const {
  checks::Thresholds t;
  t.checkBlur = m_chkBlur->isChecked();
  t.checkLight = m_chkLight->isChecked();
  t.checkSame = m_chkSame->isChecked();
  t.blurRatio = m_blurRatio->value();
  t.sparseBlurRatio = m_sparseBlurRatio->value();
  t.darkRatio = m_darkRatio->value();
  t.brightRatio = m_brightRatio->value();
  // The divisor must be a floating-point number: 25 / 100 in integers would be 0.
  t.clippedShadows = m_shadows->value() / 100.0;
  t.clippedHighlights = m_highlights->value() / 100.0;
  t.sameDifference = m_sameDifference->value();
  t.minHistory = m_minHistory->value();
  return t;
}
