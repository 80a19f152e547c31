// Paginor Capture. File naming and page numbering: the name edits, the sample, the start number.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>

#include "app/CaptureDlg.h"
#include "camera/FileStream.h"
#include "capture/FileNaming.h"

void CCaptureDlg::UpdateFileNameSample() {
  m_stcSample->setText(naming::BuildFileName(m_edtPrefix->text(), m_edtDigit->text(),
                                             m_edtStart->text(), m_edtSuffix->text(),
                                             m_cboFormat->currentIndex()));
}

QString CCaptureDlg::PageFileName(int number) const {
  return naming::BuildFileName(m_edtPrefix->text(), m_edtDigit->text(),
                               QString::asprintf("%d", number), m_edtSuffix->text(),
                               m_cboFormat->currentIndex());
}

// The change handler of each name edit. Writing the filtered text back raises the change once
// more; the text then equals the last accepted one and only the sample is rebuilt.
void CCaptureDlg::OnEditChanged(QLineEdit* edit, QString& lastText) {
  const QString text = edit->text();
  if (text != lastText) {
    const auto filter = [](const QString& t) {
      return naming::FilterCommandKeys(naming::RemoveControlCharacters(t));
    };
    lastText = filter(text);
    // Only a text that lost characters is written back, so the edit keeps its undo history; the
    // caret then stays where the operator typed, moved back by what was removed before it.
    if (lastText != text) {
      const int caret = static_cast<int>(filter(text.left(edit->cursorPosition())).size());
      edit->setText(lastText);
      edit->setCursorPosition(caret);
    }
  }
  UpdateFileNameSample();
  if (edit != m_edtStart) SkipSavedPages();
}

// Pages already in the folder under the current pattern are never overwritten by a new run:
// the start number moves past them (hidden ones too: a prefix may once have begun with a dot). Lowering it by hand afterwards (to reshoot) is the operator's
// choice and stays.
void CCaptureDlg::SkipSavedPages(bool folderChosen) {
  const QString folder = m_edtTargetFolder->text();
  if (!QDir::isAbsolutePath(folder)) return;
  const QDir dir(folder);
  if (!dir.exists()) return;
  camera::FileStream::RemoveStaleTemporaryFiles(folder.toStdString());
  const int start = naming::IntegerValue(m_edtStart->text());
  const int next = naming::NextFreeNumber(dir.entryList(QDir::Files | QDir::Hidden), m_edtPrefix->text(),
                                          m_edtDigit->text(), m_edtSuffix->text(),
                                          m_cboFormat->currentIndex(), folderChosen ? 1 : start);
  if (next == start) return;
  m_edtStart->setText(QString::asprintf("%d", next));
  if (next == 1) {
    m_session->Note(QStringLiteral("No pages in this folder yet: the next page is %1")
                        .arg(PageFileName(1)));
    return;
  }
  // The status line is short: the sample beside it shows the next page's name.
  m_session->Note(QStringLiteral("Folder holds pages up to %1").arg(PageFileName(next - 1)));
}

bool CCaptureDlg::AdjustStartNumber(int step) {
  const naming::StartStep next =
      naming::StepStartNumber(naming::IntegerValue(m_edtStart->text()), step);
  m_edtStart->setText(QString::asprintf("%d", next.value));
  return next.applied;
}

void CCaptureDlg::OnIncreaseStart() { AdjustStartNumber(+1); }

void CCaptureDlg::OnDecreaseStart() { AdjustStartNumber(-1); }
