// Paginor Capture. The main window's settings remembered between runs.
#include "app/WindowSettings.h"

namespace prefs {

namespace {
const QString kGroup = QStringLiteral("MainWindow");

// An integer in [low, high], or the fallback for anything else.
int IntIn(const QSettings& store, const QString& key, int low, int high, int fallback) {
  bool ok = false;
  const int value = store.value(key).toInt(&ok);
  return ok && value >= low && value <= high ? value : fallback;
}
}  // namespace

std::unique_ptr<QSettings> OpenSettings() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("paginor-capture"),
                                     QStringLiteral("paginor-capture"));
}

std::optional<WindowSettings> Read(QSettings& store) {
  store.beginGroup(kGroup);
  const bool any = !store.childKeys().isEmpty();
  WindowSettings s;
  if (any) {
    s.targetFolder = store.value(QStringLiteral("targetFolder")).toString();
    s.prefix = store.value(QStringLiteral("prefix")).toString();
    s.digits = store.value(QStringLiteral("digits"), QStringLiteral("4")).toString();
    s.suffix = store.value(QStringLiteral("suffix")).toString();
    s.interval = IntIn(store, QStringLiteral("interval"), 1, 7, 5);
    s.invert = store.value(QStringLiteral("invert")).toString() == QLatin1String("true");
    s.leftViewMode = IntIn(store, QStringLiteral("leftViewMode"), 0, 7, 0);
    s.rightViewMode = IntIn(store, QStringLiteral("rightViewMode"), 0, 7, 0);
    s.geometry = store.value(QStringLiteral("geometry")).toByteArray();
  }
  store.endGroup();
  if (!any) return std::nullopt;
  return s;
}

void Write(QSettings& store, const WindowSettings& s) {
  store.beginGroup(kGroup);
  store.setValue(QStringLiteral("targetFolder"), s.targetFolder);
  store.setValue(QStringLiteral("prefix"), s.prefix);
  store.setValue(QStringLiteral("digits"), s.digits);
  store.setValue(QStringLiteral("suffix"), s.suffix);
  store.setValue(QStringLiteral("interval"), s.interval);
  store.setValue(QStringLiteral("invert"), s.invert);
  store.setValue(QStringLiteral("leftViewMode"), s.leftViewMode);
  store.setValue(QStringLiteral("rightViewMode"), s.rightViewMode);
  store.setValue(QStringLiteral("geometry"), s.geometry);
  store.endGroup();
  store.sync();
}

}  // namespace prefs
