// Paginor Capture. The exports' one entry.
#include "export/Export.h"

namespace exports {
namespace parts {
// These must match the definitions in the same namespace exactly; a differing parameter list would
// fail only at link time.
Result ExportBag(const QString& bookFolder, const Options& options);
Result ExportScanTailor(const QString& bookFolder, const Options& options);
Result ExportPdf(const QString& bookFolder, const Options& options);
}  // namespace parts

Result Export(Format format, const QString& bookFolder, const Options& options) {
  // Without a default case the compiler can warn here when a Format is added without an exporter.
  switch (format) {
    case Format::kBag:
      return parts::ExportBag(bookFolder, options);
    case Format::kScanTailor:
      return parts::ExportScanTailor(bookFolder, options);
    case Format::kPdf:
      return parts::ExportPdf(bookFolder, options);
  }
  return {};
}

}  // namespace exports
