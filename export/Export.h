// Paginor Capture. A finished book handed on: as a BagIt bag, as a project of the page-splitting
// tool, as one PDF. Each export reads the book's journal and pages and never changes the book; it
// refuses a book that does not verify, checks every page's bytes against the journal as it takes
// them, and is written aside and renamed into place at its end, so that a cancelled or failed
// export leaves nothing under its name. Qt Core only.
#pragma once

#include <QDate>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "capture/Book.h"

namespace exports {

enum class Format {
  kBag,         // a BagIt bag (RFC 8493): the pages under data/, manifests, bag-info.txt
  kScanTailor,  // the page-splitting tool's project, format version 3
  kPdf,         // one PDF, each page's JPEG embedded byte for byte
};
// "bag", "scantailor", "pdf", and back.
QString FormatName(Format format);
std::optional<Format> FormatOf(const QString& name);

struct Options {
  // The folder the export is written into, which must exist. Empty: the book's own folder for
  // the project (written beside the pages); the bag and the PDF need one other than the book's.
  QString to;
  QString sourceOrganization;      // the bag's Source-Organization (left out when empty)
  int defaultPixelsPerInch = 400;  // the resolution of a book whose journal gives none
  QDate baggingDate;               // invalid: today
  // Called on the exporting thread after each file taken: how many of how many.
  std::function<void(int done, int total)> progress;
  // May be set from any thread; the export looks at it between files and while it writes, and
  // then ends, removing what it wrote.
  const std::atomic<bool>* cancel = nullptr;
};

struct Result {
  QString path;   // the export's name (also when it failed: where it would have been)
  QString error;  // empty on success, else a message-box text
  bool cancelled = false;
  std::vector<book::Problem> problems;  // what the book's check found, when it does not verify
  bool Ok() const { return error.isEmpty(); }
};

// The export's name in `to`: "<book folder's name>-bag", "<...>.ScanTailor", "<...>.pdf".
QString ExportName(Format format, const QString& bookFolder);

// Exports the book in `bookFolder`. Blocks until done; call it off the GUI thread.
Result Export(Format format, const QString& bookFolder, const Options& options);

}  // namespace exports
