// Paginor Capture. The book journal's lines: reading a journal whole, and making each kind of line.
// The format is described in Book.h.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <optional>
#include <vector>

#include "capture/Book.h"
#include "capture/FileNaming.h"

namespace book {

// What a page is, or a spread (a left page and the right page after it), as a mark says.
enum class PageType {
  kNormal,
  kCover,
  kTitle,
  kContents,
  kChapter,
  kPlate,
  kFoldout,
  kBlank,
  kColourTarget,  // a picture of the colour or grey target among the pages
  kDelete,        // a picture that is no page of the book: every export leaves it out
};
// The journal's word for a type ("normal", "cover", ..., "colour_target", "delete"), and back.
QString PageTypeText(PageType type);
std::optional<PageType> PageTypeOf(const QString& text);

// A printed page number as the book shows it. kNone: the pages from there on carry no printed
// number, until a mark gives one again.
struct PrintedNumber {
  enum class Style { kNone, kArabic, kRoman };
  Style style = Style::kArabic;
  int value = 1;  // 1 or more; nothing for kNone
  bool operator==(const PrintedNumber&) const = default;
};
// "12", "xiv" (roman in lower case), or empty for kNone.
QString NumberText(const PrintedNumber& number);

// A mark on a page number (or on the spread that holds it): its type and/or the printed number it
// carries, the pages after it being numbered on from there. A mark belongs to the page number, not
// to a file's bytes: it holds for a page shot again. A later mark replaces what an earlier one
// said of the same page.
struct Mark {
  int page = 0;
  bool spread = false;  // the type holds for both pages of the spread; the number for its first
  std::optional<PageType> type;
  std::optional<PrintedNumber> number;
  QDateTime time;
};

// The book's details as the operator gave them; the last details line holds for the whole book.
struct Details {
  QString title;
  QString creator;    // the author or creator
  QString shelfMark;  // shelf mark or call number
  QString identifier;
  QString operatorName;
  QString notes;
  bool rightToLeft = false;  // the reading direction
  bool operator==(const Details&) const = default;
};

// A picture of the colour or grey target, saved beside the pages under a target's name.
struct TargetFile {
  QString file;
  qint64 bytes = 0;    // 0: the library reads it from the disk
  QByteArray sha256;   // empty: the library hashes the file
  qint64 mtimeNs = 0;  // 0: read from the disk
  bool operator==(const TargetFile&) const = default;
};
// A pair of target pictures, one per camera; a later pair of the same number replaces it.
struct TargetPair {
  int number = 1;
  std::array<TargetFile, 2> sides;  // [left, right]
  QDateTime time;
};

// A target picture's name: "T001-L.JPG", "T001-R.JPG" ("T" + the pair's number padded to three
// places + "-L" or "-R" + the extension). No naming a book may have (NamingProblem refuses the
// ones that could) gives a page such a name, and the folder's listing of candidate pages leaves
// them out, so a target is never taken for a page, adopted or reported as one.
QString TargetFileName(int number, bool right, const QString& extension = QStringLiteral(".JPG"));
bool IsTargetFileName(const QString& name);

// The most pixels per inch a book's resolution may say.
inline constexpr int kMaxPixelsPerInch = 100000;

struct CamerasLine {
  std::array<Camera, 2> cameras;  // [left, right]
  QDateTime time;
};

// A journal as read from the disk.
struct Journal {
  enum class Status {
    kOk,
    kMissing,     // no journal file
    kUnreadable,  // the file could not be read
    kNotAFile,    // a link, a named pipe, a folder or a device under the journal's name
    kForeign,     // its first line is not a book journal's header
    kNewer,       // a header of a version above kJournalVersion
  };
  Status status = Status::kMissing;
  // For kUnreadable and kNotAFile, what is wrong with the file: "cannot be read (Permission
  // denied)", "is larger than 256 MiB", "is a link, not a file".
  QString readError;
  // For kForeign, what is wrong with it: "the file is empty", "its first line is cut off", "its
  // first line is not JSON", "its first line is JSON but not a Paginor Capture header", "its
  // first line is longer than 1 MiB", or what is wrong with its header's naming.
  QString headerProblem;
  int version = 0;
  QString name;
  QDateTime created;
  Naming naming;                  // the naming in force: the header's, or the last naming line's
  std::vector<Naming> namings;    // every naming the journal has seen, the header's first
  std::vector<PageRecord> pages;  // every page line, in the journal's order
  std::vector<CamerasLine> cameras;
  std::vector<Mark> marks;           // every mark line, in the journal's order
  std::optional<Details> details;    // the last details line's
  std::vector<TargetPair> targets;   // every targets line, in the journal's order
  std::optional<int> pixelsPerInch;  // the last resolution line's
  // For each page line, the cameras line in force when it was written (the last one before it),
  // as an index into `cameras`; -1 before the first.
  std::vector<int> pageCameras;
  // The page checks' findings on each current page: its last checks line, unless a page line of
  // that file came after it (the page was shot again).
  std::map<QString, QStringList> findings;
  // What the page checks measured on each current page, from the same lines.
  std::map<QString, PageMeasures> measures;
  // Lines (1-based) that cannot be read, the last line's remains of a torn append excepted.
  std::vector<int> badLines;
  // Of those, the remains of a torn append that a later line sealed ("torn_before").
  std::vector<int> sealedLines;
  bool tornLast = false;        // the last line has no "\n" and cannot be read: it is left out
  bool endsWithNewline = true;  // false: the next append must start with "\n"

