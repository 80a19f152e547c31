// Paginor Capture. The main window's name fields: what they let through, the sample of the next
// file's name, and the start number, kept past the pages already in the folder.
#pragma once

#include <QObject>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;

namespace capture {
class CaptureSession;
}

class NamingFields : public QObject {
 public:
  // The window's fields, which stay the window's.
  struct Edits {
    QLineEdit* folder = nullptr;
    QLineEdit* prefix = nullptr;
    QLineEdit* digit = nullptr;
    QLineEdit* start = nullptr;
    QLineEdit* suffix = nullptr;
    QComboBox* format = nullptr;
    QLabel* sample = nullptr;
  };
  NamingFields(const Edits& edits, capture::CaptureSession& session, QObject* parent);

  // Each name field's edit filters what is typed and shows the sample again.
  void Connect();
  void UpdateSample();
  // The file name of page `number` under the name fields as they stand.
  QString PageFileName(int number) const;
  // Pages already in the folder under the current pattern are never overwritten by a new run:
  // the start number moves past them (hidden ones too: a prefix may once have begun with a dot).
  // Lowering it by hand afterwards (to reshoot) is the operator's choice and stays. A folder
  // just chosen is looked at from its first page.
  void SkipSavedPages(bool folderChosen = false);
  // Page Up and Page Down: answers whether the number moved.
  bool StepStart(int step);

 private:
  // The change handler of each name edit. Writing the filtered text back raises the change once
  // more; the text then equals the last accepted one and only the sample is rebuilt.
  void OnEditChanged(QLineEdit* edit, QString& lastText);

  Edits m_edits;
  capture::CaptureSession& m_session;
  QString m_lastPrefix, m_lastDigit, m_lastStart, m_lastSuffix;
};
