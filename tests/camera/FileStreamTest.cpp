// Paginor Capture. Tests of the atomic file stream.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <string>

#include "camera/FileStream.h"

namespace {

using camera::FileStream;

// Runs FileStream against real files in a temporary folder: Create opens a stream for a target,
// Write adds bytes, Commit puts them in the target's place, and destroying an uncommitted stream
// drops them. The tests then read the target and list the folder, so a damaged page or a forgotten
// temporary file shows. A target that cannot be opened reads as "(missing)", which keeps it apart
// from an empty one. UseUnnamedFiles is a static switch that outlives a test, so the tests that
// turn it off set it back to true at their end.
std::string Read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "(missing)";
  return file.readAll().toStdString();
}

// A failed ASSERT leaves this helper but not the calling test, which goes on with the failure
// recorded. The QFile closes, and so flushes, on return.
void WriteFile(const QString& path, const std::string& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text.data(), static_cast<qint64>(text.size()));
}

// Hidden is needed because named temporary files begin with a dot; without it a leftover one would
// go unseen.
QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// GoogleTest builds a new fixture for each test, so each gets its own empty folder, which
// QTemporaryDir deletes with its contents afterwards.
class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString File(const char* name) const { return dir_.filePath(name); }
  std::string Path(const char* name) const { return File(name).toStdString(); }
  QTemporaryDir dir_;
};

TEST_F(FileStreamTest, CommitReplacesTheTargetWholeAndLeavesNothingElse) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "file without a name" : "named temporary file");
    FileStream::UseUnnamedFiles(unnamed);
    WriteFile(File("page.jpg"), "old page");
    std::unique_ptr<FileStream> stream;
    ASSERT_EQ(FileStream::Create(Path("page.jpg"), &stream), 0u);
    // Until the commit the bytes sit in a file without a name, or a hidden one beside the target.
    const QString temp = QString::fromStdString(stream->TempPath());
    if (unnamed) {
      EXPECT_EQ(temp, "");
      EXPECT_EQ(Entries(dir_.path()), QStringList{"page.jpg"});
    } else {
      EXPECT_EQ(QFileInfo(temp).dir(), QDir(dir_.path()));
      EXPECT_TRUE(QFileInfo(temp).fileName().startsWith(
          QStringLiteral(".page.jpg.paginor-%1-").arg(QCoreApplication::applicationPid())))
          << temp.toStdString();
    }
    std::uint64_t written = 0;
    ASSERT_EQ(stream->Write("new ", 4, &written), 0u);
    EXPECT_EQ(written, 4u);
    ASSERT_EQ(stream->Write("page", 4), 0u);
    EXPECT_EQ(stream->Length(), 8u);
    EXPECT_EQ(Read(File("page.jpg")), "old page");
    ASSERT_EQ(stream->Commit(), 0u);
    EXPECT_TRUE(stream->Committed());
    EXPECT_EQ(Read(File("page.jpg")), "new page");
    // The stream is destroyed before the folder is listed, so the listing also shows what its
    // destructor leaves behind.
    stream.reset();
    EXPECT_EQ(Entries(dir_.path()), QStringList{"page.jpg"});
  }
  FileStream::UseUnnamedFiles(true);
}

