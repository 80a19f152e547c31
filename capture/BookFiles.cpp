// Paginor Capture. Reading a book's files safely.
#include "capture/BookFiles.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <memory>

#include "capture/BookJournal.h"

namespace book {
namespace {

// Classifies, reads and hashes files by name, treating anything other than a plain file as a
// reason to refuse. LookAt gives a name's kind without opening it, and PlainFile builds on that:
// it opens what was seen as a plain file, checks the open descriptor once more, and keeps in its
// entry why it stayed closed. ReadPlainFile and HashPlainFile both go through PlainFile, so they
// ask Open() before the first Read() and put a refusal into words with NotAFileText.
// CandidateNames lists a folder without opening any entry.
constexpr qint64 kChunkBytes = qint64{1} << 20;

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  if (S_ISFIFO(mode)) return EntryKind::kPipe;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryKind::kDevice;
  if (S_ISSOCK(mode)) return EntryKind::kSocket;
  return EntryKind::kUnknown;
}

Entry EntryOf(const struct stat& st) {
  Entry entry;
  entry.kind = KindOf(st.st_mode);
  entry.bytes = static_cast<qint64>(st.st_size);
  // Widened to 64 bits before the multiplication: 1797446401 s and 123456789 ns give
  // 1797446401123456789.
  entry.mtimeNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return entry;
}

QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// An open plain file, closed at the end of its scope.
class PlainFile {
 public:
  // Opens `path` only when it is a plain file: the name is looked at first, so that a device or
  // a pipe is never even opened; then opened without following a link and without waiting (a
  // pipe put there meanwhile answers at once), and the open file looked at again.
  explicit PlainFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // When this look finds no plain file, entry_ keeps what it found, and the callers take their
    // words for the refusal from it.
    entry_ = LookAt(path);
    if (entry_.kind != EntryKind::kFile) return;
    fd_ = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      // Saved at once, since a later call may overwrite errno.
      const int err = errno;
      // The reset makes the entry kMissing, which is the right answer for a file deleted between
      // the look and the opening; the branches below change it for the other errors. ELOOP is how
      // O_NOFOLLOW reports that a link took the file's place.
      entry_ = {};
      if (err == ELOOP) {
        entry_.kind = EntryKind::kLink;
      } else if (err != ENOENT && err != ENOTDIR) {
        entry_.kind = EntryKind::kUnknown;
        entry_.error = err;
      }
      return;
    }
    struct stat st;
    // Size and time now come from the descriptor, so they belong to the file whose bytes are read,
    // even if the name has come to stand for another one.
    if (::fstat(fd_, &st) != 0) {
      entry_ = {EntryKind::kUnknown, 0, 0, errno};
    } else {
      entry_ = EntryOf(st);
    }
    if (entry_.kind != EntryKind::kFile) Close();
  }
  ~PlainFile() { Close(); }
  PlainFile(const PlainFile&) = delete;
  PlainFile& operator=(const PlainFile&) = delete;

  bool Open() const { return fd_ >= 0; }
  const Entry& entry() const { return entry_; }

  // Up to `size` bytes; 0 at the end of the file, -1 on an error (errno).
  qint64 Read(char* data, qint64 size) {
    for (;;) {
      const ssize_t n = ::read(fd_, data, static_cast<size_t>(size));
      // A signal that arrives before any byte was read is no failure; the read is simply started
      // again.
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second Close() do nothing: the destructor runs it again after the constructor has
    // closed a file that was not plain.
    fd_ = -1;
  }
  Entry entry_;
  int fd_ = -1;
};

QString LargerText(qint64 limit) {
  // A shift by 20 turns bytes into MiB: 268435456 gives 256.
  return QStringLiteral("is larger than %1 MiB").arg(limit >> 20);
}

}  // namespace

Entry LookAt(const QString& path) {
  struct stat st;
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
    const int err = errno;
    // ENOTDIR means that a part of the path is not a folder, so nothing can exist under the name;
    // it counts as missing like ENOENT.
    if (err == ENOENT || err == ENOTDIR) return {};
    return {EntryKind::kUnknown, 0, 0, err};
  }
  return EntryOf(st);
}

QString NotAFileText(const Entry& entry) {
  switch (entry.kind) {
    case EntryKind::kMissing:
    // Empty for both, so a caller that has to tell a missing file from a readable one looks at the
    // kind.
    case EntryKind::kFile:
      return QString();
    case EntryKind::kLink:
      return QStringLiteral("is a link, not a file");
    case EntryKind::kFolder:
      return QStringLiteral("is a folder, not a file");
    case EntryKind::kPipe:
      return QStringLiteral("is a named pipe, not a file");
    case EntryKind::kDevice:
      return QStringLiteral("is a device, not a file");
    case EntryKind::kSocket:
      return QStringLiteral("is a socket, not a file");
    case EntryKind::kUnknown:
      break;
  }
  // An error of 0 means that the look succeeded but the mode matched no known kind.
  return entry.error ? QStringLiteral("cannot be read (%1)").arg(ErrnoText(entry.error))
                     : QStringLiteral("is not a file");
}

