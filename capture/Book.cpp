// Paginor Capture. A book: its journal, manifest and lock, the resume at opening.
#include "capture/Book.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "capture/BookFiles.h"
#include "capture/BookJournal.h"

namespace book {
namespace {

// Page lines further apart than this are separate sittings: the break does not count as work.
constexpr qint64 kSittingGapMs = 10 * 60 * 1000;

// The default values stand for "no such file": StatFile answers them unchanged when there is
// nothing to describe.
struct FileStat {
  bool exists = false;
  qint64 bytes = 0;
  qint64 mtimeNs = 0;
};

// A plain file's facts; a link (even to a file), a pipe or a folder is no page.
FileStat StatFile(const QString& path) {
  const Entry entry = LookAt(path);
  if (entry.kind != EntryKind::kFile) return {};
  return {true, entry.bytes, entry.mtimeNs};
}

QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// A path that does not exist answers false too, so Open first asks whether the journal exists
// before it takes a false here to mean a journal that is write-protected.
bool Writable(const QString& path) {
  return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// A write's failure in words: the two an operator can act on by name, else the system's own.
QString ErrorWords(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return QStringLiteral("the disk is full");
    case EACCES:
    case EPERM:
      return QStringLiteral("no permission");
    default:
      return ErrnoText(err);
  }
}

// Writes a whole file so that it is the old one or the new one even after a crash: a temporary
// file beside it (named as the camera layer's streams name theirs, so that one a crash leaves is
// cleared with theirs), synced, renamed over it, the folder synced. Answers 0 or the errno of the
// failure, which leaves the old file as it was; *written gets the new file's facts.
int WriteAtomically(const QString& path, const QByteArray& data, struct stat* written) {
  static std::atomic<unsigned> counter{0};
  const QFileInfo info(path);
  const QByteArray target = QFile::encodeName(path);
  const QByteArray folder = QFile::encodeName(info.absolutePath());
  const QByteArray prefix = folder + "/." + QFile::encodeName(info.fileName()).left(200) +
                            ".paginor-" + QByteArray::number(::getpid()) + '-';
  QByteArray temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = prefix + QByteArray::number(counter++ % 1000000u).rightJustified(6, '0');
    // 0666 less the umask, as any file the operator saves.
    fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  int err = 0;
  for (qsizetype done = 0; err == 0 && done < data.size();) {
    const ssize_t n = ::write(fd, data.constData() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) err = n < 0 ? errno : ENOSPC;
    if (n > 0) done += n;
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (err == 0 && written && ::fstat(fd, written) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.constData(), target.constData()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.constData());
    return err;
  }
  // The rename becomes durable with the folder; one that cannot be flushed (some file systems
  // refuse) leaves the file in place all the same.
  const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

QString WriteWhole(const QString& path, const QByteArray& data) {
  const int err = WriteAtomically(path, data, nullptr);
  if (err == 0) return QString();
  return QStringLiteral("%1 could not be written (%2).")
      .arg(QDir::toNativeSeparators(path), ErrorWords(err));
}

// What the operator is told when the manifest cannot be written: nothing of the book is lost.
QString ManifestFailure(const QString& path, int err) {
  return QStringLiteral(
             "The book's manifest %1 could not be written (%2). The pages are safe in the "
             "journal; the manifest is written again after the next page, and made anew from the "
             "journal when the book is opened again.")
      .arg(QDir::toNativeSeparators(path), ErrorWords(err));
}

qint64 MtimeNs(const struct stat& st) {
  return static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The manifest's file is the one the book wrote last when it is that file, of that size, not
// changed since: then new lines can be appended to it.
bool SameAs(const struct stat& st, const ManifestFile& file) {
  return S_ISREG(st.st_mode) && st.st_dev == file.device && st.st_ino == file.inode &&
         st.st_size == file.bytes && MtimeNs(st) == file.mtimeNs;
}

bool SameManifest(const QByteArray& path, const ManifestFile& file) {
  struct stat st;
  return ::lstat(path.constData(), &st) == 0 && SameAs(st, file);
}

ManifestFile FileOfManifest(const struct stat& st,
                            const std::optional<std::pair<int, QString>>& last) {
  ManifestFile file;
  file.known = true;
  file.device = st.st_dev;
  file.inode = st.st_ino;
  file.bytes = st.st_size;
  file.mtimeNs = MtimeNs(st);
  file.last = last;
  return file;
}

// Appends `lines` to the manifest and syncs it, once the file opened is the one the book wrote
// last (*file): answers 0 and *file follows, -1 when it is another file (nothing was written), or
// the errno of a failure, after which the manifest is cut back to what it was where it can be.
int AppendToManifest(const QByteArray& path, const QByteArray& lines, ManifestFile* file) {
  const int fd =
      ::open(path.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !SameAs(st, *file)) {
    ::close(fd);
    return -1;
  }
  int err = 0;
  for (qsizetype done = 0; err == 0 && done < lines.size();) {
    const ssize_t n = ::write(fd, lines.constData() + done, lines.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) err = n < 0 ? errno : ENOSPC;
    if (n > 0) done += n;
  }
  if (err == 0 && ::fdatasync(fd) != 0) err = errno;
  if (err != 0 && ::ftruncate(fd, file->bytes) != 0) file->known = false;
  if (::fstat(fd, &st) == 0) {
    file->bytes = st.st_size;
    file->mtimeNs = MtimeNs(st);
  } else {
    file->known = false;
  }
  ::close(fd);
  return err;
}

// The page number of a name under any of the namings the book has seen.
std::optional<int> PageUnder(const std::vector<Naming>& namings, const QString& file) {
  // Goes from the last naming in the list to the first: a name that two of them could read gets
  // its page number from the later one.
  for (auto it = namings.rbegin(); it != namings.rend(); ++it) {
    if (const std::optional<int> page = it->PageOf(file)) return page;
  }
  return std::nullopt;
}

// What is there of a book file that is derived and rewritten whole (the manifest): nothing, when
// it is not a plain file, and the rewrite replaces it.
QByteArray ReadAll(const QString& path) { return ReadPlainFile(path, kMaxJournalBytes).bytes; }

// The division drops what is below a millisecond: 1234567890 ns becomes 1234 ms after the epoch.
QDateTime FromNs(qint64 ns) { return QDateTime::fromMSecsSinceEpoch(ns / 1000000, Qt::UTC); }

QString JournalRefusal(const Journal& journal, const QString& shown) {
  switch (journal.status) {
    case Journal::Status::kUnreadable:
      return QStringLiteral(
                 "The book's journal in %1 %2. Check the folder's permissions and the disk, then "
                 "open the book again.")
          .arg(shown, journal.readError);
    case Journal::Status::kNotAFile:
      return QStringLiteral(
                 "The book's journal %2 in %1 %3. Nothing was changed. A book's journal is a "
                 "plain file: put the journal itself there, or choose another folder.")
          .arg(shown, QLatin1String(kJournalName), journal.readError);
    case Journal::Status::kForeign:
      return QStringLiteral(
                 "The folder %1 holds a file %2 that is not a Paginor Capture book journal "
                 "(%3). Nothing was changed. Choose another folder, or move that file away.")
          .arg(shown, QLatin1String(kJournalName), journal.headerProblem);
    case Journal::Status::kNewer:
      return QStringLiteral(
                 "The book in %1 was written by a newer version of Paginor Capture (journal "
                 "version %2). Nothing was changed. Open it with that version.")
          .arg(shown)
          .arg(journal.version);
    default:
      return QString();
  }
}

// A lock file whose owner cannot be read: an empty one is what a power cut right after the lock
// was taken leaves. A running program holds its lock file locked (flock, as QLockFile does) from
// the moment it makes it, so one that nothing holds is stale and is removed, under that same lock
// so that no other opening removes a lock made meanwhile. Answers a refusal for the book in
// `shown` when the lock is held, or is nothing this program can clear; empty when it is gone
// (or was never there) and the lock may be tried again.
QString ClearNamelessLock(const QString& lockPath, const QString& shown) {
  const QByteArray path = QFile::encodeName(lockPath);
  const QString lockShown = QDir::toNativeSeparators(lockPath);
  const auto cannotClear = [&](const QString& what) {
    return QStringLiteral(
               "The book %1 cannot be opened: its lock file %2 %3. If the book is not open in "
               "another Paginor Capture, delete %2, then open the book again.")
        .arg(shown, lockShown, what);
  };
  const auto unreadable = [&](int err) {
    return err == ENOENT ? QString()
                         : cannotClear(QStringLiteral("cannot be read (%1)").arg(ErrnoText(err)));
  };
  struct stat st;
  if (::lstat(path.constData(), &st) != 0) return unreadable(errno);
  if (S_ISLNK(st.st_mode)) return cannotClear(QStringLiteral("is a link"));
  if (S_ISDIR(st.st_mode)) return cannotClear(QStringLiteral("is a folder"));
  if (!S_ISREG(st.st_mode)) return cannotClear(QStringLiteral("is not a file"));
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return unreadable(errno);
  QString refusal;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    refusal = err == EWOULDBLOCK
                  ? QStringLiteral(
                        "The book %1 is open in another program, whose lock file %2 does not say "
                        "which. Close it there first, or choose another folder.")
                        .arg(shown, lockShown)
                  : cannotClear(QStringLiteral("cannot be locked (%1)").arg(ErrnoText(err)));
  } else {
    // Removed only while the path still names the file judged: a lock made since is left alone.
    struct stat opened;
    struct stat now;
    if (::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &now) == 0 &&
        opened.st_dev == now.st_dev && opened.st_ino == now.st_ino &&
        ::unlink(path.constData()) != 0 && errno != ENOENT) {
      const int err = errno;
      refusal = cannotClear(
          QStringLiteral("was left by a program that is gone, but cannot be removed (%1)")
              .arg(ErrnoText(err)));
    }
  }
  ::close(fd);
  return refusal;
}

std::function<void()>& ManifestWriteHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void SetManifestWriteHook(std::function<void()> hook) { ManifestWriteHook() = std::move(hook); }

QByteArray HashFile(const QString& path, qint64* bytes) {
  return HashPlainFile(path, bytes, nullptr, nullptr, nullptr);
}

QByteArray HashFile(const QString& path, qint64* bytes, const std::atomic<bool>* cancel) {
  return HashPlainFile(path, bytes, nullptr, cancel, nullptr);
}

std::unique_ptr<Book> Book::Open(const QString& folderIn, bool create, const QString& name,
                                 const Naming& naming, QString* error) {
  QString ignored;
  if (!error) error = &ignored;
  error->clear();
  const QString folder = QDir::cleanPath(QFileInfo(folderIn).absoluteFilePath());
  const QString shown = QDir::toNativeSeparators(folder);
  const QFileInfo info(folder);
  if (!info.exists()) {
    if (!create) {
      *error = QStringLiteral("The folder %1 does not exist. Choose the book's folder.").arg(shown);
      return nullptr;
    }
    if (!QDir().mkpath(folder)) {
      *error = QStringLiteral(
                   "The folder %1 could not be made. Choose a folder you may write to, or make "
                   "it first.")
                   .arg(shown);
      return nullptr;
    }
  } else if (!info.isDir()) {
    *error = QStringLiteral("%1 is a file, not a folder. Choose the book's folder.").arg(shown);
    return nullptr;
  }

  // A book refused on its way is deleted at once, on the opening thread: it never had an owner,
  // and its lock must not outlive the refusal.
  const auto refused = [](Book* unfinished) { delete unfinished; };
  std::unique_ptr<Book, decltype(refused)> book(new Book, refused);
  book->folder_ = folder;
  const QString journalPath = folder + u'/' + QLatin1String(kJournalName);
  book->readOnly_ = !Writable(folder) || (QFileInfo::exists(journalPath) && !Writable(journalPath));
  if (!book->readOnly_) {
    const QString lockPath = folder + u'/' + QLatin1String(kLockName);
    book->lock_ = std::make_unique<QLockFile>(lockPath);
    // Only a lock whose program is gone is stale, however old: a book stays open for days.
    book->lock_->setStaleLockTime(0);
    bool locked = book->lock_->tryLock(0);
    if (!locked && book->lock_->error() == QLockFile::LockFailedError &&
        !book->lock_->getLockInfo(nullptr, nullptr, nullptr)) {
      // QLockFile judges a lock by the process it names; one that names none it never clears.
      const QString refusal = ClearNamelessLock(lockPath, shown);
      if (!refusal.isEmpty()) {
        *error = refusal;
        return nullptr;
      }
      locked = book->lock_->tryLock(0);
    }
    if (!locked) {
      if (book->lock_->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString app;
        book->lock_->getLockInfo(&pid, &host, &app);
        const QString where = host.isEmpty() || host == QSysInfo::machineHostName()
                                  ? QString()
                                  : QStringLiteral(" on %1").arg(host);
        *error = QStringLiteral(
                     "The book %1 is open in another Paginor Capture (process %2%3). Close it "
                     "there first, or choose another folder.")
                     .arg(shown)
                     .arg(pid)
                     .arg(where);
        return nullptr;
      }
      // The lock file cannot be made although the folder looks writable: nothing else can be
      // written there either, so the book is only for viewing.
      book->lock_.reset();
      book->readOnly_ = true;
    }
  }

  Journal journal = ReadJournal(journalPath);
  if (journal.status == Journal::Status::kMissing) {
    if (!create) {
      *error = QStringLiteral(
                   "The folder %1 holds no book (there is no %2 in it). Choose the book's "
                   "folder, or start a new book there.")
                   .arg(shown, QLatin1String(kJournalName));
      return nullptr;
    }
    if (book->readOnly_) {
      *error = QStringLiteral(
                   "The folder %1 cannot be written, so no book can be started in it. Choose a "
                   "folder you may write to.")
                   .arg(shown);
      return nullptr;
    }
    // A header this program would refuse to read is never written.
    if (const QString problem = NamingProblem(naming); !problem.isEmpty()) {
      *error = QStringLiteral(
                   "No book can be started in %1 with these page names: %2. Change the name "
                   "fields, then start the book again.")
                   .arg(shown, problem);
      return nullptr;
    }
    journal.status = Journal::Status::kOk;
    journal.version = kJournalVersion;
    journal.name = name.isEmpty() ? QFileInfo(folder).fileName() : name;
    journal.created = QDateTime::currentDateTimeUtc();
    journal.naming = naming;
    journal.namings = {naming};
    const QString written =
        WriteWhole(journalPath, HeaderLine(journal.name, journal.created, naming));
    if (!written.isEmpty()) {
      *error = QStringLiteral("The book could not be started in %1: %2").arg(shown, written);
      return nullptr;
    }
  } else if (journal.status != Journal::Status::kOk) {
    *error = JournalRefusal(journal, shown);
    return nullptr;
  }

  if (!book->readOnly_) {
    // The journal read above was a plain file; what is opened to append to must be that file
    // still, never a link or a pipe put in its place since.
    book->journalFd_ = ::open(QFile::encodeName(journalPath).constData(),
                              O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened;
    if (book->journalFd_ >= 0 &&
        (::fstat(book->journalFd_, &opened) != 0 || !S_ISREG(opened.st_mode))) {
      ::close(book->journalFd_);
      book->journalFd_ = -1;
      errno = EINVAL;
    }
    if (book->journalFd_ < 0) {
      *error = QStringLiteral("The book's journal in %1 cannot be opened for writing (%2).")
                   .arg(shown, ErrnoText(errno));
      return nullptr;
    }
  }
  book->name_ = journal.name;
  book->naming_ = journal.naming;
  book->needsNewline_ = !journal.endsWithNewline;
  book->ResumeFromJournal(journal);
  if (!book->readOnly_) {
    const QString manifestError = book->WriteManifest(true);
    if (!manifestError.isEmpty()) book->resume_.notes << manifestError;
  }
  return std::unique_ptr<Book>(book.release());
}

Book::~Book() {
  tasks::Task writer;
  {
    const std::lock_guard<std::mutex> lock(writerMutex_);
    writer = writer_;
  }
  // The writer's wait ends at once; a write under way is finished. The pages that came meanwhile
  // are written here, once.
  writer.Cancel();
  writer.Wait();
  if (!readOnly_ && std::exchange(manifestDue_, false)) UpdateManifest();
  if (journalFd_ >= 0) ::close(journalFd_);
  if (lock_) lock_->unlock();
}

void Book::ResumeFromJournal(const Journal& journal) {
  std::lock_guard guard(mutex_);
  findings_ = journal.findings;
  measures_ = journal.measures;
  if (journal.tornLast) {
    resume_.notes << QStringLiteral(
        "The journal's last line was cut off (a stop while it was written); it was left out.");
  }
  for (const int line : journal.badLines) {
    if (std::find(journal.sealedLines.begin(), journal.sealedLines.end(), line) !=
        journal.sealedLines.end()) {
      continue;  // said when it was the torn last line
    }
    resume_.notes
        << QStringLiteral("Line %1 of the journal cannot be read; it was left out.").arg(line);
  }

  for (const auto& [file, record] : journal.Current()) SetCurrent(record);

  std::vector<qint64> times;
  times.reserve(journal.pages.size());
  for (const PageRecord& record : journal.pages) {
    if (record.time.isValid()) times.push_back(record.time.toMSecsSinceEpoch());
  }
  std::sort(times.begin(), times.end());
  qint64 spentMs = 0;
  for (size_t i = 1; i < times.size(); ++i) {
    const qint64 gap = times[i] - times[i - 1];
    if (gap <= kSittingGapMs) spentMs += gap;
  }
  resume_.secondsSpent = spentMs / 1000;
  if (!journal.cameras.empty()) resume_.cameras = journal.cameras.back().cameras;

  // The disk against the journal by stat alone: a page is hashed only when its size or time
  // moved, so opening a book of thousands of pages reads none of them.
  std::vector<std::pair<int, QString>> pageNotes;
  for (const auto& [file, record] : current_) {
    const Entry entry = LookAt(folder_ + u'/' + file);
    if (entry.kind == EntryKind::kMissing) {
      pageNotes.emplace_back(record.page,
                             QStringLiteral("%1 is missing from the book's folder.").arg(file));
    } else if (entry.kind != EntryKind::kFile) {
      pageNotes.emplace_back(record.page,
                             QStringLiteral("%1 %2; the page saved under that name is not there.")
                                 .arg(file, NotAFileText(entry)));
    } else if (entry.bytes != record.bytes || entry.mtimeNs != record.mtimeNs) {
      if (HashFile(folder_ + u'/' + file) != record.sha256) {
        pageNotes.emplace_back(record.page,
                               QStringLiteral("%1 changed since it was saved.").arg(file));
      }
    }
  }

  // Pages committed without their line (a stop between the two) are taken in.
  std::vector<PageRecord> adopted;
  for (const QString& file : CandidateNames(folder_)) {
    if (current_.count(file)) continue;
    const std::optional<int> page = PageUnder(journal.namings, file);
    if (!page) continue;
    const Entry entry = LookAt(folder_ + u'/' + file);
    if (entry.kind != EntryKind::kFile) {
      pageNotes.emplace_back(*page, QStringLiteral("%1 %2; it was not taken into the journal.")
                                        .arg(file, NotAFileText(entry)));
      continue;
    }
    if (readOnly_) {
      pageNotes.emplace_back(*page, QStringLiteral("%1 is on the disk without a journal line; the "
                                                   "folder cannot be written, so it was not added.")
                                        .arg(file));
      continue;
    }
    PageRecord record;
    record.file = file;
    record.page = *page;
    record.right = *page % 2 == 0;
    record.kind = Kind::kAdopted;
    record.sha256 =
        HashPlainFile(folder_ + u'/' + file, &record.bytes, &record.mtimeNs, nullptr, nullptr);
    if (record.sha256.isEmpty()) {
      pageNotes.emplace_back(
          *page,
          QStringLiteral("%1 is on the disk without a journal line and cannot be read.").arg(file));
      continue;
    }
    record.time = FromNs(record.mtimeNs);
    adopted.push_back(record);
  }
  std::sort(adopted.begin(), adopted.end(), [](const PageRecord& a, const PageRecord& b) {
    return std::pair(a.page, a.file) < std::pair(b.page, b.file);
  });
  if (!adopted.empty()) {
    QByteArray lines;
    for (const PageRecord& record : adopted) {
      lines += PageLine(record, needsNewline_ && lines.isEmpty());
    }
    const QString error = Append(lines);
    for (const PageRecord& record : adopted) {
      if (error.isEmpty()) {
        SetCurrent(record);
        pageNotes.emplace_back(
            record.page, QStringLiteral("%1 was on the disk without a journal line (a stop "
                                        "right after it was saved); it is now in the journal.")
                             .arg(record.file));
      } else {
        pageNotes.emplace_back(
            record.page,
            QStringLiteral("%1 is on the disk without a journal line and could not be added: %2")
                .arg(record.file, error));
      }
    }
  }
  std::stable_sort(pageNotes.begin(), pageNotes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& note : pageNotes) resume_.notes << note.second;

  resume_.pageCount = static_cast<int>(current_.size());
  resume_.nextPage =
      manifestLines_.empty()
          ? 1
          : std::max(1, std::min(manifestLines_.rbegin()->first.first, INT_MAX - 1) + 1);
}

void Book::SetCurrent(const PageRecord& record) {
  const auto known = current_.find(record.file);
  const ManifestKey key{record.page, record.file};
  if (known != current_.end() ||
      (!manifestLines_.empty() && key < manifestLines_.rbegin()->first)) {
    manifestWhole_ = true;
  }
  if (known != current_.end()) manifestLines_.erase({known->second.page, record.file});
  current_[record.file] = record;
  manifestLines_[{record.page, record.file}] = ManifestLine(record);
}

QString Book::JournalAstray(bool written) const {
  const QString path = folder_ + u'/' + QLatin1String(kJournalName);
  const QString shown = QDir::toNativeSeparators(path);
  struct stat open;
  struct stat there;
  if (::fstat(journalFd_, &open) != 0) {
    return QStringLiteral("The book's journal could not be written (%1).").arg(ErrnoText(errno));
  }
  int err = 0;
  if (::stat(QFile::encodeName(path).constData(), &there) != 0) {
    err = errno;
  } else if (open.st_dev == there.st_dev && open.st_ino == there.st_ino) {
    return QString();
  }
  if (written) {
    return QStringLiteral(
               "The book's journal %1 was moved or replaced while its line was written; the line "
               "went into the file that is no longer there. Put the book's own journal back, or "
               "open the book's folder again with File > Open Book.")
        .arg(shown);
  }
  if (err == 0) {
    return QStringLiteral(
               "The book's journal %1 is not the file this book opened (it was replaced while "
               "the book was open); nothing was written. Put the book's own journal back, or "
               "open the book's folder again with File > Open Book, which reads the journal that "
               "is there now.")
        .arg(shown);
  }
  if (err == ENOENT || err == ENOTDIR) {
    return QStringLiteral(
               "The book's journal %1 is no longer there (it was moved or deleted while the book "
               "was open); nothing was written. Put it back, or open the book's folder again "
               "with File > Open Book.")
        .arg(shown);
  }
  return QStringLiteral(
             "The book's journal %1 cannot be found (%2); nothing was written. Check the book's "
             "folder, then try again.")
      .arg(shown, ErrnoText(err));
}

QString Book::Append(const QByteArray& lines, bool sync) {
  if (QString astray = JournalAstray(false); !astray.isEmpty()) return astray;
  const QByteArray text = needsNewline_ ? '\n' + lines : lines;
  qsizetype done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(journalFd_, text.constData() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : ENOSPC;
      // Part of it may be in the file: the next append starts a line of its own.
      if (done > 0 || n < 0) needsNewline_ = true;
      return QStringLiteral("The book's journal could not be written (%1).").arg(ErrnoText(err));
    }
    done += n;
  }
  needsNewline_ = false;
  if (sync && ::fdatasync(journalFd_) != 0) {
    return QStringLiteral("The book's journal could not be saved to the disk (%1).")
        .arg(ErrnoText(errno));
  }
  // A line counts only once it is in the journal at the book's path: a swap during the write
  // sent it elsewhere.
  return JournalAstray(true);
}

QString Book::WriteManifest(bool reuseOnDisk) {
  const std::lock_guard writer(manifestWriteMutex_);
  const QString path = folder_ + u'/' + QLatin1String(kManifestName);
  const QByteArray encoded = QFile::encodeName(path);
  if (manifestFile_.known && !SameManifest(encoded, manifestFile_)) manifestFile_.known = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    QByteArray text;
    bool whole = false;
    std::optional<ManifestKey> last;
    {
      const std::lock_guard guard(mutex_);
      whole = manifestWhole_ || !manifestFile_.known;
      auto from = manifestLines_.begin();
      if (whole) {
        text.reserve(static_cast<qsizetype>(manifestLines_.size()) * 80);
      } else if (manifestFile_.last) {
        from = manifestLines_.upper_bound(*manifestFile_.last);
      }
      for (auto it = from; it != manifestLines_.end(); ++it) text += it->second;
      if (!manifestLines_.empty()) last = manifestLines_.rbegin()->first;
      manifestWhole_ = false;
    }
    if (ManifestWriteHook()) ManifestWriteHook()();
    if (!whole) {
      if (text.isEmpty()) return QString();
      const int err = AppendToManifest(encoded, text, &manifestFile_);
      if (err == 0) {
        manifestFile_.last = last;
        return QString();
      }
      if (err > 0) return ManifestFailure(path, err);
      manifestFile_.known = false;  // not the file the book wrote: it is written whole
      continue;
    }
    struct stat st;
    if (reuseOnDisk || text.isEmpty()) {
      // What is on the disk already says it (or there is nothing to say yet): kept as it is.
      const bool absent = ::stat(encoded.constData(), &st) != 0;
      if (absent ? text.isEmpty() : ReadAll(path) == text) {
        if (!absent) manifestFile_ = FileOfManifest(st, last);
        return QString();
      }
    }
    if (const int err = WriteAtomically(path, text, &st)) {
      const std::lock_guard guard(mutex_);
      manifestWhole_ = true;
      return ManifestFailure(path, err);
    }
    manifestFile_ = FileOfManifest(st, last);
    return QString();
  }
  return QString();
}

QString Book::RefusedReadOnly() const {
  return QStringLiteral(
             "The book %1 is open for viewing only (its folder cannot be written); nothing was "
             "recorded.")
      .arg(QDir::toNativeSeparators(folder_));
}

Naming Book::naming() const {
  std::lock_guard guard(mutex_);
  return naming_;
}

void Book::ScheduleManifest() {
  if (readOnly_) return;
  const std::lock_guard<std::mutex> lock(writerMutex_);
  manifestDue_ = true;
  if (std::exchange(writerPosted_, true)) return;
  writer_ = manifestLane_.Post([this](tasks::Run& run) { RunManifestWriter(run); },
                               QStringLiteral("manifest of %1").arg(name_));
}

void Book::RunManifestWriter(const tasks::Run& run) {
  std::unique_lock<std::mutex> lock(writerMutex_);
  while (manifestDue_) {
    lock.unlock();
    // A moment's wait gathers the pages that come together. Cancelled, the book is closing: its
    // end writes what is due.
    if (run.Token().SleepFor(kManifestDelayMs)) return;
    lock.lock();
    manifestDue_ = false;
    lock.unlock();
    // A manifest that could not be written is written again with the next page, or rebuilt
    // from the journal when the book is opened.
    UpdateManifest();
    lock.lock();
  }
  writerPosted_ = false;
}

QString Book::UpdateManifest() {
  if (readOnly_) return RefusedReadOnly();
  return WriteManifest();
}

QString Book::RecordPage(PageRecord record, bool manifestNow) {
  if (readOnly_) return RefusedReadOnly();
  if (!IsPlainFileName(record.file)) {
    return QStringLiteral("\"%1\" is not a page name; nothing was recorded.").arg(record.file);
  }
  // Hashing and the file's facts come first, outside the lock: another thread's page is not held
  // up by this one's reading.
  const QString path = folder_ + u'/' + record.file;
  const FileStat st = StatFile(path);
  if (!st.exists) {
    return QStringLiteral("%1 is not in the book's folder; it was not recorded.").arg(record.file);
  }
  if (record.bytes > 0 && record.bytes != st.bytes) {
    return QStringLiteral("%1 has %2 bytes on the disk, the picture had %3; it was not recorded.")
        .arg(record.file)
        .arg(st.bytes)
        .arg(record.bytes);
  }
  if (record.sha256.isEmpty()) {
    qint64 hashed = 0;
    record.sha256 = HashFile(path, &hashed);
    if (record.sha256.isEmpty()) {
      return QStringLiteral("%1 cannot be read; it was not recorded.").arg(record.file);
    }
    record.bytes = hashed;
  } else {
    record.sha256 = record.sha256.toLower();
    record.bytes = st.bytes;
  }
  if (record.mtimeNs == 0) record.mtimeNs = st.mtimeNs;
  if (!record.time.isValid()) record.time = QDateTime::currentDateTimeUtc();

  {
    std::lock_guard guard(mutex_);
    if (record.page <= 0) record.page = naming_.PageOf(record.file).value_or(0);
    if (record.page <= 0) {
      return QStringLiteral(
                 "%1 is not named as a page of this book and has no page number; it was "
                 "not recorded.")
          .arg(record.file);
    }
    const auto known = current_.find(record.file);
    record.previousSha256 = known != current_.end() ? known->second.sha256 : QByteArray();
    const QString error = Append(PageLine(record, needsNewline_));
    if (!error.isEmpty()) return error;
    SetCurrent(record);
    findings_.erase(record.file);
    measures_.erase(record.file);
  }
  return manifestNow ? WriteManifest() : QString();
}

QString Book::RecordChecks(const QString& file, const QStringList& checks,
                           const std::optional<PageMeasures>& measures) {
  if (readOnly_) return RefusedReadOnly();
  if (!IsPlainFileName(file)) {
    return QStringLiteral("\"%1\" is not a page name; nothing was recorded.").arg(file);
  }
  std::lock_guard guard(mutex_);
  // A page found in order has its line for its measures only: it goes to the disk with the next
  // page's line rather than hold the journal for a sync of its own.
  const QString error =
      Append(ChecksLine(file, checks, QDateTime::currentDateTimeUtc(), needsNewline_, measures),
             !checks.isEmpty());
  if (error.isEmpty()) {
    if (measures) measures_[file] = *measures;
    if (checks.isEmpty()) {
      findings_.erase(file);
    } else {
      findings_[file] = checks;
    }
  }
  return error;
}

std::map<QString, QStringList> Book::Findings() const {
  std::lock_guard guard(mutex_);
  return findings_;
}

std::map<QString, PageMeasures> Book::Measures() const {
  std::lock_guard guard(mutex_);
  return measures_;
}

QString Book::RecordCameras(const std::array<Camera, 2>& cameras) {
  if (readOnly_) return RefusedReadOnly();
  std::lock_guard guard(mutex_);
  // Nothing is kept in memory: the last camera line of the journal is picked up by the resume when
  // the book is next opened.
  return Append(CamerasLineText(cameras, QDateTime::currentDateTimeUtc(), needsNewline_));
}

QString Book::RecordNaming(const Naming& naming) {
  if (readOnly_) return RefusedReadOnly();
  if (const QString problem = NamingProblem(naming); !problem.isEmpty()) {
    return QStringLiteral("The book's pages cannot be named so (%1); nothing was recorded.")
        .arg(problem);
  }
  std::lock_guard guard(mutex_);
  const QString error = Append(NamingLine(naming, QDateTime::currentDateTimeUtc(), needsNewline_));
  if (error.isEmpty()) naming_ = naming;
  return error;
}

// Answers nullopt when the book has no record of the file. The digest is the recorded one; the
// file itself is not looked at.
std::optional<QByteArray> Book::CurrentHash(const QString& file) const {
  std::lock_guard guard(mutex_);
  const auto known = current_.find(file);
  if (known == current_.end()) return std::nullopt;
  return known->second.sha256;
}

// A copy in order of page and then file name, so the caller can go through it while other threads
// record pages.
std::vector<PageRecord> Book::Pages() const {
  std::lock_guard guard(mutex_);
  std::vector<PageRecord> pages;
  pages.reserve(manifestLines_.size());
  for (const auto& entry : manifestLines_) pages.push_back(current_.at(entry.first.second));
  return pages;
}

QString Book::RecordMark(Mark mark) {
  if (readOnly_) return RefusedReadOnly();
  if (mark.page < 1 || (!mark.type && !mark.number)) {
    return QStringLiteral(
        "A mark needs a page number and a type or a printed number; nothing was recorded.");
  }
  if (mark.number && mark.number->style != PrintedNumber::Style::kNone && mark.number->value < 1) {
    return QStringLiteral("A printed page number starts at 1; nothing was recorded.");
  }
  if (!mark.time.isValid()) mark.time = QDateTime::currentDateTimeUtc();
  std::lock_guard guard(mutex_);
  return Append(MarkLine(mark, needsNewline_));
}

QString Book::RecordDetails(const Details& details) {
  if (readOnly_) return RefusedReadOnly();
  std::lock_guard guard(mutex_);
  return Append(DetailsLine(details, QDateTime::currentDateTimeUtc(), needsNewline_));
}

QString Book::RecordResolution(int pixelsPerInch) {
  if (readOnly_) return RefusedReadOnly();
  if (pixelsPerInch < 1 || pixelsPerInch > kMaxPixelsPerInch) {
    return QStringLiteral(
               "A resolution of %1 pixels per inch cannot be a book's; nothing was recorded.")
        .arg(pixelsPerInch);
  }
  std::lock_guard guard(mutex_);
  return Append(ResolutionLine(pixelsPerInch, QDateTime::currentDateTimeUtc(), needsNewline_));
}

QString Book::RecordTargets(TargetPair pair) {
  if (readOnly_) return RefusedReadOnly();
  if (pair.number < 1 || pair.sides[0].file == pair.sides[1].file) {
    return QStringLiteral(
        "A pair of targets needs a number and two pictures; nothing was recorded.");
  }
  for (TargetFile& target : pair.sides) {
    if (!IsPlainFileName(target.file) || !IsTargetFileName(target.file)) {
      return QStringLiteral("\"%1\" is not a target's name; nothing was recorded.")
          .arg(target.file);
    }
    const QString path = folder_ + u'/' + target.file;
    const FileStat st = StatFile(path);
    if (!st.exists) {
      return QStringLiteral("%1 is not in the book's folder; the targets were not recorded.")
          .arg(target.file);
    }
    if (target.bytes > 0 && target.bytes != st.bytes) {
      return QStringLiteral(
                 "%1 has %2 bytes on the disk, the picture had %3; the targets were not recorded.")
          .arg(target.file)
          .arg(st.bytes)
          .arg(target.bytes);
    }
    if (target.sha256.isEmpty()) {
      qint64 hashed = 0;
      target.sha256 = HashFile(path, &hashed);
      if (target.sha256.isEmpty()) {
        return QStringLiteral("%1 cannot be read; the targets were not recorded.").arg(target.file);
      }
      target.bytes = hashed;
    } else {
      target.sha256 = target.sha256.toLower();
      target.bytes = st.bytes;
    }
    if (target.mtimeNs == 0) target.mtimeNs = st.mtimeNs;
  }
  if (!pair.time.isValid()) pair.time = QDateTime::currentDateTimeUtc();
  std::lock_guard guard(mutex_);
  return Append(TargetsLine(pair, needsNewline_));
}

bool HoldsBook(const QString& folder) {
  // The header alone says it: the rest of a long journal is not read.
  const ReadResult header =
      ReadPlainFile(folder + u'/' + QLatin1String(kJournalName), kMaxHeaderBytes, true);
  if (!header.problem.isEmpty() || header.missing) return false;
  const Journal::Status status = ReadJournalText(header.bytes).status;
  return status == Journal::Status::kOk || status == Journal::Status::kNewer;
}

}  // namespace book

void std::default_delete<book::Book>::operator()(book::Book* book) const {
  tasks::DeleteOnMainThread(book);
}
