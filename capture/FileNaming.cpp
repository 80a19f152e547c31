// Paginor Capture. Page file names and the start number, free of any widget.
#include "capture/FileNaming.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace naming {

namespace {

// These six characters are the ones C's isspace accepts in the "C" locale; a no-break space is not
// among them, so it ends the number in IntegerValue.
bool IsCSpace(QChar c) {
  switch (c.unicode()) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
      return true;
    default:
      return false;
  }
}

}  // namespace

// Reads the text as atoi would: leading blanks, one optional sign, then digits up to the first
// other character. " -12ab" gives -12; text without digits there gives 0.
int IntegerValue(const QString& text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // The magnitude stops growing once it is past every int, so it never overflows however many
  // digits follow.
  constexpr std::int64_t kLimit = std::int64_t{INT_MAX} + 1;
  std::int64_t magnitude = 0;
  for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    magnitude = std::min(kLimit, magnitude * 10 + (text[i].unicode() - u'0'));
  }
  // The limit is one past INT_MAX so that INT_MIN is reached exactly; the same magnitude without a
  // minus is clamped to 2147483647.
  const std::int64_t value = negative ? -magnitude : magnitude;
  return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

QString ExtensionForFormat(int formatIndex) {
  switch (formatIndex) {
    case 0:
      return QStringLiteral(".JPG");
    case 1:
      return QStringLiteral(".CR2");
    default:
      return QString();
  }
}

// Prefix "p", digits "4", start "12", suffix "a" and format 0 give "p0012a.JPG".
QString BuildFileName(const QString& prefix, const QString& digitText, const QString& startText,
                      const QString& suffix, int formatIndex) {
  // Going through the integer drops the zeros typed in front, so the width alone decides the
  // padding: "007" at width 2 becomes "07".
  QString number = QString::asprintf("%d", IntegerValue(startText));
  const int width = std::min(IntegerValue(digitText), kMaxNumberLength);
  // Zero or less means no padding; a number wider than the width is kept whole, never cut.
  const qsizetype zeros = width - number.size();
  if (zeros > 0) number.prepend(QString(zeros, u'0'));
  return prefix + number + suffix + ExtensionForFormat(formatIndex);
}

QString FilterCommandKeys(const QString& text) {
  QString filtered = text;
  for (const QChar key : {u'/', u'*', u'-', u'+'}) filtered.remove(key);
  return filtered;
}

QString RemoveControlCharacters(const QString& text) {
  QString cleaned = text;
  cleaned.removeIf(
      [](QChar c) { return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F); });
  return cleaned;
}

// Gaps are not filled: with start 5 and pages 5 and 7 present, the result is 8. With no matching
// name it is the start itself.
int NextFreeNumber(const QStringList& names, const QString& prefix, const QString& digitText,
                   const QString& suffix, int formatIndex, int start) {
  const QString extension = ExtensionForFormat(formatIndex);
  std::int64_t next = start;
  for (const QString& name : names) {
    if (!name.startsWith(prefix) || !name.endsWith(suffix + extension)) continue;
    // Prefix and suffix may overlap in a short name: "aa.JPG" matches prefix "aa" and suffix "a",
    // yet the length is -1.
    const qsizetype length = name.size() - prefix.size() - suffix.size() - extension.size();
    if (length <= 0) continue;
    const QString number = name.mid(prefix.size(), length);
    if (!std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
      continue;
    const int value = IntegerValue(number);
    if (value < start) continue;
    // Only a name this numbering would itself produce counts. At width 4 "p7.JPG" is rebuilt as
    // "p0007.JPG" and skipped; digits beyond the int range were clamped and fail here too.
    if (BuildFileName(prefix, digitText, number, suffix, formatIndex) != name) continue;
    next = std::max(next, std::int64_t{value} + 1);
  }
  // A page at the very top of the range leaves no number after it: the start number stops there,
  // and a shot that would need a higher one is refused.
  return static_cast<int>(std::min<std::int64_t>(next, INT_MAX));
}

// Signs are refused, but the range is not checked: a longer run of digits passes, and IntegerValue
// clamps it.
bool IsStartNumber(const QString& text) {
  const QString number = text.trimmed();
  return !number.isEmpty() &&
         std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Returns the first problem found, or an empty string when there is none.
QString NameProblem(const QString& name) {
  if (name.startsWith(QLatin1Char('.'))) {
    return QStringLiteral(
               "The page name \"%1\" starts with a dot, which hides the file (and \"..\" "
               "leads out of the folder): take the dots off the prefix. No page was taken.")
        .arg(name);
  }
  if (name.contains(QLatin1Char('/'))) {
    return QStringLiteral(
               "The page name \"%1\" holds a \"/\": it would lie outside the target folder. "
               "No page was taken.")
        .arg(name);
  }
  // The limit is in UTF-8 bytes, not characters: an "é" takes two.
  if (name.toUtf8().size() > kMaxNameBytes) {
    return QStringLiteral(
               "The page name \"%1\" is longer than a file name may be (%2 bytes): shorten the "
               "prefix or the suffix. No page was taken.")
        .arg(name.left(40) + QStringLiteral("\u2026"))
        .arg(kMaxNameBytes);
  }
  return QString();
}

// From 1 or below, a step down is refused and yields 1 with false; a step of zero or up is still
// taken.
StartStep StepStartNumber(int value, int step) {
  if (value > 1 || step >= 0) {
    // Added in 64 bits, so a step past INT_MAX stops there instead of overflowing.
    const std::int64_t next = std::int64_t{value} + step;
    return {static_cast<int>(std::clamp<std::int64_t>(next, INT_MIN, INT_MAX)), true};
  }
  return {1, false};
}

}  // namespace naming
