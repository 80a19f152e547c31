// Paginor Capture. Tests of the book: its journal, the resume at opening, the manifest, the lock
// and the check of a book on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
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
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "capture/Book.h"
#include "capture/BookJournal.h"
#include "tests/Process.h"
#include "tests/logic/BookTestFiles.h"
#include "tests/logic/PrintQString.h"

namespace book {
namespace {

// Checks that a book folder keeps its pages through stops, damage and use by two threads, by
// comparing what is on the disk with what the journal says. Scene writes page files at once but
// gathers the journal's lines in memory, so its Write must come last: it puts the journal down and
// then swaps in pipes, links and folders. The table test runs Verify, HoldsBook and Book::Open
// over one folder in that order, because a successful opening changes what a later Verify finds.
// Several BookFolderTest cases record pages, let the book go to free its lock, and open the folder
// again to see what lasted.
const QDateTime kStart = QDateTime(QDate(2026, 12, 16), QTime(18, 40, 1, 123), Qt::UTC);

// Answers 0 when stat fails. stat follows a link, so for a link this would be the time of its
// target.
qint64 MtimeNs(const QString& path) {
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  // The seconds are widened to 64 bits before the multiplication and stay integers: a time in
  // nanoseconds has 19 digits, more than a double can hold exactly.
  return qint64{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

// Every entry of a folder with the SHA-256 of its bytes (a link with its target, a pipe or a
// folder with its kind, none of them read): what "nothing was changed" compares.
std::map<QString, QByteArray> Snapshot(const QString& folder) {
  std::map<QString, QByteArray> files;
  // System is what lists named pipes and dangling links, Hidden what lists names such as .pipe.
  // Without them an entry that came, went or changed would slip through the comparison.
  for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                                    QDir::NoDotAndDotDot)) {
    const QFileInfo info(folder + '/' + name);
    // The link test has to come first, since isDir and isFile answer for a link's target: a link
    // to a page would otherwise be recorded as that page's bytes.
    if (info.isSymLink()) {
      files[name] = "link to " + info.symLinkTarget().toUtf8();
    } else if (info.isDir()) {
      files[name] = "folder";
    } else if (!info.isFile()) {
      files[name] = "neither a file nor a folder";
    } else {
      QFile file(info.filePath());
      QCryptographicHash hash(QCryptographicHash::Sha256);
      // The hash reads the file piece by piece, so the journal grown past 256 MiB is not held in
      // memory.
      if (file.open(QIODevice::ReadOnly)) hash.addData(&file);
      files[name] = hash.result().toHex();
    }
  }
  return files;
}

// Runs `call` on a thread of its own and waits for it, up to a deadline far beyond what it needs:
// a read that never ends (a named pipe, a device) then fails the test instead of hanging the
// suite. A call still running at the deadline cannot be stopped, so the test program ends there.
template <typename Call>
auto Within(const char* what, Call call) -> decltype(call()) {
  using Result = decltype(call());
  // The task is shared with the thread so that it outlives whichever side finishes first. It
  // carries the call's result, or its exception, to the future, and get hands it on.
  auto task = std::make_shared<std::packaged_task<Result()>>(std::move(call));
  std::future<Result> result = task->get_future();
  // Detached and not joined, because joining a thread that is stuck in a read would hang just as
  // the read does.
  std::thread([task] { (*task)(); }).detach();
  constexpr int kDeadlineSeconds = 30;
  if (result.wait_for(std::chrono::seconds(kDeadlineSeconds)) != std::future_status::ready) {
    ADD_FAILURE() << what << " has not ended after " << kDeadlineSeconds << " s";
    std::fflush(nullptr);
    // Returning is no way out: the stuck call still uses the caller's variables by reference.
    // _Exit runs no destructors and does not flush, which is why the streams are flushed just
    // before it.
    std::_Exit(1);
  }
  return result.get();
}

// Keeps the texts only, so that a case can list what it expects as plain strings. Whether a
// problem is a mere note is checked apart, by Whole.
QStringList Texts(const std::vector<Problem>& problems) {
  QStringList texts;
  for (const Problem& problem : problems) texts << problem.text;
  return texts;
}

// A book's folder as a test lays it out: page files and the journal's lines, written as the
// program would have written them, then broken the way the case says.
class Scene {
 public:
  // The scene neither creates nor removes the folder; the test's temporary folder does both.
  explicit Scene(const QString& folder) : folder_(folder) {}

  QString Path(const QString& file) const { return folder_ + '/' + file; }

  // A readable journal has this as its first line, so a case calls it before the others. Cases
  // about foreign journals leave it out and use Raw.
  void Header(int version = 1, const Naming& naming = {}) {
    QByteArray line = HeaderLine("Test book", kStart, naming);
    // HeaderLine takes no version, so another one is patched into its finished text: for version
    // 2, "paginor_journal":1 becomes "paginor_journal":2.
    if (version != 1) {
      line.replace("\"paginor_journal\":1", "\"paginor_journal\":" + QByteArray::number(version));
    }
    lines_ += line;
  }
  // Writes the page file and its journal line; `minutes` after the start, by the camera of the
  // side its number has unless `right` says.
  PageRecord Page(int page, const QString& serial = {}, double minutes = -1,
                  const Naming& naming = {}, std::optional<bool> right = std::nullopt) {
    PageRecord r;
    r.file = naming.FileName(page);
    r.page = page;
    // By default page 2 is a right page and page 3 a left one. Passing `right` records a side that
    // contradicts the number, as when the left camera shoots page 108.
    r.right = right.value_or(page % 2 == 0);
    r.kind = Kind::kPair;
    // Without a serial both the name and the serial stay empty, which stands for a page whose
    // camera is not known; the side check then has nothing to hold against it.
    r.camera = {serial.isEmpty() ? QString() : "Virtual Camera " + serial, serial};
    // The number, the serial and the padding of 1000 + page bytes give pages different sizes and
    // hashes. The same page by the same camera gives the same bytes again, so a case can write
    // page 3 twice and still have a whole book.
    const QByteArray bytes = "picture of page " + QByteArray::number(page) + " by " +
                             serial.toUtf8() + QByteArray(1000 + page, 'x');
    WriteBytes(Path(r.file), bytes);
    r.bytes = bytes.size();
    r.sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    // Taken after the write, because the write sets it: the line must hold the time the file
    // really has.
    r.mtimeNs = MtimeNs(Path(r.file));
    // Negative minutes mean half a minute per page number, so page 4 lies 120000 ms after the
    // start. Given minutes of 30.5 make 1830000 ms.
    r.time = kStart.addMSecs(static_cast<qint64>((minutes < 0 ? page * 0.5 : minutes) * 60000));
    // The line waits in memory until Write, while the page file is already on the disk. A case can
    // therefore remove or change the file and leave its line as it was.
    lines_ += PageLine(r);
    return r;
  }
  // An empty id: no camera on that side.
  void Cameras(const QString& left, const QString& right) {
    const auto camera = [](const QString& id) {
      return id.isEmpty() ? Camera{} : Camera{"Virtual Camera " + id, id};
    };
    // The order is left, then right; readers of the line find the right camera at index 1.
    lines_ += CamerasLineText({camera(left), camera(right)}, kStart);
  }
  // The scene does not remember the naming: a Page after this still gets the default one unless
  // the case passes another.
  void NamingChange(const Naming& naming) { lines_ += NamingLine(naming, kStart); }
  // Adds no newline of its own. Text without one, put last, is how a case makes a torn last line.
  void Raw(const QByteArray& text) { lines_ += text; }
  // Damages the lines written so far: `from`, which must be there, becomes `to`.
  void Edit(const QByteArray& from, const QByteArray& to) {
    // If the pattern no longer matched, the replacement would do nothing and the case would pass
    // or fail on an undamaged journal. Every occurrence is replaced, so the pattern has to be
    // narrow enough to hit one line.
    ASSERT_TRUE(lines_.contains(from)) << from.data();
    lines_.replace(from, to);
  }
  // A page file with no line (committed, then a stop before its line).
  void FileOnly(const QString& file, const QByteArray& bytes = "unjournaled page") {
    // Also serves to overwrite a page that has a line: other bytes under 0002.JPG after Page(2)
    // make it a changed page.
    WriteBytes(Path(file), bytes);
  }
  // Once the journal is written, what is under `file` is replaced by a named pipe, a link to
  // `target`, a folder, or (with `size`) a sparse file of that size.
  void Pipe(const QString& file) { specials_.push_back({file, Special::kPipe, {}, 0}); }
  // The target is stored as given, so a relative one such as .pipe is looked up in the book's
  // folder and can itself be a special of the same scene.
  void Link(const QString& file, const QString& target) {
    specials_.push_back({file, Special::kLink, target, 0});
  }
  void Folder(const QString& file) { specials_.push_back({file, Special::kFolder, {}, 0}); }
  // Put off until Write because the journal must exist before it can be lengthened. The added
  // length is a hole, so no 256 MiB are written.
  void Grow(const QString& file, qint64 size) {
    specials_.push_back({file, Special::kGrow, {}, size});
  }
  // Call it once, after everything is arranged. The journal is written before the specials are
  // made, since one of them may take the journal's own place, and opening a named pipe for writing
  // waits for a reader.
  void Write() {
    WriteBytes(Path(kJournalName), lines_);
    for (const Special& special : specials_) {
      const QByteArray path = QFile::encodeName(Path(special.file));
      // mkfifo, symlink and mkdir refuse a name that is taken, so the file written earlier goes
      // first. A name with no file makes unlink fail, which does not matter here. Growing needs
      // the file kept.
      if (special.kind != Special::kGrow) ::unlink(path.constData());
      switch (special.kind) {
        case Special::kPipe:
          ASSERT_EQ(::mkfifo(path.constData(), 0644), 0) << special.file.toStdString();
          break;
        case Special::kLink:
          ASSERT_EQ(::symlink(QFile::encodeName(special.target).constData(), path.constData()), 0)
              << special.file.toStdString();
          break;
        case Special::kFolder:
          ASSERT_EQ(::mkdir(path.constData(), 0755), 0) << special.file.toStdString();
          break;
        case Special::kGrow:
          ASSERT_EQ(::truncate(path.constData(), special.size), 0) << special.file.toStdString();
          break;
      }
    }
  }

