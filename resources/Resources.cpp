// Paginor Capture. Ids of the program's windows, menu, strings, icons and bitmap.
#include <QLabel>
#include <QPixmap>

#include "resources/ResourceIds.h"
#include "ui/DialogTemplate.h"

namespace res {

// Turns the program's numeric resource ids into Qt resource paths, text and template pictures. The
// picture factory finds its pixmap through the same path lookup, so a new picture id needs a case
// in the switch too.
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

void RegisterPictures(dlg::Factories& factories) {
  const auto picture = [](const dlg::ControlTemplate& c, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Text "145" gives 145; null or non-numeric text gives 0, which has no path and so leaves the
    // label without a picture.
    const int resourceId = QString::fromUtf8(c.text ? c.text : "").toInt();
    label->setPixmap(QPixmap(ResourcePath(resourceId)));
    const bool icon = c.kind == dlg::Kind::kIcon;
    label->setAlignment(icon ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
    if (!icon) label->setScaledContents(true);
    return label;
  };
  factories.Register(dlg::Kind::kIcon, picture);
  factories.Register(dlg::Kind::kPicture, picture);
}

}  // namespace res
