// Paginor Capture. A book: the folder of its pages, with an append-only journal of every page
// saved into it, a SHA-256 manifest, a lock against a second writer, the resume at opening and a
// check of the whole book on disk. Qt Core only.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "tasks/Tasks.h"

class QLockFile;

namespace book {
class Book;
}  // namespace book

// A book is let go on the GUI thread, whichever thread drops it last (a transfer's record, the
// page checks' hold while they journal their findings): its end writes the manifest's last lines,
// waits for its manifest writer and frees the lock there, never on a worker, and never on its own
// writer's lane. Every book comes from Book::Open, so every owner (a unique_ptr, or a shared_ptr
// made from one) deletes it through this.
template <>
struct std::default_delete<book::Book> {
  void operator()(book::Book* book) const;
};

namespace book {

struct Journal;
struct Mark;
struct Details;
struct TargetPair;

// The book's files in its folder. None of them is a page.
inline constexpr char kJournalName[] = "paginor-journal.jsonl";
inline constexpr char kManifestName[] = "manifest-sha256.txt";
inline constexpr char kLockName[] = "paginor-book.lock";
// The journal version this program writes and reads.
inline constexpr int kJournalVersion = 1;

// How pages are named: prefix + page number zero-padded to `digits` places + suffix + extension
// ("0005.JPG" with the defaults).
struct Naming {
  QString prefix;
  int digits = 4;
  QString suffix;
  QString extension = QStringLiteral(".JPG");

