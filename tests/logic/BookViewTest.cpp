// Paginor Capture. Tests of the journal's marks, details, targets and resolution, and of the
// book's current view folded from them.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include "capture/Book.h"
#include "capture/BookJournal.h"
#include "capture/BookView.h"
#include "tests/logic/BookTestFiles.h"
#include "tests/logic/PrintQString.h"

namespace book {
namespace {

// Writes journal text with the program's own line writers, reads it back, and compares the parsed
// journal or the view folded from it with what went in. Most tests stay in memory: a header line
// comes first, the page, mark and other lines are appended, and ReadJournalText and ViewOf do the
// rest. The order of the lines is part of each case, since a later line can replace an earlier
// one. BookRecordsTest takes the same path through a Book in a temporary folder, which it opens a
// second time to see what reached the disk. One fixed time serves the lines built here, so the
// results do not depend on the clock.
const QDateTime kTime = QDateTime(QDate(2026, 12, 16), QTime(18, 40, 1, 123), Qt::UTC);

QByteArray Header() { return HeaderLine(QStringLiteral("b"), kTime, Naming()); }

// A page line of page `page` (its side by its parity), with a hash made of `fill`.
QByteArray Page(int page, char fill = 'a') {
  PageRecord r;
  r.file = Naming().FileName(page);
  r.page = page;
  r.right = page % 2 == 0;
  r.bytes = 10;
  // 64 equal letters have the length of a SHA-256 in hex. Different fills let a test tell which of
  // two records of one page the view kept.
  r.sha256 = QByteArray(64, fill);
  r.mtimeNs = 1;
  r.time = kTime;
  return PageLine(r);
}

// Leaves the number unset, which is not the same as a number of style kNone: unset, the mark has
// no say in the count. With `spread` the mark covers both pages of the pair that holds `page`.
Mark TypeMark(int page, PageType type, bool spread = false) {
  Mark mark;
  mark.page = page;
  mark.spread = spread;
  mark.type = type;
  mark.time = kTime;
  return mark;
}

// Leaves the type unset, so the mark changes the numbering and not what the page is.
Mark NumberMark(int page, PrintedNumber::Style style, int value = 1) {
  Mark mark;
  mark.page = page;
  mark.number = PrintedNumber{style, value};
  mark.time = kTime;
  return mark;
}

// Checks with EXPECT because gtest's ASSERT macros return without a value, which a function
// returning a BookView cannot do. `front()` is evaluated only when the check fails, so it is not
// called on an empty list.
BookView ViewOfText(const QByteArray& text) {
  const Journal journal = ReadJournalText(text);
  EXPECT_EQ(journal.status, Journal::Status::kOk);
  EXPECT_TRUE(journal.badLines.empty()) << journal.badLines.front();
  return ViewOf(journal);
}

TEST(BookJournalKinds, EachNewLineReadsBackAsWritten) {
  Mark mark = TypeMark(7, PageType::kChapter, true);
  mark.number = PrintedNumber{PrintedNumber::Style::kRoman, 4};
  Details details;
  // Quotes, a line break, a backslash and a tab must come back unchanged. The journal holds one
  // record to a line, so a raw line break here would cut the record in two.
  details.title = QStringLiteral("Über \"Bücher\"\nzweite Zeile");
  details.creator = QStringLiteral("A. Author");
  details.shelfMark = QStringLiteral("MS 12\\3");
  details.identifier = QStringLiteral("urn:x:42");
  details.operatorName = QStringLiteral("Op");
  details.notes = QStringLiteral("tab\there");
  details.rightToLeft = true;
  TargetPair pair;
  pair.number = 2;
  pair.sides[0] = {TargetFileName(2, false), 5, QByteArray(64, 'b'), 9};
  pair.sides[1] = {TargetFileName(2, true), 6, QByteArray(64, 'c'), 10};
  pair.time = kTime;
  const Journal j = ReadJournalText(Header() + MarkLine(mark) + DetailsLine(details, kTime) +
                                    TargetsLine(pair) + ResolutionLine(600, kTime) +
                                    MarkLine(NumberMark(9, PrintedNumber::Style::kNone)));
  ASSERT_EQ(j.status, Journal::Status::kOk);
  EXPECT_TRUE(j.badLines.empty());
  ASSERT_EQ(j.marks.size(), 2u);
  EXPECT_EQ(j.marks[0].page, 7);
  EXPECT_TRUE(j.marks[0].spread);
  EXPECT_EQ(j.marks[0].type, PageType::kChapter);
  EXPECT_EQ(j.marks[0].number, mark.number);
  EXPECT_EQ(j.marks[0].time, kTime);
  // A mark that gives only a number must read back with no type at all. Were it read as kNormal,
  // it could undo a type given to the page earlier.
  EXPECT_FALSE(j.marks[1].type.has_value());
  // kNone is a number that is present and says "no number from here"; the optional must hold it,
  // or the mark would no longer stop the count.
  EXPECT_EQ(j.marks[1].number->style, PrintedNumber::Style::kNone);
  ASSERT_TRUE(j.details.has_value());
  EXPECT_EQ(*j.details, details);
  ASSERT_EQ(j.targets.size(), 1u);
  EXPECT_EQ(j.targets[0].number, 2);
  EXPECT_EQ(j.targets[0].sides, pair.sides);
  EXPECT_EQ(j.pixelsPerInch, 600);
  EXPECT_TRUE(j.pages.empty());
}

// The new kinds reach an older reader as lines of no known shape, which it ignores: none of them
// has the keys that make a page, checks, cameras or naming line.
TEST(BookJournalKinds, NewLinesHoldNoKeyOfAnOlderKind) {
  TargetPair pair;
  pair.sides[0] = {TargetFileName(1, false), 5, QByteArray(64, 'b'), 9};
  pair.sides[1] = {TargetFileName(1, true), 6, QByteArray(64, 'c'), 10};
  Mark mark = TypeMark(3, PageType::kPlate);
  mark.number = PrintedNumber{PrintedNumber::Style::kArabic, 3};
  for (const QByteArray& line : {MarkLine(mark), DetailsLine(Details(), kTime), TargetsLine(pair),
                                 ResolutionLine(400, kTime)}) {
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    // Text that fails to parse gives an empty object, which holds no key, so without this
    // assertion the check below would pass for a broken line.
    ASSERT_FALSE(o.isEmpty()) << line.toStdString();
    // Looks at the top-level keys only. A targets line does hold "file", but inside its left and
    // right sides, where it does not make the line a page.
    EXPECT_FALSE(o.contains(u"file") || o.contains(u"cameras") || o.contains(u"naming"))
        << line.toStdString();
  }
  // And this reader keeps ignoring a kind it does not know, as the older one does.
  const Journal j =
      ReadJournalText(Header() + Page(1) + "{\"bookmark\":{\"page\":1},\"time\":\"x\"}\n");
  // An unknown kind is skipped without being counted as bad, and the page before it is still read.
  EXPECT_TRUE(j.badLines.empty());
  EXPECT_EQ(j.pages.size(), 1u);
}

TEST(BookJournalKinds, ALineOfANewKindThatIsDamagedCannotBeRead) {
  // Each line is valid JSON under a known key with a wrong value: page 0, a mark that says
  // nothing, an unknown type or style, a printed number of 0, a string where a number belongs, a
  // pair without its right side. Such lines are reported, unlike those of an unknown kind.
  const char* const kDamaged[] = {
      R"({"mark":{"page":0,"type":"plate"}})",
      R"({"mark":{"page":3}})",
      R"({"mark":{"page":3,"type":"poster"}})",
      R"({"mark":{"page":3,"number":{"style":"greek","value":2}}})",
      R"({"mark":{"page":3,"number":{"style":"arabic","value":0}}})",
      R"({"details":{"reading":"upwards"}})",
      R"({"details":"title"})",
      R"({"resolution":{"ppi":0}})",
      R"({"resolution":{"ppi":"400"}})",
      R"({"targets":{"number":1,"left":{"file":"0001.JPG","bytes":1,"sha256":"x"}}})",
  };
  for (const char* line : kDamaged) {
    const Journal j = ReadJournalText(Header() + line + "\n" + Page(1));
    EXPECT_EQ(j.badLines, std::vector<int>{2}) << line;
    EXPECT_EQ(j.pages.size(), 1u) << line;
  }
}

// Labels by page from marks: the numbers are counted on from the last mark that gave one; pages
// typed delete or colour target carry none and do not count.
TEST(BookView, PrintedNumbersAreCountedOnFromTheMarks) {
  struct Case {
    const char* what;
    std::vector<Mark> marks;
    QStringList labels;  // pages 1 to 8
  } cases[] = {
      {"no marks: no printed numbers", {}, {"", "", "", "", "", "", "", ""}},
      {"arabic from page 1",
       {NumberMark(1, PrintedNumber::Style::kArabic)},
       {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {"roman front matter, then arabic",
       {NumberMark(3, PrintedNumber::Style::kRoman, 1),
        NumberMark(6, PrintedNumber::Style::kArabic)},
       {"", "", "i", "ii", "iii", "1", "2", "3"}},
      {"a delete page is skipped",
       {NumberMark(1, PrintedNumber::Style::kArabic, 10), TypeMark(3, PageType::kDelete)},
       {"10", "11", "", "12", "13", "14", "15", "16"}},
      {"a colour target among the pages is skipped",
       {TypeMark(1, PageType::kColourTarget), NumberMark(2, PrintedNumber::Style::kArabic, 1)},
       {"", "1", "2", "3", "4", "5", "6", "7"}},
      {"none stops the numbers until the next mark with one",
       {NumberMark(1, PrintedNumber::Style::kArabic), NumberMark(3, PrintedNumber::Style::kNone),
        NumberMark(5, PrintedNumber::Style::kArabic, 3)},
       {"1", "2", "", "", "3", "4", "5", "6"}},
      {"a type mark does not stop the count",
       {NumberMark(1, PrintedNumber::Style::kRoman, 8), TypeMark(2, PageType::kPlate)},
       {"viii", "ix", "x", "xi", "xii", "xiii", "xiv", "xv"}},
      {"a later mark of the same page replaces the earlier",
       {NumberMark(2, PrintedNumber::Style::kArabic, 50),
        NumberMark(2, PrintedNumber::Style::kArabic, 2)},
       {"", "2", "3", "4", "5", "6", "7", "8"}},
      {"a spread's number is its left page's",
       {[] {
         // Page 4 is the right page of the spread of 3 and 4, yet the number 1 goes to page 3, and
         // page 4 counts on to 2.
         Mark m = TypeMark(4, PageType::kChapter, true);
         m.number = PrintedNumber{PrintedNumber::Style::kArabic, 1};
         return m;
       }()},
       {"", "", "1", "2", "3", "4", "5", "6"}},
  };
  for (const Case& c : cases) {
    QByteArray text = Header();
    for (int page = 1; page <= 8; ++page) text += Page(page);
    // The marks come after all the pages, in the order of the case, so of two marks for page 2 the
    // last one counts. In the delete case page 1 is 10 and page 2 is 11, page 3 has no label, and
    // page 4 goes on with 12.
    for (const Mark& mark : c.marks) text += MarkLine(mark);
    const BookView view = ViewOfText(text);
    // Pages typed delete or colour target stay in the view; they only lose their label.
    ASSERT_EQ(view.pages.size(), 8u) << c.what;
    QStringList labels;
    for (const ViewPage& page : view.pages) labels << page.Label();
    EXPECT_EQ(labels, c.labels) << c.what;
  }
}

TEST(BookView, TypesFollowPageAndSpreadMarks) {
  QByteArray text = Header();
  for (int page = 1; page <= 6; ++page) text += Page(page);
  text += MarkLine(TypeMark(1, PageType::kCover));
  text += MarkLine(TypeMark(4, PageType::kFoldout, true));  // the spread of pages 3 and 4
  text += MarkLine(TypeMark(6, PageType::kBlank));
  text += MarkLine(TypeMark(3, PageType::kDelete));  // a later page mark wins over the spread's
  const BookView view = ViewOfText(text);
  std::vector<PageType> types;
  for (const ViewPage& page : view.pages) types.push_back(page.type);
  // Pages 2 and 5 have no mark and stay kNormal. Page 4 keeps the fold-out of the spread mark,
  // though page 3 was later taken out of it.
  EXPECT_EQ(types,
            (std::vector<PageType>{PageType::kCover, PageType::kNormal, PageType::kDelete,
                                   PageType::kFoldout, PageType::kNormal, PageType::kBlank}));
}

// A mark belongs to the page number: the page shot again keeps it, with its new bytes; a page
// replaced under another naming's name is that page's new file.
TEST(BookView, APageShotAgainKeepsItsMarkAndTakesItsNewBytes) {
  Naming other;
  other.prefix = QStringLiteral("p");
  PageRecord renamed;
  // The same page number under another file name: the view must end with two pages, not three.
  renamed.file = other.FileName(2);
  renamed.page = 2;
  renamed.right = true;
  renamed.kind = Kind::kReplace;
  renamed.bytes = 12;
  renamed.sha256 = QByteArray(64, 'e');
  renamed.time = kTime;
  Mark mark = TypeMark(1, PageType::kTitle);
  mark.number = PrintedNumber{PrintedNumber::Style::kRoman, 1};
  // The mark stands between the two shots of page 1, so the second shot has to take over a mark
  // written before it.
  const BookView view = ViewOfText(Header() + Page(1) + Page(2) + MarkLine(mark) + Page(1, 'd') +
                                   NamingLine(other, kTime) + PageLine(renamed));
  ASSERT_EQ(view.pages.size(), 2u);
  EXPECT_EQ(view.pages[0].record.sha256, QByteArray(64, 'd'));
  EXPECT_EQ(view.pages[0].type, PageType::kTitle);
  EXPECT_EQ(view.pages[0].Label(), QStringLiteral("i"));
  EXPECT_EQ(view.pages[1].record.file, QStringLiteral("p0002.JPG"));
  // Page 2 has no mark of its own; its "ii" is counted on from page 1, across the change of file
  // name.
  EXPECT_EQ(view.pages[1].Label(), QStringLiteral("ii"));
}

TEST(BookView, DetailsTargetsAndResolutionAreTheLastOnes) {
  Details first;
  first.title = QStringLiteral("First");
  Details second;
  second.title = QStringLiteral("Second");
  second.rightToLeft = true;
  TargetPair pair;
  pair.sides[0] = {TargetFileName(1, false), 5, QByteArray(64, 'b'), 9};
  pair.sides[1] = {TargetFileName(1, true), 6, QByteArray(64, 'c'), 10};
  // Has the same number as `pair`, so it replaces that pair whole; `end`, numbered 2, stands
  // beside it.
  TargetPair again = pair;
  again.sides[0].sha256 = QByteArray(64, 'f');
  TargetPair end = pair;
  end.number = 2;
  end.sides[0].file = TargetFileName(2, false);
  end.sides[1].file = TargetFileName(2, true);
  const BookView view =
      ViewOfText(Header() + Page(1) + DetailsLine(first, kTime) + ResolutionLine(300, kTime) +
                 TargetsLine(end) + TargetsLine(pair) + DetailsLine(second, kTime) +
                 TargetsLine(again) + ResolutionLine(600, kTime));
  EXPECT_EQ(view.details, second);
  EXPECT_EQ(view.pixelsPerInch, 600);
  ASSERT_EQ(view.targets.size(), 2u);
  // Pair 2 was written before pair 1, so the view orders the targets by number and not by their
  // place in the journal.
  EXPECT_EQ(view.targets[0].number, 1);
  EXPECT_EQ(view.targets[0].sides[0].sha256, QByteArray(64, 'f'));
  EXPECT_EQ(view.targets[1].number, 2);
}

TEST(TargetNames, AreNeverPageNames) {
  EXPECT_EQ(TargetFileName(1, false), QStringLiteral("T001-L.JPG"));
  EXPECT_EQ(TargetFileName(12, true, QStringLiteral(".CR2")), QStringLiteral("T012-R.CR2"));
  // A target's name is a capital T, three digits or more, -L or -R, and an extension that is not
  // empty, in either case of letters.
  const std::pair<const char*, bool> kNames[] = {
      {"T001-L.JPG", true}, {"T001-R.jpg", true},  {"T1234-R.JPG", true},
      {"T01-L.JPG", false}, {"t001-L.JPG", false}, {"T001-X.JPG", false},
      {"T001-L", false},    {"0001.JPG", false},   {"T001-L.", false}};
  for (const auto& [name, target] : kNames) {
    EXPECT_EQ(IsTargetFileName(QString::fromLatin1(name)), target) << name;
    EXPECT_EQ(IsBookFileOrHidden(QString::fromLatin1(name)), target) << name;
  }
  // A naming that could name a page like a target is refused; its near neighbours are not.
  const auto naming = [](const char* prefix, const char* suffix) {
    Naming n;
    n.prefix = QString::fromLatin1(prefix);
    n.digits = 3;
    n.suffix = QString::fromLatin1(suffix);
    return n;
  };
  // With three digits, page 1 would be T001-L, T0001-R and T0011-L, each of which reads as a
  // target's name.
  for (const auto& [prefix, suffix] :
       {std::pair("T", "-L"), std::pair("T0", "-R"), std::pair("T", "1-L")}) {
    EXPECT_FALSE(NamingProblem(naming(prefix, suffix)).isEmpty()) << prefix << suffix;
  }
  // These give T001, Tx001-L, 001-L and T001-LL, none of which has the form of a target's name.
  for (const auto& [prefix, suffix] :
       {std::pair("T", ""), std::pair("Tx", "-L"), std::pair("", "-L"), std::pair("T", "-LL")}) {
    EXPECT_EQ(NamingProblem(naming(prefix, suffix)), QString()) << prefix << suffix;
  }
}

class BookRecordsTest : public BookFolderTest {};

// Each new kind is recorded, synced and read back by the next opening; the targets are neither
// adopted as pages nor reported by the check.
TEST_F(BookRecordsTest, RecordsReadBackAndTargetsStayApartFromPages) {
  {
    // Lives in this block only, so this Book is gone before the folder is opened again below.
    std::unique_ptr<Book> book = OpenBook();
    ASSERT_NE(book, nullptr);
    ASSERT_EQ(Shoot(*book, 1, "one"), QString());
    ASSERT_EQ(Shoot(*book, 2, "two"), QString());
    WriteBytes(Path(TargetFileName(1, false)), "left target");
    WriteBytes(Path(TargetFileName(1, true)), "right target");
    TargetPair pair;
    pair.sides[0].file = TargetFileName(1, false);
    pair.sides[1].file = TargetFileName(1, true);
    // The pair carries only its names; the sizes and hashes checked at the end are taken from the
    // files, which therefore have to be written first. An empty string means success, anything
    // else is the error.
    EXPECT_EQ(book->RecordTargets(pair), QString());
    Details details;
    details.title = QStringLiteral("Title");
    details.rightToLeft = true;
    EXPECT_EQ(book->RecordDetails(details), QString());
    EXPECT_EQ(book->RecordResolution(400), QString());
    EXPECT_EQ(book->RecordMark(TypeMark(2, PageType::kPlate)), QString());
    // What cannot be a book's is refused, and nothing of it written.
    EXPECT_NE(book->RecordResolution(0), QString());
    // A mark with neither type nor number has nothing to say.
    EXPECT_NE(book->RecordMark(Mark{}), QString());
    TargetPair wrong = pair;
    // 0002.JPG does exist, as page 2, so it is the name that is refused and not a missing file.
    wrong.sides[1].file = QStringLiteral("0002.JPG");
    EXPECT_NE(book->RecordTargets(wrong), QString());
    TargetPair missing = pair;
    missing.number = 2;
    missing.sides[0].file = TargetFileName(2, false);
    missing.sides[1].file = TargetFileName(2, true);
    // The names are right for pair 2, but no such files were written.
    EXPECT_NE(book->RecordTargets(missing), QString());
  }
  std::unique_ptr<Book> book = OpenBook(false);
  ASSERT_NE(book, nullptr);
  // The two target files lie in the same folder and must not be counted as pages 3 and 4.
  EXPECT_EQ(book->resume().pageCount, 2);
  EXPECT_TRUE(book->resume().notes.isEmpty()) << book->resume().notes.join(' ').toStdString();
  const Journal journal = ReadJournal(Path(QLatin1String(kJournalName)));
  EXPECT_TRUE(journal.badLines.empty());
  const BookView view = ViewOf(journal);
  ASSERT_EQ(view.pages.size(), 2u);
  EXPECT_EQ(view.pages[1].type, PageType::kPlate);
  EXPECT_EQ(view.details.title, QStringLiteral("Title"));
  EXPECT_TRUE(view.details.rightToLeft);
  // Still 400, and below still one pair: the refused calls left nothing in the journal.
  EXPECT_EQ(view.pixelsPerInch, 400);
  ASSERT_EQ(view.targets.size(), 1u);
  // "right target" is 12 bytes long.
  EXPECT_EQ(view.targets[0].sides[1].bytes, 12);
  EXPECT_EQ(view.targets[0].sides[1].sha256, HashFile(Path(TargetFileName(1, true))));
  const std::vector<Problem> problems = Verify(dir_.path());
  EXPECT_TRUE(Whole(problems));
  // Stricter than Whole() alone: a problem that Whole() would let pass still fails the test, and
  // its text is shown.
  for (const Problem& p : problems) ADD_FAILURE() << p.text.toStdString();
}

}  // namespace
}  // namespace book
