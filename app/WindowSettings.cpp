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

double RealIn(const QSettings& store, const QString& key, double low, double high,
              double fallback) {
  bool ok = false;
  const double value = store.value(key).toDouble(&ok);
  return ok && value >= low && value <= high ? value : fallback;
}

bool Flag(const QSettings& store, const QString& key, bool fallback) {
  const QString value = store.value(key).toString();
  return value == QLatin1String("true") ? true : value == QLatin1String("false") ? false : fallback;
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
    s.cameras = store.value(QStringLiteral("cameras")).toStringList().mid(0, 2);
    s.leftViewMode = IntIn(store, QStringLiteral("leftViewMode"), 0, 7, 0);
    s.rightViewMode = IntIn(store, QStringLiteral("rightViewMode"), 0, 7, 0);
    s.geometry = store.value(QStringLiteral("geometry")).toByteArray();
    s.book = store.value(QStringLiteral("book")).toString();
    s.stripShown = Flag(store, QStringLiteral("stripShown"), true);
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
  store.setValue(QStringLiteral("cameras"), s.cameras);
  store.setValue(QStringLiteral("leftViewMode"), s.leftViewMode);
  store.setValue(QStringLiteral("rightViewMode"), s.rightViewMode);
  store.setValue(QStringLiteral("geometry"), s.geometry);
  store.setValue(QStringLiteral("book"), s.book);
  store.setValue(QStringLiteral("stripShown"), s.stripShown);
  store.endGroup();
  store.sync();
}

checks::Thresholds ReadChecks(QSettings& store) {
  const checks::Thresholds d;
  checks::Thresholds t;
  store.beginGroup(QStringLiteral("PageChecks"));
  t.checkBlur = Flag(store, QStringLiteral("checkBlur"), d.checkBlur);
  t.checkLight = Flag(store, QStringLiteral("checkLight"), d.checkLight);
  t.checkSame = Flag(store, QStringLiteral("checkSame"), d.checkSame);
  t.minHistory = IntIn(store, QStringLiteral("minHistory"), 1, 50, d.minHistory);
  t.blurRatio = RealIn(store, QStringLiteral("blurRatio"), 0.05, 0.95, d.blurRatio);
  t.sparseBlurRatio =
      RealIn(store, QStringLiteral("sparseBlurRatio"), 0.05, 0.95, d.sparseBlurRatio);
  t.darkRatio = RealIn(store, QStringLiteral("darkRatio"), 0.05, 0.95, d.darkRatio);
  t.brightRatio = RealIn(store, QStringLiteral("brightRatio"), 1.05, 5.0, d.brightRatio);
  t.clippedHighlights =
      RealIn(store, QStringLiteral("clippedHighlights"), 0.01, 1.0, d.clippedHighlights);
  t.clippedShadows = RealIn(store, QStringLiteral("clippedShadows"), 0.01, 1.0, d.clippedShadows);
  t.sameDifference = RealIn(store, QStringLiteral("sameDifference"), 0.1, 20.0, d.sameDifference);
  store.endGroup();
  return t;
}

void WriteChecks(QSettings& store, const checks::Thresholds& t) {
  store.beginGroup(QStringLiteral("PageChecks"));
  store.setValue(QStringLiteral("checkBlur"), t.checkBlur);
  store.setValue(QStringLiteral("checkLight"), t.checkLight);
  store.setValue(QStringLiteral("checkSame"), t.checkSame);
  store.setValue(QStringLiteral("minHistory"), t.minHistory);
  store.setValue(QStringLiteral("blurRatio"), t.blurRatio);
  store.setValue(QStringLiteral("sparseBlurRatio"), t.sparseBlurRatio);
  store.setValue(QStringLiteral("darkRatio"), t.darkRatio);
  store.setValue(QStringLiteral("brightRatio"), t.brightRatio);
  store.setValue(QStringLiteral("clippedHighlights"), t.clippedHighlights);
  store.setValue(QStringLiteral("clippedShadows"), t.clippedShadows);
  store.setValue(QStringLiteral("sameDifference"), t.sameDifference);
  store.endGroup();
  store.sync();
}

}  // namespace prefs
