// Paginor Capture. The main window's options kept out of its own files: Settings > Sounds, File >
// Recent Books and View > Larger / Smaller Thumbnails, remembered between runs.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "app/Sounds.h"
#include "app/WindowSettings.h"

class PageStrip;
class QAction;
class QMenu;
class QMenuBar;

namespace capture {
class BookSession;
class CaptureSession;
}  // namespace capture

// Made with the window's sessions, before the window connects its own handlers to them, so that
// a sound is heard as a box comes up rather than once it is closed. Everything runs on the GUI
// thread.
class WindowExtras : public QObject {
  Q_OBJECT

 public:
  WindowExtras(capture::CaptureSession& session, capture::BookSession& books, PageStrip& strip,
               QObject* parent = nullptr);

  // Reads the options remembered, puts them into the strip, the sounds and the menu's entries
  // (the window's menu bar, built from the menu table), and takes the entries' commands from
  // then on. A book chosen in Recent Books is opened through `openBook`, as a folder chosen in
  // Open Book is.
  void Start(QMenuBar& menuBar, std::function<void(const QString& folder)> openBook);

  sounds::Sounds& Sound() { return *m_sounds; }
  // File > Recent Books' list, as it was last filled (each time it opens, and as books open).
  QMenu* RecentBooksMenu() const { return m_recentMenu; }
  const prefs::Options& Options() const { return m_options; }

 private:
  void Save();
  void OnBookChanged();
  void FillRecentBooks();
  void StepStrip(int steps);

  capture::CaptureSession& m_session;
  PageStrip& m_strip;
  sounds::Sounds* m_sounds = nullptr;
  QMenu* m_recentMenu = nullptr;
  std::function<void(const QString&)> m_openBook;
  prefs::Options m_options;
  bool m_started = false;
};