// A camera-sized file is handed to the disk in parts while it still arrives; it takes its name
// whole at the commit, or is dropped whole, as a small one is.
TEST_F(FileStreamTest, ALargeFileWrittenInPartsCommitsWholeOrIsDroppedWhole) {
  // 5243003 bytes: the odd 123 at the end keep the size off any round block boundary.
  std::string picture(5 * 1024 * 1024 + 123, '\0');
  // i * 7 alone repeats every 256 bytes, so a block written at the wrong place could still compare
  // equal. The i / 4093 term shifts the pattern by one every 4093 bytes: byte 0 is 0, but byte
  // 4096 is 1.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 7 + i / 4093);
  const struct {
    bool unnamed;
    bool commit;
  } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.unnamed ? "file without a name" : "named temporary file")
                                    << (c.commit ? ", committed" : ", dropped"));
    FileStream::UseUnnamedFiles(c.unnamed);
    WriteFile(File("page.jpg"), "old page");
    std::unique_ptr<FileStream> stream;
    ASSERT_EQ(FileStream::Create(Path("page.jpg"), &stream), 0u);
    // Chunks as a transfer sends them, of uneven sizes.
    std::size_t done = 0;
    // The sizes run 131072, 208849, 86626, 164403 and so on, and after the first stay between
    // 77777 and 277776.
    for (std::size_t chunk = 131072; done < picture.size(); chunk = chunk % 200000 + 77777) {
      // Cuts the last chunk to what is left, so the sum is exactly the picture's size.
      const std::size_t n = std::min(chunk, picture.size() - done);
      ASSERT_EQ(stream->Write(picture.data() + done, n), 0u);
      done += n;
    }
    EXPECT_EQ(stream->Length(), picture.size());
    EXPECT_EQ(Read(File("page.jpg")), "old page");
    if (c.commit) {
      ASSERT_EQ(stream->Commit(), 0u);
      // EXPECT_EQ would print both five-megabyte strings on a mismatch.
      EXPECT_TRUE(Read(File("page.jpg")) == picture) << "the page is not the bytes written";
    }
    stream.reset();
    if (!c.commit) {
      EXPECT_EQ(Read(File("page.jpg")), "old page");
    }
    EXPECT_EQ(Entries(dir_.path()), QStringList{"page.jpg"});
  }
  FileStream::UseUnnamedFiles(true);
}

// A program killed during a transfer leaves its named temporary file; the next run removes the
// files of copies that are no longer running, and nothing else.
TEST_F(FileStreamTest, StaleTemporaryFilesOfEndedRunsAreRemoved) {
  // A child that exits at once supplies a process id that was real and has ended. _exit leaves out
  // the exit handlers and buffered output the child copied from the test program.
  const pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  // Until it is waited for, the ended child stays in the process table as a zombie and its id
  // still counts as existing.
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const qint64 running = QCoreApplication::applicationPid();
  // Names that must survive: two hold no process id, one is an ordinary note, one carries the id
  // of this running process, and one has an ended id but a suffix of four characters instead of
  // six.
  const QStringList keep = {
      "0001.JPG",
      QStringLiteral(".0002.JPG.paginor-%1-a1b2c3").arg(running),  // a transfer of ours, running
      QStringLiteral(".0002.JPG.paginor-%1-a1b2").arg(ended),      // not a name we make
      ".0002.JPG.XXXXXX",
      "notes.txt",
  };
  for (const QString& name : keep) WriteFile(File(name.toUtf8().constData()), "x");
  // The one name that meets the whole pattern, with an ended process id and a six-character
  // suffix, hence the count of 1 below.
  WriteFile(File(QStringLiteral(".0003.JPG.paginor-%1-q9w8e7").arg(ended).toUtf8().constData()),
            "half a page");
  EXPECT_EQ(FileStream::RemoveStaleTemporaryFiles(dir_.path().toStdString()), 1);
  QStringList expected = keep, actual = Entries(dir_.path());
  // Both lists are sorted because the folder listing has its own order, not that of keep.
  expected.sort();
  actual.sort();
  EXPECT_EQ(actual, expected);
}

TEST_F(FileStreamTest, AStreamDroppedBeforeCommitLeavesTheEarlierFileAndNoTemporaryFile) {
  WriteFile(File("page.jpg"), "old page");
  // The page is written once, before the loop, so the second pass also depends on the first having
  // left it alone.
  for (const bool abandonFirst : {false, true}) {
    std::unique_ptr<FileStream> stream;
    ASSERT_EQ(FileStream::Create(Path("page.jpg"), &stream), 0u);
    ASSERT_EQ(stream->Write("half a pa", 9), 0u);
    if (abandonFirst) {
      // After Abandon a commit must be refused, even though the write before it succeeded.
      stream->Abandon();
      EXPECT_NE(stream->Commit(), 0u);
    }
    stream.reset();
    EXPECT_EQ(Read(File("page.jpg")), "old page");
    EXPECT_EQ(Entries(dir_.path()), QStringList{"page.jpg"});
  }
}