 private:
  // A replacement waiting for Write. The target counts for kLink only, the size for kGrow only.
  struct Special {
    QString file;
    enum { kPipe, kLink, kFolder, kGrow } kind;
    QString target;
    qint64 size;
  };
  QString folder_;
  // The journal's text so far, kept off the disk so that Edit can still damage lines already
  // added.
  QByteArray lines_;
  std::vector<Special> specials_;
};

// A row of the table: how to lay the folder out, then what the three readers must answer. When
// openError is set, nextPage, pageCount and notes are not looked at, because the loop leaves the
// case after the refusal.
struct Case {
  const char* name;
  std::function<void(Scene&)> arrange;
  // What opening answers.
  QString openError;  // a part of the refusal; empty: it opens
  // One past the highest page number, not one past the count: pages 1 and 500 alone give 501.
  int nextPage;
  // Counts names and not lines, so a retake adds nothing. A page whose file is gone still counts,
  // and so does one taken in at the opening.
  int pageCount;
  QStringList notes;
  // What Verify says before the book is opened, and whether it counts the book whole.
  QStringList problems;
  // Not the same as having no problems: a torn last line is reported and still leaves the book
  // whole.
  bool whole;
};

// Puts each folder before Verify, HoldsBook and Book::Open. A refused folder must stay exactly as
// it was; an opened one is verified a second time to see what the opening put right.
TEST(BookTable, OpenAndVerify) {
  Naming lettered;
  lettered.prefix = "b";
  lettered.digits = 3;
  const Case cases[] = {
      {"whole",
       [](Scene& s) {
         s.Header();
         s.Cameras("A", "B");
         for (int page = 1; page <= 4; ++page) s.Page(page, page % 2 ? "A" : "B");
         // Neither a hidden file, nor a test shot, nor another name is a page.
         s.FileOnly(".0005.JPG");
         s.FileOnly("test_cam2.jpg");
         // Case matters in the extension, and 006.JPG below has three digits where this naming
         // asks for at least four.
         s.FileOnly("0006.jpg");
         s.FileOnly("006.JPG");
         s.FileOnly("notes.txt");
       },
       {},
       5,
       4,
       {},
       {},
       true},
      {"page missing",
       [](Scene& s) {
         s.Header();
         for (int page = 1; page <= 4; ++page) s.Page(page);
         // The line stays though the file goes: the page keeps its number, so four pages are
         // counted and the next is 5.
         QFile::remove(s.Path("0003.JPG"));
       },
       {},
       5,
       4,
       {"0003.JPG is missing from the book's folder."},
       {"0003.JPG: missing"},
       false},
      {"page changed in size",
       [](Scene& s) {
         s.Header();
         for (int page = 1; page <= 4; ++page) s.Page(page);
         // Far shorter than the thousand and more bytes its line records, so the size alone gives
         // the change away.
         s.FileOnly("0002.JPG", "another picture");
       },
       {},
       5,
       4,
       {"0002.JPG changed since it was saved."},
       {"0002.JPG: changed since it was saved"},
       false},
      {"page changed, same size",
       [](Scene& s) {
         s.Header();
         const PageRecord r = s.Page(1);
         QByteArray bytes = ReadBytes(s.Path(r.file));
         // The last byte belongs to the padding of 'x', so this changes the content and keeps the
         // size.
         bytes[bytes.size() - 1] = 'y';
         s.FileOnly(r.file, bytes);
         // Leaves the access time alone and sets the modification time five seconds or nearly so
         // past the recorded one. On a coarse file system clock the rewrite alone might have left
         // the same time.
         struct timespec times[2] = {{0, UTIME_OMIT}, {r.mtimeNs / 1000000000 + 5, 0}};
         utimensat(AT_FDCWD, QFile::encodeName(s.Path(r.file)).constData(), times, 0);
       },
       {},
       2,
       1,
       {"0001.JPG changed since it was saved."},
       {"0001.JPG: changed since it was saved"},
       false},
      {"page touched, bytes the same",
       [](Scene& s) {
         s.Header();
         const PageRecord r = s.Page(1);
         // Only the time moves here. No note and no problem may follow, so a different time cannot
         // by itself count as a change.
         struct timespec times[2] = {{0, UTIME_OMIT}, {r.mtimeNs / 1000000000 + 5, 0}};
         utimensat(AT_FDCWD, QFile::encodeName(s.Path(r.file)).constData(), times, 0);
       },
       {},
       2,
       1,
       {},
       {},
       true},
      {"page committed without its line",
       [](Scene& s) {
         s.Header();
         for (int page = 1; page <= 4; ++page) s.Page(page);
         // Fits the naming and has no line, so the opening gives it one: the count goes from 4 to
         // 5 and the next page from 5 to 6.
         s.FileOnly("0005.JPG");
       },
       {},
       6,
       5,
       {"0005.JPG was on the disk without a journal line (a stop right after it was saved); it "
        "is now in the journal."},
       {"0005.JPG: not in the journal"},
       false},
      {"extra page under an earlier naming",
       [lettered](Scene& s) {
         s.Header(1, lettered);
         s.Page(1, {}, -1, lettered);
         // The book now uses the default naming, but b003.JPG still fits the one in the header. It
         // is taken in as page 3, which makes the next page 4.
         s.NamingChange(Naming{});
         s.Page(2);
         s.FileOnly("b003.JPG");
       },
       {},
       4,
       3,
       {"b003.JPG was on the disk without a journal line (a stop right after it was saved); it "
        "is now in the journal."},
       {"b003.JPG: not in the journal"},
       false},
      {"torn last line",
       [](Scene& s) {
         s.Header();
         for (int page = 1; page <= 2; ++page) s.Page(page);
         // The missing newline is what makes this a cut-off line and not an unreadable one. It
         // would have held checks and no page, so the book stays whole without it.
         s.Raw(R"({"file":"0002.JPG","checks":["blu)");
       },
       {},
       3,
       2,
       {"The journal's last line was cut off (a stop while it was written); it was left out."},
       {"paginor-journal.jsonl: the last line was cut off (a stop while it was written); it is "
        "left out"},
       true},
      {"torn page line, its page on the disk",
       [](Scene& s) {
         s.Header();
         for (int page = 1; page <= 2; ++page) s.Page(page);
         s.FileOnly("0003.JPG");
         // Nothing is used from the torn line, not even the name it shows. Page 3 comes back
         // through its file, like a page that never had a line.
         s.Raw(R"({"file":"0003.JPG","page":3,"si)");
       },
       {},
       4,
       3,
       {"The journal's last line was cut off (a stop while it was written); it was left out.",
        "0003.JPG was on the disk without a journal line (a stop right after it was saved); it "
        "is now in the journal."},
       {"paginor-journal.jsonl: the last line was cut off (a stop while it was written); it is "
        "left out",
        "0003.JPG: not in the journal"},
       false},
      {"unreadable line in the middle",
       [](Scene& s) {
         s.Header();
         s.Page(1);
         s.Raw("this is not json\n");
         // Sound JSON in the shape of a page line, but its name leads out of the folder, so it is
         // reported as unreadable just like the line before it.
         s.Raw(R"({"file":"../outside.JPG","page":2,"side":"right","kind":"pair","bytes":1,)"
               R"("sha256":"00000000000000000000000000000000000000000000000000000000000000aa"})"
               "\n");
         s.Raw(R"({"some_future_line":{"x":1},"time":"2027-01-01T00:00:00.000Z"})"
               "\n");
         s.Page(2);
       },
       {},
       3,
       2,
       {"Line 3 of the journal cannot be read; it was left out.",
        "Line 4 of the journal cannot be read; it was left out."},
       {"paginor-journal.jsonl: line 3 cannot be read",
        "paginor-journal.jsonl: line 4 cannot be read"},
       false},
      {"foreign journal",
       [](Scene& s) {
         // Valid JSON without the header's key, which must be told apart from a first line that is
         // no JSON. The page beside it must not be taken in.
         s.Raw("{\"hello\":1}\n");
         s.FileOnly("0001.JPG");
       },
       "that is not a Paginor Capture book journal (its first line is JSON but not a Paginor "
       "Capture header)",
       0,
       0,
       {},
       {"paginor-journal.jsonl: not a Paginor Capture book journal (its first line is JSON but "
        "not a Paginor Capture header)"},
       false},
      {"journal that is not JSON",
       [](Scene& s) { s.Raw("0001.JPG 12:00\n"); },
       "that is not a Paginor Capture book journal (its first line is not JSON)",
       0,
       0,
       {},
       {"paginor-journal.jsonl: not a Paginor Capture book journal (its first line is not JSON)"},
       false},
      {"newer version",
       [](Scene& s) {
         s.Header(2);
         s.Page(1);
       },
       "written by a newer version of Paginor Capture (journal version 2)",
       0,
       0,
       {},
       {"paginor-journal.jsonl: written by a newer version (journal version 2)"},
       false},
      {"gap in the numbering",
       [](Scene& s) {
         s.Header();
         // Only the check names the gap. The opening has no note on it and goes on after the
         // highest number, at 6.
         for (int page : {1, 2, 4, 5}) s.Page(page);
       },
       {},
       6,
       4,
       {},
       {"0003.JPG: no such page (a gap in the numbering)"},
       false},
      {"long gap in the numbering",
       [](Scene& s) {
         s.Header();
         // Neighbouring gaps are joined, so the 498 absent pages from 2 to 499 make one problem.
         for (int page : {1, 500}) s.Page(page);
       },
       {},
       501,
       2,
       {},
       {"0002.JPG to 0499.JPG: no such pages (a gap in the numbering)"},
       false},
      {"camera on the wrong side",
       [](Scene& s) {
         s.Header();
         s.Cameras("A", "B");
         s.Page(1, "A");
         s.Page(2, "B");
         // C is in no cameras line, so it has stood on neither side. A has stood on the left only,
         // which makes even page 4 wrong for it.
         s.Page(3, "C");
         s.Page(4, "A");
         s.Cameras("D", "B");  // a camera changed: D stands on the left from here on
         s.Page(5, "D");
         s.Page(6, "B");
         s.Page(7);  // adopted: no camera to check
       },
       {},
       8,
       7,
       {},
       {"0003.JPG: shot by Virtual Camera C C, which never stood on the left side",
        "0004.JPG: shot by Virtual Camera A A, which never stood on the right side"},
       false},
      {"a line with a NUL byte",
       [](Scene& s) {
         s.Header();
         for (int page = 1; page <= 3; ++page) s.Page(page);
         // Read past the NUL, "file" would be another key and the line one of no known shape.
         QByteArray damaged = R"({"file":"0002.JPG")";
         // Index 4 is the l of "file", after the brace, the quote, f and i. Overwriting it keeps
         // the line's length, and the newline, so the lines after it keep their numbers.
         damaged[4] = '\0';
         s.Edit(R"({"file":"0002.JPG")", damaged);
       },
       {},
       4,
       3,
       {"Line 3 of the journal cannot be read; it was left out.",
        "0002.JPG was on the disk without a journal line (a stop right after it was saved); it "
        "is now in the journal."},
       {"paginor-journal.jsonl: line 3 cannot be read", "0002.JPG: not in the journal"},
       false},
      {"a naming line no book can have",
       [](Scene& s) {
         Naming hidden;
         hidden.prefix = "../";
         s.Header();
         s.Page(1);
         // NamingLine writes what it is given, so it is the reading that must turn this down. With
         // the line left out the default naming stays in force and 0002.JPG is still page 2.
         s.NamingChange(hidden);
         s.Page(2);
       },
       {},
       3,
       2,
       {"Line 3 of the journal cannot be read; it was left out."},
       {"paginor-journal.jsonl: line 3 cannot be read"},
       false},
      // Only plain files are read: a link is never followed, a named pipe or a device never
      // waited on, and each is named.
      {"journal is a named pipe",
       [](Scene& s) {
         s.Header();
         s.Page(1);
         // Opening a pipe that nobody writes to blocks, so a reader that did not look at the kind
         // first would be caught by the deadline in Within.
         s.Pipe(kJournalName);
       },
       "is a named pipe, not a file. Nothing was changed.",
       0,
       0,
       {},
       {"paginor-journal.jsonl: is a named pipe, not a file"},
       false},
      {"journal is a link to a device",
       [](Scene& s) {
         s.Header();
         // Followed, this link would deliver zero bytes without end.
         s.Link(kJournalName, "/dev/zero");
       },
       "is a link, not a file. Nothing was changed.",
       0,
       0,
       {},
       {"paginor-journal.jsonl: is a link, not a file"},
       false},
      {"journal larger than any book's",
       [](Scene& s) {
         s.Header();
         // 256 << 20 is 268435456 bytes; one more is the smallest size over the limit.
         s.Grow(kJournalName, (qint64{256} << 20) + 1);
       },
       "is larger than 256 MiB",
       0,
       0,
       {},
       {"paginor-journal.jsonl: is larger than 256 MiB"},
       false},
      {"pages that are a link to a device, a named pipe, a folder",
       [](Scene& s) {
         s.Header();
         for (int page = 1; page <= 4; ++page) s.Page(page);
         // These three keep their journal lines, so the book still counts four pages and goes on
         // at 5, and each is named as a saved page that is not there.
         s.Link("0001.JPG", "/dev/zero");
         s.Pipe("0002.JPG");
         s.Folder("0003.JPG");
       },
       {},
       5,
       4,
       {"0001.JPG is a link, not a file; the page saved under that name is not there.",
        "0002.JPG is a named pipe, not a file; the page saved under that name is not there.",
        "0003.JPG is a folder, not a file; the page saved under that name is not there."},
       {"0001.JPG: is a link, not a file", "0002.JPG: is a named pipe, not a file",
        "0003.JPG: is a folder, not a file"},
       false},
      {"page names without a line: a link to a named pipe, a named pipe, a link to a page",
       [](Scene& s) {
         s.Header();
         for (int page = 1; page <= 2; ++page) s.Page(page);
         // Hidden and not a page's name, so it is not reported itself; it is only what the link
         // below leads to.
         s.Pipe(".pipe");
         s.Link("0003.JPG", ".pipe");
         s.Pipe("0004.JPG");
         // Even a link to a sound page of the same book is left out. None of the refused names
         // moves the numbering: the next page stays 3, although an entry named 0003.JPG exists.
         s.Link("0005.JPG", "0001.JPG");
       },
       {},
       3,
       2,
       {"0003.JPG is a link, not a file; it was not taken into the journal.",
        "0004.JPG is a named pipe, not a file; it was not taken into the journal.",
        "0005.JPG is a link, not a file; it was not taken into the journal."},
       {"0003.JPG: is a link, not a file", "0004.JPG: is a named pipe, not a file",
        "0005.JPG: is a link, not a file"},
       false},
      {"manifest is a named pipe",
       [](Scene& s) {
         s.Header();
         for (int page = 1; page <= 2; ++page) s.Page(page);
         // Does not stand in the way of the opening. Afterwards no problem may start with
         // "manifest", so the pipe must have given way to a proper file.
         s.Pipe(kManifestName);
       },
       {},
       3,
       2,
       {},
       {},
       true},
      {"a pair shot over the parity",
       [](Scene& s) {
         s.Header();
         s.Cameras("A", "B");
         for (int page = 1; page <= 108; ++page) s.Page(page, page % 2 ? "A" : "B");
         // The start number set back by one: the left camera shoots an even page.
         s.Page(108, "A", -1, {}, false);
         // The second line for page 108 takes the place of the first, so there are 109 pages
         // although 110 page lines were written. Both crossed pages are named, each with the
         // camera that shot it.
         s.Page(109, "B", -1, {}, true);
       },
       {},
       110,
       109,
       {},
       {"0108.JPG: a right page's number, shot by the left page's camera (Virtual Camera A A)",
        "0109.JPG: a left page's number, shot by the right page's camera (Virtual Camera B B)"},
       false},
      {"one camera, then two: the one camera's pages are all left pages",
       [](Scene& s) {
         s.Header();
         s.Page(1, "A", -1, {}, false);  // before any cameras line: nothing to judge by
         s.Cameras("A", "");
         // While the right side has no camera, even pages from the left one are in order. The
         // parity is judged by the cameras line in force at the page, not by the one that comes
         // later.
         for (int page = 2; page <= 4; ++page) s.Page(page, "A", -1, {}, false);
         s.Cameras("A", "B");
         for (int page = 5; page <= 6; ++page) s.Page(page, page % 2 ? "A" : "B");
         s.FileOnly("0007.JPG");  // adopted at the opening, on the side of its number
       },
       {},
       8,
       7,
       {"0007.JPG was on the disk without a journal line (a stop right after it was saved); it "
        "is now in the journal."},
       {"0007.JPG: not in the journal"},
       false},
      {"retakes and replaces: the last line of a name counts",
       [](Scene& s) {
         s.Header();
         for (int page = 1; page <= 4; ++page) s.Page(page);
         // Writes the same bytes and a further line under a known name, which adds no page.
         s.Page(3);
         s.Page(2);
       },
       {},
       5,
       4,
       {},
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Scene scene(dir.path());
    c.arrange(scene);
    scene.Write();
    const std::vector<Problem> problems = Within("Verify", [&] { return Verify(dir.path()); });
    QStringList texts = Texts(problems);
    // A scene writes no manifest, so what Verify says about it would crowd each list. Only the
    // texts lose it; `problems` keeps it for the calls to Whole below.
    texts.removeIf([](const QString& t) { return t.startsWith("manifest-sha256.txt"); });
    EXPECT_EQ(texts, c.problems);
    if (c.openError.isEmpty()) {
      // Without a manifest Verify says so as a note, which leaves the book whole.
      EXPECT_EQ(Whole(problems), c.whole);
    } else {
      EXPECT_FALSE(Whole(problems));
    }
    // A journal that is not a plain file is not looked into: no book is there to open.
    EXPECT_EQ(Within("HoldsBook", [&] { return HoldsBook(dir.path()); }),
              !c.openError.contains("not a Paginor") && !c.openError.contains(", not a file"));

    // Taken after Verify and HoldsBook have run, so the comparison further down shows what the
    // opening alone did.
    const auto before = Snapshot(dir.path());
    QString error;
    const std::unique_ptr<Book> book =
        Within("Opening", [&] { return Book::Open(dir.path(), false, {}, {}, &error); });
    if (!c.openError.isEmpty()) {
      EXPECT_EQ(book, nullptr);
      EXPECT_TRUE(error.contains(c.openError)) << error.toStdString();
      EXPECT_TRUE(error.contains(dir.path())) << error.toStdString();
      // New and hidden names count as well, so a lock file left behind by the refusal would also
      // fail here.
      EXPECT_EQ(Snapshot(dir.path()), before) << "a refused book must stay as it was";
      continue;
    }
    // Ends the whole test and not just this case, since the lines below use the book.
    ASSERT_NE(book, nullptr) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(book->resume().nextPage, c.nextPage);
    EXPECT_EQ(book->resume().pageCount, c.pageCount);
    EXPECT_EQ(book->resume().notes, c.notes);
    EXPECT_EQ(static_cast<int>(book->Pages().size()), c.pageCount);
    EXPECT_EQ(book->Name(), "Test book");
    // Opening took in what was on the disk and wrote the manifest; a missing or changed page
    // stays a problem until it is reshot, and an unreadable line stays unreadable.
    const std::vector<Problem> after = Within("Verify", [&] { return Verify(dir.path()); });
    // Joined so that one search covers all the notes.
    const QString said = c.notes.join(' ');
    // The state after the opening follows from the notes. A page taken in settles its problem, so
    // "page committed without its line" turns whole. The case with the NUL byte also takes its
    // page in, but its unreadable line remains, so it does not.
    EXPECT_EQ(Whole(after), (c.whole || said.contains("now in the journal")) &&
                                !said.contains("cannot be read; it was left out"))
        << Texts(after).join('\n').toStdString();
    for (const Problem& problem : after) {
      EXPECT_FALSE(problem.text.contains("not in the journal")) << problem.text.toStdString();
      EXPECT_FALSE(problem.text.startsWith("manifest")) << problem.text.toStdString();
    }
  }
}

// Tests both directions. Zeros may fill a number only up to the set width, so 12345.JPG passes at
// four digits while 0012.JPG fails at three. 0000.JPG is no page, as numbers start at 1, and
// 99999999999 does not fit an int.
TEST(BookNaming, FileNameAndPageOf) {
  Naming n;
  EXPECT_EQ(n.FileName(5), "0005.JPG");
  // The digit count is a least width: longer numbers are written in full, not cut.
  EXPECT_EQ(n.FileName(12345), "12345.JPG");
  const struct {
    const char* prefix;
    int digits;
    const char* suffix;
    const char* file;
    int page;  // 0: not a page of the naming
  } cases[] = {
      {"", 4, "", "0005.JPG", 5},
      {"", 4, "", "12345.JPG", 12345},
      {"", 4, "", "005.JPG", 0},
      {"", 3, "", "0012.JPG", 0},
      {"", 4, "", "0005.jpg", 0},
      {"", 4, "", "0000.JPG", 0},
      {"", 4, "", "00a5.JPG", 0},
      {"", 4, "", ".JPG", 0},
      {"", 4, "", "99999999999.JPG", 0},
      {"book_", 3, "_a", "book_027_a.JPG", 27},
      {"book_", 3, "_a", "book_027.JPG", 0},
      {"", 0, "", "7.JPG", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Naming naming;
    naming.prefix = c.prefix;
    naming.digits = c.digits;
    naming.suffix = c.suffix;
    EXPECT_EQ(naming.PageOf(c.file).value_or(0), c.page);
  }
}

// The format as it is written down, read by the library: a writer and a reader that agreed on a
// wrong format would pass every other test.
TEST(BookJournal, ReadsTheDocumentedFormat) {
  const QByteArray text =
      R"({"paginor_journal":1,"book":"Herbal","created":"2026-12-16T18:40:01.123Z","naming":{"prefix":"","digits":4,"suffix":"","extension":".JPG"}})"
      "\n"
      R"({"cameras":{"left":{"camera":"Cam L","serial":"111"},"right":{"camera":"Cam R","serial":"222"}},"time":"2026-12-16T18:40:02.000Z"})"
      "\n"
      R"({"file":"0005.JPG","page":5,"side":"left","kind":"retake","camera":"Cam L","serial":"111","bytes":123456,"sha256":"a8a2f6ebe286697c527eb35a58b5539532e9b3ae3b64d4eb0a46fb657b41562c","mtime_ns":1797446401123456789,"time":"2026-12-16T18:40:03.456Z","previous_sha256":"b8a2f6ebe286697c527eb35a58b5539532e9b3ae3b64d4eb0a46fb657b41562c","future_key":[1,2]})"
      "\n"
      R"({"file":"0005.JPG","checks":["blurred","same"],"time":"2026-12-16T18:40:04.000Z"})"
      "\n"
      R"({"naming":{"prefix":"x","digits":3,"suffix":"","extension":".JPG"},"time":"2026-12-16T18:40:05.000Z"})"
      "\n";
  const Journal j = ReadJournalText(text);
  ASSERT_EQ(j.status, Journal::Status::kOk);
  EXPECT_EQ(j.name, "Herbal");
  EXPECT_EQ(j.created, kStart);
  // The page line carries a key called future_key, so an unknown key does not spoil a line.
  EXPECT_TRUE(j.badLines.empty());
  ASSERT_EQ(j.cameras.size(), 1u);
  EXPECT_EQ(j.cameras[0].cameras[1], (Camera{"Cam R", "222"}));
  // The checks line also names 0005.JPG, yet it adds no page of its own.
  ASSERT_EQ(j.pages.size(), 1u);
  const PageRecord& r = j.pages[0];
  EXPECT_EQ(r.file, "0005.JPG");
  EXPECT_EQ(r.page, 5);
  EXPECT_FALSE(r.right);
  EXPECT_EQ(r.kind, Kind::kRetake);
  EXPECT_EQ(r.camera, (Camera{"Cam L", "111"}));
  EXPECT_EQ(r.bytes, 123456);
  EXPECT_EQ(r.mtimeNs, 1797446401123456789);  // beyond a double's exact integers
  // 18:40:03.456 less the start at 18:40:01.123 is 2333 ms.
  EXPECT_EQ(r.time, kStart.addMSecs(2333));
  EXPECT_EQ(r.previousSha256.left(4), "b8a2");
  // The header's naming and the one of the later line are both kept; `naming` is the last of them,
  // the one in force.
  ASSERT_EQ(j.namings.size(), 2u);
  EXPECT_EQ(j.naming.prefix, "x");
  EXPECT_EQ(j.naming.digits, 3);

  // What the library writes reads back the same, odd characters included.
  PageRecord w = r;
  // A quote, a backslash, a tab and a control character have to be escaped in JSON, and the umlaut
  // takes more than one byte in UTF-8.
  w.camera = {"Cam \"Q\" \\ \t\x01 Ärger", "s/n 7"};
  // An empty hash must leave the key out altogether and not write an empty text.
  w.previousSha256.clear();
  const QByteArray line = PageLine(w);
  EXPECT_TRUE(line.startsWith(R"({"file":"0005.JPG","page":5,"side":"left",)")) << line.data();
  EXPECT_FALSE(line.contains("previous_sha256"));
  // Only the newline that ends the line: one inside a field would break the record into two
  // journal lines.
  EXPECT_EQ(line.count('\n'), 1);
  // A page line can be read only behind a header, so one is put in front.
  const Journal back = ReadJournalText(HeaderLine("b", kStart, {}) + line);
  ASSERT_EQ(back.pages.size(), 1u);
  EXPECT_EQ(back.pages[0].camera, w.camera);
  EXPECT_EQ(back.pages[0].mtimeNs, w.mtimeNs);
  EXPECT_TRUE(HeaderLine("b", kStart, {}).startsWith(R"({"paginor_journal":1,"book":"b",)"));
}

// A journal that is there but cannot be this program's is named with what is wrong with it, by
// the check and by the opening alike; only a folder without one "holds no book".
TEST(BookTable, ForeignJournalsSayWhatIsWrong) {
  // A sound header for the cases to cut or alter, so that what is refused is the damage and
  // nothing else.
  const QByteArray header = HeaderLine("Test book", kStart, {});
  const struct {
    const char* name;
    QByteArray journal;
    const char* reason;  // empty: a newer version's
  } cases[] = {
      {"empty", "", "the file is empty"},
      {"first line cut off", header.left(header.size() / 2), "its first line is cut off"},
      {"first line not JSON", "paginor journal 1\n" + header, "its first line is not JSON"},
      {"first line torn, then lines", header.left(40) + "\n" + header,
       "its first line is not JSON"},
      {"JSON but an array", "[1,2,3]\n", "its first line is JSON but not a Paginor Capture header"},
      {"version as a text",
       QByteArray(header).replace("\"paginor_journal\":1", "\"paginor_journal\":\"1\""),
       "its first line is JSON but not a Paginor Capture header"},
      {"version 0", QByteArray(header).replace("\"paginor_journal\":1", "\"paginor_journal\":0"),
       "its first line is JSON but not a Paginor Capture header"},
      {"version 1.5",
       QByteArray(header).replace("\"paginor_journal\":1", "\"paginor_journal\":1.5"),
       "its first line is JSON but not a Paginor Capture header"},
      {"no naming",
       R"({"paginor_journal":1,"book":"b","created":"2026-12-16T18:40:01.123Z"})"
       "\n",
       "its header's naming cannot be a book's: it is not a naming"},
      {"header over 1 MiB",
       QByteArray(header).replace("\"book\":\"Test book\"",
                                  "\"book\":\"" + QByteArray(1 << 20, 'b') + "\""),
       "its first line is longer than 1 MiB"},
      {"NUL byte in the header",
       QByteArray(header).replace("Test book", QByteArray("Test\0book", 9)),
       "its first line holds a NUL byte"},
      {"naming with a leading dot", HeaderLine("Test book", kStart, Naming{".", 4, "", ".JPG"}),
       "its header's naming cannot be a book's: the prefix starts with a dot"},
      {"newer, with a naming it cannot know",
       R"({"paginor_journal":7,"naming":"by chapter"})"
       "\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteBytes(dir.filePath(kJournalName), c.journal);
    // An empty reason marks the newer version's journal. Its naming is a plain text, which version
    // 1 does not know, and the answer must still speak of the version and not of the naming.
    const bool newer = QByteArray(c.reason).isEmpty();
    const QString problem =
        newer ? QString("paginor-journal.jsonl: written by a newer version (journal version 7)")
              : QString("paginor-journal.jsonl: not a Paginor Capture book journal (%1)")
                    .arg(c.reason);
    // Exactly one problem: with no readable journal there is nothing to say about pages or the
    // manifest.
    EXPECT_EQ(Texts(Verify(dir.path())), QStringList{problem});
    // A newer version's journal still counts as a book that is there; a foreign one does not.
    EXPECT_EQ(HoldsBook(dir.path()), newer);
    QString error;
    // Even with leave to create, an existing journal must not be replaced by a new one. The
    // comparison of its bytes at the end of the loop makes sure of that.
    EXPECT_EQ(Book::Open(dir.path(), true, {}, {}, &error), nullptr);
    EXPECT_TRUE(error.contains(newer ? QString("(journal version 7)")
                                     : QString("that is not a Paginor Capture book journal (%1). "
                                               "Nothing was changed.")
                                           .arg(c.reason)))
        << error.toStdString();
    EXPECT_EQ(ReadBytes(dir.filePath(kJournalName)), c.journal);
  }
}

// A journal's naming is checked as the window's name fields are: the header with one that breaks
// it is refused, a naming line with one cannot be read, and the library writes neither.
TEST(BookJournal, NamingIsCheckedLikeTheNameFields) {
  const struct {
    Naming naming;
    const char* problem;  // empty: a naming a book can have
  } cases[] = {
      {{"", 4, "", ".JPG"}, ""},
      {{"Book of hours ", 1, "_a..b", ".CR2"}, ""},
      {{"vol..2_", 99, "", ".JPG"}, ""},
      {{".", 4, "", ".JPG"}, "the prefix starts with a dot"},
      {{"..", 4, "", ".JPG"}, "the prefix starts with a dot"},
      {{".hidden_", 4, "", ".JPG"}, "the prefix starts with a dot"},
      {{"../up_", 4, "", ".JPG"}, "the prefix holds a \"/\""},
      {{"a/b", 4, "", ".JPG"}, "the prefix holds a \"/\""},
      {{"", 4, "/x", ".JPG"}, "the suffix holds a \"/\""},
      {{"", 4, "", ".J/G"}, "the extension holds a \"/\""},
      {{"", 4, "", "JPG"}, "the extension does not start with a dot"},
      {{"", 4, "", ""}, "the extension does not start with a dot"},
      {{"a\tb", 4, "", ".JPG"}, "the prefix holds a control character"},
      {{QString("a") + QChar(0) + "b", 4, "", ".JPG"}, "the prefix holds a control character"},
      {{"", 4, QString(QChar(0x85)), ".JPG"}, "the suffix holds a control character"},
      {{"", 0, "", ".JPG"}, ""},
      {{"", -3, "", ".JPG"}, "the digit count is -3, not 0 to 99"},
      {{"", 100, "", ".JPG"}, "the digit count is 100, not 0 to 99"},
      {{QString(250, 'p'), 4, "", ".JPG"},
       "its page names are longer than a file name may be (255 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.naming.prefix.toStdString() + "|" + std::to_string(c.naming.digits) + "|" +
                 c.naming.suffix.toStdString() + "|" + c.naming.extension.toStdString());
    // An empty problem marks a naming that must pass all the ways in: the header, a naming line
    // and the opening.
    const bool good = QByteArray(c.problem).isEmpty();
    EXPECT_EQ(NamingProblem(c.naming), QString(c.problem));

    // HeaderLine writes a bad naming as it is told, so the refusal has to come from the reader,
    // which calls the whole journal foreign.
    const Journal header = ReadJournalText(HeaderLine("b", kStart, c.naming));
    EXPECT_EQ(header.status, good ? Journal::Status::kOk : Journal::Status::kForeign);
    if (!good) {
      EXPECT_EQ(header.headerProblem,
                QString("its header's naming cannot be a book's: %1").arg(c.problem));
    }
    const Journal line =
        ReadJournalText(HeaderLine("b", kStart, {}) + NamingLine(c.naming, kStart));
    EXPECT_EQ(line.badLines, good ? std::vector<int>{} : std::vector<int>{2});
    EXPECT_EQ(line.naming, good ? c.naming : Naming{});

    // Declared ahead of the books below, so they are closed before the folder is removed.
    QTemporaryDir dir;
    QString error;
    const std::unique_ptr<Book> book = Book::Open(dir.path(), true, {}, c.naming, &error);
    EXPECT_EQ(book != nullptr, good) << error.toStdString();
    if (good) {
      EXPECT_EQ(book->naming(), c.naming);
      continue;
    }
    EXPECT_TRUE(error.contains(QString("with these page names: %1.").arg(c.problem)))
        << error.toStdString();
    // The naming is judged before anything is written, so the folder is still free for the plain
    // book opened next.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(kJournalName)));
    const std::unique_ptr<Book> plain = Book::Open(dir.path(), true, {}, {}, &error);
    ASSERT_NE(plain, nullptr) << error.toStdString();
    const QByteArray before = ReadBytes(dir.filePath(kJournalName));
    // An open book turns the naming down too, and the bytes compared around the call show that no
    // part of a line was written.
    EXPECT_TRUE(plain->RecordNaming(c.naming).contains(c.problem));
    EXPECT_EQ(ReadBytes(dir.filePath(kJournalName)), before);
  }
}

// A cancelled check ends at once, however much is left to read, and never counts the book whole.
TEST(BookVerify, ACancelledCheckEndsPromptlyAndIsNotWhole) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A hundred pages of 1 GiB each, sparse: the whole check would read 100 GiB.
  constexpr qint64 kPageBytes = qint64{1} << 30;
  QByteArray journal = HeaderLine("Big book", kStart, {});
  for (int page = 1; page <= 100; ++page) {
    PageRecord r;
    r.file = Naming().FileName(page);
    r.page = page;
    r.right = page % 2 == 0;
    r.bytes = kPageBytes;
    r.sha256 = QByteArray(64, '0');
    r.time = kStart;
    journal += PageLine(r);
    // Created empty and then lengthened: the file takes next to no room on the disk, but reading
    // it still has to go through 1 GiB of zeros.
    WriteBytes(dir.filePath(r.file), {});
    ASSERT_EQ(::truncate(QFile::encodeName(dir.filePath(r.file)).constData(), kPageBytes), 0);
  }
  WriteBytes(dir.filePath(kJournalName), journal);
  const QString cancelled =
      "The check was cancelled before its end: the book is not known to be whole.";

  // Set before the check starts. The answer is the one cancelled problem, with nothing about the
  // pages or the manifest beside it.
  std::atomic<bool> cancel{true};
  const std::vector<Problem> before = Verify(dir.path(), &cancel);
  EXPECT_EQ(Texts(before), QStringList{cancelled});
  EXPECT_FALSE(Whole(before));
  // A cancelled hash comes back empty, the same answer as for a file that cannot be read, so it
  // cannot be taken for a real one.
  EXPECT_TRUE(HashFile(dir.filePath("0001.JPG"), nullptr, &cancel).isEmpty());

  cancel = false;
  // The count covers the whole process, so what was read before the check began has to be taken
  // off.
  const qint64 start = BytesReadSoFar();
  ASSERT_GE(start, 0) << "no /proc/self/io";
  // Asks for a thread of its own. Left to the default policy, the check might be put off until get
  // is called, and no reading would be seen meanwhile.
  std::future<std::vector<Problem>> running =
      std::async(std::launch::async, [&] { return Verify(dir.path(), &cancel); });
  // Whatever fails below, the check is cancelled before `running` waits for its end.
  const std::unique_ptr<std::atomic<bool>, void (*)(std::atomic<bool>*)> cancelAtEnd(
      &cancel, [](std::atomic<bool>* flag) { *flag = true; });
  // Well into the first page's hash.
  const bool underWay = QTest::qWaitFor(
      [&] {
        // Past 64 MiB the check is inside a page of 1 GiB. The wait also stops if the check ends
        // early, and the assertions below tell the two apart.
        return BytesReadSoFar() - start > (qint64{64} << 20) ||
               running.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
      },
      60000);
  ASSERT_TRUE(underWay);
  ASSERT_NE(running.wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "the check ended before it was cancelled";
  QElapsedTimer sinceCancel;
  sinceCancel.start();
  cancel = true;
  // A chunk of 1 MiB takes milliseconds; the rest of the book would take minutes.
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "a cancelled check has not ended after 10 s";
  const std::vector<Problem> problems = running.get();
  std::printf("A cancelled check ended %lld ms after the cancel.\n",
              static_cast<long long>(sinceCancel.elapsed()));
  // The same single answer as for a check cancelled before it began: what was found on the way is
  // not handed out as a result.
  EXPECT_EQ(Texts(problems), QStringList{cancelled});
  EXPECT_FALSE(Whole(problems));
}

// Adds to the folder fixture a look at the journal's raw lines, so that tests can check what was
// written and not only what the reader makes of it. Index 0 is the header.
class BookTest : public BookFolderTest {
 protected:
  QByteArrayList JournalLines() const {
    QByteArrayList lines = ReadBytes(dir_.filePath(kJournalName)).split('\n');
    // The newline at the end of a journal leaves an empty piece behind it, which is no line. A
    // torn last line has text in it and stays.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
  }
};

TEST_F(BookTest, NewBookInAMissingFolder) {
  const QString folder = Path("new/book");
  QString error;
  Naming naming;
  naming.prefix = "h_";
  const auto book = Book::Open(folder, true, {}, naming, &error);
  ASSERT_NE(book, nullptr) << error.toStdString();
  // No name is passed, so the book takes that of its folder.
  EXPECT_EQ(book->Name(), "book");
  EXPECT_EQ(book->resume().nextPage, 1);
  EXPECT_FALSE(book->ReadOnly());
  EXPECT_TRUE(HoldsBook(folder));
  EXPECT_EQ(book->naming(), naming);
  // The lock file is there for as long as the book is open for writing.
  EXPECT_TRUE(QFileInfo::exists(folder + "/paginor-book.lock"));
  const QByteArray header = ReadBytes(folder + "/paginor-journal.jsonl");
  EXPECT_TRUE(header.startsWith(R"({"paginor_journal":1,"book":"book","created":")"));
  EXPECT_TRUE(
      header.endsWith(R"("naming":{"prefix":"h_","digits":4,"suffix":"","extension":".JPG"}})"
                      "\n"));
}

TEST_F(BookTest, FolderWithoutABookIsRefusedUnlessCreating) {
  WriteBytes(Path("0001.JPG"), "an old page");
  QString error;
  EXPECT_EQ(Book::Open(dir_.path(), false, {}, {}, &error), nullptr);
  EXPECT_TRUE(error.contains(dir_.path() + " holds no book")) << error.toStdString();
  // A refused opening must leave neither a journal nor a lock, or the folder would look like a
  // book the next time.
  EXPECT_FALSE(QFileInfo::exists(Path("paginor-journal.jsonl")));
  EXPECT_FALSE(QFileInfo::exists(Path("paginor-book.lock")));
  EXPECT_EQ(Book::Open(Path("nowhere"), false, {}, {}, &error), nullptr);
  EXPECT_TRUE(error.contains("does not exist")) << error.toStdString();

  // A new book in a folder of pages takes them in.
  const auto book = OpenBook(true);
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->resume().nextPage, 2);
  EXPECT_EQ(book->resume().pageCount, 1);
  EXPECT_TRUE(Whole(Verify(dir_.path())));
}

TEST_F(BookTest, RewriteRecordsPreviousHashAndChangesTheManifest) {
  auto book = OpenBook();
  ASSERT_NE(book, nullptr);
  // An empty text means success here, as it does for RecordPage; otherwise the text is the error.
  ASSERT_EQ(Shoot(*book, 1, "first picture"), "");
  ASSERT_EQ(Shoot(*book, 2, "second picture"), "");
  const QByteArray firstHash =
      QCryptographicHash::hash("first picture", QCryptographicHash::Sha256).toHex();
  EXPECT_EQ(book->CurrentHash("0001.JPG"), firstHash);
  // Index 1 is the first page's line, right behind the header. A page shot for the first time has
  // no earlier hash to name.
  EXPECT_FALSE(JournalLines().at(1).contains("previous_sha256"));
  // The hash, two spaces and the name: the form in which sha256sum reads its lists.
  EXPECT_TRUE(ReadBytes(Path("manifest-sha256.txt")).startsWith(firstHash + "  0001.JPG\n"));

  ASSERT_EQ(Shoot(*book, 1, "first picture, retaken", Kind::kReplace), "");
  const QByteArray newHash =
      QCryptographicHash::hash("first picture, retaken", QCryptographicHash::Sha256).toHex();
  EXPECT_EQ(book->CurrentHash("0001.JPG"), newHash);
  const QByteArray last = JournalLines().constLast();
  EXPECT_TRUE(last.contains("\"kind\":\"replace\"")) << last.data();
  EXPECT_TRUE(QRegularExpression(R"("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")")
                  .match(QString::fromUtf8(last))
                  .hasMatch())
      << last.data();
  EXPECT_TRUE(last.contains("\"previous_sha256\":\"" + firstHash + "\"")) << last.data();
  const QByteArray manifest = ReadBytes(Path("manifest-sha256.txt"));
  EXPECT_TRUE(manifest.startsWith(newHash + "  0001.JPG\n")) << manifest.data();
  EXPECT_FALSE(manifest.contains(firstHash));
  // Two lines for two names, although the journal by now holds three page lines.
  EXPECT_EQ(manifest.count('\n'), 2);
  ASSERT_EQ(book->Pages().size(), 2u);
  EXPECT_EQ(book->Pages()[0].kind, Kind::kReplace);

  // A given hash is taken as it is; the size is checked against the file.
  PageRecord r;
  r.file = "0003.JPG";
  r.sha256 = QByteArray(64, 'a');
  r.bytes = 99;
  WriteBytes(Path(r.file), "three");
  EXPECT_TRUE(book->RecordPage(r).contains("0003.JPG has 5 bytes on the disk"));
  // The size of "three" as it is on the disk; with 99 the same record was refused just above.
  r.bytes = 5;
  EXPECT_EQ(book->RecordPage(r), "");
  EXPECT_EQ(book->CurrentHash("0003.JPG"), QByteArray(64, 'a'));
  EXPECT_EQ(book->Pages().back().page, 3);  // from the name
  EXPECT_TRUE(book->RecordPage(Named("0009.JPG")).contains("not in the book's folder"));

  // The old book has to go before the new one is opened, since its lock would refuse the opening
  // even in the same process.
  book.reset();
  book = OpenBook(false);
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->resume().nextPage, 4);
  EXPECT_EQ(book->resume().pageCount, 3);
}

// The checks' findings stand for a page until it is shot again, across sittings.
TEST_F(BookTest, FindingsLastUntilThePageIsShotAgain) {
  {
    // Each block is a sitting: its end lets the book go, so the next opening knows only what the
    // journal tells it.
    auto book = OpenBook();
    ASSERT_NE(book, nullptr);
    ASSERT_EQ(Shoot(*book, 1, "left"), "");
    ASSERT_EQ(Shoot(*book, 2, "right"), "");
    ASSERT_EQ(book->RecordChecks("0001.JPG", {"blurred"}), "");
    ASSERT_EQ(book->RecordChecks("0002.JPG", {"dark", "same"}), "");
    EXPECT_EQ(book->Findings().size(), 2u);
  }
  {
    auto book = OpenBook(false);
    ASSERT_NE(book, nullptr);
    const std::map<QString, QStringList> found = book->Findings();
    EXPECT_EQ(found, (std::map<QString, QStringList>{{"0001.JPG", {"blurred"}},
                                                     {"0002.JPG", {"dark", "same"}}}));
    ASSERT_EQ(Shoot(*book, 1, "left, sharp now", Kind::kReplace), "");
    // The new shot clears the finding at once; the opening below shows that the journal gives the
    // same answer.
    EXPECT_EQ(book->Findings().count("0001.JPG"), 0u);
  }
  auto book = OpenBook(false);
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->Findings(),
            (std::map<QString, QStringList>{{"0002.JPG", {"dark", "same"}}}));
}

// What the checks measured stands for a page beside its findings, across sittings, until the
// page is shot again; a checks line with measures is read for its findings as one without.
TEST_F(BookTest, MeasuresLastUntilThePageIsShotAgain) {
  // The order is focus, edges, white, as the written line further down spells them out. They are
  // compared for equality, so they must come through the journal's text unchanged.
  const book::PageMeasures sharp{0.61, 0.0523, 237};
  const book::PageMeasures soft{0.25, 0.041, 236};
  {
    auto book = OpenBook();
    ASSERT_NE(book, nullptr);
    ASSERT_EQ(Shoot(*book, 1, "left"), "");
    ASSERT_EQ(Shoot(*book, 2, "right"), "");
    // A page without findings still gets its line, for the measures alone: it then appears in
    // Measures and not in Findings.
    ASSERT_EQ(book->RecordChecks("0001.JPG", {}, sharp), "");
    ASSERT_EQ(book->RecordChecks("0002.JPG", {"blurred"}, soft), "");
  }
  {
    auto book = OpenBook(false);
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->Measures(),
              (std::map<QString, book::PageMeasures>{{"0001.JPG", sharp}, {"0002.JPG", soft}}));
    EXPECT_EQ(book->Findings(), (std::map<QString, QStringList>{{"0002.JPG", {"blurred"}}}));
    ASSERT_EQ(Shoot(*book, 2, "right, sharp now", Kind::kReplace), "");
    EXPECT_EQ(book->Measures().count("0002.JPG"), 0u);
  }
  auto book = OpenBook(false);
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->Measures(), (std::map<QString, book::PageMeasures>{{"0001.JPG", sharp}}));
  EXPECT_TRUE(book->Findings().empty());

