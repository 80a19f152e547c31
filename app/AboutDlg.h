// Paginor Capture. The About box: version, a picture strip, system requirements and cameras.
#pragma once

#include <QDialog>
#include <QString>

class CXTargetButton;
class QLabel;
class QPushButton;

// Modal; OK accepts, Escape and the hidden Cancel button reject. The description is written
// again each time the box is shown.
class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  ~CAboutDlg() override;

  // The description: 21 lines joined by line feeds, no final one. The seventh starts with a line
  // feed of its own, so the text has 22 lines.
  static QString DescriptionText();

  QLabel* Description() const { return m_stcDescription; }
  CXTargetButton* OkButton() const { return m_btnOK; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* m_stcDescription = nullptr;
  CXTargetButton* m_btnOK = nullptr;
  QPushButton* m_btnCancel = nullptr;
};