TEST_F(FileStreamTest, ANewFileGetsTheUsualModeNotThePrivateModeOfATemporaryFile) {
  // The mask is fixed so the result does not depend on who runs the test: 0666 without the bits of
  // 022 is 0644. It belongs to the whole process, so the old one is put back straight after the
  // commit.
  const mode_t old = umask(022);
  std::unique_ptr<FileStream> stream;
  ASSERT_EQ(FileStream::Create(Path("new.jpg"), &stream), 0u);
  ASSERT_EQ(stream->Commit(), 0u);
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(Path("new.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(FileStreamTest, CreationFailuresAnswerFittingCodes) {
  WriteFile(File("plain"), "x");
  QDir(dir_.path()).mkdir("folder");
  const std::pair<std::string, sdk::Error> cases[] = {
      {Path("missing/page.jpg"), sdk::kErrDirectoryNotFound},
      {Path("plain/page.jpg"), sdk::kErrDirectoryNotFound},  // a file where a folder should be
      {Path("folder"), sdk::kErrFileOpen},                   // the target is a folder
      {Path("folder") + "/", sdk::kErrFileNaming},
      {"", sdk::kErrFileNaming},
  };
  for (const auto& [path, code] : cases) {
    SCOPED_TRACE(path);
    std::unique_ptr<FileStream> stream;
    EXPECT_EQ(FileStream::Create(path, &stream), code);
    EXPECT_EQ(stream, nullptr);
  }
  // The failed calls must leave nothing in the folder beyond the two entries made above.
  EXPECT_EQ(Entries(dir_.path()), (QStringList{"folder", "plain"}));
}

// A file-size limit stops a write as a full disk does: the write fails with "Disk full.", the
// stream cannot commit, and the earlier page survives.
TEST_F(FileStreamTest, AWriteStoppedByAFullDiskFailsAndKeepsTheEarlierFile) {
  WriteFile(File("page.jpg"), "old page");
  std::unique_ptr<FileStream> stream;
  ASSERT_EQ(FileStream::Create(Path("page.jpg"), &stream), 0u);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process when a write passes the limit; ignored, the write fails
  // with an error instead.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = saved;
  // The first 3000 bytes fit. The second 3000 would reach 6000, so at most 1096 of them can be
  // written.
  limit.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::string chunk(3000, 'x');
  const sdk::Error first = stream->Write(chunk.data(), chunk.size());
  std::uint64_t written = 0;
  const sdk::Error second = stream->Write(chunk.data(), chunk.size(), &written);
  // The limit holds for every file this process writes, test output included, so it is lifted
  // before any result is checked.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, sdk::kErrFileDiskFull);
  EXPECT_LT(written, chunk.size());
  // There is room again by now, so this error must come from the stream remembering its failed
  // write.
  EXPECT_EQ(stream->Commit(), sdk::kErrFileDiskFull);
  EXPECT_EQ(stream->Write("y", 1), sdk::kErrFileDiskFull) << "a failed stream takes no more";
  stream.reset();
  EXPECT_EQ(Read(File("page.jpg")), "old page");
  EXPECT_EQ(Entries(dir_.path()), QStringList{"page.jpg"});
}

// A really full disk: a small tmpfs (needs root; skipped elsewhere).
TEST_F(FileStreamTest, AFullTmpfsFailsTheReshootAndKeepsThePage) {
  const QString mountPoint = File("small");
  QDir(dir_.path()).mkdir("small");
  const std::string point = mountPoint.toStdString();
  // The mount is tried only as root, since && stops at the first false part.
  if (geteuid() != 0 || mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  // Unmounts on each way out of the test, failed ASSERTs included. Being declared before the
  // stream, it is destroyed after it, and MNT_DETACH lets the unmount succeed even while a file is
  // open.
  struct Unmount {
    std::string point;
    ~Unmount() { umount2(point.c_str(), MNT_DETACH); }
  } unmount{point};
  const QString page = mountPoint + "/page.jpg";
  WriteFile(page, std::string(20000, 'o'));
  std::unique_ptr<FileStream> stream;
  ASSERT_EQ(FileStream::Create(page.toStdString(), &stream), 0u);
  // The old page's 20000 bytes fit in the 65536 of the tmpfs, but these 100000 could not even if
  // it were empty.
  const std::string picture(100000, 'n');
  EXPECT_EQ(stream->Write(picture.data(), picture.size()), sdk::kErrFileDiskFull);
  EXPECT_NE(stream->Commit(), 0u);
  stream.reset();
  EXPECT_EQ(Read(page), std::string(20000, 'o'));
  EXPECT_EQ(Entries(mountPoint), QStringList{"page.jpg"});
}

}  // namespace
