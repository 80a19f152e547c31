// Paginor Capture. Benchmark of the exports: a book of 1,000 pages (camera-sized JPEGs by default)
// to a bag with hard links, to a PDF and to a project: the wall and CPU time of each, the bytes
// per second, and the process's resident memory after the PDF (which holds one page at a time).
// Every export includes the book's whole check (each page hashed). The pages are in the page
// cache, as they are right after a book is shot.
// Usage: bench_export [PAGES, default 1000] [--page-mb=MB, default 6] [--folder=PATH]
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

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

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // the rig draws the picture with Qt Gui
  int pages = 1000;
  double pageMb = 6;
  QString base = QDir::tempPath();
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg.startsWith("--page-mb=")) {
      pageMb = arg.mid(10).toDouble();
    } else if (arg.startsWith("--folder=")) {
      base = arg.mid(9);
    } else {
      pages = arg.toInt();
    }
  }
  QTemporaryDir dir(base + "/paginor-export-bench-XXXXXX");
  if (!dir.isValid() || pages < 1) return 2;
  const QString folder = dir.filePath("Book");
  const QString out = dir.filePath("out");
  QDir().mkpath(out);

  // A drawn page, then bytes after its end (as cameras append their previews) up to the size.
  const QByteArray picture =
      QByteArray::fromStdString(sim::MakePicture("Bench Camera", true, 1, 3000, 2000));
  const qsizetype pageBytes = std::max<qsizetype>(picture.size(), pageMb * 1024 * 1024);
  std::printf("book: %d pages of %.2f MB (a %d KB picture of 3000 x 2000 and its tail)\n", pages,
              pageBytes / 1048576.0, static_cast<int>(picture.size() / 1024));
  QString error;
  {
    std::unique_ptr<book::Book> b = book::Book::Open(folder, true, {}, {}, &error);
    if (!b) {
      std::fprintf(stderr, "%s\n", qPrintable(error));
      return 1;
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
      if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return 1;
      file.close();
      r.bytes = bytes.size();
      if (const QString e = b->RecordPage(r, false); !e.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(e));
        return 1;
      }
    }
    b->UpdateManifest();
  }
  const double total = double(pageBytes) * pages;

  const auto run = [&](exports::Format format) {
    exports::Options options;
    options.to = out;
    const double cpu = CpuSeconds();
    QElapsedTimer timer;
    timer.start();
    const exports::Result result = exports::Export(format, folder, options);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!result.Ok()) {
      std::fprintf(stderr, "%s export failed: %s\n", qPrintable(exports::FormatName(format)),
                   qPrintable(result.error));
      return false;
    }
    std::printf("%-10s %6.2f s wall, %6.2f s CPU, %7.0f MB/s of pages, resident %ld MB\n",
                qPrintable(exports::FormatName(format)), seconds, CpuSeconds() - cpu,
                total / 1048576.0 / seconds, ResidentKb() / 1024);
    return true;
  };
  // The book's check alone, for what every export spends on it.
  {
    QElapsedTimer timer;
    timer.start();
    const bool whole = book::Whole(book::Verify(folder));
    std::printf("%-10s %6.2f s wall (the check every export makes first)%s\n", "verify",
                timer.nsecsElapsed() / 1e9, whole ? "" : ": NOT WHOLE");
  }
  const bool ok =
      run(exports::Format::kBag) && run(exports::Format::kPdf) && run(exports::Format::kScanTailor);
  return ok ? 0 : 1;
}