  // A fixed time in UTC, so the whole line can be compared as text.
  const QDateTime time = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
  const QByteArray line = book::ChecksLine("0003.JPG", {"dark"}, time, false, sharp);
  EXPECT_EQ(QString::fromUtf8(line),
            R"({"file":"0003.JPG","checks":["dark"],"measures":{"focus":0.61,)"
            R"("edges":0.0523,"white":237},"time":"2023-11-14T22:13:20.000Z"})"
            "\n");
  // Without measures the key is left out altogether.
  EXPECT_EQ(QString::fromUtf8(book::ChecksLine("0003.JPG", {"dark"}, time)),
            R"({"file":"0003.JPG","checks":["dark"],"time":"2023-11-14T22:13:20.000Z"})"
            "\n");
}

// The capture leaves the manifest to the book's own thread: it follows the pages within a moment,
// and what is still due when the book is closed is written then.
TEST_F(BookTest, AScheduledManifestFollowsThePagesAndTheEndWritesWhatIsDue) {
  auto book = OpenBook();
  ASSERT_NE(book, nullptr);
  const auto record = [&](int page) {
    PageRecord r;
    r.file = Naming().FileName(page);
    r.right = page % 2 == 0;
    WriteBytes(Path(r.file), "page " + QByteArray::number(page));
    // The false keeps this call from writing the manifest, so page 1 can get into it only by the
    // schedule.
    EXPECT_EQ(book->RecordPage(r, false), "");
    book->ScheduleManifest();
  };
  record(1);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return ReadBytes(Path(kManifestName)).contains("  0001.JPG\n"); }, 5000));
  record(2);
  // Nothing is waited for here: the manifest is read as soon as the book is gone, so its end must
  // have written page 2.
  book.reset();
  const QByteArray manifest = ReadBytes(Path(kManifestName));
  EXPECT_TRUE(manifest.contains("  0002.JPG\n")) << manifest.data();
  EXPECT_EQ(manifest.count('\n'), 2);
}

