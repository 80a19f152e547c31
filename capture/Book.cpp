// Paginor Capture. A book: its journal, manifest and lock, the resume at opening.
#include "capture/Book.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "camera/FileStream.h"
#include "capture/BookFiles.h"
#include "capture/BookJournal.h"

namespace book {
namespace {

// Page lines further apart than this are separate sittings: the break does not count as work.
constexpr qint64 kSittingGapMs = 10 * 60 * 1000;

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

bool Writable(const QString& path) {
  return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// Writes a whole file so that it is the old one or the new one even after a crash: the camera
// layer's stream (temporary file, sync, rename, folder sync).
QString WriteWhole(const QString& path, const QByteArray& data) {
  std::unique_ptr<camera::FileStream> stream;
  sdk::Error error = camera::FileStream::Create(QFile::encodeName(path).toStdString(), &stream);
  if (!error) error = stream->Write(data.constData(), static_cast<std::uint64_t>(data.size()));
  if (!error) error = stream->Commit();
  if (!error) return QString();
  return QStringLiteral("%1 could not be written (%2).")
      .arg(QDir::toNativeSeparators(path),
           error == sdk::kErrFileDiskFull     ? QStringLiteral("the disk is full")
           : error == sdk::kErrFilePermission ? QStringLiteral("no permission")
                                              : QStringLiteral("error 0x%1").arg(error, 0, 16));
}

// The page number of a name under any of the namings the book has seen.
std::optional<int> PageUnder(const std::vector<Naming>& namings, const QString& file) {
  for (auto it = namings.rbegin(); it != namings.rend(); ++it) {
    if (const std::optional<int> page = it->PageOf(file)) return page;
  }
  return std::nullopt;
}

// What is there of a book file that is derived and rewritten whole (the manifest): nothing, when
// it is not a plain file, and the rewrite replaces it.
QByteArray ReadAll(const QString& path) { return ReadPlainFile(path, kMaxJournalBytes).bytes; }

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

}  // namespace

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

  std::unique_ptr<Book> book(new Book);
  book->folder_ = folder;
  const QString journalPath = folder + u'/' + QLatin1String(kJournalName);
  book->readOnly_ = !Writable(folder) || (QFileInfo::exists(journalPath) && !Writable(journalPath));
  if (!book->readOnly_) {
    book->lock_ = std::make_unique<QLockFile>(folder + u'/' + QLatin1String(kLockName));
    // Only a lock whose program is gone is stale, however old: a book stays open for days.
    book->lock_->setStaleLockTime(0);
    if (!book->lock_->tryLock(0)) {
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
    book->journalFd_ =
        ::open(QFile::encodeName(journalPath).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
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
  return book;
}

Book::~Book() {
  if (writer_.joinable()) {
    {
      const std::lock_guard<std::mutex> lock(writerMutex_);
      stopWriter_ = true;
    }
    writerWake_.notify_all();
    writer_.join();
  }
  if (journalFd_ >= 0) ::close(journalFd_);
  if (lock_) lock_->unlock();
}

void Book::ResumeFromJournal(const Journal& journal) {
  std::lock_guard guard(mutex_);
  findings_ = journal.findings;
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

  manifestOnDisk_ = ReadAll(folder_ + u'/' + QLatin1String(kManifestName));
  if (!readOnly_) {
    const QString error = WriteManifest();
    if (!error.isEmpty()) resume_.notes << error;
  }
}

void Book::SetCurrent(const PageRecord& record) {
  const auto known = current_.find(record.file);
  if (known != current_.end()) manifestLines_.erase({known->second.page, record.file});
  current_[record.file] = record;
  manifestLines_[{record.page, record.file}] = ManifestLine(record);
}

QString Book::Append(const QByteArray& lines) {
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
  if (::fdatasync(journalFd_) != 0) {
    return QStringLiteral("The book's journal could not be saved to the disk (%1).")
        .arg(ErrnoText(errno));
  }
  return QString();
}

QString Book::WriteManifest() {
  QByteArray text;
  text.reserve(static_cast<qsizetype>(manifestLines_.size()) * 80);
  for (const auto& entry : manifestLines_) text += entry.second;
  if (text == manifestOnDisk_) return QString();
  const QString error = WriteWhole(folder_ + u'/' + QLatin1String(kManifestName), text);
  if (!error.isEmpty()) return QStringLiteral("The page is in the journal, but ") + error;
  manifestOnDisk_ = text;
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
  {
    const std::lock_guard<std::mutex> lock(writerMutex_);
    manifestDue_ = true;
    if (!writer_.joinable()) writer_ = std::thread([this] { RunManifestWriter(); });
  }
  writerWake_.notify_all();
}

void Book::RunManifestWriter() {
  std::unique_lock<std::mutex> lock(writerMutex_);
  for (;;) {
    writerWake_.wait(lock, [this] { return manifestDue_ || stopWriter_; });
    // A moment's wait gathers the pages that come together; the book's end does not wait.
    writerWake_.wait_for(lock, std::chrono::milliseconds(kManifestDelayMs),
                         [this] { return stopWriter_; });
    const bool due = std::exchange(manifestDue_, false);
    const bool stop = stopWriter_;
    lock.unlock();
    // A manifest that could not be written is written again with the next page, or rebuilt
    // from the journal when the book is opened.
    if (due) UpdateManifest();
    lock.lock();
    if (stop && !manifestDue_) return;
  }
}

QString Book::UpdateManifest() {
  if (readOnly_) return RefusedReadOnly();
  std::lock_guard guard(mutex_);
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
  return manifestNow ? WriteManifest() : QString();
}

QString Book::RecordChecks(const QString& file, const QStringList& checks) {
  if (readOnly_) return RefusedReadOnly();
  if (!IsPlainFileName(file)) {
    return QStringLiteral("\"%1\" is not a page name; nothing was recorded.").arg(file);
  }
  std::lock_guard guard(mutex_);
  const QString error =
      Append(ChecksLine(file, checks, QDateTime::currentDateTimeUtc(), needsNewline_));
  if (error.isEmpty()) {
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

QString Book::RecordCameras(const std::array<Camera, 2>& cameras) {
  if (readOnly_) return RefusedReadOnly();
  std::lock_guard guard(mutex_);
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

std::optional<QByteArray> Book::CurrentHash(const QString& file) const {
  std::lock_guard guard(mutex_);
  const auto known = current_.find(file);
  if (known == current_.end()) return std::nullopt;
  return known->second.sha256;
}

std::vector<PageRecord> Book::Pages() const {
  std::lock_guard guard(mutex_);
  std::vector<PageRecord> pages;
  pages.reserve(manifestLines_.size());
  for (const auto& entry : manifestLines_) pages.push_back(current_.at(entry.first.second));
  return pages;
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
