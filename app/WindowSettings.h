// Paginor Capture. The main window's settings remembered between runs, per user, in the desktop's
// configuration folder ($XDG_CONFIG_HOME, ~/.config by default).
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "capture/PageChecks.h"

namespace prefs {

// What the window remembers. The start number is not among them: it follows the pages already
// in the target folder.
struct WindowSettings {
  QString targetFolder;
  QString prefix;
  QString digits;
  QString suffix;
  int interval = 5;  // seconds of timed capture, 1 to 7
  bool invert = false;
  // The cameras bound to the two sides, by identity ("Invert" chooses which shoots the left page).
  QStringList cameras;
  int leftViewMode = 0;  // index in the view mode lists, 0 to 7
  int rightViewMode = 0;
  QByteArray geometry;  // as QWidget::saveGeometry gives it; empty: none
  QString book;         // the folder of the book open at the end; empty: none
  bool stripShown = true;  // View > Page Strip
};

// The user's settings file of the program.
std::unique_ptr<QSettings> OpenSettings();

// The settings stored, or nullopt when none are. A value out of its range (a file edited by
// hand, or written by another version) falls back to its default; texts are taken as they are and
// go through the controls' own filters.
std::optional<WindowSettings> Read(QSettings& store);
void Write(QSettings& store, const WindowSettings& settings);

// The page checks' thresholds; the defaults for those not stored or out of their range.
checks::Thresholds ReadChecks(QSettings& store);
void WriteChecks(QSettings& store, const checks::Thresholds& thresholds);

}  // namespace prefs