// A book whose last owner lets go of it on another thread (a transfer's record, the checks'
// hold while they journal) ends on the main thread: its lock holds until that thread's loop
// turns, and its end there writes the manifest's last lines and frees the lock.
TEST_F(BookTest, ABookLetGoOnAnotherThreadEndsOnTheMainThread) {
  std::shared_ptr<Book> book = OpenBook();
  ASSERT_NE(book, nullptr);
  ASSERT_EQ(Shoot(*book, 1, "page one", Kind::kPair, false), "");
  book->ScheduleManifest();
  // The move makes the thread the last owner, and join makes sure it has let go before anything is
  // checked.
  std::thread([last = std::move(book)]() mutable { last.reset(); }).join();
  // Leaves time for a wrong ending to show. Sleeping turns no event loop, so the right one cannot
  // happen yet.
  QThread::msleep(50);
  EXPECT_TRUE(QFileInfo::exists(Path(kLockName))) << "the book ended on the thread that let go";
  // This wait runs the main thread's events, which is what lets the book end at last.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(Path(kLockName)); }, 5000));
  // Read as soon as the lock has gone, so the manifest has to be written before the lock is freed.
  EXPECT_TRUE(ReadBytes(Path(kManifestName)).contains("  0001.JPG\n"));
  QString error;
  EXPECT_NE(Book::Open(dir_.path(), false, {}, {}, &error), nullptr) << error.toStdString();
}

