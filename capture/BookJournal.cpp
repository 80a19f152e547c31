// Paginor Capture. The book journal's lines: reading a journal whole, and making each kind of line.
#include "capture/BookJournal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <algorithm>
#include <climits>
#include <optional>

#include "capture/BookFiles.h"
#include "capture/FileNaming.h"

namespace book {
namespace {

// Lines are written by hand rather than through QJsonObject, which sorts its keys: the header's
// version key stays first, as a person reading the file expects, and every line keeps the order
// the format describes.
class LineWriter {
 public:
  LineWriter() { text_.reserve(256); }
  // The first key opens the object with "{", later ones are set off with ",", so callers need not
  // track their position. The key is written unescaped and must be plain text; one value (String,
  // Number or Raw) has to follow before the next key.
  LineWriter& Key(const char* key) {
    text_ += text_.isEmpty() ? '{' : ',';
    text_ += '"';
    text_ += key;
    text_ += "\":";
    return *this;
  }
  // Writes the value as quoted UTF-8. A line break inside it becomes the two characters \n, which
  // keeps every journal line on one line whatever a title or a note holds.
  LineWriter& String(const QString& value) {
    text_ += '"';
    for (const char c : value.toUtf8()) {
      switch (c) {
        case '"':
          text_ += "\\\"";
          break;
        case '\\':
          text_ += "\\\\";
          break;
        case '\n':
          text_ += "\\n";
          break;
        case '\r':
          text_ += "\\r";
          break;
        case '\t':
          text_ += "\\t";
          break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            text_ += "\\u00" + QByteArray::number(static_cast<int>(c), 16).rightJustified(2, '0');
          } else {
            text_ += c;
          }
      }
    }
    text_ += '"';
    return *this;
  }
  // For JSON that is already built, such as a nested object, a list or `true`. It is neither
  // checked nor escaped, so the caller answers for its form.
  LineWriter& Raw(const QByteArray& json) {
    text_ += json;
    return *this;
  }
  LineWriter& Number(qint64 value) {
    text_ += QByteArray::number(value);
    return *this;
  }
  // Closes the object and ends the line in a copy, leaving the writer as it was. It expects at
  // least one key; only Object() has an answer for a writer without any.
  QByteArray Line() const { return text_ + "}\n"; }
  QByteArray Object() const { return text_.isEmpty() ? QByteArray("{}") : text_ + '}'; }

