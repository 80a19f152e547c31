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
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "capture/Book.h"
#include "capture/BookJournal.h"
#include "tests/logic/BookTestFiles.h"
#include "tests/logic/PrintQString.h"

namespace book {
namespace {

using BookWriteTest = BookFolderTest;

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

// The journal moved, deleted or replaced while the book is open: no Record call writes into a
// file that is no longer the book's journal, each says what happened and what to do, and nothing
// of the book changes; once the journal is back, the next call writes as before.
TEST_F(BookWriteTest, AJournalThatIsNoLongerTheBooksTakesNoLine) {
  struct JournalCase {
    const char* name;
    // Moves the journal at `journal` away; answers where its old file is now (empty: nowhere).
    std::function<QString(const QString& journal, const QString& elsewhere)> arrange;
    QStringList says;  // %1: the journal's path
  };
  const QStringList gone = {
      "The book's journal %1 is no longer there (it was moved or deleted "
      "while the book was open); nothing was written.",
      "Put it back, or open the book's folder again with File > Open Book."};
  const std::vector<JournalCase> cases = {
      {"moved to another name in the folder",
       [](const QString& journal, const QString&) {
         const QString moved = journal + ".moved";
         EXPECT_EQ(::rename(QFile::encodeName(journal), QFile::encodeName(moved)), 0);
         return moved;
       },
       gone},
      {"moved out of the folder",
       [](const QString& journal, const QString& elsewhere) {
         const QString moved = elsewhere + "/" + kJournalName;
         EXPECT_EQ(::rename(QFile::encodeName(journal), QFile::encodeName(moved)), 0);
         return moved;
       },
       gone},
      {"deleted",
       [](const QString& journal, const QString&) {
         EXPECT_TRUE(QFile::remove(journal));
         return QString();
       },
       gone},
      {"replaced by a copy of itself (a text editor's save)",
       [](const QString& journal, const QString& elsewhere) {
         const QString copy = journal + ".edited";
         WriteBytes(copy, ReadBytes(journal));
         const QString old = elsewhere + "/old-journal";
         EXPECT_EQ(::link(QFile::encodeName(journal), QFile::encodeName(old)), 0);
         EXPECT_EQ(::rename(QFile::encodeName(copy), QFile::encodeName(journal)), 0);
         return old;
       },
       {"The book's journal %1 is not the file this book opened (it was replaced while the book "
        "was open); nothing was written.",
        "Put the book's own journal back, or open the book's folder again with File > Open Book, "
        "which reads the journal that is there now."}},
  };
  for (const JournalCase& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString journal = dir.filePath(kJournalName);
    QString error;
    auto book = Book::Open(dir.path(), true, {}, {}, &error);
    ASSERT_NE(book, nullptr) << error.toStdString();
    WriteBytes(dir.filePath("0001.JPG"), "page one");
    ASSERT_EQ(book->RecordPage(Named("0001.JPG")), "");
    ASSERT_EQ(book->RecordChecks("0001.JPG", {"dark"}), "");
    WriteBytes(dir.filePath("0002.JPG"), "page two");

    const QString old = c.arrange(journal, elsewhere.path());
    const QByteArray oldBytes = old.isEmpty() ? QByteArray() : ReadBytes(old);
    const QByteArray thereBytes = ReadBytes(journal);
    Naming renamed;
    renamed.prefix = "b_";
    const QStringList answers = {
        book->RecordPage(Named("0002.JPG"), false),
        book->RecordChecks("0001.JPG", {"blurred"}),
        book->RecordCameras({Camera{"M1", "1"}, Camera{"M2", "2"}}),
        book->RecordNaming(renamed),
    };
    for (const QString& answer : answers) {
      for (const QString& part : c.says) {
        EXPECT_TRUE(answer.contains(QString(part).replace("%1", journal))) << answer.toStdString();
      }
    }
    // Nothing went anywhere, and the book is as it was.
    if (!old.isEmpty()) {
      EXPECT_EQ(ReadBytes(old), oldBytes);
    }
    EXPECT_EQ(ReadBytes(journal), thereBytes);
    EXPECT_FALSE(book->CurrentHash("0002.JPG").has_value());
    EXPECT_EQ(book->Findings(), (std::map<QString, QStringList>{{"0001.JPG", {"dark"}}}));
    EXPECT_EQ(book->naming(), Naming());

    // Put back where it was, the journal takes the page's line again.
    if (old.isEmpty()) continue;
    ASSERT_EQ(::rename(QFile::encodeName(old), QFile::encodeName(journal)), 0);
    EXPECT_EQ(book->RecordPage(Named("0002.JPG")), "");
    book.reset();
    const Journal read = ReadJournal(journal);
    ASSERT_EQ(read.pages.size(), 2u);
    EXPECT_EQ(read.pages[1].file, "0002.JPG");
    EXPECT_TRUE(Whole(Verify(dir.path())));
  }
}

// A small disk of its own, to be filled: a tmpfs, which only root may mount.
class SmallDisk {
 public:
  explicit SmallDisk(const QString& folder) : folder_(folder) {
    if (geteuid() != 0 || QStandardPaths::findExecutable("mount").isEmpty()) return;
    QDir().mkpath(folder);
    mounted_ = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=512k", "tmpfs", folder}) == 0;
  }
  ~SmallDisk() {
    if (mounted_) QProcess::execute("umount", {"-l", folder_});
  }
  bool Mounted() const { return mounted_; }
  // Writes a file until the disk takes no more.
  void Fill() {
    QFile filler(folder_ + "/.filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
  }

 private:
  QString folder_;
  bool mounted_ = false;
};

// A manifest that cannot be written is said in words, as the manifest's trouble and not the
// page's: the pages are in the journal, and the manifest is made again from it.
TEST_F(BookWriteTest, AManifestThatCannotBeWrittenIsSaidInWords) {
  const auto expectSaid = [](const QString& text, const QString& folder, const QString& why) {
    EXPECT_TRUE(text.startsWith(QString("The book's manifest %1/manifest-sha256.txt could not be "
                                        "written (%2). The pages are safe in the journal;")
                                    .arg(folder, why)))
        << text.toStdString();
    EXPECT_TRUE(text.contains("made anew from the journal when the book is opened again"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("error 0x")) << text.toStdString();
    EXPECT_FALSE(text.contains("The page is")) << text.toStdString();
  };
  {
    // A folder where the manifest should be.
    SCOPED_TRACE("a folder in the manifest's place");
    auto book = OpenBook();
    ASSERT_NE(book, nullptr);
    ASSERT_TRUE(QDir().mkpath(Path(kManifestName)));
    const QString answer = Shoot(*book, 1, "page one");
    expectSaid(answer, dir_.path(), "Is a directory");
    expectSaid(book->UpdateManifest(), dir_.path(), "Is a directory");
    EXPECT_EQ(book->CurrentHash("0001.JPG"),
              QCryptographicHash::hash("page one", QCryptographicHash::Sha256).toHex());
    book.reset();
    book = OpenBook(false);
    ASSERT_NE(book, nullptr);
    ASSERT_FALSE(book->resume().notes.isEmpty());
    expectSaid(book->resume().notes.constLast(), dir_.path(), "Is a directory");
    EXPECT_EQ(book->resume().pageCount, 1);
  }

  SmallDisk disk(Path("small"));
  if (!disk.Mounted()) GTEST_SKIP() << "no small disk to fill here (only root may mount one)";
  SCOPED_TRACE("a full disk");
  const QString folder = Path("small/book");
  QString error;
  auto book = Book::Open(folder, true, {}, {}, &error);
  ASSERT_NE(book, nullptr) << error.toStdString();
  WriteBytes(folder + "/0001.JPG", "page one");
  WriteBytes(folder + "/0002.JPG", "page two");
  ASSERT_EQ(book->RecordPage(Named("0001.JPG")), "");
  ASSERT_EQ(book->RecordPage(Named("0002.JPG")), "");
  // Page 1 again: its line fits in the journal's last block, the manifest is rewritten whole.
  WriteBytes(folder + "/0001.JPG", "page one again");
  disk.Fill();
  PageRecord again = Named("0001.JPG");
  again.kind = Kind::kReplace;
  expectSaid(book->RecordPage(again), folder, "the disk is full");
  EXPECT_EQ(book->CurrentHash("0001.JPG"),
            QCryptographicHash::hash("page one again", QCryptographicHash::Sha256).toHex());
  ASSERT_TRUE(QFile::remove(Path("small/.filler")));
  EXPECT_EQ(book->UpdateManifest(), "");
  EXPECT_TRUE(
      ReadBytes(folder + "/" + kManifestName)
          .startsWith(
              QCryptographicHash::hash("page one again", QCryptographicHash::Sha256).toHex() +
              "  0001.JPG\n"));
}

quint64 Inode(const QString& path) {
  struct stat st;
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The manifest as the book's pages say it must be: a line per current page, by page number.
QByteArray ExpectedManifest(const Book& book) {
  QByteArray text;
  for (const PageRecord& page : book.Pages()) text += ManifestLine(page);
  return text;
}

// The manifest grows by the new pages' lines; it is written whole only when a page is replaced,
// when a page comes before its last one (the retake of an earlier gap), or when the file on the
// disk is not the one the book wrote. At every step it is exactly the book's pages in page order,
// and sha256sum agrees.
TEST_F(BookWriteTest, TheManifestIsAppendedToAndRewrittenOnlyWhenItMust) {
  const QString sha256sum = QStandardPaths::findExecutable("sha256sum");
  const QString manifest = Path(kManifestName);
  auto book = OpenBook();
  ASSERT_NE(book, nullptr);
  enum class Then { kAppended, kRewritten };
  struct Step {
    const char* name;
    std::function<void()> before;  // what happens to the manifest first
    std::vector<int> pages;        // recorded as the capture does: lines, then one write
    Then then;
  };
  const auto pair = [&](int page) { return std::vector<int>{page, page + 1}; };
  const std::vector<Step> steps = {
      {"the first pair", {}, pair(1), Then::kRewritten},
      {"the next pair", {}, pair(3), Then::kAppended},
      {"a pair after a gap", {}, pair(7), Then::kAppended},
      {"the gap's pages, retaken", {}, pair(5), Then::kRewritten},
      {"the next pair again", {}, pair(9), Then::kAppended},
      {"a page replaced", {}, {3}, Then::kRewritten},
      {"a page replaced and a new one in one write", {}, {4, 11}, Then::kRewritten},
      {"lines added to the manifest by hand",
       [&] {
         QFile file(manifest);
         ASSERT_TRUE(file.open(QIODevice::Append));
         file.write(QByteArray(64, '0') + "  0099.JPG\n");
       },
       pair(12), Then::kRewritten},
      {"the manifest cut short", [&] { ASSERT_TRUE(QFile::resize(manifest, 100)); }, pair(14),
       Then::kRewritten},
      {"a line of the manifest changed in place",
       [&] {
         QByteArray text = ReadBytes(manifest);
         text[0] = text[0] == 'a' ? 'b' : 'a';
         QFile file(manifest);
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         ASSERT_EQ(file.write(text), text.size());
       },
       pair(16), Then::kRewritten},
      {"the manifest deleted", [&] { ASSERT_TRUE(QFile::remove(manifest)); }, pair(18),
       Then::kRewritten},
      {"the next pair once more", {}, pair(20), Then::kAppended},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.before) step.before();
    const QByteArray before = ReadBytes(manifest);
    const quint64 inode = Inode(manifest);
    for (const int page : step.pages) {
      const QByteArray bytes = "page " + QByteArray::number(page) + " of " + step.name;
      ASSERT_EQ(Shoot(*book, page, bytes, Kind::kPair, false), "");
    }
    ASSERT_EQ(book->UpdateManifest(), "");
    const QByteArray after = ReadBytes(manifest);
    EXPECT_EQ(after, ExpectedManifest(*book));
    if (step.then == Then::kAppended) {
      EXPECT_EQ(Inode(manifest), inode);
      EXPECT_TRUE(after.startsWith(before)) << after.data();
    } else {
      EXPECT_NE(Inode(manifest), inode);
    }
    if (!sha256sum.isEmpty()) {
      QProcess check;
      check.setWorkingDirectory(dir_.path());
      check.start(sha256sum, {"-c", "--strict", "--quiet", kManifestName});
      ASSERT_TRUE(check.waitForFinished(60000));
      EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().data();
    }
  }
  // Nothing new: nothing is written.
  const quint64 inode = Inode(manifest);
  const QByteArray text = ReadBytes(manifest);
  EXPECT_EQ(book->UpdateManifest(), "");
  EXPECT_EQ(Inode(manifest), inode);
  EXPECT_EQ(ReadBytes(manifest), text);

  // An append cut off by a stop is rebuilt when the book is opened again.
  book.reset();
  {
    QFile file(manifest);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QByteArray(64, 'e') + "  00");
  }
  book = OpenBook(false);
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(ReadBytes(manifest), text);
  EXPECT_EQ(book->resume().pageCount, 21);
}

// The manifest is written outside the journal's lock: while it is being written, pages are
// recorded and read without waiting for it, and the book's writer writes them next.
TEST_F(BookWriteTest, APageDoesNotWaitForTheManifest) {
  auto book = OpenBook();
  ASSERT_NE(book, nullptr);
  ASSERT_EQ(Shoot(*book, 1, "page one", Kind::kPair, false), "");
  std::mutex mutex;
  std::condition_variable changed;
  bool writing = false;
  bool release = false;
  SetManifestWriteHook([&] {
    std::unique_lock lock(mutex);
    writing = true;
    changed.notify_all();
    // Held until the test lets it go, or for long enough that a page waiting for it fails.
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
  });
  std::thread writer([&] { EXPECT_EQ(book->UpdateManifest(), ""); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return writing; }));
  }
  QElapsedTimer held;
  held.start();
  EXPECT_EQ(Shoot(*book, 2, "page two", Kind::kPair, false), "");
  EXPECT_EQ(book->Pages().size(), 2u);
  EXPECT_TRUE(book->CurrentHash("0002.JPG").has_value());
  // Well inside the hold: a page that waited for the manifest would have waited all of it.
  EXPECT_LT(held.elapsed(), 20000);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  writer.join();
  SetManifestWriteHook({});
  EXPECT_EQ(book->UpdateManifest(), "");
  EXPECT_EQ(ReadBytes(Path(kManifestName)), ExpectedManifest(*book));
  EXPECT_EQ(ReadBytes(Path(kManifestName)).count('\n'), 2);
}

}  // namespace
}  // namespace book