TEST_F(BookTest, ManifestPassesSha256sum) {
  const QString sha256sum = QStandardPaths::findExecutable("sha256sum");
  if (sha256sum.isEmpty()) GTEST_SKIP() << "sha256sum is not installed";
  QString error;
  Naming naming;
  naming.prefix = "Book of hours ";  // spaces in the names
  auto book = Book::Open(dir_.path(), true, {}, naming, &error);
  ASSERT_NE(book, nullptr) << error.toStdString();
  for (int page = 1; page <= 6; ++page) {
    WriteBytes(Path(naming.FileName(page)), "page " + QByteArray::number(page));
    ASSERT_EQ(book->RecordPage(Named(naming.FileName(page))), "");
  }
  // Page 3 gets new bytes and a second record. Had the manifest kept its first hash, the check
  // below would fail.
  WriteBytes(Path(naming.FileName(3)), "page 3 again");
  ASSERT_EQ(book->RecordPage(Named(naming.FileName(3))), "");

  const auto check = [&] {
    QProcess process;
    process.setWorkingDirectory(dir_.path());
    // The manifest holds bare names, so the check has to run in the book's folder. --strict makes
    // a badly formed line an error and not just a warning.
    process.start(sha256sum, {"-c", "--strict", "manifest-sha256.txt"});
    EXPECT_TRUE(process.waitForFinished(60000));
    return process.exitCode();
  };
  EXPECT_EQ(check(), 0) << ReadBytes(Path("manifest-sha256.txt")).data();
  // Changed without telling the book, so the second check must fail; it shows that the first one
  // really compared the files.
  WriteBytes(Path(naming.FileName(4)), "page 4, damaged");
  EXPECT_NE(check(), 0);
}

