// Paginor Capture. What the operator says of a book's pages while shooting: each page type's
// letter and name, a printed page number as typed, the mark a choice of pages makes, and the
// short texts the strip and the viewers show for a page. Free of widgets.
#pragma once

#include <QChar>
#include <QString>
#include <optional>
#include <span>

#include "capture/BookJournal.h"
#include "capture/BookView.h"

namespace marks {

// A page type as the operator picks it: by its letter, which no printed number starts with that
// is typed in front matter (i, v, x and l are left to the numbers), or by its name.
struct TypeEntry {
  book::PageType type;
  char letter;       // upper case
  const char* name;  // "Colour target"
};
// Every type, in the order the mark window lists them.
std::span<const TypeEntry> Types();
// The type of a letter (either case); nothing for a letter no type has.
const TypeEntry* TypeOfLetter(QChar letter);
QString TypeName(book::PageType type);

// A printed number as typed: "17" (arabic, 1 to kMaxArabic), "xiv" or "XIV" (roman, 1 to 3999,
// written as roman numbers are), "-" for no printed number from there on. Nothing, with what is
// wrong in *problem, for any other text; an empty text is no number either, and no problem.
inline constexpr int kMaxArabic = 99999;
std::optional<book::PrintedNumber> ReadNumber(const QString& text, QString* problem = nullptr);

// Which pages of a spread a mark is for.
enum class Pages { kLeft, kBoth, kRight };
// The mark for spread `firstPage` (its left page, an odd number) and `pages`: both pages make a
// spread mark on the left page, whose number is the left page's and counts on to the right one.
book::Mark MarkOf(int firstPage, Pages pages, std::optional<book::PageType> type,
                  std::optional<book::PrintedNumber> number);

// A page's label in the strip: its type unless normal, its printed number ("Plate · xiv",
// "Chapter", "17"); empty for a normal page without one.
QString StripLabel(const book::ViewPage& page);
// The same in the viewer's caption, for the page shown: "Plate · printed page xiv",
// "Printed page 17", "Chapter"; empty likewise.
QString CaptionLine(const book::ViewPage& page);
// `caption` with `line` after its first line (its file's), where the viewer's caption has it;
// `caption` itself for an empty line.
QString WithCaptionLine(const QString& caption, const QString& line);

}  // namespace marks