  QString FileName(int page) const;
  // The page number of a name of this naming; nothing for any other name. The padding must be
  // exactly this naming's: "0012.JPG" is page 12 with four digits, not with three.
  std::optional<int> PageOf(const QString& file) const;
  bool operator==(const Naming&) const = default;
};

// Why a page was written: a double shot's page, a replace shot, the retake of a failed page, or a
// page found in the folder without a journal line and taken into the journal at opening.
enum class Kind { kPair, kReplace, kRetake, kAdopted };

struct Camera {
  QString model;
  QString serial;  // the camera's serial number, or its id where it has none
  bool operator==(const Camera&) const = default;
};

// What the page checks measured on a page, as its checks line keeps it (see PageChecks.h).
struct PageMeasures {
  double focus = 0;
  double edges = 0;
  double white = 0;
  bool operator==(const PageMeasures&) const = default;
};

struct PageRecord {
  QString file;        // the page's name in the book's folder
  int page = 0;        // its page number (0: read from the name under the book's naming)
  bool right = false;  // the right page's camera shot it (even pages, unless inverted)
  Kind kind = Kind::kPair;
  Camera camera;       // empty for an adopted page
  qint64 bytes = 0;    // the file's size (0: the library reads it from the disk)
  QByteArray sha256;   // 64 lowercase hex digits (empty: the library hashes the file)
  qint64 mtimeNs = 0;  // the file's modification time in ns (0: read from the disk)
  QDateTime time;      // when it was saved (invalid: now)
  // The hash of the file of that name that this page wrote over, when the journal knew one. The
  // library fills it; whatever a caller puts here is replaced.
  QByteArray previousSha256;
};

// What opening a book found: where the numbering goes on, and what the status line should say.
struct Resume {
  int nextPage = 1;  // the highest current page number + 1; 1 for a book without pages
  // Current pages: the journal's, adopted ones included, and missing ones too: a page the journal
  // knows keeps its number, so the numbering never goes back over it.
  int pageCount = 0;
  qint64 secondsSpent = 0;  // the gaps between page lines of at most 10 minutes, added up
  std::optional<std::array<Camera, 2>> cameras;  // [left, right] of the last cameras line
  // One sentence each: a torn last line, unreadable lines, pages missing, changed or adopted; in
  // that order, the pages by page number.
  QStringList notes;
};

// The journal, paginor-journal.jsonl: one compact JSON object per line, UTF-8, each line ending in
// "\n", only ever appended to (and fsynced after every append). Keys a reader does not know are
// ignored, so version 1 can grow new keys; a line of no known shape is ignored too.
//
// Line 1, the header (a file whose first line is not one is not a book journal; a version above
// kJournalVersion is refused as written by a newer program):
//   {"paginor_journal":1,"book":"<name>","created":"2026-12-16T18:40:01.123Z",
//    "naming":{"prefix":"","digits":4,"suffix":"","extension":".JPG"}}
//   paginor_journal  the journal version
//   book             the book's name (by default its folder's name)
//   created          when the book was started, ISO-8601 UTC with milliseconds (as every "time")
//   naming           the page naming the book started with
// A page line, one per page file committed:
//   {"file":"0005.JPG","page":5,"side":"left","kind":"pair","camera":"<model>","serial":"<id>",
//    "bytes":123456,"sha256":"<hex>","mtime_ns":1797446401123456789,"time":"...",
//    "previous_sha256":"<hex>"}
//   file             the page's file name in the folder (never a path)
//   page             its page number
//   side             "left" or "right": the camera side that shot it
//   kind             "pair", "replace", "retake", or "adopted" (found on the disk without a
//                    line; camera and serial then empty, time the file's modification time)
//   camera, serial   the camera's model and serial number (or its id)
//   bytes, sha256    the file's size and SHA-256 (lowercase hex) as committed
//   mtime_ns         the file's modification time in ns, so opening finds changes by stat alone
//   time             when the page was saved
//   previous_sha256  only when the page wrote over a file of that name the journal knew: that
//                    file's hash
//   The last page line of a file name is its current page; earlier ones are its history.
// A checks line, the page checks' findings for a page:
//   {"file":"0005.JPG","checks":["blurred","same"],"measures":{...},"time":"..."}
//   "checks" empty: the page was found in order. "measures" (focus, edges, white), when there,
//   are what the checks measured, from which the next sitting's checks start.
// A cameras line, which camera stands on which side from then on (when the pair is bound or
// changed):
//   {"cameras":{"left":{"camera":"..","serial":".."},"right":{"camera":"..","serial":".."}},
//    "time":".."}
// A naming line, when the naming changes while the book is open (files under every naming the
// journal has seen are the book's):
//   {"naming":{"prefix":"","digits":4,"suffix":"","extension":".JPG"},"time":".."}
// A mark line, a page's (or its spread's) type and printed number, from the page number on:
//   {"mark":{"page":7,"spread":true,"type":"chapter","number":{"style":"roman","value":4}},
//    "time":".."}
//   type             "normal", "cover", "title", "contents", "chapter", "plate", "foldout",
//                    "blank", "colour_target" or "delete" (a picture no export takes)
//   number           "arabic" or "roman" with the value printed on that page, counted on over
//                    the pages after it (pages typed delete skipped) until the next mark with a
//                    number; "none" (without a value): no printed number from there on
//   Either of type and number may be left out; "spread" is false when left out.
// A details line, the book's details from then on (the last one holds):
//   {"details":{"title":"..","creator":"..","shelf_mark":"..","identifier":"..","operator":"..",
//    "notes":"..","reading":"ltr"},"time":".."}   reading: "ltr" or "rtl"
// A targets line, a pair of target pictures saved beside the pages as "T001-L.JPG" and
// "T001-R.JPG" (a later pair of the same number replaces it):
//   {"targets":{"number":1,"left":{"file":"T001-L.JPG","bytes":..,"sha256":"..","mtime_ns":..},
//    "right":{...}},"time":".."}
// A resolution line, the book's pixels per inch from then on (the last one holds):
//   {"resolution":{"ppi":400},"time":".."}
// Any line may carry "torn_before":true: the line before it is the remains of an append that a
// stop cut off. Such a remnant (a last line without its "\n") is left where it is, since the
// journal is never rewritten; the next append starts with "\n" so that it stays a line of its own,
// and marks itself so that readers know the unreadable line before it is that remnant and not a
// damaged journal.
//
// The manifest, manifest-sha256.txt, holds "<sha256>  <file>\n" for each current page by page
// number: the text `sha256sum -c manifest-sha256.txt` checks in the folder. It is derived from the
// journal and follows it after every page: the new pages' lines are appended (and synced); it is
// rewritten whole and atomically when a page is replaced, when a page comes before its last one,
// or when the file on the disk is not the one the book wrote. Opening rebuilds one that lags
// behind the journal or ends in a torn append.

// The manifest on the disk as a book last wrote it: the file, its size and time, and the last page
// it holds (page, then name). Not `known`: it is written whole next time.
struct ManifestFile {
  bool known = false;
  quint64 device = 0;
  quint64 inode = 0;
  qint64 bytes = 0;
  qint64 mtimeNs = 0;
  std::optional<std::pair<int, QString>> last;
};

// An open book. Thread-safe: the Record functions may be called from several threads at once
// (the transfer threads), each returning once its line is on the disk, in the journal that is at
// the book's path: a journal moved, deleted or replaced while the book is open takes no line, and
// every Record call says so.
class Book {
 public:
  // Opens the book in `folder` (made when missing and `create`). With `create`, a folder without
  // a journal becomes a book named `name` (the folder's name when empty) with `naming` in its
  // header; pages already in it under that naming are adopted. Without `create`, a folder without
  // a journal is refused. A journal that is not a book journal, or one of a newer version, is
  // refused and no file is changed. A book that another Paginor Capture (or this one) holds open
  // is refused; a lock left by a program that is gone is taken over, and so is a lock file that
  // names no owner (empty) when no running program holds it; one that cannot be read, or a folder
  // or a link in its place, is refused with how to clear it. A folder that cannot be written
  // opens read-only, without a lock. On refusal answers nothing and a message-box text in *error
  // that names the folder and what to do. An existing book keeps its own name and
  // naming (Name(), naming()): `name` and `naming` are only for a new one.
  static std::unique_ptr<Book> Open(const QString& folder, bool create, const QString& name,
                                    const Naming& naming, QString* error);
  ~Book();
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;