TEST_F(BookTest, TwoThreadsRecordingAtOnceWriteWholeLines) {
  auto book = OpenBook();
  ASSERT_NE(book, nullptr);
  constexpr int kPairs = 40;
  // A list for each thread, so neither needs a lock; they are read only after both threads have
  // been joined.
  QStringList errors[2];
  std::thread sides[2];
  for (int side = 0; side < 2; ++side) {
    sides[side] = std::thread([&, side] {
      for (int pair = 0; pair < kPairs; ++pair) {
        // Side 0 takes 1, 3, 5 and side 1 takes 2, 4, 6, up to 79 and 80 for the last pair, so the
        // two never record the same page.
        const int page = 2 * pair + 1 + side;
        PageRecord r;
        r.file = Naming().FileName(page);
        r.right = side == 1;
        r.camera = {"Virtual Camera", side ? "B" : "A"};
        QFile file(Path(r.file));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QByteArray(3000 + page, char('a' + side))) < 0) {
          errors[side] << "could not write " + r.file;
          continue;
        }
        // Closing writes out what QFile still buffers, so RecordPage finds the whole page on the
        // disk.
        file.close();
        const QString error = book->RecordPage(r);
        if (!error.isEmpty()) errors[side] << error;
      }
    });
  }
  for (std::thread& t : sides) t.join();
  EXPECT_TRUE(errors[0].isEmpty()) << errors[0].join('\n').toStdString();
  EXPECT_TRUE(errors[1].isEmpty()) << errors[1].join('\n').toStdString();

  const Journal journal = ReadJournal(Path(kJournalName));
  // Lines written into one another would show up here, or as fewer than the 80 pages expected
  // below.
  EXPECT_TRUE(journal.badLines.empty());
  EXPECT_FALSE(journal.tornLast);
  EXPECT_EQ(journal.pages.size(), 2u * kPairs);
  EXPECT_EQ(ReadBytes(Path("manifest-sha256.txt")).count('\n'), 2 * kPairs);
  book.reset();
  book = OpenBook(false);
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->resume().pageCount, 2 * kPairs);
  EXPECT_EQ(book->resume().nextPage, 2 * kPairs + 1);
  EXPECT_TRUE(book->resume().notes.isEmpty()) << book->resume().notes.join('\n').toStdString();
  // Empty and not merely whole: after this there is not even a note to give.
  EXPECT_TRUE(Verify(dir_.path()).empty()) << Texts(Verify(dir_.path())).join('\n').toStdString();
}

