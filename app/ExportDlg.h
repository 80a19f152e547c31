// Paginor Capture. File > Export Book: the open book handed on as a BagIt bag, a project of the
// page-splitting tool or a PDF, written on a task of its own while the window goes on.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

#include "export/Export.h"
#include "tasks/Tasks.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

// The format, the folder the export goes into (for the project, the book's own folder when
// "Beside the book's pages" is checked) and the bag's organisation are remembered in the
// settings file's Export group, which the command line's export reads too. Export runs the
// export on the window's export lane; Cancel stops it, leaving nothing under the export's name;
// the window then says the export's name, or why it was refused with the book's problems listed.
// Closing the window, or the program, during an export cancels it and waits for it at most
// kCancelBoundMs. GUI thread.
class ExportDlg : public QDialog {
  Q_OBJECT

 public:
  // `bookFolder` answers the folder of the book open now, empty when none is: the export takes
  // the book open when Export is pressed.
  explicit ExportDlg(std::function<QString()> bookFolder, QWidget* parent = nullptr);
  ~ExportDlg() override;

  static constexpr int kCancelBoundMs = tasks::Queue::kStopBoundMs;

  bool Running() const { return m_running; }

  // Called on the exporting thread after each file the export takes, with its cancel token;
  // tests hold an export there, as a slow disk would, until it is cancelled.
  using FileHook = std::function<void(const tasks::CancelToken& cancel)>;
  static void SetFileHook(FileHook hook);

 signals:
  // An export ended: written, refused, failed or cancelled.
  void finished(const exports::Result& result);

 protected:
  void reject() override;

 private:
  exports::Format ChosenFormat() const;
  void UpdateFields();
  void ChooseDestination();
  void StartExport();
  void CancelExport();
  void OnExportEnded(const exports::Result& result);
  void SaveChoices() const;

  std::function<QString()> m_bookFolder;
  QComboBox* m_format = nullptr;
  QLineEdit* m_destination = nullptr;
  QPushButton* m_browse = nullptr;
  QCheckBox* m_beside = nullptr;
  QLineEdit* m_organization = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_result = nullptr;
  QListWidget* m_problems = nullptr;
  QPushButton* m_export = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_close = nullptr;

  std::unique_ptr<tasks::Queue> m_lane;
  tasks::Task m_task;
  bool m_running = false;
};