  bool ReadOnly() const { return readOnly_; }  // open for viewing and verifying only
  // The journal at the book's path is still the file this book appends to (not moved, deleted
  // or replaced since it was opened); always so for a book open for viewing only.
  bool JournalIsItsOwn() const { return readOnly_ || JournalAstray(false).isEmpty(); }
  QString Folder() const { return folder_; }
  QString Name() const { return name_; }
  Naming naming() const;
  const Resume& resume() const { return resume_; }

  // After a page file is committed into the folder: fills what the record leaves empty (hash,
  // size, modification time, page number, time) from the file, appends the page line, syncs the
  // journal, then writes the manifest. Answers an error text, empty on success; a record whose
  // file is missing, or whose size differs from the file's, is refused and nothing is written.
  // `manifestNow` false leaves the manifest to UpdateManifest(): the page's line is what must be
  // on the disk before the page counts, the manifest can follow.
  QString RecordPage(PageRecord record, bool manifestNow = true);
  // Brings the manifest up to the pages (when they changed since it was last written). The
  // journal's lock is not held meanwhile: pages are recorded while it writes.
  QString UpdateManifest();
  // Has the manifest written on the book's own thread a moment from now, once for the pages
  // recorded meanwhile (the two pages of a pair): it costs the capture nothing. Whatever is still
  // to write when the book is closed is written then.
  void ScheduleManifest();
  static constexpr int kManifestDelayMs = 250;
  QString RecordChecks(const QString& file, const QStringList& checks,
                       const std::optional<PageMeasures>& measures = std::nullopt);
  QString RecordCameras(const std::array<Camera, 2>& cameras);  // [left, right]
  QString RecordNaming(const Naming& naming);
  // A mark, the book's details, its resolution: appended and synced, as a page's line is. A mark
  // needs a page number and a type or a number; a resolution 1 to kMaxPixelsPerInch.
  QString RecordMark(Mark mark);
  QString RecordDetails(const Details& details);
  QString RecordResolution(int pixelsPerInch);
  // A pair of target pictures already committed into the folder under target names: fills what
  // the files leave empty (size, hash, time) from the disk, as RecordPage does, and refuses a
  // missing file, a size that differs or a name that is not a target's.
  QString RecordTargets(TargetPair pair);

  // The hash of the current page of that name, if the journal has one.
  std::optional<QByteArray> CurrentHash(const QString& file) const;
  // Current pages (the last line of each file name) by page number.
  std::vector<PageRecord> Pages() const;
  // What the page checks found on current pages, by file name (pages with a finding only).
  std::map<QString, QStringList> Findings() const;
  // What the page checks measured on current pages, by file name.
  std::map<QString, PageMeasures> Measures() const;

