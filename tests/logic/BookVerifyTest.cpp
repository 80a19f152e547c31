// Paginor Capture tests. The book's check on several threads: what it finds does not depend on
// how many threads hash the pages, the pages a caller hashes itself are looked at but not read,
// and a check on a lowered thread hashes on lowered threads.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <future>
#include <memory>

#include "capture/BookJournal.h"
#include "capture/BookVerify.h"
#include "tests/Process.h"
#include "tests/logic/BookTestFiles.h"
#include "tests/logic/PrintQString.h"

namespace book {
namespace {

QStringList Texts(const std::vector<Problem>& problems) {
  QStringList texts;
  for (const Problem& p : problems) texts << p.text;
  return texts;
}

// A book of 40 pages, each its own bytes, then spoilt in every way a page can be: changed in
// place, cut short, grown, missing, a link, a folder, and written over by another page's bytes.
class BookVerifyTest : public BookFolderTest {
 protected:
  static constexpr int kPages = 40;

  void SetUp() override {
    BookFolderTest::SetUp();
    std::unique_ptr<Book> book = OpenBook();
    ASSERT_NE(book, nullptr);
    for (int page = 1; page <= kPages; ++page) {
      ASSERT_EQ(Shoot(*book, page, Bytes(page)), QString());
    }
  }

  // 64 KiB and a few bytes more each, so that a page spans several of the hash's reads.
  static QByteArray Bytes(int page) {
    QByteArray bytes(65536 + page, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + page);
    return bytes;
  }

  QString File(int page) const { return Naming().FileName(page); }

  void Spoil() {
    QByteArray changed = Bytes(3);
    changed[40000] = static_cast<char>(changed[40000] ^ 1);
    WriteBytes(Path(File(3)), changed);
    WriteBytes(Path(File(8)), Bytes(8).left(1000));
    WriteBytes(Path(File(15)), Bytes(15) + "more");
    ASSERT_TRUE(QFile::remove(Path(File(21))));
    ASSERT_TRUE(QFile::remove(Path(File(22))));
    ASSERT_TRUE(QFile::link(Path(File(1)), Path(File(22))));
    ASSERT_TRUE(QFile::remove(Path(File(30))));
    ASSERT_TRUE(QDir().mkdir(Path(File(30))));
    WriteBytes(Path(File(39)), Bytes(40));
  }