ReadResult ReadPlainFile(const QString& path, qint64 limit, bool firstLine) {
  ReadResult result;
  PlainFile file(path);
  if (!file.Open()) {
    result.missing = file.entry().kind == EntryKind::kMissing;
    // A name that could not be looked at or opened is neither missing nor known to be another
    // kind, so only `problem` is set; ReadJournal calls such a journal unreadable.
    result.notAFile = !result.missing && file.entry().kind != EntryKind::kUnknown;
    result.problem = NotAFileText(file.entry());
    return result;
  }
  // Not asked for a first line: the file as a whole may well be longer than the bound on its
  // header.
  if (!firstLine && file.entry().bytes > limit) {
    result.problem = LargerText(limit);
    return result;
  }
  // A file that grows while it is read is still read only up to the bound (and one byte more, to
  // see that it went over).
  const qint64 most = limit + 1;
  result.bytes.reserve(static_cast<qsizetype>(std::min(file.entry().bytes, most)));
  for (;;) {
    const qint64 start = result.bytes.size();
    // With a limit of 1 MiB the chunks are at most 1 MiB and then one byte; after that nothing is
    // left to ask for and the loop ends.
    const qint64 chunk = std::min(kChunkBytes, most - start);
    if (chunk <= 0) break;
    // The array is grown first so that the read lands directly in it, then cut back to what
    // arrived; a short read just leads to another round.
    result.bytes.resize(static_cast<qsizetype>(start + chunk));
    const qint64 n = file.Read(result.bytes.data() + start, chunk);
    if (n < 0) {
      result.problem = QStringLiteral("cannot be read (%1)").arg(ErrnoText(errno));
      result.bytes.clear();
      return result;
    }
    result.bytes.resize(static_cast<qsizetype>(start + n));
    if (n == 0) break;
    if (firstLine) {
      // The search starts at the new bytes, since earlier rounds found no line break in the ones
      // before.
      const qsizetype end = result.bytes.indexOf('\n', static_cast<qsizetype>(start));
      if (end >= 0) {
        result.bytes.truncate(end + 1);
        return result;
      }
    }
  }
  if (!firstLine && result.bytes.size() > limit) {
    result.problem = LargerText(limit);
    result.bytes.clear();
  }
  return result;
}

QByteArray HashPlainFile(const QString& path, qint64* bytes, qint64* mtimeNs,
                         const std::atomic<bool>* cancel, QString* problem) {
  // Cleared first, so that every early return leaves zeros and not a caller's old values.
  if (bytes) *bytes = 0;
  if (mtimeNs) *mtimeNs = 0;
  QString ignored;
  if (!problem) problem = &ignored;
  problem->clear();
  PlainFile file(path);
  if (!file.Open()) {
    *problem = file.entry().kind == EntryKind::kMissing ? QStringLiteral("missing")
                                                        : NotAFileText(file.entry());
    return QByteArray();
  }
  const QString unreadable = QStringLiteral("cannot be read");
  // libcrypto's SHA-256: a book of thousands of pages is checked several times faster than with
  // Qt's own.
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(),
                                                                     &EVP_MD_CTX_free);
  if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1) {
    *problem = unreadable;
    return QByteArray();
  }
  QByteArray buffer(static_cast<qsizetype>(kChunkBytes), Qt::Uninitialized);
  qint64 total = 0;
  for (;;) {
    // Returns with *problem still empty, which is how a caller tells a cancelled hash from a
    // failed one. Relaxed order is enough, as the flag announces no other data.
    if (cancel && cancel->load(std::memory_order_relaxed)) return QByteArray();
    const qint64 n = file.Read(buffer.data(), buffer.size());
    if (n < 0) {
      *problem = unreadable;
      return QByteArray();
    }
    if (n == 0) break;
    if (EVP_DigestUpdate(hash.get(), buffer.constData(), static_cast<std::size_t>(n)) != 1) {
      *problem = unreadable;
      return QByteArray();
    }
    total += n;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(hash.get(), digest, &length) != 1) {
    *problem = unreadable;
    return QByteArray();
  }
  // The bytes actually hashed, which differ from the size seen at opening if the file grew or
  // shrank meanwhile; the time is the one seen at opening.
  if (bytes) *bytes = total;
  if (mtimeNs) *mtimeNs = file.entry().mtimeNs;
  return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex();
}

QStringList CandidateNames(const QString& folder) {
  // QDir::System is what brings in pipes, devices and links that lead nowhere; without it they
  // would be left out of the list.
  QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                             QDir::Unsorted);
  names.removeIf(IsBookFileOrHidden);
  return names;
}

}  // namespace book