TEST_F(BookTest, TornLineIsSealedAndLaterLinesStayReadable) {
  {
    auto book = OpenBook();
    ASSERT_NE(book, nullptr);
    ASSERT_EQ(Shoot(*book, 1, "one"), "");
  }
  // Written behind the book's back once it is closed, the way a stop in the middle of a line would
  // leave the file.
  QFile journal(Path(kJournalName));
  ASSERT_TRUE(journal.open(QIODevice::Append));
  journal.write(R"({"file":"0002.JPG","page":2,"side":"ri)");
  journal.close();

  auto book = OpenBook(false);
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->resume().notes,
            QStringList{"The journal's last line was cut off (a stop while it was written); it "
                        "was left out."});
  // The first line written after the torn one. It must start on a line of its own and carry the
  // seal, or it would run on from the remains and be lost with them.
  ASSERT_EQ(Shoot(*book, 2, "two"), "");
  ASSERT_EQ(book->RecordChecks("0002.JPG", {"blurred"}), "");
  ASSERT_EQ(Shoot(*book, 3, "three"), "");
  book.reset();

  const QByteArrayList lines = JournalLines();
  // The header, page 1, the torn remains, page 2, its checks and page 3.
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[2], R"({"file":"0002.JPG","page":2,"side":"ri)");
  EXPECT_TRUE(lines[3].startsWith(R"({"file":"0002.JPG","page":2,"side":"right")"))
      << lines[3].data();
  // The mark says that the line above it is what a stop left over. The last line does not carry
  // it, having a whole line before it.
  EXPECT_TRUE(lines[3].contains(R"("torn_before":true)"));
  EXPECT_FALSE(lines[5].contains("torn_before"));
  const Journal read = ReadJournal(Path(kJournalName));
  // Lines are counted from 1, so this is lines[2]. It stays among the unreadable lines and is
  // listed as sealed besides, which is what makes it a note for the check.
  EXPECT_EQ(read.badLines, std::vector<int>{3});
  EXPECT_EQ(read.sealedLines, std::vector<int>{3});
  EXPECT_EQ(read.pages.size(), 3u);

  // Sealed, it is a note for the check and nothing at all for the next opening.
  const std::vector<Problem> problems = Verify(dir_.path());
  EXPECT_TRUE(Whole(problems));
  EXPECT_EQ(Texts(problems),
            QStringList{"paginor-journal.jsonl: line 3 holds the remains of a line a stop cut "
                        "off; it is left out"});
  book = OpenBook(false);
  ASSERT_NE(book, nullptr);
  EXPECT_TRUE(book->resume().notes.isEmpty()) << book->resume().notes.join('\n').toStdString();
  EXPECT_EQ(book->resume().nextPage, 4);
}

