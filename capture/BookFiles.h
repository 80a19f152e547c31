// Paginor Capture. Reading a book's files safely: only plain files, never through a link, never
// waiting on a named pipe or a device, and never more than a bound.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>

namespace book {

// The most of a journal that is read: a book of 100,000 pages, each shot a few times and checked,
// stays far below it. The manifest, one line per current page, is always shorter than its
// journal, so the same bound holds for it.
inline constexpr qint64 kMaxJournalBytes = qint64{256} << 20;
// The most of a journal's first line (its header) that is read.
inline constexpr qint64 kMaxHeaderBytes = qint64{1} << 20;

// What a name in a book's folder is, seen without following a link.
enum class EntryKind { kMissing, kFile, kLink, kFolder, kPipe, kDevice, kSocket, kUnknown };

struct Entry {
  EntryKind kind = EntryKind::kMissing;
  qint64 bytes = 0;    // a file's size
  qint64 mtimeNs = 0;  // a file's modification time in ns
  int error = 0;       // kUnknown: why the name could not be looked at (errno)
};

// Looks at the name itself (lstat): a link is a link, whatever it leads to.
Entry LookAt(const QString& path);

// Why the entry cannot be read as a page or a journal: "is a link, not a file", "is a named pipe,
// not a file", "cannot be looked at (Permission denied)"; empty for a plain file and for a missing
// one (whose words differ with what was expected there).
QString NotAFileText(const Entry& entry);

// What reading a file answered.
struct ReadResult {
  bool missing = false;   // nothing of that name
  bool notAFile = false;  // something other than a plain file under that name
  QString problem;        // empty when read (and not missing): what NotAFileText says, or why the
                          // bytes could not be read ("cannot be read (Input/output error)",
                          // "is larger than 256 MiB")
  QByteArray bytes;
};

// Reads a plain file whole, up to `limit` bytes; a longer file is refused without being read.
// With `firstLine`, reads only up to its first "\n" (kept), and at most `limit` + 1 bytes, so
// that a first line over the limit shows as one.
ReadResult ReadPlainFile(const QString& path, qint64 limit, bool firstLine = false);

// The SHA-256 of a plain file in lowercase hex, read in 1 MiB chunks; *bytes and *mtimeNs get
// its size read and its modification time. Empty when the file is not a plain file or cannot be
// read, *problem then saying which ("missing", what NotAFileText says, "cannot be read"); empty
// too, with *problem empty, once `cancel` is set (looked at between chunks).
QByteArray HashPlainFile(const QString& path, qint64* bytes, qint64* mtimeNs,
                         const std::atomic<bool>* cancel, QString* problem);

// The names in the folder that may be pages, of every kind (links, pipes and folders too, so that
// one under a page's name is named), without the book's own files, hidden ones and the test
// shots; in no particular order.
QStringList CandidateNames(const QString& folder);

}  // namespace book
