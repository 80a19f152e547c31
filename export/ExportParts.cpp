// Paginor Capture. What the exports share.
#include "export/ExportParts.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "capture/BookFiles.h"
#include "capture/BookJournal.h"
#include "capture/BookVerify.h"

namespace exports {

QString FormatName(Format format) {
  switch (format) {
    case Format::kBag:
      return QStringLiteral("bag");
    case Format::kScanTailor:
      return QStringLiteral("scantailor");
    case Format::kPdf:
      return QStringLiteral("pdf");
  }
  return QString();
}

// Compares with FormatName's own words, so the two cannot drift apart. The match is exact: "PDF"
// gives nullopt. A new Format has to join this list as well as the switches.
std::optional<Format> FormatOf(const QString& name) {
  for (const Format format : {Format::kBag, Format::kScanTailor, Format::kPdf}) {
    if (FormatName(format) == name) return format;
  }
  return std::nullopt;
}

QString ExportName(Format format, const QString& bookFolder) {
  // The path is cleaned before its last part is taken, so "/books/Atlas/" and "/books/x/../Atlas"
  // both give "Atlas", and the bag becomes "Atlas-bag".
  const QString name = QFileInfo(QDir::cleanPath(QDir(bookFolder).absolutePath())).fileName();
  switch (format) {
    case Format::kBag:
      return name + QStringLiteral("-bag");
    case Format::kScanTailor:
      return name + QStringLiteral(".ScanTailor");
    case Format::kPdf:
      return name + QStringLiteral(".pdf");
  }
  return name;
}

namespace parts {
namespace {

// The largest page an export reads into memory at once: far beyond any camera's picture.
constexpr qint64 kMaxPageBytes = qint64{1} << 30;

QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString Shown(const QString& path) { return QDir::toNativeSeparators(path); }

}  // namespace

// A digest of 32 bytes comes back as 64 lower-case hex digits, the form ReadChecked compares with
// the journal's. An OpenSSL failure gives an empty array.
QByteArray Sha256Hex(const QByteArray& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length,
                 EVP_sha256(), nullptr) != 1) {
    return QByteArray();
  }
  return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex();
}

// The flag carries no other data between threads, so a relaxed load is enough; a null pointer
// means the export cannot be cancelled.
bool Cancelled(const Options& options) {
  return options.cancel && options.cancel->load(std::memory_order_relaxed);
}

QString CancelledText() { return QStringLiteral("The export was cancelled; nothing was written."); }

QString ChangedText(const QString& file) {
  return QStringLiteral(
             "%1 is not the page the journal recorded (it changed or was replaced since); "
             "nothing was exported. Verify the book.")
      .arg(file);
}

QString UnreadableText(const QString& file, const QString& why) {
  return QStringLiteral("%1 %2; nothing was exported.").arg(file, why);
}

