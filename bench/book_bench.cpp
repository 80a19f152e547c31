// Paginor Capture. Benchmark of the book: opening a book of thousands of journaled pages, the cost
// of recording a page (journal append and sync, manifest write) in a small and a large book,
// hashing a camera-sized picture, verifying the large book, and what the manifest costs a long
// book: the bytes written to it per page, and how long a page's line waits while it is rewritten.
// Usage: bench_book [PAGES, default 5000] [--manifest-pages=N, default 20000]
//                   [--folder=PATH, default under $TMPDIR]
#include <sys/stat.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "capture/Book.h"
#include "capture/BookJournal.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Runs `what` `runs` times and answers the median time in ms.
double MedianMs(int runs, const std::function<void()>& what) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer timer;
    timer.start();
    what();
    ms.push_back(timer.nsecsElapsed() / 1e6);
  }
  return Median(ms);
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray PagePicture(int page) {
  return "page " + QByteArray::number(page) + ' ' + QByteArray(1024 + page % 1024, 'p');
}

// A book of `pages` pages as a long sitting leaves it: the page files (small, so that setting up is
// quick) and a journal with a cameras line and one line per page, a retake now and then. Opened
// once, which writes its manifest.
bool MakeBook(const QString& folder, int pages) {
  QDir().mkpath(folder);
  const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-2);
  QByteArray journal = book::HeaderLine("Bench", start, {});
  journal += book::CamerasLineText(
      {book::Camera{"Virtual Camera A", "A-0001"}, book::Camera{"Virtual Camera B", "B-0002"}},
      start);
  for (int page = 1; page <= pages; ++page) {
    book::PageRecord r;
    r.file = book::Naming().FileName(page);
    r.page = page;
    r.right = page % 2 == 0;
    r.kind = page % 97 == 0 ? book::Kind::kRetake : book::Kind::kPair;
    r.camera = r.right ? book::Camera{"Virtual Camera B", "B-0002"}
                       : book::Camera{"Virtual Camera A", "A-0001"};
    const QByteArray bytes = PagePicture(page);
    if (!WriteFile(folder + '/' + r.file, bytes)) return false;
    r.bytes = bytes.size();
    r.sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    struct stat st;
    if (::stat(QFile::encodeName(folder + '/' + r.file).constData(), &st) != 0) return false;
    r.mtimeNs = qint64{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    r.time = start.addSecs(page * 12);
    journal += book::PageLine(r);
  }
  if (!WriteFile(folder + '/' + book::kJournalName, journal)) return false;
  // The first opening writes the manifest.
  QString error;
  {
    const auto opened = book::Book::Open(folder, false, {}, {}, &error);
    if (!opened) {
      std::fprintf(stderr, "%s\n", qPrintable(error));
      return false;
    }
  }
  return true;
}

// The next page of the book: its file written, its record with the hash given.
book::PageRecord NextPage(const QString& folder, const book::Book& book, int page) {
  book::PageRecord r;
  r.file = book.naming().FileName(page);
  r.page = page;
  r.right = page % 2 == 0;
  r.camera = {"Virtual Camera", r.right ? "B-0002" : "A-0001"};
  const QByteArray bytes = PagePicture(page);
  WriteFile(folder + '/' + r.file, bytes);
  r.sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
  return r;
}

// Times recording `count` pages after the book's last one, each with its hash given.
double RecordMs(const QString& folder, int count) {
  QString error;
  const auto book = book::Book::Open(folder, false, {}, {}, &error);
  if (!book) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return -1;
  }
  std::vector<double> ms;
  const int first = book->resume().nextPage;
  for (int page = first; page < first + count; ++page) {
    const book::PageRecord r = NextPage(folder, *book, page);
    QElapsedTimer timer;
    timer.start();
    error = book->RecordPage(r);
    ms.push_back(timer.nsecsElapsed() / 1e6);
    if (!error.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(error));
  }
  return Median(ms);
}

// The bytes this process has handed to write() so far (/proc/self/io, all its threads).
qint64 WrittenBytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  qint64 value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return -1;
}

// The bytes written to the manifest per page while `pairs` pairs are recorded after the book's
// last page, as the capture records them: both lines, then one manifest write for the pair (what
// the book's writer does with the pair it gathers). The page files are written first; what the
// process writes meanwhile, less what the journal grew by, went to the manifest.
double ManifestBytesPerPage(const QString& folder, int pairs) {
  QString error;
  const auto book = book::Book::Open(folder, false, {}, {}, &error);
  if (!book) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return -1;
  }
  std::vector<book::PageRecord> records;
  for (int i = 0; i < 2 * pairs; ++i) {
    records.push_back(NextPage(folder, *book, book->resume().nextPage + i));
  }
  const QString journal = folder + '/' + book::kJournalName;
  const qint64 journalBefore = QFileInfo(journal).size();
  const qint64 before = WrittenBytes();
  for (int i = 0; i < 2 * pairs; i += 2) {
    for (const book::PageRecord& r : {records[i], records[i + 1]}) {
      error = book->RecordPage(r, false);
      if (!error.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(error));
    }
    error = book->UpdateManifest();
    if (!error.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(error));
  }
  const qint64 written = WrittenBytes() - before - (QFileInfo(journal).size() - journalBefore);
  return static_cast<double>(written) / (2 * pairs);
}

