// Paginor Capture. File naming and page numbering: the name edits, the sample, the start number.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "app/CaptureDlg.h"
#include "capture/FileNaming.h"

void CCaptureDlg::UpdateFileNameSample() {
  m_stcSample->setText(naming::BuildFileName(m_edtPrefix->text(), m_edtDigit->text(),
                                             m_edtStart->text(), m_edtSuffix->text(),
                                             m_cboFormat->currentIndex()));
}

// The change handler of each name edit. Writing the filtered text back raises the change once
// more; the text then equals the last accepted one and only the sample is rebuilt.
void CCaptureDlg::OnEditChanged(QLineEdit* edit, QString& lastText) {
  const QString text = edit->text();
  if (text != lastText) {
    lastText = naming::FilterCommandKeys(text);
    // Only a text that lost characters is written back, so the edit keeps its undo history.
    if (lastText != text) edit->setText(lastText);
    edit->setCursorPosition(static_cast<int>(lastText.size()));
  }
  UpdateFileNameSample();
}

bool CCaptureDlg::AdjustStartNumber(int step) {
  const naming::StartStep next =
      naming::StepStartNumber(naming::IntegerValue(m_edtStart->text()), step);
  m_edtStart->setText(QString::asprintf("%d", next.value));
  return next.applied;
}

void CCaptureDlg::OnIncreaseStart() { AdjustStartNumber(+1); }

void CCaptureDlg::OnDecreaseStart() { AdjustStartNumber(-1); }