 private:
  Book() = default;
  using ManifestKey = std::pair<int, QString>;  // page, then name: the manifest's order
  QString OpenJournal(const QString& displayFolder);
  void ResumeFromJournal(const Journal& journal);
  // Appends whole lines to the journal and syncs it; an error text, empty once they are on the
  // disk in the journal at the book's path. Unsynced (`sync` false), they are written and reach
  // the disk with the next line that is synced.
  QString Append(const QByteArray& lines, bool sync = true);
  // Whether the journal open for appending is still the file at the book's path (by device and
  // inode), before a line (`written` false) or after its sync: empty when it is, else a text that
  // says what happened and what the operator can do.
  QString JournalAstray(bool written) const;
  // The one manifest writer: takes what is to be written under mutex_, writes it outside it.
  // `reuseOnDisk`: a manifest on the disk that says what the pages say is kept (the opening).
  QString WriteManifest(bool reuseOnDisk = false);
  void SetCurrent(const PageRecord& record);
  QString RefusedReadOnly() const;

  void RunManifestWriter(const tasks::Run& run);

  QString folder_;
  QString name_;
  bool readOnly_ = false;
  std::unique_ptr<QLockFile> lock_;
  Resume resume_;

  mutable std::mutex mutex_;  // everything below up to manifestWhole_, and the journal's writes
  Naming naming_;
  int journalFd_ = -1;
  bool needsNewline_ = false;  // the journal ends in a torn line: the next append seals it
  std::map<QString, PageRecord> current_;                        // by file name
  std::map<QString, QStringList> findings_;                      // by file name
  std::map<QString, PageMeasures> measures_;                     // by file name
  std::map<std::pair<int, QString>, QByteArray> manifestLines_;  // by page, then name
  // A change since the manifest was written that appending cannot make: a page replaced, or a
  // page before the manifest's last one.
  bool manifestWhole_ = true;

  // One manifest write at a time. Taken before mutex_, never while holding it.
  std::mutex manifestWriteMutex_;
  ManifestFile manifestFile_;  // under manifestWriteMutex_

  // The manifest's writer: a task on the book's own lane, posted by ScheduleManifest while none
  // is, cancelled and waited for by the destructor (it uses the book).
  std::mutex writerMutex_;
  bool manifestDue_ = false;
  bool writerPosted_ = false;
  tasks::Task writer_;
  tasks::Queue manifestLane_{{QStringLiteral("manifest")}};
};

// Tests only: called by the manifest's writer once it has taken the text and before it writes it,
// outside the journal's lock; an empty function is none.
void SetManifestWriteHook(std::function<void()> hook);

// The SHA-256 of a file in lowercase hex, read in 1 MiB chunks; *bytes gets the size read.
// Only a plain file is read: a link (never followed), a named pipe, a device or a folder answers
// empty at once, as a read error does.
QByteArray HashFile(const QString& path, qint64* bytes = nullptr);
// The same, answering empty as soon as `cancel` is set (checked between chunks).
QByteArray HashFile(const QString& path, qint64* bytes, const std::atomic<bool>* cancel);

// A problem Verify found. `note` marks what is worth saying but leaves every page intact: the
// remains of a torn append, a manifest that lags behind the journal.
struct Problem {
  // The page's name, the journal's for a problem of the journal itself, empty for a check that
  // was cancelled.
  QString file;
  QString text;
  bool note = false;
};

// Checks the book in `folder` without changing anything and without a lock (usable while the
// book is open elsewhere, and from the command line): reads the journal, hashes every current
// page, lists the folder. Problems: the journal missing, foreign or newer; unreadable lines in
// the middle; pages missing or changed; files under a naming of the book that the journal does
// not know; gaps in the numbering from 1 to the highest page; a page whose camera never stood on
// its side (when the journal has cameras lines); a page shot by the camera of the other side's
// parity while two cameras stood (a left page on an even number, a right page on an odd one).
// Journal problems first, then by page number.
// `cancel`, when given, may be set from any thread: the check looks at it between pages and
// between a page's chunks, and once it is set answers promptly with a single problem saying the
// check was cancelled (so the book is not Whole()).
std::vector<Problem> Verify(const QString& folder, const std::atomic<bool>* cancel = nullptr);
// The book is whole: no problem other than notes.
bool Whole(const std::vector<Problem>& problems);

// The folder holds a book journal (of any version).
bool HoldsBook(const QString& folder);

}  // namespace book