// How long a page's RecordPage takes while the manifest of the book is rewritten whole on another
// thread (a page replaced asks for that), `runs` times: the median and the longest, in ms, and the
// rewrite's own median time.
void RecordDuringRewrite(const QString& folder, int runs) {
  QString error;
  const auto book = book::Book::Open(folder, false, {}, {}, &error);
  if (!book) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return;
  }
  std::vector<double> recordMs;
  std::vector<double> rewriteMs;
  for (int run = 0; run < runs; ++run) {
    book::PageRecord replaced = NextPage(folder, *book, 1 + 2 * run);
    replaced.kind = book::Kind::kReplace;
    replaced.file = book->naming().FileName(1 + 2 * run);
    book->RecordPage(replaced, false);
    const book::PageRecord next = NextPage(folder, *book, book->resume().nextPage + 1000 + run);
    QElapsedTimer rewrite;
    rewrite.start();
    std::thread writer([&] {
      book->UpdateManifest();
      rewriteMs.push_back(rewrite.nsecsElapsed() / 1e6);
    });
    // The rewrite has begun by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QElapsedTimer timer;
    timer.start();
    error = book->RecordPage(next, false);
    recordMs.push_back(timer.nsecsElapsed() / 1e6);
    writer.join();
    if (!error.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(error));
  }
  std::printf(
      "RecordPage while the manifest is rewritten whole on another thread, %d runs: median %.2f "
      "ms, max %.2f ms (the rewrite: median %.1f ms)\n",
      runs, Median(recordMs), *std::max_element(recordMs.begin(), recordMs.end()),
      Median(rewriteMs));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int pages = 5000;
  int manifestPages = 20000;
  QString base;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg.startsWith("--manifest-pages=")) {
      manifestPages = std::max(10, arg.mid(17).toInt());
    } else if (arg.startsWith("--folder=")) {
      base = arg.mid(9);
    } else {
      pages = std::max(10, arg.toInt());
    }
  }
  QTemporaryDir temp(base.isEmpty() ? QDir::tempPath() + "/bench_book-XXXXXX"
                                    : base + "/bench_book-XXXXXX");
  if (!temp.isValid()) return 1;
  const QString big = temp.filePath("big");
  const QString small = temp.filePath("small");

  QElapsedTimer setup;
  setup.start();
  if (!MakeBook(big, pages) || !MakeBook(small, 10)) return 1;
  std::printf("book of %d pages set up in %.0f ms (%s)\n", pages, setup.nsecsElapsed() / 1e6,
              qPrintable(temp.path()));

  QString error;
  std::vector<double> openMs;
  int notes = 0;
  for (int run = 0; run < 5; ++run) {
    QElapsedTimer timer;
    timer.start();
    const auto opened = book::Book::Open(big, false, {}, {}, &error);
    openMs.push_back(timer.nsecsElapsed() / 1e6);
    if (!opened) {
      std::fprintf(stderr, "%s\n", qPrintable(error));
      return 1;
    }
    notes = static_cast<int>(opened->resume().notes.size());
  }
  std::printf("Open, %d journaled pages: median %.1f ms of 5 (min %.1f, max %.1f), %d notes\n",
              pages, Median(openMs), *std::min_element(openMs.begin(), openMs.end()),
              *std::max_element(openMs.begin(), openMs.end()), notes);

  std::printf("RecordPage, hash given (append + sync + manifest write), median of 20:\n");
  std::printf("  at 10 pages:   %.2f ms\n", RecordMs(small, 20));
  std::printf("  at %d pages: %.2f ms\n", pages, RecordMs(big, 20));

  const QString picture = temp.filePath("picture.jpg");
  QByteArray bytes(6 * 1000 * 1000, Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  WriteFile(picture, bytes);
  std::printf("HashFile, 6 MB: median %.1f ms of 5\n",
              MedianMs(5, [&] { book::HashFile(picture); }));

  size_t problems = 0;
  const double verifyMs = MedianMs(3, [&] { problems = book::Verify(big).size(); });
  std::printf("Verify, %d pages: median %.0f ms of 3, %zu problems\n", pages + 20, verifyMs,
              problems);

  // The manifest over a long book's life: its cost per page at the start and at the end, and
  // what that comes to for the whole book (the cost taken to grow evenly between the two).
  const QString longBook = temp.filePath("long");
  const QString shortBook = temp.filePath("short");
  if (!MakeBook(longBook, manifestPages) || !MakeBook(shortBook, 10)) return 1;
  constexpr int kPairs = 20;
  const double atStart = ManifestBytesPerPage(shortBook, kPairs);
  const double atEnd = ManifestBytesPerPage(longBook, kPairs);
  std::printf("Manifest bytes written per page, %d pairs, one manifest write a pair:\n", kPairs);
  std::printf("  from 10 pages:    %.0f bytes\n", atStart);
  std::printf("  from %d pages: %.0f bytes\n", manifestPages, atEnd);
  std::printf("  over a book's life of %d pages: about %.1f MB\n", manifestPages,
              manifestPages * (atStart + atEnd) / 2 / 1e6);
  RecordDuringRewrite(longBook, 10);
  return 0;
}