 private:
  QByteArray text_;
};

// Used by the header and by a naming line alike, so that NamingOf can read both. The keys here
// must stay the ones it looks for.
QByteArray NamingObject(const Naming& naming) {
  return LineWriter()
      .Key("prefix")
      .String(naming.prefix)
      .Key("digits")
      .Number(naming.digits)
      .Key("suffix")
      .String(naming.suffix)
      .Key("extension")
      .String(naming.extension)
      .Object();
}

// One side of a cameras line; CamerasOf reads these two keys back.
QByteArray CameraObject(const Camera& camera) {
  return LineWriter()
      .Key("camera")
      .String(camera.model)
      .Key("serial")
      .String(camera.serial)
      .Object();
}

// These words are the file format: KindOf must know each of them, or a page line written with a
// new kind would be read back as a bad line.
const char* KindText(Kind kind) {
  switch (kind) {
    case Kind::kPair:
      return "pair";
    case Kind::kReplace:
      return "replace";
    case Kind::kRetake:
      return "retake";
    case Kind::kAdopted:
      return "adopted";
  }
  return "pair";
}

// Nothing for an unknown word, which makes PageOf refuse the whole line rather than guess why the
// page was shot.
std::optional<Kind> KindOf(const QString& text) {
  if (text == u"pair") return Kind::kPair;
  if (text == u"replace") return Kind::kReplace;
  if (text == u"retake") return Kind::kRetake;
  if (text == u"adopted") return Kind::kAdopted;
  return std::nullopt;
}

// Upper case is refused as well: HashPlainFile answers lower case, and the same hash in another
// case would differ when compared as bytes.
bool IsSha256Hex(const QByteArray& text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A naming as the journal holds it, or nothing with *problem saying why it cannot be a book's.
std::optional<Naming> NamingOf(const QJsonValue& value, QString* problem) {
  if (!value.isObject()) {
    *problem = QStringLiteral("it is not a naming");
    return std::nullopt;
  }
  const QJsonObject o = value.toObject();
  Naming naming;
  naming.prefix = o.value(u"prefix").toString();
  naming.suffix = o.value(u"suffix").toString();
  // A naming without an extension key, or with one that is no string, gets the default ".JPG". An
  // empty string stays empty, and NamingProblem then refuses it for its missing dot.
  naming.extension = o.value(u"extension").toString(naming.extension);
  const QJsonValue digits = o.value(u"digits");
  // INT_MIN stands for "no whole number here": toInteger answers it for a missing key, a text or a
  // fraction such as 4.5.
  const qint64 places = digits.toInteger(INT_MIN);
  if (!digits.isDouble() || places == INT_MIN) {
    *problem = QStringLiteral("the digit count is not a whole number");
    return std::nullopt;
  }
  // Clamped before the cast, because 4294967300 cut down to 32 bits would turn into a harmless
  // looking 4. Clamped, it is INT_MAX and reaches the range check in NamingProblem as a huge
  // number.
  naming.digits = static_cast<int>(std::clamp<qint64>(places, INT_MIN + 1, INT_MAX));
  *problem = NamingProblem(naming);
  if (!problem->isEmpty()) return std::nullopt;
  return naming;
}

QDateTime TimeOf(const QJsonValue& value) {
  QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
  // A time written with another offset is brought to UTC; an invalid one is handed back invalid,
  // and no reader here refuses a line for it.
  if (time.isValid()) time = time.toUTC();
  return time;
}

// A page line's record, or nothing when a field it cannot do without is missing or wrong.
std::optional<PageRecord> PageOf(const QJsonObject& o) {
  PageRecord r;
  r.file = o.value(u"file").toString();
  // Checked before anything else, so that a journal can never name a page outside the book's
  // folder.
  if (!IsPlainFileName(r.file)) return std::nullopt;
  // The default -1 lets a missing, fractional or textual number fail the same range check as a
  // page number of 0.
  const qint64 page = o.value(u"page").toInteger(-1);
  if (page < 1 || page > INT_MAX) return std::nullopt;
  r.page = static_cast<int>(page);
  const QString side = o.value(u"side").toString();
  if (side != u"left" && side != u"right") return std::nullopt;
  r.right = side == u"right";
  const std::optional<Kind> kind = KindOf(o.value(u"kind").toString());
  if (!kind) return std::nullopt;
  r.kind = *kind;
  r.camera = {o.value(u"camera").toString(), o.value(u"serial").toString()};
  // Zero bytes is an allowed size; a missing key gives -1 and refuses the line.
  r.bytes = o.value(u"bytes").toInteger(-1);
  if (r.bytes < 0) return std::nullopt;
  r.sha256 = o.value(u"sha256").toString().toLatin1();
  if (!IsSha256Hex(r.sha256)) return std::nullopt;
  // Read as an integer, since a double has 53 bits: near 1797446401123456789 its values lie 256 ns
  // apart, and a comparison with the file's own time would fail. A missing time becomes 0 and does
  // not refuse the line.
  r.mtimeNs = o.value(u"mtime_ns").toInteger(0);
  r.time = TimeOf(o.value(u"time"));
  r.previousSha256 = o.value(u"previous_sha256").toString().toLatin1();
  return r;
}

// Only the "cameras" object itself is required. A side that is missing, or lacks its keys, gives a
// camera with empty texts.
std::optional<CamerasLine> CamerasOf(const QJsonObject& o) {
  const QJsonValue value = o.value(u"cameras");
  if (!value.isObject()) return std::nullopt;
  CamerasLine line;
  const QJsonObject sides = value.toObject();
  // Side 0 is left and side 1 is right, the order CamerasLineText writes from.
  for (int side = 0; side < 2; ++side) {
    const QJsonObject camera = sides.value(side ? u"right" : u"left").toObject();
    line.cameras[side] = {camera.value(u"camera").toString(), camera.value(u"serial").toString()};
  }
  line.time = TimeOf(o.value(u"time"));
  return line;
}

// MarkOf compares against these same words, so a new style has to be added in both places.
const char* StyleText(PrintedNumber::Style style) {
  switch (style) {
    case PrintedNumber::Style::kNone:
      return "none";
    case PrintedNumber::Style::kArabic:
      return "arabic";
    case PrintedNumber::Style::kRoman:
      return "roman";
  }
  return "arabic";
}

// The largest printed number a mark may give: far beyond any book, small enough that counting on
// never overflows.
constexpr qint64 kMaxPrintedNumber = 1000000;

std::optional<Mark> MarkOf(const QJsonObject& o) {
  const QJsonValue value = o.value(u"mark");
  if (!value.isObject()) return std::nullopt;
  const QJsonObject m = value.toObject();
  Mark mark;
  const qint64 page = m.value(u"page").toInteger(-1);
  if (page < 1 || page > INT_MAX) return std::nullopt;
  mark.page = static_cast<int>(page);
  mark.spread = m.value(u"spread").toBool(false);
  if (m.contains(u"type")) {
    mark.type = PageTypeOf(m.value(u"type").toString());
    // An unknown type refuses the whole mark, even if its number is good; dropping just the type
    // would make the mark say something else than was written.
    if (!mark.type) return std::nullopt;
  }
  if (m.contains(u"number")) {
    // A "number" that is not an object becomes an empty one, whose empty style matches none of the
    // words below, so the mark is refused.
    const QJsonObject n = m.value(u"number").toObject();
    const QString style = n.value(u"style").toString();
    PrintedNumber number;
    if (style == u"none") {
      number.style = PrintedNumber::Style::kNone;
      // Any value beside "none" is ignored.
      number.value = 0;
    } else {
      if (style == u"arabic") {
        number.style = PrintedNumber::Style::kArabic;
      } else if (style == u"roman") {
        number.style = PrintedNumber::Style::kRoman;
      } else {
        return std::nullopt;
      }
      const qint64 first = n.value(u"value").toInteger(-1);
      if (first < 1 || first > kMaxPrintedNumber) return std::nullopt;
      number.value = static_cast<int>(first);
    }
    mark.number = number;
  }
  // A mark has to say something: a page number with neither type nor printed number is refused.
  if (!mark.type && !mark.number) return std::nullopt;
  mark.time = TimeOf(o.value(u"time"));
  return mark;
}

// Answers a complete set of details. Keys that are missing come out empty and are not filled from
// an earlier line, since ReadJournalText replaces the details as a whole.
std::optional<Details> DetailsOf(const QJsonObject& o) {
  const QJsonValue value = o.value(u"details");
  if (!value.isObject()) return std::nullopt;
  const QJsonObject d = value.toObject();
  Details details;
  details.title = d.value(u"title").toString();
  details.creator = d.value(u"creator").toString();
  details.shelfMark = d.value(u"shelf_mark").toString();
  details.identifier = d.value(u"identifier").toString();
  details.operatorName = d.value(u"operator").toString();
  details.notes = d.value(u"notes").toString();
  // A missing reading direction means left to right, but a word other than the two known ones
  // refuses the line.
  const QString reading = d.value(u"reading").toString(QStringLiteral("ltr"));
  if (reading != u"ltr" && reading != u"rtl") return std::nullopt;
  details.rightToLeft = reading == u"rtl";
  return details;
}

// Both sides must be complete for the pair to count: one bad name, size or hash refuses the whole
// line, so a reader never gets half a pair.
std::optional<TargetPair> TargetsOf(const QJsonObject& o) {
  const QJsonValue value = o.value(u"targets");
  if (!value.isObject()) return std::nullopt;
  const QJsonObject t = value.toObject();
  TargetPair pair;
  const qint64 number = t.value(u"number").toInteger(-1);
  if (number < 1 || number > INT_MAX) return std::nullopt;
  pair.number = static_cast<int>(number);
  for (int side = 0; side < 2; ++side) {
    const QJsonObject f = t.value(side ? u"right" : u"left").toObject();
    TargetFile& file = pair.sides[side];
    file.file = f.value(u"file").toString();
    // Both tests are made, so a targets line can neither lead out of the folder nor claim an
    // ordinary page as a target picture.
    if (!IsPlainFileName(file.file) || !IsTargetFileName(file.file)) return std::nullopt;
    file.bytes = f.value(u"bytes").toInteger(-1);
    if (file.bytes < 0) return std::nullopt;
    file.sha256 = f.value(u"sha256").toString().toLatin1();
    if (!IsSha256Hex(file.sha256)) return std::nullopt;
    file.mtimeNs = f.value(u"mtime_ns").toInteger(0);
  }
  // One file cannot be both the left and the right picture.
  if (pair.sides[0].file == pair.sides[1].file) return std::nullopt;
  pair.time = TimeOf(o.value(u"time"));
  return pair;
}

// Missing objects turn into empty ones along the way, so every malformed shape ends as -1 and
// fails the range check.
std::optional<int> ResolutionOf(const QJsonObject& o) {
  const qint64 ppi = o.value(u"resolution").toObject().value(u"ppi").toInteger(-1);
  if (ppi < 1 || ppi > kMaxPixelsPerInch) return std::nullopt;
  return static_cast<int>(ppi);
}

// The key names are those TargetsOf reads for each side.
QByteArray TargetFileObject(const TargetFile& file) {
  return LineWriter()
      .Key("file")
      .String(file.file)
      .Key("bytes")
      .Number(file.bytes)
      .Key("sha256")
      .String(QString::fromLatin1(file.sha256))
      .Key("mtime_ns")
      .Number(file.mtimeNs)
      .Object();
}

// The journal's first line: true when it is this version's header (read into *journal), false
// with the status and, for a foreign one, the words for what is wrong with it.
bool ReadHeader(const QByteArray& line, bool last, Journal* journal) {
  // Sets the status and the words together and answers false, so that each check below can refuse
  // in one statement.
  const auto foreign = [journal](const QString& problem) {
    journal->status = Journal::Status::kForeign;
    journal->headerProblem = problem;
    return false;
  };
  // Tested before parsing, so that a huge file without a line break is not handed to the JSON
  // parser.
  if (line.size() > kMaxHeaderBytes) {
    return foreign(
        QStringLiteral("its first line is longer than %1 MiB").arg(kMaxHeaderBytes >> 20));
  }
  if (line.contains('\0')) return foreign(QStringLiteral("its first line holds a NUL byte"));
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    // A first line that starts as an object and has no end: a copy or a write that was cut off.
    return foreign(last && line.trimmed().startsWith('{')
                       ? QStringLiteral("its first line is cut off")
                       : QStringLiteral("its first line is not JSON"));
  }
  const QJsonObject o = document.object();
  const QJsonValue version = o.value(u"paginor_journal");
  // The default 0 turns a missing, textual or fractional version into a refusal by the same test
  // as a version below 1.
  const qint64 number = version.toInteger(0);
  if (!document.isObject() || !version.isDouble() || number < 1) {
    return foreign(QStringLiteral("its first line is JSON but not a Paginor Capture header"));
  }
  // A newer version may have changed anything after its version key.
  if (number > kJournalVersion) {
    journal->status = Journal::Status::kNewer;
    // Bounded before the cast, so that a version beyond the range of int shows as INT_MAX and does
    // not wrap to a small or negative number.
    journal->version = static_cast<int>(std::min<qint64>(number, INT_MAX));
    return false;
  }
  QString namingProblem;
  // The naming is required: without a usable one no page name could be made or recognised, so the
  // journal is refused as foreign.
  const std::optional<Naming> naming = NamingOf(o.value(u"naming"), &namingProblem);
  if (!naming) {
    return foreign(QStringLiteral("its header's naming cannot be a book's: %1").arg(namingProblem));
  }
  journal->version = static_cast<int>(number);
  journal->status = Journal::Status::kOk;
  journal->name = o.value(u"book").toString();
  journal->created = TimeOf(o.value(u"created"));
  journal->naming = *naming;
  // The header's naming starts the list of namings; ReadJournalText adds later ones behind it.
  journal->namings.push_back(*naming);
  return true;
}

}  // namespace