// Settles the folders and names first, then reads the journal and fills `source`, and checks the
// pages last. False means `result` holds the error. With `checkNow` false the caller must run
// Check itself before it commits, as ExportBag does once its links are made.
bool Prepare(Format format, const QString& bookFolder, const Options& options, bool checkNow,
             Source* source, Result* result) {
  const QString folder = QDir::cleanPath(QDir(bookFolder).absolutePath());
  const QString to = options.to.isEmpty() && format == Format::kScanTailor
                         ? folder
                         : QDir::cleanPath(QDir(options.to).absolutePath());
  result->path = to + u'/' + ExportName(format, folder);
  const auto refuse = [result](const QString& text) {
    result->error = text;
    return false;
  };
  // To QDir an empty name is the current directory, so without this test an export with no folder
  // chosen would land there.
  if (options.to.isEmpty() && format != Format::kScanTailor) {
    return refuse(
        QStringLiteral("Choose the folder the %1 export is written into.").arg(FormatName(format)));
  }
  if (!QFileInfo(to).isDir()) {
    return refuse(
        QStringLiteral("The folder %1 does not exist; nothing was exported.").arg(Shown(to)));
  }
  // Canonical paths resolve links, so a link leading to the book's folder is refused too. A
  // missing path would give an empty string, which is why the isDir test comes first.
  if (format != Format::kScanTailor &&
      QFileInfo(to).canonicalFilePath() == QFileInfo(folder).canonicalFilePath()) {
    return refuse(
        QStringLiteral("The %1 export is not written into the book's own folder %2; choose "
                       "another folder.")
            .arg(FormatName(format), Shown(folder)));
  }
  // An early answer that saves the work; the name can still appear later, so Commit tests it again
  // as it renames.
  if (book::LookAt(result->path).kind != book::EntryKind::kMissing) {
    return refuse(
        QStringLiteral("%1 is there already; nothing was exported. Move it away, or choose "
                       "another folder.")
            .arg(Shown(result->path)));
  }

  const QString journalPath = folder + u'/' + QLatin1String(book::kJournalName);
  const book::ReadResult read = book::ReadPlainFile(journalPath, book::kMaxJournalBytes);
  const book::Journal journal = book::ReadJournalText(read.bytes);
  if (read.missing || !read.problem.isEmpty() || journal.status != book::Journal::Status::kOk) {
    // The check says what is wrong with it, in its own words.
    result->problems = book::Verify(folder, options.cancel);
    return refuse(QStringLiteral("%1 holds no book that can be read; nothing was exported.")
                      .arg(Shown(folder)));
  }
  source->folder = folder;
  // The very bytes that were parsed are kept, so the journal written into the bag agrees with
  // `view` even if the file on disk grows meanwhile.
  source->journal = read.bytes;
  source->view = book::ViewOf(journal);
  // PagesOf leaves deleted pages out, so a book with nothing else is refused here, while one
  // holding only colour targets passes.
  if (PagesOf(source->view, true).empty()) {
    return refuse(QStringLiteral("The book in %1 has no pages to export.").arg(Shown(folder)));
  }
  return !checkNow || Check(*source, options, result);
}

bool Check(const Source& source, const Options& options, Result* result,
           std::map<QString, QByteArray> hashedHere) {
  const QString& folder = source.folder;
  const auto refuse = [result](const QString& text) {
    result->error = text;
    return false;
  };
  // The check reads the journal again: a page recorded meanwhile is checked but not exported.
  book::VerifyOptions verify;
  verify.cancel = options.cancel;
  verify.hashedByCaller = std::move(hashedHere);
  result->problems = book::Verify(folder, verify);
  // Asked before the problems are judged, so that a check cut short is reported as cancelled and
  // not as a book that does not verify.
  if (Cancelled(options)) {
    result->cancelled = true;
    return refuse(CancelledText());
  }
  if (!book::Whole(result->problems)) {
    const auto count = std::count_if(result->problems.begin(), result->problems.end(),
                                     [](const book::Problem& p) { return !p.note; });
    return refuse(
        QStringLiteral("The book in %1 does not verify (%2); nothing was exported. Mend what the "
                       "check lists, then export again.")
            .arg(Shown(folder), count == 1 ? QStringLiteral("1 problem")
                                           : QStringLiteral("%1 problems").arg(count)));
  }
  return true;
}
// Keeps the view's order. Each Taken points into `view.pages`, so the view must outlive the list
// and stay unchanged while it is used.
std::vector<Taken> PagesOf(const book::BookView& view, bool withColourTargets) {
  std::vector<Taken> taken;
  for (const book::ViewPage& page : view.pages) {
    if (page.type == book::PageType::kDelete) continue;
    if (!withColourTargets && page.type == book::PageType::kColourTarget) continue;
    taken.push_back({page.record.file, page.record.bytes, page.record.sha256, page.record.mtimeNs,
                     &page, page.record.right});
  }
  return taken;
}

std::vector<Taken> TargetsOf(const book::BookView& view) {
  std::vector<Taken> taken;
  for (const book::TargetPair& pair : view.targets) {
    // Side 1 is the right one. The null page pointer marks a target picture, which makes
    // CheckLinked read its bytes instead of looking it up among the checked pages.
    for (int side = 0; side < 2; ++side) {
      const book::TargetFile& file = pair.sides[side];
      taken.push_back({file.file, file.bytes, file.sha256, file.mtimeNs, nullptr, side == 1});
    }
  }
  return taken;
}

