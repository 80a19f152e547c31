// Paginor Capture. The main window's settings remembered between runs.
#include "app/WindowSettings.h"

#include <QVariant>
#include <functional>
#include <vector>

#include "display/PageStrip.h"

namespace prefs {

namespace {

// One remembered setting: its key, and how it is read into and written from its field. A field's
// default is the one its struct gives it: a key that is not stored, or whose value is of the
// wrong kind or out of its range (a file edited by hand, or written by another version), leaves
// it there.
template <class S>
struct Row {
  // The key stands under the group given to ReadRows or WriteRows, so it need be unique only
  // within its own table.
  QString key;
  std::function<void(const QVariant& stored, S& into)> read;  // stored: invalid when absent
  std::function<QVariant(const S& from)> write;
};

// The variant takes the field's own type, so one helper serves all the row kinds below. The member
// pointer is captured by value and stays good for as long as the row lives.
template <class S, class T>
std::function<QVariant(const S&)> Written(T S::*field) {
  return [field](const S& from) { return QVariant::fromValue(from.*field); };
}

// A text, taken as it is: the controls' own filters see to it.
template <class S>
Row<S> Text(const char* key, QString S::*field) {
  return {QLatin1String(key),
          [field](const QVariant& stored, S& into) {
            // An empty text that is stored still counts as stored and replaces the default; only
            // an absent key leaves it.
            if (stored.isValid()) into.*field = stored.toString();
          },
          Written(field)};
}

// Both ends are allowed. A value outside them is dropped, not clamped: a minHistory of 60 against
// 1 to 50 leaves the default, not 50.
template <class S>
Row<S> Int(const char* key, int S::*field, int low, int high) {
  return {QLatin1String(key),
          [field, low, high](const QVariant& stored, S& into) {
            // The conversion clears this for an absent key as well as for text that is no number,
            // so absence needs no test of its own.
            bool ok = false;
            const int value = stored.toInt(&ok);
            if (ok && value >= low && value <= high) into.*field = value;
          },
          Written(field)};
}

template <class S>
Row<S> Real(const char* key, double S::*field, double low, double high) {
  return {QLatin1String(key),
          [field, low, high](const QVariant& stored, S& into) {
            bool ok = false;
            const double value = stored.toDouble(&ok);
            // A stored "nan" converts without complaint but fails both comparisons, so it is
            // dropped as well.
            if (ok && value >= low && value <= high) into.*field = value;
          },
          Written(field)};
}

// Stored as "true" or "false".
template <class S>
Row<S> Flag(const char* key, bool S::*field) {
  return {QLatin1String(key),
          [field](const QVariant& stored, S& into) {
            // A bool variant also turns into these two words, so a value works whether it comes
            // back as a bool or as text. Anything else, such as "1" or "True", matches neither and
            // leaves the default.
            const QString value = stored.toString();
            if (value == QLatin1String("true")) into.*field = true;
            if (value == QLatin1String("false")) into.*field = false;
          },
          Written(field)};
}

// At most `most` names.
template <class S>
Row<S> Names(const char* key, QStringList S::*field, int most) {
  return {QLatin1String(key),
          [field, most](const QVariant& stored, S& into) {
            // An absent key gives an empty list here, not the field's default. A list of one name
            // may come back from the store as a plain string, which toStringList turns into a list
            // of one again.
            into.*field = stored.toStringList().mid(0, most);
          },
          Written(field)};
}

template <class S>
Row<S> Bytes(const char* key, QByteArray S::*field) {
  // As with the names, an absent key sets the field to empty.
  return {QLatin1String(key),
          [field](const QVariant& stored, S& into) { into.*field = stored.toByteArray(); },
          Written(field)};
}

using W = WindowSettings;
const QString kWindowGroup = QStringLiteral("MainWindow");
// One table drives both reading and writing, so a new field needs a single row here. Renaming a
// key leaves the value stored under the old name unread.
const std::vector<Row<W>>& WindowRows() {
  static const std::vector<Row<W>> rows = {
      Text("targetFolder", &W::targetFolder),
      Text("prefix", &W::prefix),
      Text("digits", &W::digits),
      Text("suffix", &W::suffix),
      Int("interval", &W::interval, kShortestInterval, kLongestInterval),
      Flag("invert", &W::invert),
      Names("cameras", &W::cameras, kSides),
      Int("leftViewMode", &W::leftViewMode, 0, kViewModes - 1),
      Int("rightViewMode", &W::rightViewMode, 0, kViewModes - 1),
      Bytes("geometry", &W::geometry),
      Text("book", &W::book),
      Flag("stripShown", &W::stripShown),
      Text("keys", &W::keys),
  };
  return rows;
}

using T = checks::Thresholds;
const QString kChecksGroup = QStringLiteral("PageChecks");
// The ranges are those of the fields in PageChecksDlg, with 1 to 100 percent written as 0.01 to
// 1.0. Change both together: a value accepted here but outside the field's range would be altered
// just by opening the window and pressing OK.
const std::vector<Row<T>>& CheckRows() {
  static const std::vector<Row<T>> rows = {
      Flag("checkBlur", &T::checkBlur),
      Flag("checkLight", &T::checkLight),
      Flag("checkSame", &T::checkSame),
      Int("minHistory", &T::minHistory, 1, 50),
      Real("blurRatio", &T::blurRatio, 0.05, 0.95),
      Real("sparseBlurRatio", &T::sparseBlurRatio, 0.05, 0.95),
      Real("darkRatio", &T::darkRatio, 0.05, 0.95),
      Real("brightRatio", &T::brightRatio, 1.05, 5.0),
      Real("clippedHighlights", &T::clippedHighlights, 0.01, 1.0),
      Real("clippedShadows", &T::clippedShadows, 0.01, 1.0),
      Real("sameDifference", &T::sameDifference, 0.1, 20.0),
  };
  return rows;
}

using O = Options;
const QString kOptionsGroup = QStringLiteral("Options");
// The strip's limits apply only to a stored height; without a valid one the default stays, and
// WindowExtras checks it before use.
const std::vector<Row<O>>& OptionRows() {
  static const std::vector<Row<O>> rows = {
      Flag("sounds", &O::sounds),
      Names("recentBooks", &O::recentBooks, kRecentBooks),
      Int("stripHeight", &O::stripHeight, PageStrip::kLowestHeight, PageStrip::kHighestHeight),
  };
  return rows;
}

// Starts from the struct's defaults and lets each row replace its own field. The group must be
// closed again, since groups nest and the next reader of the same store would otherwise look
// inside this one.
template <class S>
S ReadRows(QSettings& store, const QString& group, const std::vector<Row<S>>& rows) {
  S settings;
  store.beginGroup(group);
  for (const Row<S>& row : rows) row.read(store.value(row.key), settings);
  store.endGroup();
  return settings;
}

// Stores every row, also those still at their defaults. Keys in the group that the table does not
// name are left as they are.
template <class S>
void WriteRows(QSettings& store, const QString& group, const std::vector<Row<S>>& rows,
               const S& settings) {
  store.beginGroup(group);
  for (const Row<S>& row : rows) store.setValue(row.key, row.write(settings));
  store.endGroup();
  // Hands the changes to permanent storage now, without waiting for the store to be destroyed or
  // the event loop to run.
  store.sync();
}

}  // namespace

// Each call makes a new object, owned by the caller, over the same per-user store.
std::unique_ptr<QSettings> OpenSettings() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("paginor-capture"),
                                     QStringLiteral("paginor-capture"));
}

// An empty group gives nullopt, so the caller can tell a first run from settings that happen to
// equal the defaults.
std::optional<WindowSettings> Read(QSettings& store) {
  store.beginGroup(kWindowGroup);
  const bool any = !store.childKeys().isEmpty();
  store.endGroup();
  if (!any) return std::nullopt;
  return ReadRows(store, kWindowGroup, WindowRows());
}

void Write(QSettings& store, const WindowSettings& settings) {
  WriteRows(store, kWindowGroup, WindowRows(), settings);
}

// Unlike Read, this does not report an empty group: with nothing stored the answer is simply the
// default thresholds.
checks::Thresholds ReadChecks(QSettings& store) {
  return ReadRows(store, kChecksGroup, CheckRows());
}

void WriteChecks(QSettings& store, const checks::Thresholds& thresholds) {
  WriteRows(store, kChecksGroup, CheckRows(), thresholds);
}

Options ReadOptions(QSettings& store) { return ReadRows(store, kOptionsGroup, OptionRows()); }

void WriteOptions(QSettings& store, const Options& options) {
  WriteRows(store, kOptionsGroup, OptionRows(), options);
}

}  // namespace prefs