QString Naming::FileName(int page) const {
  QString number = QString::number(page);
  // With four digits 12 becomes "0012", while 12345 is already longer and stays whole. With digits
  // 0 nothing is ever added.
  if (number.size() < digits) number.prepend(QString(digits - number.size(), u'0'));
  return prefix + number + suffix + extension;
}

std::optional<int> Naming::PageOf(const QString& file) const {
  const QString tail = suffix + extension;
  // What is left for the number once both ends are taken off. It can be negative when prefix and
  // tail would overlap: prefix "A" and suffix "A" both match "A.JPG", but the length is 5 - 1 - 5
  // = -1.
  const qsizetype length = file.size() - prefix.size() - tail.size();
  // Ten digits are enough for the largest int, 2147483647.
  if (length <= 0 || length > 10 || !file.startsWith(prefix) || !file.endsWith(tail)) {
    return std::nullopt;
  }
  const QStringView number = QStringView(file).mid(prefix.size(), length);
  for (const QChar c : number) {
    // Only ASCII digits pass; a sign, a space or another script's digits must not slip through to
    // the conversion.
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  bool ok = false;
  const int page = number.toInt(&ok);
  // Writing the number out again settles the padding: "0012.JPG" gives 12, but three digits would
  // name it "012.JPG", so it is refused. A number such as 9999999999 already fails in toInt.
  if (!ok || page < 1 || FileName(page) != file) return std::nullopt;
  return page;
}

std::map<QString, PageRecord> Journal::Current() const {
  std::map<QString, PageRecord> current;
  // Pages are in the order of their lines, so a later line of the same name overwrites the earlier
  // one and the last one remains.
  for (const PageRecord& record : pages) current[record.file] = record;
  return current;
}

// Separates failures of the file from failures of its text: a missing file gives an untouched
// Journal, one that cannot be read gets a status and the reason, and anything read goes on to
// ReadJournalText.
Journal ReadJournal(const QString& path) {
  Journal journal;
  ReadResult read = ReadPlainFile(path, kMaxJournalBytes);
  if (read.missing) return journal;
  if (!read.problem.isEmpty()) {
    journal.status = read.notAFile ? Journal::Status::kNotAFile : Journal::Status::kUnreadable;
    journal.readError = read.problem;
    return journal;
  }
  return ReadJournalText(read.bytes);
}

// Walks the text line by line, the first as the header and the rest by the keys they hold. A
// header that fails ends the reading at once; a bad later line is only noted by its number, so
// that the good lines around it still count.
Journal ReadJournalText(const QByteArray& text) {
  Journal journal;
  // Kept apart from tornLast: a last line can be complete JSON and lack only its line break. It is
  // then read like any other, yet an appender still has to know that the break is missing.
  journal.endsWithNewline = text.isEmpty() || text.endsWith('\n');

  qsizetype start = 0;
  int number = 0;
  while (start < text.size()) {
    qsizetype end = text.indexOf('\n', start);
    const bool last = end < 0;
    // Stands in for the missing line break, and the step past it below then ends the loop.
    if (last) end = text.size();
    ++number;
    const QByteArray line = text.mid(start, end - start);
    start = end + 1;

    if (number == 1) {
      if (!ReadHeader(line, last, &journal)) return journal;
      continue;
    }

    // No line the program writes holds a NUL byte (it escapes every control character), so one
    // that does is damaged; Qt's parser would take it inside a key or a value, making another key
    // of "file" or "page", and the line would pass for one of no known shape.
    QJsonParseError parseError;
    const QJsonDocument document =
        line.contains('\0') ? QJsonDocument() : QJsonDocument::fromJson(line, &parseError);
    const bool parsed =
        !line.contains('\0') && parseError.error == QJsonParseError::NoError && document.isObject();
    const QJsonObject o = document.object();
    if (line.trimmed().isEmpty()) continue;  // a seal after a failed append may leave one
    if (!parsed) {
      // An unreadable line without a line break is the remains of a cut-off append. One that has
      // its line break was finished and is counted as bad.
      if (last) {
        journal.tornLast = true;
      } else {
        journal.badLines.push_back(number);
      }
      continue;
    }
    if (o.value(u"torn_before").toBool() && !journal.badLines.empty() &&
        journal.badLines.back() == number - 1) {
      journal.sealedLines.push_back(number - 1);
    }

    bool good = true;
    // The order of these tests decides what a line is, as several kinds share keys: "file" alone
    // does not tell a page line from a checks line. A line that matches no branch leaves `good`
    // true and is passed over.
    if (o.contains(u"file") && o.contains(u"page")) {
      const std::optional<PageRecord> record = PageOf(o);
      if (record) {
        journal.pages.push_back(*record);
        // The index of the cameras line in force when this page was recorded, or -1 before the
        // first one. It runs parallel to `pages`, so the two must always be added to together.
        journal.pageCameras.push_back(static_cast<int>(journal.cameras.size()) - 1);
        // What was found and measured belonged to the earlier picture of that name; a new page
        // line starts the page afresh until its own checks line comes.
        journal.findings.erase(record->file);
        journal.measures.erase(record->file);
      }
      good = record.has_value();
    } else if (o.contains(u"file") && o.contains(u"checks")) {
      const QString file = o.value(u"file").toString();
      good = IsPlainFileName(file) && o.value(u"checks").isArray();
      if (good) {
        QStringList names;
        for (const QJsonValue& name : o.value(u"checks").toArray()) names << name.toString();
        // An empty list says the page is in order, so it takes back an earlier finding; otherwise
        // the new list replaces the old one whole.
        if (names.isEmpty()) {
          journal.findings.erase(file);
        } else {
          journal.findings[file] = names;
        }
        const QJsonObject m = o.value(u"measures").toObject();
        // All three must be numbers to be taken. A line without them leaves the page's earlier
        // measures as they are, and is not bad for it.
        if (m.value(u"focus").isDouble() && m.value(u"edges").isDouble() &&
            m.value(u"white").isDouble()) {
          journal.measures[file] = {m.value(u"focus").toDouble(), m.value(u"edges").toDouble(),
                                    m.value(u"white").toDouble()};
        }
      }
    } else if (o.contains(u"cameras")) {
      const std::optional<CamerasLine> cameras = CamerasOf(o);
      if (cameras) journal.cameras.push_back(*cameras);
      good = cameras.has_value();
    } else if (o.contains(u"naming")) {
      QString problem;
      const std::optional<Naming> naming = NamingOf(o.value(u"naming"), &problem);
      if (naming) {
        journal.naming = *naming;
        // `naming` follows the latest line while `namings` holds each one once, so switching back
        // to an earlier naming adds nothing to the list.
        if (std::find(journal.namings.begin(), journal.namings.end(), *naming) ==
            journal.namings.end()) {
          journal.namings.push_back(*naming);
        }
      }
      good = naming.has_value();
    } else if (o.contains(u"mark")) {
      const std::optional<Mark> mark = MarkOf(o);
      if (mark) journal.marks.push_back(*mark);
      good = mark.has_value();
    } else if (o.contains(u"details")) {
      const std::optional<Details> details = DetailsOf(o);
      // Replaced as a whole, unlike marks and targets, which are all kept in the order of their
      // lines.
      if (details) journal.details = *details;
      good = details.has_value();
    } else if (o.contains(u"targets")) {
      const std::optional<TargetPair> pair = TargetsOf(o);
      if (pair) journal.targets.push_back(*pair);
      good = pair.has_value();
    } else if (o.contains(u"resolution")) {
      const std::optional<int> ppi = ResolutionOf(o);
      if (ppi) journal.pixelsPerInch = *ppi;
      good = ppi.has_value();
    }
    // Reached by lines that are valid JSON of a known shape with a wrong value in it, for example
    // a page number of 0.
    if (!good) journal.badLines.push_back(number);
  }
  // The loop never ran, so ReadHeader had no chance to set a status; an empty file is refused
  // here.
  if (number == 0) {
    journal.status = Journal::Status::kForeign;
    journal.headerProblem = QStringLiteral("the file is empty");
  }
  return journal;
}

// The version key is written first and the naming through NamingObject, giving the shape
// ReadHeader expects.
QByteArray HeaderLine(const QString& name, const QDateTime& created, const Naming& naming) {
  return LineWriter()
      .Key("paginor_journal")
      .Number(kJournalVersion)
      .Key("book")
      .String(name)
      .Key("created")
      .String(TimeText(created))
      .Key("naming")
      .Raw(NamingObject(naming))
      .Line();
}

// Writes the record as it stands, checking nothing: an empty hash or a page number of 0 would be
// refused by PageOf when the journal is read again, so the record must be filled in before.
QByteArray PageLine(const PageRecord& record, bool tornBefore) {
  LineWriter line;
  line.Key("file")
      .String(record.file)
      .Key("page")
      .Number(record.page)
      .Key("side")
      .String(record.right ? QStringLiteral("right") : QStringLiteral("left"))
      .Key("kind")
      .String(QString::fromLatin1(KindText(record.kind)))
      .Key("camera")
      .String(record.camera.model)
      .Key("serial")
      .String(record.camera.serial)
      .Key("bytes")
      .Number(record.bytes)
      .Key("sha256")
      .String(QString::fromLatin1(record.sha256))
      .Key("mtime_ns")
      .Number(record.mtimeNs)
      .Key("time")
      .String(TimeText(record.time));
  // Left out when empty, so the key appears only where a page replaced one whose hash was known.
  if (!record.previousSha256.isEmpty()) {
    line.Key("previous_sha256").String(QString::fromLatin1(record.previousSha256));
  }
  // Written only when true; ReadJournalText takes a missing key for false. The line breaking off
  // the remnant is not part of this text and is up to whoever appends it.
  if (tornBefore) line.Key("torn_before").Raw("true");
  return line.Line();
}

QByteArray ChecksLine(const QString& file, const QStringList& checks, const QDateTime& time,
                      bool tornBefore, const std::optional<PageMeasures>& measures) {
  QByteArray list = "[";
  for (const QString& check : checks) {
    // The list starts as "[", so a size above 1 means that an entry is already in it.
    if (list.size() > 1) list += ',';
    // A one-key object gives the string its JSON quoting; the key is cut off again.
    const QByteArray quoted = LineWriter().Key("k").String(check).Object();
    // The five characters {"k": come off the front and the closing brace off the end. For "same"
    // the object is 12 bytes long, and the 6 bytes from position 5 on are the word with its
    // quotes.
    list += quoted.mid(5, quoted.size() - 6);
  }
  list += ']';
  LineWriter line;
  line.Key("file").String(file).Key("checks").Raw(list);
  if (measures) {
    // Enough digits to judge by; a reader that knows no "measures" passes them by.
    const auto number = [](double v) { return QByteArray::number(v, 'g', 5); };
    line.Key("measures")
        .Raw("{\"focus\":" + number(measures->focus) + ",\"edges\":" + number(measures->edges) +
             ",\"white\":" + number(measures->white) + '}');
  }
  line.Key("time").String(TimeText(time));
  if (tornBefore) line.Key("torn_before").Raw("true");
  return line.Line();
}

// cameras[0] is the left side and cameras[1] the right; swapping them would put each camera on the
// wrong side for every later page line.
QByteArray CamerasLineText(const std::array<Camera, 2>& cameras, const QDateTime& time,
                           bool tornBefore) {
  const QByteArray sides = LineWriter()
                               .Key("left")
                               .Raw(CameraObject(cameras[0]))
                               .Key("right")
                               .Raw(CameraObject(cameras[1]))
                               .Object();
  LineWriter line;
  line.Key("cameras").Raw(sides).Key("time").String(TimeText(time));
  if (tornBefore) line.Key("torn_before").Raw("true");
  return line.Line();
}

// The naming is not tested here, while NamingOf refuses an unusable one on reading, so it should
// pass NamingProblem before it is written.
QByteArray NamingLine(const Naming& naming, const QDateTime& time, bool tornBefore) {
  LineWriter line;
  line.Key("naming").Raw(NamingObject(naming)).Key("time").String(TimeText(time));
  if (tornBefore) line.Key("torn_before").Raw("true");
  return line.Line();
}

// Writes only what the mark sets: a spread that is false, a missing type and a missing number
// leave no key behind. A mark with neither type nor number would still be written, but MarkOf
// refuses it.
QByteArray MarkLine(const Mark& mark, bool tornBefore) {
  LineWriter fields;
  fields.Key("page").Number(mark.page);
  if (mark.spread) fields.Key("spread").Raw("true");
  if (mark.type) fields.Key("type").String(PageTypeText(*mark.type));
  if (mark.number) {
    LineWriter number;
    number.Key("style").String(QString::fromLatin1(StyleText(mark.number->style)));
    // "none" has no value to print, and MarkOf sets it to 0 by itself.
    if (mark.number->style != PrintedNumber::Style::kNone) {
      number.Key("value").Number(mark.number->value);
    }
    fields.Key("number").Raw(number.Object());
  }
  LineWriter line;
  line.Key("mark").Raw(fields.Object()).Key("time").String(TimeText(mark.time));
  if (tornBefore) line.Key("torn_before").Raw("true");
  return line.Line();
}

// Writes every field, empty ones too. Since the last details line replaces those before it, a
// caller has to pass the full details and not just what changed.
QByteArray DetailsLine(const Details& details, const QDateTime& time, bool tornBefore) {
  const QByteArray fields =
      LineWriter()
          .Key("title")
          .String(details.title)
          .Key("creator")
          .String(details.creator)
          .Key("shelf_mark")
          .String(details.shelfMark)
          .Key("identifier")
          .String(details.identifier)
          .Key("operator")
          .String(details.operatorName)
          .Key("notes")
          .String(details.notes)
          .Key("reading")
          .String(details.rightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr"))
          .Object();
  LineWriter line;
  line.Key("details").Raw(fields).Key("time").String(TimeText(time));
  if (tornBefore) line.Key("torn_before").Raw("true");
  return line.Line();
}

// sides[0] goes under "left" and sides[1] under "right", as TargetsOf reads them.
QByteArray TargetsLine(const TargetPair& pair, bool tornBefore) {
  const QByteArray fields = LineWriter()
                                .Key("number")
                                .Number(pair.number)
                                .Key("left")
                                .Raw(TargetFileObject(pair.sides[0]))
                                .Key("right")
                                .Raw(TargetFileObject(pair.sides[1]))
                                .Object();
  LineWriter line;
  line.Key("targets").Raw(fields).Key("time").String(TimeText(pair.time));
  if (tornBefore) line.Key("torn_before").Raw("true");
  return line.Line();
}

// The number is wrapped in an object of its own, which leaves room for further keys beside "ppi".
QByteArray ResolutionLine(int pixelsPerInch, const QDateTime& time, bool tornBefore) {
  LineWriter line;
  line.Key("resolution")
      .Raw(LineWriter().Key("ppi").Number(pixelsPerInch).Object())
      .Key("time")
      .String(TimeText(time));
  if (tornBefore) line.Key("torn_before").Raw("true");
  return line.Line();
}

// The journal's words for the types. PageTypeOf searches through this function, so the two
// directions cannot drift apart in spelling.
QString PageTypeText(PageType type) {
  switch (type) {
    case PageType::kNormal:
      return QStringLiteral("normal");
    case PageType::kCover:
      return QStringLiteral("cover");
    case PageType::kTitle:
      return QStringLiteral("title");
    case PageType::kContents:
      return QStringLiteral("contents");
    case PageType::kChapter:
      return QStringLiteral("chapter");
    case PageType::kPlate:
      return QStringLiteral("plate");
    case PageType::kFoldout:
      return QStringLiteral("foldout");
    case PageType::kBlank:
      return QStringLiteral("blank");
    case PageType::kColourTarget:
      return QStringLiteral("colour_target");
    case PageType::kDelete:
      return QStringLiteral("delete");
  }
  return QStringLiteral("normal");
}

// Tries every type listed here against the text. A new PageType must be added to this list as
// well, or marks that use it are written but refused on reading.
std::optional<PageType> PageTypeOf(const QString& text) {
  for (const PageType type :
       {PageType::kNormal, PageType::kCover, PageType::kTitle, PageType::kContents,
        PageType::kChapter, PageType::kPlate, PageType::kFoldout, PageType::kBlank,
        PageType::kColourTarget, PageType::kDelete}) {
    if (PageTypeText(type) == text) return type;
  }
  return std::nullopt;
}

QString NumberText(const PrintedNumber& number) {
  switch (number.style) {
    case PrintedNumber::Style::kNone:
      return QString();
    case PrintedNumber::Style::kArabic:
      return QString::number(number.value);
    case PrintedNumber::Style::kRoman:
      break;
  }
  // Falls from the largest value to the smallest, with the subtractive pairs in their places: 900
  // has to be tried before 500, or 900 would come out as "dcccc".
  static constexpr std::pair<int, const char*> kNumerals[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  QString text;
  int rest = number.value;
  for (const auto& [value, numeral] : kNumerals) {
    // Takes each value as often as it fits: 1994 gives m (994 left), cm (94), xc (4) and iv, so
    // "mcmxciv". A value of 0 gives an empty text.
    for (; rest >= value; rest -= value) text += QLatin1String(numeral);
  }
  return text;
}

QString TargetFileName(int number, bool right, const QString& extension) {
  // Three places at least: 1 gives "T001-L.JPG" and 1234 gives "T1234-L.JPG", both of which
  // IsTargetFileName accepts. The extension is filled in last, so a "%1" inside it is not taken
  // for a place to fill.
  return QStringLiteral("T%1-%2%3")
      .arg(number, 3, 10, QChar(u'0'))
      .arg(QChar(right ? u'R' : u'L'))
      .arg(extension);
}

bool IsTargetFileName(const QString& name) {
  // "T", at least three digits, "-L" or "-R", then an extension: a dot and something after it.
  if (name.size() < 8 || name[0] != u'T') return false;
  qsizetype i = 1;
  while (i < name.size() && name[i] >= u'0' && name[i] <= u'9') ++i;
  // `i` stands behind the digits, so at least 4 means three of them. Position i + 3 must exist,
  // being the first character after the dot: "T001-L.J" passes, and "T001-L." has nothing there.
  if (i < 4 || i + 3 >= name.size()) return false;
  return name[i] == u'-' && (name[i + 1] == u'L' || name[i + 1] == u'R') && name[i + 2] == u'.' &&
         IsPlainFileName(name);
}

// A manifest line as sha256sum writes it, including its escape for a name holding a backslash or
// a line break (a leading "\" and those characters escaped).
QByteArray ManifestLine(const PageRecord& record) {
  QByteArray name = record.file.toUtf8();
  // The usual name needs no escape and gets no leading backslash, which would tell sha256sum to
  // undo escapes.
  if (!name.contains('\\') && !name.contains('\n')) return record.sha256 + "  " + name + '\n';
  // Backslashes are doubled first. The other way round, the backslash just written for a line
  // break would be doubled too, and the name would not read back the same.
  name.replace("\\", "\\\\").replace("\n", "\\n");
  return '\\' + record.sha256 + "  " + name + '\n';
}

// Converting to UTC makes the text end in "Z" wherever the program runs. An invalid time gives an
// empty text, which TimeOf reads back as an invalid time.
QString TimeText(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

// Answers the first reason why a naming cannot be used, or an empty text for a good one. NamingOf
// applies it to every naming read from a journal, so a stricter rule here also makes existing
// books with such a naming unreadable.
QString NamingProblem(const Naming& naming) {
  const std::pair<const char*, const QString*> parts[] = {
      {"prefix", &naming.prefix}, {"suffix", &naming.suffix}, {"extension", &naming.extension}};
  for (const auto& [part, text] : parts) {
    if (text->contains(u'/')) {
      return QStringLiteral("the %1 holds a \"/\"").arg(QLatin1String(part));
    }
    // The text is compared with itself after the removal, so a control character is reported and
    // never dropped silently.
    if (naming::RemoveControlCharacters(*text) != *text) {
      return QStringLiteral("the %1 holds a control character").arg(QLatin1String(part));
    }
  }
  // Such pages would be hidden files, and IsBookFileOrHidden would keep them out of the list of
  // candidates.
  if (naming.prefix.startsWith(u'.')) return QStringLiteral("the prefix starts with a dot");
  if (!naming.extension.startsWith(u'.')) {
    return QStringLiteral("the extension does not start with a dot");
  }
  // A page named "T12-L.JPG" would pass for a target picture; a naming that can give such names
  // is refused, so that targets and pages never share a name.
  const auto allDigits = [](QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
  };
  const QStringView suffix(naming.suffix);
  // The suffix must be digits, if any, and then "-L" or "-R"; the prefix "T" and digits, if any.
  // Prefix "T" with suffix "-L" is refused because page 1 would be "T0001-L.JPG" with four digits,
  // while prefix "Tom" passes.
  if (naming.prefix.startsWith(u'T') && allDigits(QStringView(naming.prefix).mid(1)) &&
      (suffix.endsWith(u"-L") || suffix.endsWith(u"-R")) &&
      allDigits(suffix.left(suffix.size() - 2))) {
    return QStringLiteral("its page names could be taken for the colour targets' (T001-L.JPG)");
  }
  // Digit 0 pads nothing ("7.JPG"): the name fields allow it, so books have it.
  if (naming.digits < 0 || naming.digits > kMaxDigits) {
    return QStringLiteral("the digit count is %1, not 0 to %2").arg(naming.digits).arg(kMaxDigits);
  }
  // Counted in UTF-8 bytes, as file systems count, and not in characters: an "é" takes two.
  if (naming.FileName(1).toUtf8().size() > naming::kMaxNameBytes) {
    return QStringLiteral("its page names are longer than a file name may be (%1 bytes)")
        .arg(naming::kMaxNameBytes);
  }
  return QString();
}

// Holds for names read from a journal: "/" and ".." would lead out of the folder, "." is the
// folder itself, and a NUL would end the path early when it reaches the system.
bool IsPlainFileName(const QString& name) {
  return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
         !name.contains(QChar(0));
}

// CandidateNames removes whatever this accepts, so a name matched here is never offered as a page.
// Target pictures are included because they lie beside the pages without being any, and the test
// shots match in upper or lower case.
bool IsBookFileOrHidden(const QString& name) {
  return name.startsWith(u'.') || IsTargetFileName(name) || name == QLatin1String(kJournalName) ||
         name == QLatin1String(kManifestName) || name == QLatin1String(kLockName) ||
         (name.startsWith(QLatin1String("test_cam"), Qt::CaseInsensitive) &&
          name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive));
}

}  // namespace book
