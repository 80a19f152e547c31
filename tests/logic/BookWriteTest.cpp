// Paginor Capture. Tests of the book's writes against what the disk or the operator does while a
// book is open or was left: the lock in its states, the journal moved or replaced, a manifest
// that cannot be written, and the manifest's appends and rewrites.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <functional>

#include "capture/Book.h"
#include "capture/BookJournal.h"
#include "tests/logic/PrintQString.h"

namespace book {
namespace {

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

class BookWriteTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& file) const { return dir_.filePath(file); }
  std::unique_ptr<Book> OpenBook(bool create = true) {
    QString error;
    std::unique_ptr<Book> book = Book::Open(dir_.path(), create, {}, {}, &error);
    EXPECT_NE(book, nullptr) << error.toStdString();
    return book;
  }
  // Commits a page file as the program does, then records it.
  QString Shoot(Book& book, int page, const QByteArray& bytes, bool manifestNow = true) {
    PageRecord r;
    r.file = Naming().FileName(page);
    r.page = page;
    r.right = page % 2 == 0;
    r.camera = {"Virtual Camera", r.right ? "B" : "A"};
    WriteBytes(Path(r.file), bytes);
    return book.RecordPage(r, manifestNow);
  }

  QTemporaryDir dir_;
};

// A process that holds the book's lock as a running Paginor Capture does, until it is let go.
class LockHolder {
 public:
  explicit LockHolder(const QString& path) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      QLockFile lock(path);
      const char taken = lock.tryLock(0) ? 'y' : 'n';
      (void)!::write(ready[1], &taken, 1);
      char c;
      (void)!::read(release_[0], &c, 1);
      if (taken == 'y') lock.unlock();
      _exit(0);
    }
    char taken = 'n';
    if (pid_ > 0) (void)!::read(ready[0], &taken, 1);
    held_ = taken == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~LockHolder() {
    if (pid_ <= 0) return;
    (void)!::write(release_[1], "x", 1);
    int status = 0;
    waitpid(pid_, &status, 0);
    ::close(release_[0]);
    ::close(release_[1]);
  }
  bool Held() const { return held_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
  bool held_ = false;
};

// The lock file in each state a stop, a crash or a hand can leave it. A lock whose owner cannot be
// read is taken over when nothing holds it; what the program cannot clear itself is named, with
// how to clear it; a lock held by a running program refuses the book as it always did.
TEST_F(BookWriteTest, LockStates) {
  struct LockCase {
    const char* name;
    std::function<void(const QString& lock)> arrange;  // the book exists and is closed
    bool opens;
    QStringList says;         // parts of the refusal (%1: the lock file's path)
    bool rootCannot = false;  // permissions do not stop root: the state cannot be made
  };
  const std::vector<LockCase> cases = {
      {"an empty lock file (a power cut right after the lock was taken)",
       [](const QString& lock) { WriteBytes(lock, ""); },
       true,
       {}},
      {"a lock file of zeros (its blocks were never written)",
       [](const QString& lock) { WriteBytes(lock, QByteArray(64, '\0')); },
       true,
       {}},
      {"a lock file that names no process",
       [](const QString& lock) { WriteBytes(lock, "Paginor Capture\n"); },
       true,
       {}},
      {"a lock file no one may read",
       [](const QString& lock) {
         WriteBytes(lock, "");
         ::chmod(QFile::encodeName(lock).constData(), 0);
       },
       false,
       {"its lock file %1 cannot be read (Permission denied)", "delete %1",
        "then open the book again"},
       true},
      {"a folder in the lock's place",
       [](const QString& lock) { QDir().mkpath(lock); },
       false,
       {"its lock file %1 is a folder", "delete %1", "then open the book again"}},
      {"a link that leads nowhere",
       [](const QString& lock) {
         ::symlink("/nonexistent/paginor-book.lock", QFile::encodeName(lock).constData());
       },
       false,
       {"its lock file %1 is a link", "delete %1", "then open the book again"}},
      {"a link to a lock file elsewhere",
       [](const QString& lock) {
         WriteBytes(lock + ".elsewhere", "");
         ::symlink(QFile::encodeName(lock + ".elsewhere").constData(),
                   QFile::encodeName(lock).constData());
       },
       false,
       {"its lock file %1 is a link", "delete %1"}},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.rootCannot && geteuid() == 0) continue;
    QTemporaryDir dir;
    { ASSERT_NE(Book::Open(dir.path(), true, {}, {}, nullptr), nullptr); }
    const QString lock = dir.filePath(kLockName);
    ASSERT_FALSE(QFileInfo::exists(lock));
    c.arrange(lock);
    QString error;
    auto book = Book::Open(dir.path(), false, {}, {}, &error);
    EXPECT_EQ(book != nullptr, c.opens) << error.toStdString();
    EXPECT_FALSE(error.contains("process 0")) << error.toStdString();
    for (const QString& part : c.says) {
      EXPECT_TRUE(error.contains(QString(part).replace("%1", lock))) << error.toStdString();
    }
    if (book) {
      EXPECT_FALSE(book->ReadOnly());
      // The lock is this program's now, and holds against a second opening.
      EXPECT_TRUE(ReadBytes(lock).startsWith(QByteArray::number(getpid()) + '\n'));
      EXPECT_EQ(Book::Open(dir.path(), false, {}, {}, &error), nullptr);
      EXPECT_TRUE(
          error.contains(QString("is open in another Paginor Capture (process %1)").arg(getpid())))
          << error.toStdString();
      book.reset();
      EXPECT_FALSE(QFileInfo::exists(lock));
    } else {
      // What it cannot judge it leaves as it was.
      EXPECT_TRUE(QFileInfo(lock).isSymLink() || QFileInfo::exists(lock));
    }
    ::chmod(QFile::encodeName(lock).constData(), 0644);
  }
}

// A lock held by a running program is never taken over, whether it says who holds it or is held
// before it says (the moment between a lock's making and its writing).
TEST_F(BookWriteTest, ALockHeldByARunningProgramRefusesTheBook) {
  { ASSERT_NE(OpenBook(), nullptr); }
  const QString lock = Path(kLockName);
  {
    LockHolder holder(lock);
    ASSERT_TRUE(holder.Held());
    QString error;
    EXPECT_EQ(Book::Open(dir_.path(), false, {}, {}, &error), nullptr);
    EXPECT_TRUE(
        error.contains(QString("The book %1 is open in another Paginor Capture (process %2)")
                           .arg(dir_.path())
                           .arg(holder.Pid())))
        << error.toStdString();
  }
  EXPECT_NE(OpenBook(false), nullptr);

  // Empty, but locked the way a running program locks it.
  WriteBytes(lock, "");
  const int fd = ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  QString error;
  EXPECT_EQ(Book::Open(dir_.path(), false, {}, {}, &error), nullptr);
  EXPECT_TRUE(error.contains(QString("The book %1 is open in another program").arg(dir_.path())))
      << error.toStdString();
  EXPECT_FALSE(error.contains("process 0")) << error.toStdString();
  EXPECT_TRUE(QFileInfo::exists(lock));
  ::close(fd);
  EXPECT_NE(OpenBook(false), nullptr);
}

}  // namespace
}  // namespace book
