// Paginor Capture. The book journal's lines: reading a journal whole, and making each kind of line.
// The format is described in Book.h.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <vector>

#include "capture/Book.h"
#include "capture/FileNaming.h"

namespace book {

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
// Not a page whatever its name: hidden files, the book's own files, the test shots.
bool IsBookFileOrHidden(const QString& name);

}  // namespace book
