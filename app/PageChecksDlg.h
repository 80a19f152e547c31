// Paginor Capture. The "Page Checks" window: which checks look at each saved page, and how far
// a page may stray from its side's usual before it is flagged.
#pragma once

#include <QDialog>

#include "capture/PageChecks.h"

class QCheckBox;
class QDoubleSpinBox;
class QSpinBox;

class PageChecksDlg : public QDialog {
  Q_OBJECT

 public:
  explicit PageChecksDlg(const checks::Thresholds& thresholds, QWidget* parent = nullptr);

  // What the fields say now.
  checks::Thresholds Thresholds() const;

 private:
  void Show(const checks::Thresholds& t);

  QCheckBox* m_chkBlur = nullptr;
  QCheckBox* m_chkLight = nullptr;
  QCheckBox* m_chkSame = nullptr;
  QDoubleSpinBox* m_blurRatio = nullptr;
  QDoubleSpinBox* m_sparseBlurRatio = nullptr;
  QDoubleSpinBox* m_darkRatio = nullptr;
  QDoubleSpinBox* m_brightRatio = nullptr;
  QSpinBox* m_shadows = nullptr;     // percent of the page black
  QSpinBox* m_highlights = nullptr;  // percent of the page white
  QDoubleSpinBox* m_sameDifference = nullptr;
  QSpinBox* m_minHistory = nullptr;
};
