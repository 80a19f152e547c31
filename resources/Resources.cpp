// Paginor Capture. Ids of the program's windows, menu, strings, icons and bitmap.
#include "resources/ResourceIds.h"

namespace res {

QString ResourcePath(int id) {
  switch (id) {
    case kIconProgram:
      return QStringLiteral(":/icon144.png");
    case kIconCamera:
      return QStringLiteral(":/icon145.png");
    case kBitmapStrip:
      return QStringLiteral(":/bitmap142.png");
    default:
      return {};
  }
}

QString LoadString(int id) {
  if (id == kStringAboutEntry) return QStringLiteral("&About Paginor Capture");
  return {};
}

}  // namespace res
