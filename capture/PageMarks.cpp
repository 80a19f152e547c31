// Paginor Capture. The page types' letters, printed numbers as typed, and the marks' short texts.
#include "capture/PageMarks.h"

namespace marks {

namespace {

using book::PageType;
using book::PrintedNumber;

// TypeOfLetter and TypeName both take the first row that matches, so no letter or type may appear
// twice. Letters stay upper case, as TypeOfLetter raises the typed one before comparing.
constexpr TypeEntry kTypes[] = {
    {PageType::kNormal, 'N', "Normal"},
    {PageType::kCover, 'C', "Cover"},
    {PageType::kTitle, 'T', "Title"},
    {PageType::kContents, 'O', "Contents"},
    {PageType::kChapter, 'H', "Chapter"},
    {PageType::kPlate, 'P', "Plate"},
    {PageType::kFoldout, 'F', "Foldout"},
    {PageType::kBlank, 'B', "Blank"},
    {PageType::kColourTarget, 'G', "Colour target"},
    {PageType::kDelete, 'D', "Delete"},
};

// Expects lower case, as ReadNumber passes it. The longest spelling up to 3999 is mmmdccclxxxviii
// (3888) with 15 letters, hence the length limit, which also keeps the sum far from overflow.
std::optional<int> RomanValue(const QString& text) {
  // Only the roman number's own spelling: NumberText written back must give the text again.
  if (text.isEmpty() || text.size() > 15) return std::nullopt;
  static constexpr std::pair<char, int> kDigits[] = {{'i', 1},   {'v', 5},   {'x', 10},  {'l', 50},
                                                     {'c', 100}, {'d', 500}, {'m', 1000}};
  int value = 0;
  int previous = 0;
  for (qsizetype i = text.size() - 1; i >= 0; --i) {
    int digit = 0;
    for (const auto& [letter, v] : kDigits)
      if (text.at(i) == QLatin1Char(letter)) digit = v;
    if (digit == 0) return std::nullopt;
    // Going from the right, a digit smaller than the largest so far is subtracted: xiv gives 5,
    // then 5 - 1 = 4, then 4 + 10 = 14.
    value += digit < previous ? -digit : digit;
    previous = std::max(previous, digit);
  }
  if (value < 1 || value > 3999) return std::nullopt;
  // The sum alone would let loose spellings through: iix adds up to 8, but 8 is written viii, so
  // the texts differ.
  if (book::NumberText({PrintedNumber::Style::kRoman, value}) != text) return std::nullopt;
  return value;
}

}  // namespace

std::span<const TypeEntry> Types() { return kTypes; }

const TypeEntry* TypeOfLetter(QChar letter) {
  const QChar upper = letter.toUpper();
  for (const TypeEntry& entry : kTypes)
    if (upper == QLatin1Char(entry.letter)) return &entry;
  return nullptr;
}

QString TypeName(book::PageType type) {
  for (const TypeEntry& entry : kTypes)
    if (entry.type == type) return QString::fromUtf8(entry.name);
  return {};
}

// An empty text and a refused one both return nothing and differ only in *problem, which is
// cleared first so that no message of an earlier call remains.
std::optional<book::PrintedNumber> ReadNumber(const QString& typed, QString* problem) {
  const QString text = typed.trimmed().toLower();
  const auto refuse = [&](const QString& why) -> std::optional<book::PrintedNumber> {
    if (problem) *problem = why;
    return std::nullopt;
  };
  if (problem) problem->clear();
  if (text.isEmpty()) return std::nullopt;
  if (text == QLatin1String("-")) return PrintedNumber{PrintedNumber::Style::kNone, 0};
  // A leading digit settles that the number is arabic: 17a gets the range message and is not tried
  // as roman. toInt clears ok for stray letters and for values too large for an int.
  if (text.at(0).isDigit()) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > kMaxArabic)
      return refuse(QStringLiteral("A printed page number is 1 to %1, or a roman one (xiv).")
                        .arg(kMaxArabic));
    return PrintedNumber{PrintedNumber::Style::kArabic, value};
  }
  if (const std::optional<int> value = RomanValue(text))
    return PrintedNumber{PrintedNumber::Style::kRoman, *value};
  return refuse(QStringLiteral("\"%1\" is no page number: type 17, or xiv, or - for none.")
                    .arg(typed.trimmed()));
}

// With firstPage 5, kLeft and kBoth mark page 5 and kRight page 6.
book::Mark MarkOf(int firstPage, Pages pages, std::optional<book::PageType> type,
                  std::optional<book::PrintedNumber> number) {
  book::Mark mark;
  mark.page = pages == Pages::kRight ? firstPage + 1 : firstPage;
  mark.spread = pages == Pages::kBoth;
  mark.type = type;
  mark.number = number;
  return mark;
}

QString StripLabel(const book::ViewPage& page) {
  QStringList parts;
  if (page.type != PageType::kNormal) parts << TypeName(page.type);
  if (page.number) parts << page.Label();
  return parts.join(QStringLiteral(" \u00b7 "));
}

QString CaptionLine(const book::ViewPage& page) {
  const QString type = page.type != PageType::kNormal ? TypeName(page.type) : QString();
  if (!page.number) return type;
  if (type.isEmpty()) return QStringLiteral("Printed page %1").arg(page.Label());
  return QStringLiteral("%1 \u00b7 printed page %2").arg(type, page.Label());
}

QString WithCaptionLine(const QString& caption, const QString& line) {
  if (line.isEmpty()) return caption;
  const qsizetype end = caption.indexOf(QLatin1Char('\n'));
  if (end < 0) return caption + QLatin1Char('\n') + line;
  // The first line keeps its newline and mid(end) starts with that same newline, so the inserted
  // line gets a break on both sides.
  return caption.left(end + 1) + line + caption.mid(end);
}

}  // namespace marks