  // The last page line of each file name, by name.
  std::map<QString, PageRecord> Current() const;
};

// Reads the journal at `path` (a plain file of at most kMaxJournalBytes, never through a link).
Journal ReadJournal(const QString& path);
// The same from the journal's text (a header line alone answers its status).
Journal ReadJournalText(const QByteArray& text);

// Each line, compact JSON with its "\n". `tornBefore` adds "torn_before":true.
QByteArray HeaderLine(const QString& name, const QDateTime& created, const Naming& naming);
QByteArray PageLine(const PageRecord& record, bool tornBefore = false);
QByteArray ChecksLine(const QString& file, const QStringList& checks, const QDateTime& time,
                      bool tornBefore = false,
                      const std::optional<PageMeasures>& measures = std::nullopt);
QByteArray CamerasLineText(const std::array<Camera, 2>& cameras, const QDateTime& time,
                           bool tornBefore = false);
QByteArray NamingLine(const Naming& naming, const QDateTime& time, bool tornBefore = false);
QByteArray MarkLine(const Mark& mark, bool tornBefore = false);
QByteArray DetailsLine(const Details& details, const QDateTime& time, bool tornBefore = false);
QByteArray TargetsLine(const TargetPair& pair, bool tornBefore = false);
QByteArray ResolutionLine(int pixelsPerInch, const QDateTime& time, bool tornBefore = false);

// A page's line of the manifest, "<sha256>  <file>\n", as sha256sum writes it.
QByteArray ManifestLine(const PageRecord& record);

// "2026-12-16T18:40:01.123Z".
QString TimeText(const QDateTime& time);
// The most places a book's page numbers are padded to: what the Digit field's
// naming::kMaxDigitPlaces characters can say.
inline constexpr int kMaxDigits = [] {
  int most = 1;
  for (int place = 0; place < naming::kMaxDigitPlaces; ++place) most *= 10;
  return most - 1;
}();
// Why pages cannot be named so in a book, checked as the window's name fields are (no "/", no
// control character, no leading dot in the prefix, an extension that starts with a dot, 1 to
// kMaxDigits digits, names that fit a file name); empty when they can. A journal's naming that
// breaks it is damage or not ours: the header is refused, a naming line cannot be read.
QString NamingProblem(const Naming& naming);
// A name that can only be a file in the folder itself: not empty, no "/", not "." or "..".
bool IsPlainFileName(const QString& name);
// Not a page whatever its name: hidden files, the book's own files, the targets, the test shots.
bool IsBookFileOrHidden(const QString& name);

}  // namespace book
