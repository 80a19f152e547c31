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

// The view modes of each page viewer's list, by their place in it: what the window remembers.
enum ViewMode : int {
  kFitPage = 0,
  kFitWidth = 1,
  kFitHeight = 2,
  kZoom30 = 3,
  kZoom50 = 4,
  kZoom100 = 5,
  kZoom150 = 6,
  kZoom200 = 7,
  kViewModes = 8,  // how many there are
};

// Timed capture's interval, in seconds.
constexpr int kShortestInterval = 1;
constexpr int kLongestInterval = 7;
// The cameras remembered: one a side.
constexpr int kSides = 2;

// What the window remembers. The start number is not among them: it follows the pages already
// in the target folder.
struct WindowSettings {
  QString targetFolder;
  QString prefix;
  QString digits = QStringLiteral("4");  // as a new window has it
  QString suffix;
  int interval = 5;  // seconds of timed capture, kShortestInterval to kLongestInterval
  bool invert = false;
  // The cameras bound to the two sides, by identity ("Invert" chooses which shoots the left page).
  QStringList cameras;
  int leftViewMode = kFitPage;  // a ViewMode
  int rightViewMode = kFitPage;
  QByteArray geometry;  // as QWidget::saveGeometry gives it; empty: none
  QString book;         // the folder of the book open at the end; empty: none
  bool stripShown = true;  // View > Page Strip
  QString keys;            // the commands' keys, as commands::KeyMap writes them; empty: defaults
};

// The books remembered for File > Recent Books: at most this many.
constexpr int kRecentBooks = 6;

// The operator's options remembered beside the window's: the sounds, the books opened last (the
// newest first) and the strip's height, which sizes its thumbnails.
struct Options {
  bool sounds = false;  // Settings > Sounds
  QStringList recentBooks;
  int stripHeight = 0;  // pixels; 0: the strip's own default
};

// The user's settings file of the program.
std::unique_ptr<QSettings> OpenSettings();

// The settings stored, or nullopt when none are. A value out of its range (a file edited by
// hand, or written by another version) falls back to its default, the one the struct gives it;
// texts are taken as they are and go through the controls' own filters. Both read and write
// with one table of the keys.
std::optional<WindowSettings> Read(QSettings& store);
void Write(QSettings& store, const WindowSettings& settings);

// The page checks' thresholds; the defaults for those not stored or out of their range.
checks::Thresholds ReadChecks(QSettings& store);
void WriteChecks(QSettings& store, const checks::Thresholds& thresholds);

// The options; the defaults for those not stored or out of their range.
Options ReadOptions(QSettings& store);
void WriteOptions(QSettings& store, const Options& options);

}  // namespace prefs