  std::vector<Problem> Run(int workers) {
    VerifyOptions options;
    options.workers = workers;
    return Verify(dir_.path(), options);
  }
};

TEST_F(BookVerifyTest, EveryCountOfThreadsFindsTheSameProblemsInTheSameOrder) {
  ASSERT_TRUE(Whole(Run(4)));
  Spoil();
  const QStringList expected = {
      "0003.JPG: changed since it was saved", "0008.JPG: changed since it was saved",
      "0015.JPG: changed since it was saved", "0021.JPG: missing",
      "0022.JPG: is a link, not a file",      "0030.JPG: is a folder, not a file",
      "0039.JPG: changed since it was saved"};
  for (const int workers : {1, 2, 3, 8, kPages, 4 * kPages}) {
    SCOPED_TRACE(workers);
    const std::vector<Problem> problems = Run(workers);
    EXPECT_FALSE(Whole(problems));
    EXPECT_EQ(Texts(problems), expected);
  }
  // The default: one thread for each core.
  EXPECT_EQ(Texts(Verify(dir_.path())), expected);
}

// A page the caller hashes itself (the PDF, as it embeds it) is looked at only: there, a plain
// file of its size. Its bytes are the caller's to compare; a page the journal has recorded again
// under another hash since the caller read it is hashed as any other.
TEST_F(BookVerifyTest, PagesTheCallerHashesAreLookedAtButNotRead) {
  Spoil();
  const std::map<QString, PageRecord> current =
      ReadJournal(Path(QLatin1String(kJournalName))).Current();
  VerifyOptions options;
  options.workers = 3;
  for (const int page : {3, 8, 21, 22, 30}) {
    options.hashedByCaller[File(page)] = current.at(File(page)).sha256;
  }
  options.hashedByCaller[File(39)] = QByteArray(64, 'a');  // not the journal's hash of it
  const QStringList problems = Texts(Verify(dir_.path(), options));
  EXPECT_EQ(
      problems,
      QStringList({"0008.JPG: changed since it was saved", "0015.JPG: changed since it was saved",
                   "0021.JPG: missing", "0022.JPG: is a link, not a file",
                   "0030.JPG: is a folder, not a file", "0039.JPG: changed since it was saved"}));

  // Every page left to the caller: the check reads the journal and the manifest, no page.
  for (const auto& [file, record] : current) options.hashedByCaller[file] = record.sha256;
  const qint64 before = BytesReadSoFar();
  ASSERT_GE(before, 0) << "no /proc/self/io";
  const std::vector<Problem> looked = Verify(dir_.path(), options);
  const qint64 read = BytesReadSoFar() - before;
  EXPECT_LT(read, 65536) << "the pages were read";
  EXPECT_EQ(Texts(looked).size(), 6) << Texts(looked).join('\n').toStdString();
}

// The nice value of each thread of this program named `name`.
std::vector<int> NiceOfThreads(const QString& name) {
  std::vector<int> nice;
  for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (ReadBytes("/proc/self/task/" + task + "/comm").trimmed() != name.toUtf8()) continue;
    // The fields after the name in parentheses; the nice value is the 19th field of the line.
    const QByteArray stat = ReadBytes("/proc/self/task/" + task + "/stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 16) nice.push_back(fields[16].toInt());
  }
  return nice;
}

// File > Verify Book runs on a low lane: the threads its check hashes on are as low. A book of
// large sparse pages keeps them at work long enough to be seen, and the check is then cancelled.
TEST(BookVerify, ACheckOnALoweredThreadHashesOnLoweredThreads) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  constexpr qint64 kPageBytes = qint64{1} << 30;
  QByteArray journal =
      HeaderLine("Big book", QDateTime(QDate(2026, 12, 16), QTime(18, 40), Qt::UTC), {});
  for (int page = 1; page <= 8; ++page) {
    PageRecord r;
    r.file = Naming().FileName(page);
    r.page = page;
    r.right = page % 2 == 0;
    r.bytes = kPageBytes;
    r.sha256 = QByteArray(64, '0');
    r.time = QDateTime(QDate(2026, 12, 16), QTime(18, 41), Qt::UTC);
    journal += PageLine(r);
    WriteBytes(dir.filePath(r.file), {});
    ASSERT_EQ(::truncate(QFile::encodeName(dir.filePath(r.file)).constData(), kPageBytes), 0);
  }
  WriteBytes(dir.filePath(kJournalName), journal);

  std::atomic<bool> cancel{false};
  std::future<std::vector<Problem>> running = std::async(std::launch::async, [&] {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
    VerifyOptions options;
    options.cancel = &cancel;
    options.workers = 3;
    return Verify(dir.path(), options);
  });
  const std::unique_ptr<std::atomic<bool>, void (*)(std::atomic<bool>*)> cancelAtEnd(
      &cancel, [](std::atomic<bool>* flag) { *flag = true; });
  std::vector<int> nice;
  const bool seen = QTest::qWaitFor(
      [&] {
        nice = NiceOfThreads(QStringLiteral("verify-hash"));
        return nice.size() == 3 ||
               running.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
      },
      60000);
  ASSERT_TRUE(seen);
  ASSERT_EQ(nice.size(), 3u) << "the check ended before its threads were seen";
  for (const int value : nice) EXPECT_EQ(value, 10);
  cancel = true;
  ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(Whole(running.get()));
}

}  // namespace
}  // namespace book
