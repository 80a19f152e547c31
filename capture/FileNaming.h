// Paginor Capture. Page file names and the start number, free of any widget.
#pragma once

#include <QString>
#include <QStringList>

namespace naming {

// The integer value of a text: optional leading white space (space, tab, line feed, vertical tab,
// form feed, carriage return), one optional "+" or "-", then leading decimal digits 0-9; reading
// stops at the first other character, and a text without leading digits counts as 0.
// A value beyond the range of int saturates at INT_MAX / INT_MIN, so any text is safe to read.
int IntegerValue(const QString& text);

// The extension of a position of the format list: ".JPG" for 0, ".CR2" for 1, empty for anything
// else (-1 meaning no selection).
QString ExtensionForFormat(int formatIndex);

// The longest number, zero padding included, that BuildFileName writes. Names on the usual Linux
// file systems are limited to 255 bytes, so a longer number could never be saved anyway; the cap
// only keeps an absurd digit count from allocating a huge string. A number itself is at most 11
// characters ("-2147483648"), so the cap never cuts one.
constexpr int kMaxNumberLength = 255;

// prefix + the integer value of startText in decimal, zero-padded on the left to the integer value
// of digitText characters (capped at kMaxNumberLength, never cut) + suffix + the format's
// extension. The sign of a negative number counts in its length and the zeros go in front of it
// ("00-5"), as the sample has always shown it.
QString BuildFileName(const QString& prefix, const QString& digitText, const QString& startText,
                      const QString& suffix, int formatIndex);

// The text without its "/", "*", "-" and "+" characters (every occurrence). Those are the
// keypad's shot commands, whose characters still reach the focused edit.
QString FilterCommandKeys(const QString& text);

// The text without control characters (below U+0020, and U+007F to U+009F): a line break or a
// tab pasted into a name field must not end up in a file name.
QString RemoveControlCharacters(const QString& text);

// The number after the highest page already in the folder under the given pattern, when that
// page is at or above `start`; otherwise `start`. `names` are the folder's file names; a name is
// a page of the pattern when BuildFileName gives exactly that name for its number, so "0012.JPG"
// is page 12 with four digits but not with three.
int NextFreeNumber(const QStringList& names, const QString& prefix, const QString& digitText,
                   const QString& suffix, int formatIndex, int start);

// The start number as typed is a number: digits only, white space around them allowed. An empty
// field, or one with anything else in it, names no page (IntegerValue would read it as 0).
bool IsStartNumber(const QString& text);

// Why a page cannot be saved under `name` in a folder, or empty when it can: a name that starts
// with a dot is hidden (and ".." reaches the parent folder), one with a "/" lies in another
// folder, and one longer than kMaxNameBytes in UTF-8 cannot be made on the usual file systems.
QString NameProblem(const QString& name);
constexpr int kMaxNameBytes = 255;

// The most places the Digit field takes: a page name with them still fits a file name.
constexpr int kMaxDigitPlaces = 2;

struct StartStep {
  int value;     // the start number to write back
  bool applied;  // false when the floor of 1 was applied instead of the step
};

// The start number after a step: when value > 1 or step >= 0, value + step (saturating at
// INT_MAX / INT_MIN), applied true; otherwise (value <= 1 and step < 0) 1, applied false.
// The floor looks only at the value before the step: 2 stepped by -2 gives 0.
StartStep StepStartNumber(int value, int step);

}  // namespace naming
