// Paginor Capture. Benchmark of the exports: a book of 1,000 pages (camera-sized JPEGs by default)
// to a bag with hard links, to a PDF and to a project: the wall and CPU time of each, the bytes
// per second, and the process's resident memory after each's first run (the PDF holds a few pages
// at a time).
// Every export includes the book's whole check (each page hashed). The pages are in the page
// cache, as they are right after a book is shot. The machine may be shared: each figure is the
// best and the median of several runs.
// Usage: bench_export [PAGES, default 1000] [--page-mb=MB, default 6] [--folder=PATH]
//                     [--book=PATH: the book made there once and kept for the next runs]
//                     [--runs=N, default 3] [--only=verify,bag,pdf,scantailor]
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "ResidentMemory.h"
#include "camera/sim/SimPicture.h"
#include "capture/Book.h"
#include "capture/BookJournal.h"
#include "export/Export.h"

namespace {

double CpuSeconds() {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Makes a book of `pages` pages of `pageBytes` each in `folder`; false with a message printed.
bool MakeBook(const QString& folder, int pages, qsizetype pageBytes, const QByteArray& picture) {
  QString error;
  std::unique_ptr<book::Book> b = book::Book::Open(folder, true, {}, {}, &error);
  if (!b) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return false;
  }
  QByteArray bytes = picture;
  bytes.resize(pageBytes);
  for (int page = 1; page <= pages; ++page) {
    // Each page's tail differs, so no two pages hash alike.
    QRandomGenerator random(static_cast<quint32>(page));
    for (qsizetype i = picture.size(); i + 4 <= bytes.size(); i += 4096) {
      const quint32 word = random.generate();
      std::memcpy(bytes.data() + i, &word, 4);
    }
    book::PageRecord r;
    r.file = book::Naming().FileName(page);
    r.page = page;
    r.right = page % 2 == 0;
    QFile file(folder + '/' + r.file);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return false;
    file.close();
    r.bytes = bytes.size();
    if (const QString e = b->RecordPage(r, false); !e.isEmpty()) {
      std::fprintf(stderr, "%s\n", qPrintable(e));
      return false;
    }
  }
  b->UpdateManifest();
  return true;
}

// A kept book is taken again when its journal names as many pages of that size.
bool IsBook(const QString& folder, int pages, qsizetype pageBytes) {
  const book::Journal journal = book::ReadJournal(folder + '/' + QLatin1String(book::kJournalName));
  const std::map<QString, book::PageRecord> current = journal.Current();
  if (journal.status != book::Journal::Status::kOk || static_cast<int>(current.size()) != pages) {
    return false;
  }
  return std::all_of(current.begin(), current.end(),
                     [pageBytes](const auto& page) { return page.second.bytes == pageBytes; });
}

struct Figures {
  std::vector<double> wall;
  std::vector<double> cpu;
};

double Best(std::vector<double> values) { return *std::min_element(values.begin(), values.end()); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // the rig draws the picture with Qt Gui
  int pages = 1000;
  double pageMb = 6;
  int runs = 3;
  QString base = QDir::tempPath();
  QString kept;
  QStringList only = {"verify", "bag", "pdf", "scantailor"};
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg.startsWith("--page-mb=")) {
      pageMb = arg.mid(10).toDouble();
    } else if (arg.startsWith("--folder=")) {
      base = arg.mid(9);
    } else if (arg.startsWith("--book=")) {
      kept = QDir(arg.mid(7)).absolutePath();
    } else if (arg.startsWith("--runs=")) {
      runs = arg.mid(7).toInt();
    } else if (arg.startsWith("--only=")) {
      only = arg.mid(7).split(',');
    } else {
      pages = arg.toInt();
    }
  }
  QTemporaryDir dir(base + "/paginor-export-bench-XXXXXX");
  if (!dir.isValid() || pages < 1 || runs < 1) return 2;
  const QString folder = kept.isEmpty() ? dir.filePath("Book") : kept;
  const QString out = dir.filePath("out");
  QDir().mkpath(out);

  // A drawn page, then bytes after its end (as cameras append their previews) up to the size.
  const QByteArray picture =
      QByteArray::fromStdString(sim::MakePicture("Bench Camera", true, 1, 3000, 2000));
  const qsizetype pageBytes = std::max<qsizetype>(picture.size(), pageMb * 1024 * 1024);
  std::printf(
      "book: %d pages of %.2f MB (a %d KB picture of 3000 x 2000 and its tail), %d runs "
      "of each, on %d cores\n",
      pages, pageBytes / 1048576.0, static_cast<int>(picture.size() / 1024), runs,
      QThread::idealThreadCount());
  if (kept.isEmpty() || !IsBook(folder, pages, pageBytes)) {
    if (!kept.isEmpty()) QDir(folder).removeRecursively();
    if (!MakeBook(folder, pages, pageBytes, picture)) return 1;
  }
  const double total = double(pageBytes) * pages;
  // Into the page cache, as after the shots.
  for (int page = 1; page <= pages; ++page) {
    QFile file(folder + '/' + book::Naming().FileName(page));
    if (file.open(QIODevice::ReadOnly)) {
      while (!file.read(1 << 20).isEmpty()) {
      }
    }
  }

  const auto report = [&](const char* name, const Figures& figures, const QString& extra) {
    std::printf(
        "%-10s %6.2f s wall best, %6.2f s median, %6.2f s CPU median, %6.0f MB/s of pages "
        "at best%s\n",
        name, Best(figures.wall), Median(figures.wall), Median(figures.cpu),
        total / 1048576.0 / Best(figures.wall), qPrintable(extra));
  };
  const auto run = [&](exports::Format format) {
    Figures figures;
    long resident = 0;  // after the first run: later ones add what the allocator keeps
    for (int i = 0; i < runs; ++i) {
      exports::Options options;
      options.to = out;
      const double cpu = CpuSeconds();
      QElapsedTimer timer;
      timer.start();
      const exports::Result result = exports::Export(format, folder, options);
      figures.wall.push_back(timer.nsecsElapsed() / 1e9);
      figures.cpu.push_back(CpuSeconds() - cpu);
      if (!result.Ok()) {
        std::fprintf(stderr, "%s export failed: %s\n", qPrintable(exports::FormatName(format)),
                     qPrintable(result.error));
        return false;
      }
      if (i == 0) resident = ResidentKb() / 1024;
      const QString made = result.path;
      if (QFileInfo(made).isDir() ? !QDir(made).removeRecursively() : !QFile::remove(made)) {
        std::fprintf(stderr, "%s could not be removed\n", qPrintable(made));
        return false;
      }
    }
    report(qPrintable(exports::FormatName(format)), figures,
           QStringLiteral(", resident %1 MB after the first").arg(resident));
    return true;
  };
  // The book's check alone, for what every export spends on it.
  if (only.contains("verify")) {
    Figures figures;
    bool whole = true;
    for (int i = 0; i < runs; ++i) {
      const double cpu = CpuSeconds();
      QElapsedTimer timer;
      timer.start();
      whole = book::Whole(book::Verify(folder)) && whole;
      figures.wall.push_back(timer.nsecsElapsed() / 1e9);
      figures.cpu.push_back(CpuSeconds() - cpu);
    }
    report(
        "verify", figures,
        whole ? QStringLiteral(" (the check every export makes)") : QStringLiteral(": NOT WHOLE"));
    if (!whole) return 1;
  }
  for (const exports::Format format :
       {exports::Format::kBag, exports::Format::kPdf, exports::Format::kScanTailor}) {
    if (only.contains(exports::FormatName(format)) && !run(format)) return 1;
  }
  return 0;
}