TEST_F(BookTest, LockRefusesASecondOpenAndStaleLocksAreTakenOver) {
  auto first = OpenBook();
  ASSERT_NE(first, nullptr);
  QString error;
  // Refused even with leave to create, and even though this same process holds the lock.
  EXPECT_EQ(Book::Open(dir_.path(), true, {}, {}, &error), nullptr);
  EXPECT_TRUE(error.contains(QString("The book %1 is open in another Paginor Capture (process %2)")
                                 .arg(dir_.path())
                                 .arg(getpid())))
      << error.toStdString();
  first.reset();
  EXPECT_FALSE(QFileInfo::exists(Path(kLockName)));
  // The book opened here is a temporary: it closes at the end of the statement and leaves the
  // folder free.
  EXPECT_NE(OpenBook(false), nullptr);

  // A program that held the book and died: its lock stays behind with its process id.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    QLockFile lock(Path(kLockName));
    // _exit runs no destructors, so QLockFile does not get to remove its file. The exit code tells
    // the parent whether the lock was taken.
    _exit(lock.tryLock(0) ? 0 : 1);  // no unlock: the lock file stays
  }
  int status = 0;
  // This also clears the child away. Until then its process id would still exist, and the lock
  // would not look like that of a dead process.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // QLockFile puts the process id on the first line, which shows whose lock was left behind.
  ASSERT_TRUE(ReadBytes(Path(kLockName)).startsWith(QByteArray::number(child) + '\n'));
  auto taken = OpenBook(false);
  ASSERT_NE(taken, nullptr);
  EXPECT_TRUE(ReadBytes(Path(kLockName)).startsWith(QByteArray::number(getpid()) + '\n'));
}

// A folder that cannot be written: chmod for an ordinary user, a read-only file system for root
// (whom permissions do not stop).
class ReadOnlyFolder {
 public:
  // As root this mounts over the folder and hides what was in it, so construct it before any file
  // is written there.
  explicit ReadOnlyFolder(const QString& folder) : folder_(folder) {
    if (geteuid() != 0) return;
    mounted_ = Run("mount", {"-t", "tmpfs", "-o", "size=4m", "tmpfs", folder});
  }
  // Root: the folder is a fresh tmpfs that a test fills first, then this turns read-only.
  bool Seal() {
    // Without the write right on the folder no entry can be added, renamed or removed, and a lock
    // file is such an entry.
    if (geteuid() != 0) return ok_ = ::chmod(QFile::encodeName(folder_).constData(), 0555) == 0;
    return mounted_ && (ok_ = Run("mount", {"-o", "remount,ro", folder_}));
  }
  // Undoes what was done, or the temporary folder around it could not be removed.
  ~ReadOnlyFolder() {
    if (mounted_) Run("umount", {folder_});
    if (ok_ && geteuid() != 0) ::chmod(QFile::encodeName(folder_).constData(), 0755);
  }
  // For an ordinary user only Seal can tell whether it works, so a test has to look at both
  // answers.
  bool Available() const { return geteuid() != 0 || mounted_; }

 private:
  // False if the program is not there, takes longer than 30 s or ends with an error. A root that
  // may not mount, as in some containers, thus leads to a skipped test and not a failed one.
  static bool Run(const QString& program, const QStringList& args) {
    if (QStandardPaths::findExecutable(program).isEmpty()) return false;
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
  }
  QString folder_;
  bool mounted_ = false;
  bool ok_ = false;
};

TEST_F(BookTest, ReadOnlyFolderOpensForViewingOnly) {
  const QString folder = Path("shelf");
  ASSERT_TRUE(QDir().mkpath(folder));
  // Declared before the book opened for viewing below, so that book is closed before the folder is
  // unmounted or its rights are given back.
  ReadOnlyFolder readOnly(folder);
  if (!readOnly.Available()) GTEST_SKIP() << "no way to make a read-only folder here";
  {
    // The block closes the book before the folder is sealed; afterwards its lock file could no
    // longer be removed.
    QString error;
    auto book = Book::Open(folder, true, {}, {}, &error);
    ASSERT_NE(book, nullptr) << error.toStdString();
    for (int page = 1; page <= 2; ++page) {
      WriteBytes(folder + '/' + Naming().FileName(page), "page");
      ASSERT_EQ(book->RecordPage(Named(Naming().FileName(page))), "");
    }
  }
  WriteBytes(folder + "/0003.JPG", "a page without its line");
  if (!readOnly.Seal()) GTEST_SKIP() << "the folder could not be made read-only";
  const auto before = Snapshot(folder);

  QString error;
  auto book = Book::Open(folder, false, {}, {}, &error);
  ASSERT_NE(book, nullptr) << error.toStdString();
  EXPECT_TRUE(book->ReadOnly());
  // Two, with a third page on the disk: it cannot be given a line here, so it is named in a note
  // and not counted.
  EXPECT_EQ(book->resume().pageCount, 2);
  EXPECT_EQ(book->resume().notes,
            QStringList{"0003.JPG is on the disk without a journal line; the folder cannot be "
                        "written, so it was not added."});
  EXPECT_TRUE(book->RecordPage(Named("0003.JPG")).contains("viewing only"));
  EXPECT_TRUE(book->RecordCameras({}).contains("viewing only"));
  EXPECT_TRUE(book->RecordNaming({}).contains("viewing only"));
  EXPECT_TRUE(book->RecordChecks("0001.JPG", {"dark"}).contains("viewing only"));
  // Two viewers at once: no lock is taken.
  EXPECT_NE(Book::Open(folder, false, {}, {}, &error), nullptr) << error.toStdString();
  EXPECT_EQ(Snapshot(folder), before);
  // Leave to create does not help where the subfolder cannot be made.
  EXPECT_EQ(Book::Open(Path("shelf/sub"), true, {}, {}, &error), nullptr);
}

TEST_F(BookTest, ResumeAddsUpSittingsAndKeepsTheLastCameras) {
  Scene scene(dir_.path());
  scene.Header();
  scene.Cameras("A", "B");
  scene.Page(1, "A", 0);
  scene.Page(2, "B", 0.5);   // +30 s
  scene.Page(3, "A", 30.5);  // a break of 30 minutes: not counted
  scene.Page(4, "B", 40.5);  // +10 minutes: counted
  scene.Cameras("C", "D");
  scene.Write();
  auto book = OpenBook(false);
  ASSERT_NE(book, nullptr);
  // The steps between the four pages are 30 s, 1800 s and 600 s. Leaving out the break gives 630
  // s.
  EXPECT_EQ(book->resume().secondsSpent, 30 + 600);
  ASSERT_TRUE(book->resume().cameras.has_value());
  EXPECT_EQ((*book->resume().cameras)[1], (Camera{"Virtual Camera D", "D"}));

  // Naming and cameras lines written now are read at the next opening.
  Naming next;
  next.suffix = "_v";
  ASSERT_EQ(book->RecordNaming(next), "");
  ASSERT_EQ(book->RecordCameras({Camera{"M1", "1"}, Camera{"M2", "2"}}), "");
  book.reset();
  // Fits neither the first naming nor the new one, while 0005_v.JPG fits the new one and is taken
  // in.
  WriteBytes(Path("0004.JPG_x"), "not a page");
  WriteBytes(Path("0005_v.JPG"), "page five");
  book = OpenBook(false);
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->naming(), next);
  EXPECT_EQ((*book->resume().cameras)[0], (Camera{"M1", "1"}));
  EXPECT_EQ(book->resume().nextPage, 6);
  const PageRecord adopted = book->Pages().back();
  EXPECT_EQ(adopted.file, "0005_v.JPG");
  // The file does not tell who shot it, so a page taken in has its own kind and no camera.
  EXPECT_EQ(adopted.kind, Kind::kAdopted);
  EXPECT_TRUE(adopted.camera.serial.isEmpty());
  // The time recorded is the file's own, not that of the opening that took it in.
  EXPECT_EQ(adopted.mtimeNs, MtimeNs(Path("0005_v.JPG")));
}

TEST(BookHash, HashFile) {
  QTemporaryDir dir;
  const QByteArray big(3 * (1 << 20) + 17, 'q');  // more than one chunk, not a whole number
  WriteBytes(dir.filePath("big"), big);
  qint64 bytes = 0;
  EXPECT_EQ(HashFile(dir.filePath("big"), &bytes),
            QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex());
  EXPECT_EQ(bytes, big.size());
  // An empty hash is how a file that cannot be read is reported.
  EXPECT_TRUE(HashFile(dir.filePath("absent"), &bytes).isEmpty());
  // A folder that is not there must give a problem: an empty list is the answer for a book in
  // perfect order.
  EXPECT_EQ(Verify(dir.filePath("absent")).size(), 1u);
}

}  // namespace
}  // namespace book
