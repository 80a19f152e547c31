// Paginor Capture. The main window's target pairs and exports, kept out of its own files: the
// book's targets in the page strip, and File > Export Book's window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class ExportDlg;
class PageStrip;
class QWidget;

namespace capture {
class BookSession;
class CaptureSession;
}  // namespace capture

// Everything runs on the GUI thread.
class BookExtras : public QObject {
  Q_OBJECT

 public:
  BookExtras(capture::CaptureSession& session, capture::BookSession& books, PageStrip& strip,
             QWidget* window);

  // File > Export Book: its window, for the book open; without one, a box says that an export
  // needs a book.
  void ExportBook();

 private:
  // The strip shows the open book's target pairs apart from its spreads.
  void LoadTargets();
  void OnTargetsRecorded(const QString& folder, int number);

  capture::CaptureSession& m_session;
  PageStrip& m_strip;
  QWidget* m_window;
  QPointer<ExportDlg> m_export;  // opened once, kept until the main window goes
};