// The bytes returned are the ones that were hashed, so a later change on disk cannot reach the
// export. `error` is written only on failure and never cleared: pass an empty string and test
// that, not the bytes.
QByteArray ReadChecked(const QString& folder, const Taken& taken, QString* error) {
  const book::ReadResult read = book::ReadPlainFile(folder + u'/' + taken.file, kMaxPageBytes);
  if (read.missing) {
    *error = UnreadableText(taken.file, QStringLiteral("is missing from the book's folder"));
    return QByteArray();
  }
  if (!read.problem.isEmpty()) {
    *error = UnreadableText(taken.file, read.problem);
    return QByteArray();
  }
  if (read.bytes.size() != taken.bytes || Sha256Hex(read.bytes) != taken.sha256) {
    *error = ChangedText(taken.file);
    return QByteArray();
  }
  return read.bytes;
}

Aside::Aside(const QString& finalPath, bool folder) : final_(finalPath), folder_(folder) {
  // The process id and the counter keep apart exports running at once: "/out/Atlas.pdf" may become
  // "/out/.Atlas.pdf.paginor-export-812-0". The name lies in the final folder, so the rename in
  // Commit stays within one directory.
  static std::atomic<unsigned> counter{0};
  const QFileInfo info(finalPath);
  path_ = info.absolutePath() + QStringLiteral("/.%1.paginor-export-%2-%3")
                                    .arg(info.fileName())
                                    .arg(::getpid())
                                    .arg(counter++);
}

// Cleans up after any return that comes before a successful Commit. For a file that was never
// created the unlink simply fails.
Aside::~Aside() {
  if (committed_) return;
  if (folder_) {
    QDir(path_).removeRecursively();
  } else {
    ::unlink(QFile::encodeName(path_).constData());
  }
}

QString Aside::Make() {
  // Only a folder is made here; a file is left to its writer, since WriteFile refuses a name that
  // exists.
  if (!folder_) return QString();
  if (::mkdir(QFile::encodeName(path_).constData(), 0777) != 0) {
    return QStringLiteral("%1 could not be made (%2); nothing was exported.")
        .arg(Shown(path_), ErrnoText(errno));
  }
  return QString();
}

QString Aside::Commit() {
  const QByteArray from = QFile::encodeName(path_);
  const QByteArray to = QFile::encodeName(final_);
  // Synced ahead of the rename, so that the final name is not on disk before the entries it leads
  // to.
  if (folder_) SyncFolder(path_);
  int err = 0;
  // RENAME_NOREPLACE makes the test for an existing name and the rename one step; a plain rename
  // would silently replace a file of that name.
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
    err = errno;
    // A file system without the no-replace rename: the name is looked at first instead.
    if (err == EINVAL || err == ENOSYS) {
      err = book::LookAt(final_).kind != book::EntryKind::kMissing ? EEXIST : 0;
      if (err == 0 && ::rename(from.constData(), to.constData()) != 0) err = errno;
    }
  }
  if (err == EEXIST) {
    return QStringLiteral(
               "%1 appeared while the export was written; nothing was exported. Move it away, "
               "or choose another folder.")
        .arg(Shown(final_));
  }
  if (err != 0) {
    return QStringLiteral("%1 could not be put in place (%2); nothing was exported.")
        .arg(Shown(final_), ErrnoText(err));
  }
  // Set as soon as the rename has succeeded, since nothing is left at `path_` for the destructor
  // to remove.
  committed_ = true;
  SyncFolder(QFileInfo(final_).absolutePath());
  return QString();
}

QString WriteFile(const QString& path, const QByteArray& bytes) {
  const QByteArray name = QFile::encodeName(path);
  // O_EXCL turns an existing name into an error instead of writing over it, even when that name is
  // a link.
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  int err = fd < 0 ? errno : 0;
  // A write may take only part of the bytes: if 4 of 10 are taken, the next call offers 6. A
  // failed open has set `err` and skips the loop; empty `bytes` leave an empty file.
  for (qsizetype done = 0; err == 0 && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing and gives no error would repeat for ever, so it counts as a full
    // disk.
    if (n <= 0) err = n < 0 ? errno : ENOSPC;
    if (n > 0) done += n;
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  // Closing happens after a failure too, to give the descriptor back, but its own error counts
  // only when nothing failed before it.
  if (fd >= 0 && ::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) return QString();
  return QStringLiteral("%1 could not be written (%2); nothing was exported.")
      .arg(Shown(path),
           err == ENOSPC || err == EDQUOT ? QStringLiteral("the disk is full") : ErrnoText(err));
}

// Syncing a file does not ensure that its name in the folder is on disk; this does that part. A
// failure is not reported and does not stop the export.
void SyncFolder(const QString& path) {
  const int dir = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// Walks the segments from the start of the picture to its first frame header. An empty result
// means either an unsuitable picture or a head that ends too early; the caller cannot tell which.
std::optional<JpegFrame> FrameOf(const QByteArray& head) {
  const auto byte = [&head](qsizetype i) { return static_cast<unsigned char>(head[i]); };
  if (head.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
  JpegFrame frame;
  qsizetype i = 2;
  while (i + 4 <= head.size()) {
    if (byte(i) != 0xFF) return std::nullopt;
    const unsigned char marker = byte(i + 1);
    if (marker == 0xFF) {  // fill bytes before a marker
      // One byte only, since the second 0xFF may itself be the one that introduces the marker.
      ++i;
      continue;
    }
    // These markers stand alone, with no length after them; taking the next bytes for a length
    // would throw the walk off.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame before the scan
    // The length is big-endian and counts its own two bytes but not the marker's: 00 10 is 16, so
    // the next marker starts 18 bytes after this one.
    const int length = byte(i + 2) << 8 | byte(i + 3);
    if (length < 2 || i + 2 + length > head.size()) return std::nullopt;
    const qsizetype body = i + 4;
    if (marker == 0xEE && length >= 14 && head.mid(body, 5) == "Adobe") {
      frame.adobeInverted = true;
    }
    // C4, C8 and CC lie in the same range but do not start a frame: Huffman tables, a reserved
    // code and arithmetic coding conditions.
    const bool startOfFrame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (startOfFrame) {
      // Eight bytes are the least that reach the component count: two of length, one of precision,
      // two each of height and width, one of count. A height of 0F A0 reads as 4000.
      if (length < 8 || byte(body) != 8) return std::nullopt;  // 8 bits per sample only
      frame.height = byte(body + 1) << 8 | byte(body + 2);
      frame.width = byte(body + 3) << 8 | byte(body + 4);
      frame.components = byte(body + 5);
      if (frame.width < 1 || frame.height < 1) return std::nullopt;
      if (frame.components != 1 && frame.components != 3 && frame.components != 4) {
        return std::nullopt;
      }
      return frame;
    }
    i += 2 + length;
  }
  return std::nullopt;
}

std::optional<JpegFrame> ReadFrame(const QString& path, QString* error) {
  const QString file = QFileInfo(path).fileName();
  // The frame header follows the metadata segments (64 KiB at most each): read in growing steps,
  // safely (a plain file only, never through a link, never waiting on a pipe).
  const book::Entry entry = book::LookAt(path);
  if (entry.kind != book::EntryKind::kFile) {
    *error = UnreadableText(file, entry.kind == book::EntryKind::kMissing
                                      ? QStringLiteral("is missing from the book's folder")
                                      : book::NotAFileText(entry));
    return std::nullopt;
  }
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // The opened file itself is examined, as the name may have come to lead elsewhere since LookAt.
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    *error = UnreadableText(file, QStringLiteral("cannot be read (%1)").arg(ErrnoText(err)));
    return std::nullopt;
  }
  QByteArray head;
  std::optional<JpegFrame> frame;
  // Tries 256 KiB, then 1, 4, 16 and 64 MiB, each time from the file's start. It ends early when
  // the frame is found, the whole file has been read or a read came up short.
  for (qint64 want = 256 << 10; !frame; want *= 4) {
    const qint64 size = std::min<qint64>(want, st.st_size);
    head.resize(static_cast<qsizetype>(size));
    qint64 done = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd, head.data() + done, size - done, done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
    // Cut back to what was really read, so that FrameOf never parses unset bytes after a short
    // read.
    head.resize(static_cast<qsizetype>(done));
    frame = FrameOf(head);
    if (frame || size >= st.st_size || done < size || want >= (qint64{64} << 20)) break;
  }
  ::close(fd);
  if (!frame)
    *error = UnreadableText(file, QStringLiteral("is not a JPEG picture this export can take"));
  return frame;
}

}  // namespace parts
}  // namespace exports
