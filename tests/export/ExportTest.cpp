// Paginor Capture. Tests of the book's exports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <atomic>
#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>
#include <set>

#include "camera/sim/SimPicture.h"
#include "capture/Book.h"
#include "capture/BookJournal.h"
#include "export/Export.h"
#include "tests/Process.h"
#include "tests/logic/PrintQString.h"

namespace exports {
namespace {

using book::PageType;
using book::PrintedNumber;

// Builds a small book on disk through the capture code, exports it as a BagIt bag, a ScanTailor
// project and a PDF, and reads the results back with parsers and tools outside the exporter. The
// fixture writes page files first, then records them in the book's journal, then runs an export
// into a separate output folder whose contents the tests inspect. A bag is judged by a checker
// that gathers problems as text, a PDF by pdfinfo, pdfimages and qpdf, a project by walking its
// XML. The remaining tests cancel an export, change a page before or during it, or occupy its
// name, and expect a refusal that leaves no output behind.
constexpr int kWidth = 480;
constexpr int kHeight = 320;

// A file that cannot be opened gives the same empty array as an empty file, so a missing manifest
// reaches the parser as empty text and is reported by CheckBag as no payload manifest.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates and writes the existing file, so a hard link to it shows the new bytes too. The
// function must return void for the ASSERT macros, and a failure leaves only this helper, not the
// test that called it.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Lower-case hex, the form ManifestOf brings a manifest's checksums to, so the two can be compared
// directly.
QByteArray Sha256(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Equal arguments must give equal bytes: the bag test makes page 3's second picture again from
// serial 103 and compares it with the exported file. Distinct serials tell one shot from another.
QByteArray Picture(bool left, int serial) {
  return QByteArray::fromStdString(sim::MakePicture(
      "Virtual Camera", left, static_cast<std::uint32_t>(serial), kWidth, kHeight));
}

// Every entry under a folder, hidden ones too, as paths relative to it.
QStringList Everything(const QString& folder) {
  QStringList names;
  // Hidden entries matter because a half-written export under a dotted name must also count as
  // left over. Without NoDotAndDotDot an empty folder would not give an empty list.
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) names << QDir(folder).relativeFilePath(it.next());
  // QDirIterator promises no order, so the names are sorted to make lists comparable.
  names.sort();
  return names;
}

// A book of eight pages: page 3 shot again, page 1 the cover, page 2 a colour target among the
// pages, roman numbers from page 3, page 5 deleted, arabic numbers from page 6; a pair of targets,
// details, right-to-left reading, 300 pixels per inch.
class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    // The folder's name is the stem of the export names the tests expect, such as "Book One-bag"
    // and "Book One.pdf". The space in it also exercises paths with blanks.
    folder_ = root_.filePath(QStringLiteral("Book One"));
    out_ = root_.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out_));
    QString error;
    // The folder does not exist yet; opening with true makes it, and the page files are written
    // into it afterwards. The book object is local, so it is gone before a test body runs an
    // export.
    std::unique_ptr<book::Book> b = book::Book::Open(folder_, true, {}, {}, &error);
    ASSERT_NE(b, nullptr) << error.toStdString();
    for (int page = 1; page <= 8; ++page) Shoot(*b, page, Picture(page % 2 == 1, page));
    // The same file name is written over and recorded a second time, so an export must take the
    // bytes of serial 103 and not those of serial 3.
    Shoot(*b, 3, Picture(true, 103), book::Kind::kReplace);
    Mark(*b, 1, PageType::kCover);
    Mark(*b, 2, PageType::kColourTarget);
    // Only the number is given here, no type. Counting starts at roman 1 on page 3, so page 4 is
    // roman 2, until page 6 starts arabic 1.
    Mark(*b, 3, std::nullopt, PrintedNumber{PrintedNumber::Style::kRoman, 1});
    Mark(*b, 5, PageType::kDelete);
    Mark(*b, 6, PageType::kChapter, PrintedNumber{PrintedNumber::Style::kArabic, 1});
    book::TargetPair pair;
    for (int side = 0; side < 2; ++side) {
      // Side 0 gives T001-L.JPG and side 1 gives T001-R.JPG, the names the bag test looks for.
      // Both files are on disk before the pair is recorded below.
      pair.sides[side].file = book::TargetFileName(1, side == 1);
      WriteAll(Path(pair.sides[side].file), Picture(side == 0, 900 + side));
    }
    // The Record calls return an error text, and an empty one means success. Comparing with
    // QString() rather than testing for emptiness puts the reason into the failure message.
    ASSERT_EQ(b->RecordTargets(pair), QString());
    book::Details details;
    // Letters outside ASCII, so that the bag's tag file and the PDF's title are both tested for
    // their text encoding.
    details.title = QStringLiteral("Kitāb al-Ḥisāb");
    details.creator = QStringLiteral("An Author");
    details.shelfMark = QStringLiteral("MS Or. 12");
    details.identifier = QStringLiteral("urn:example:42");
    details.operatorName = QStringLiteral("Operator");
    // The line break forces bag-info.txt to use a continuation line, which InfoOf has to join
    // again.
    details.notes = QStringLiteral("Two lines\nof notes");
    details.rightToLeft = true;
    ASSERT_EQ(b->RecordDetails(details), QString());
    ASSERT_EQ(b->RecordResolution(300), QString());
  }

  // Writes the picture and then records it. The record passed on holds no checksum, so the bytes
  // must already be on the disk when the book takes the page in.
  void Shoot(book::Book& b, int page, const QByteArray& bytes,
             book::Kind kind = book::Kind::kPair) {
    book::PageRecord r;
    r.file = book::Naming().FileName(page);
    r.page = page;
    // Even pages are right-hand ones. The pictures in SetUp, the turns expected in the PDF and the
    // project's rotations all use this same rule, so they must change together.
    r.right = page % 2 == 0;
    r.kind = kind;
    r.camera = {"Virtual Camera", r.right ? "B" : "A"};
    WriteAll(Path(r.file), bytes);
    ASSERT_EQ(b.RecordPage(r), QString());
  }

  // A mark may carry a type, a number or both; a part not given is passed on as nullopt, as for
  // page 3, which gets a number without a type.
  void Mark(book::Book& b, int page, std::optional<PageType> type,
            std::optional<PrintedNumber> number = std::nullopt) {
    book::Mark mark;
    mark.page = page;
    mark.type = type;
    mark.number = number;
    ASSERT_EQ(b.RecordMark(mark), QString());
  }

  QString Path(const QString& file) const { return folder_ + u'/' + file; }

  // The organisation and the date are fixed so that bag-info.txt can be compared with constants.
  // By default there is no progress callback and no cancel flag.
  Result Run(Format format, const std::function<void(int, int)>& progress = {},
             const std::atomic<bool>* cancel = nullptr) {
    Options options;
    options.to = out_;
    options.sourceOrganization = QStringLiteral("The Library");
    options.baggingDate = QDate(2027, 1, 4);
    options.progress = progress;
    options.cancel = cancel;
    return Export(format, folder_, options);
  }

  // Removes the whole tree when the fixture is destroyed, and GoogleTest makes a new fixture for
  // each test, so a test may damage the book freely. Book and output share this root, and thus a
  // file system, which hard links require.
  QTemporaryDir root_;
  QString folder_;
  QString out_;
};

// The pages the PDF and the project hold, in order, with their sides' turns.
const QStringList kReadingPages = {"0001.JPG", "0003.JPG", "0004.JPG",
                                   "0006.JPG", "0007.JPG", "0008.JPG"};

// --- A BagIt check from RFC 8493, independent of the exporter ---------------------------------

QString DecodePath(QString path) {
  path.replace(QStringLiteral("%0A"), QStringLiteral("\n"), Qt::CaseInsensitive);
  path.replace(QStringLiteral("%0D"), QStringLiteral("\r"), Qt::CaseInsensitive);
  // The percent sign is decoded last. The text "%250A" stands for a name holding "%0A": the first
  // two steps find nothing in it and this one yields "%0A". Decoded first, it would turn into a
  // line break.
  path.replace(QStringLiteral("%25"), QStringLiteral("%"));
  return path;
}

// A manifest's lines "<checksum> <path>" (one or more spaces or tabs between them), by path.
std::map<QString, QByteArray> ManifestOf(const QByteArray& text, QStringList* errors) {
  std::map<QString, QByteArray> entries;
  if (!text.isEmpty() && !text.endsWith('\n')) *errors << "a manifest does not end in LF";
  if (text.contains('\r')) *errors << "a manifest holds CR";
  for (const QByteArray& line : text.split('\n')) {
    if (line.isEmpty()) continue;
    // The checksum ends at the first space, or at the first tab if the line has no space. In "ab12
    // data/x" the gap is 4, and trimming the rest drops both spaces and leaves "data/x".
    const qsizetype gap = line.indexOf(' ') >= 0 ? line.indexOf(' ') : line.indexOf('\t');
    // Minus one means no separator at all, zero means the line starts with one and so has no
    // checksum. Both are reported and skipped, and parsing goes on.
    if (gap <= 0) {
      *errors << "manifest line without a path: " + QString::fromUtf8(line);
      continue;
    }
    const QString path = DecodePath(QString::fromUtf8(line.mid(gap).trimmed()));
    // Must come before the assignment below, which creates the entry; afterwards a repeated path
    // could not be told from a new one. The last checksum read is the one kept.
    if (entries.count(path)) *errors << "listed twice: " + path;
    entries[path] = line.left(gap).toLower();
  }
  return entries;
}

// bag-info.txt's labels, continuation lines joined.
std::multimap<QString, QString> InfoOf(const QByteArray& text) {
  // A multimap, since a label may occur more than once in bag-info.txt and a plain map would drop
  // the repeats.
  std::multimap<QString, QString> info;
  QString label;
  QString value;
  // A field is complete only when the next label or the end of the text is reached, because
  // continuation lines may still follow. The test for an empty label keeps the first call from
  // storing a field that was never read.
  const auto flush = [&] {
    if (!label.isEmpty()) info.emplace(label, value);
  };
  for (const QString& line : QString::fromUtf8(text).split(u'\n')) {
    if (line.isEmpty()) continue;
    if (line[0] == u' ' || line[0] == u'\t') {
      // Joined with a line break, so "Two lines" followed by an indented "of notes" gives back the
      // two-line text the book was given.
      value += u'\n' + line.trimmed();
      continue;
    }
    flush();
    // The first colon ends the label; later ones belong to the value, so "External-Identifier:
    // urn:example:42" keeps "urn:example:42" whole.
    const qsizetype colon = line.indexOf(u':');
    label = line.left(colon).trimmed();
    value = line.mid(colon + 1).trimmed();
  }
  // The last field has no label after it to trigger its storing, so without this call it would be
  // lost.
  flush();
  return info;
}

// Every problem a validator finds with the bag; empty for a valid, complete bag.
QStringList CheckBag(const QString& bag) {
  // Problems are collected instead of stopping at the first, so one call can report several
  // independent faults, which the broken-bag test relies on.
  QStringList errors;
  const QByteArray declaration = ReadAll(bag + "/bagit.txt");
  // Compared byte for byte, so another line ending, a byte order mark or a missing final LF is
  // reported as well.
  if (declaration != "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n") {
    errors << "bagit.txt: " + QString::fromUtf8(declaration);
  }
  const std::map<QString, QByteArray> payload =
      ManifestOf(ReadAll(bag + "/manifest-sha256.txt"), &errors);
  if (payload.empty()) errors << "no payload manifest";
  std::set<QString> onDisk;
  qint64 octets = 0;
  // The folder is walked on its own and then held against the manifest in both directions: a file
  // on disk that is not listed is found here, a listed one that is not on disk in the loop below.
  QDirIterator it(bag + "/data", QDir::Files | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = QDir(bag).relativeFilePath(it.next());
    onDisk.insert(path);
    // Counts files the manifest lacks too, so the sum describes what is really in data/ and a
    // stray file also upsets the Payload-Oxum comparison.
    octets += QFileInfo(bag + u'/' + path).size();
    if (!payload.count(path)) errors << "not in the manifest: " + path;
  }
  for (const auto& [path, sum] : payload) {
    if (!path.startsWith(QStringLiteral("data/"))) errors << "outside data/: " + path;
    // Tested before the checksum, so a missing file is reported as missing and not as one whose
    // empty content hashes differently.
    if (!onDisk.count(path)) {
      errors << "listed but missing: " + path;
    } else if (Sha256(ReadAll(bag + u'/' + path)) != sum) {
      errors << "checksum differs: " + path;
    }
  }
  const std::map<QString, QByteArray> tags =
      ManifestOf(ReadAll(bag + "/tagmanifest-sha256.txt"), &errors);
  for (const auto& [path, sum] : tags) {
    if (path.startsWith(QStringLiteral("data/"))) errors << "a tag file in data/: " + path;
    if (!QFileInfo::exists(bag + u'/' + path)) {
      errors << "tag file missing: " + path;
    } else if (Sha256(ReadAll(bag + u'/' + path)) != sum) {
      errors << "tag checksum differs: " + path;
    }
  }
  // The loop above checks only what the tag manifest lists, so an empty one would pass it. These
  // three must therefore be looked for by name.
  for (const char* tag : {"bagit.txt", "bag-info.txt", "manifest-sha256.txt"}) {
    if (!tags.count(QString::fromLatin1(tag)))
      errors << QStringLiteral("tag manifest lacks ") + tag;
  }
  const auto info = InfoOf(ReadAll(bag + "/bag-info.txt"));
  const auto oxum = info.find(QStringLiteral("Payload-Oxum"));
  if (oxum == info.end()) {
    // The value is the payload's bytes, a dot and its number of files, so nine files of 1000 bytes
    // each would need "9000.9".
    errors << "no Payload-Oxum";
  } else if (oxum->second != QStringLiteral("%1.%2").arg(octets).arg(onDisk.size())) {
    errors << "Payload-Oxum " + oxum->second + " for " + QString::number(octets) + " bytes in " +
                  QString::number(onDisk.size()) + " files";
  }
  return errors;
}

TEST_F(ExportTest, TheBagPassesABagItCheckAndHoldsTheCurrentPagesAndTargets) {
  int calls = 0;
  // Nine files go into the bag: eight pages less the deleted one, plus two targets. Comparing done
  // with the number of calls requires one call per file, rising by one each time.
  const Result result = Run(Format::kBag, [&calls](int done, int total) {
    ++calls;
    EXPECT_EQ(total, 9);
    EXPECT_EQ(done, calls);
  });
  ASSERT_TRUE(result.Ok()) << result.error.toStdString();
  EXPECT_EQ(calls, 9);
  const QString bag = out_ + "/Book One-bag";
  EXPECT_EQ(result.path, bag);
  // Compared with an empty list rather than asked for its size, so a failure prints the problems
  // found.
  EXPECT_EQ(CheckBag(bag), QStringList());
  // The pages typed delete are left out; the colour-target page and the targets are in.
  EXPECT_EQ(QDir(bag + "/data").entryList(QDir::Files, QDir::Name),
            QStringList({"0001.JPG", "0002.JPG", "0003.JPG", "0004.JPG", "0006.JPG", "0007.JPG",
                         "0008.JPG", "T001-L.JPG", "T001-R.JPG"}));
  // The replaced page's latest bytes, linked rather than copied on one file system.
  EXPECT_EQ(ReadAll(bag + "/data/0003.JPG"), Picture(true, 103));
  struct stat page;
  struct stat inBag;
  ASSERT_EQ(::stat(QFile::encodeName(Path("0003.JPG")).constData(), &page), 0);
  ASSERT_EQ(::stat(QFile::encodeName(bag + "/data/0003.JPG").constData(), &inBag), 0);
  // The same inode number means both names lead to one file, so this fails for a copy even if its
  // bytes are equal.
  EXPECT_EQ(page.st_ino, inBag.st_ino);
  EXPECT_EQ(ReadAll(bag + "/paginor-journal.jsonl"), ReadAll(Path("paginor-journal.jsonl")));
  // The leading space and the closing LF tie the match to the whole path in one manifest line.
  EXPECT_TRUE(ReadAll(bag + "/tagmanifest-sha256.txt").contains(" paginor-journal.jsonl\n"));
  const auto info = InfoOf(ReadAll(bag + "/bag-info.txt"));
  const std::pair<const char*, const char*> kFields[] = {
      {"Source-Organization", "The Library"},
      {"Bagging-Date", "2027-01-04"},
      {"External-Identifier", "urn:example:42"},
      {"Title", "Kitāb al-Ḥisāb"},
      {"Creator", "An Author"},
      {"Call-Number", "MS Or. 12"},
      {"External-Description", "Two lines\nof notes"},
      {"Reading-Direction", "right-to-left"},
      {"Pixels-Per-Inch", "300"}};
  for (const auto& [label, value] : kFields) {
    const auto found = info.find(QString::fromLatin1(label));
    // ASSERT rather than EXPECT, because the next line reads through the iterator and must not do
    // so at the end of the map.
    ASSERT_NE(found, info.end()) << label;
    EXPECT_EQ(found->second, QString::fromUtf8(value)) << label;
  }
  // The book is as it was.
  EXPECT_TRUE(book::Whole(book::Verify(folder_)));
}

// The checker itself finds what a validator must: a payload file changed, one not listed, a
// wrong Payload-Oxum.
TEST_F(ExportTest, TheBagCheckFindsABrokenBag) {
  ASSERT_TRUE(Run(Format::kBag).Ok());
  const QString bag = out_ + "/Book One-bag";
  // A copy, not the page's own file through the link.
  QFile::remove(bag + "/data/0004.JPG");
  // The page's link was removed first, so this creates a new file. Writing through the link would
  // have changed the book's own page 4.
  WriteAll(bag + "/data/0004.JPG", "other bytes");
  WriteAll(bag + "/data/extra.txt", "x");
  const QStringList errors = CheckBag(bag);
  EXPECT_TRUE(errors.contains("checksum differs: data/0004.JPG"))
      << errors.join('\n').toStdString();
  EXPECT_TRUE(errors.contains("not in the manifest: data/extra.txt"));
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                          [](const QString& e) { return e.startsWith("Payload-Oxum"); }));
}

// Returns an empty text on success and the reason otherwise, so callers compare with QString(). A
// tool that is not installed fails the test instead of skipping it.
QString RunTool(const QString& tool, const QStringList& arguments, QByteArray* output) {
  const QString program = QStandardPaths::findExecutable(tool);
  if (program.isEmpty()) return tool + " is not installed (scripts/install-deps installs it)";
  QProcess process;
  process.start(program, arguments);
  // waitForFinished is false after the sixty seconds and also when the program could not be
  // started, so both end here before the exit code is read.
  if (!process.waitForFinished(60000)) return tool + " did not end";
  *output = process.readAllStandardOutput();
  if (process.exitCode() != 0) return tool + ": " + process.readAllStandardError();
  return QString();
}

TEST_F(ExportTest, ThePdfEmbedsEachPagesJpegBytesTurnedAndLabelled) {
  const Result result = Run(Format::kPdf);
  ASSERT_TRUE(result.Ok()) << result.error.toStdString();
  const QString pdf = out_ + "/Book One.pdf";
  EXPECT_EQ(result.path, pdf);

  QByteArray info;
  // With a page range, pdfinfo prints size and rotation for each page in it, which the checks
  // below need. The encoding is named so the title's letters come out as UTF-8 whatever the
  // locale.
  ASSERT_EQ(RunTool("pdfinfo", {"-enc", "UTF-8", "-f", "1", "-l", "6", pdf}, &info), QString());
  const QString text = QString::fromUtf8(info);
  EXPECT_TRUE(text.contains(QRegularExpression("^Pages: +6$", QRegularExpression::MultilineOption)))
      << text.toStdString();
  EXPECT_TRUE(text.contains(
      QRegularExpression("^Title: +Kitāb al-Ḥisāb$", QRegularExpression::MultilineOption)));
  EXPECT_TRUE(text.contains(
      QRegularExpression("^Author: +An Author$", QRegularExpression::MultilineOption)));
  // Left pages (odd) three quarter turns, right pages one, as the viewers show them; each page
  // the picture's size at 300 pixels per inch (480 x 320 pixels: 115.2 x 76.8 points).
  const int kTurns[] = {270, 270, 90, 90, 270, 90};
  // A point is 1/72 inch, so 480 pixels at 300 per inch give 480 / 300 * 72 = 115.2 points. The
  // size looked for is the unturned one; the turn is a separate entry of the page.
  for (int page = 1; page <= 6; ++page) {
    EXPECT_TRUE(text.contains(
        QRegularExpression(QStringLiteral("^Page +%1 rot: +%2$").arg(page).arg(kTurns[page - 1]),
                           QRegularExpression::MultilineOption)))
        << page;
    EXPECT_TRUE(text.contains(
        QRegularExpression(QStringLiteral("^Page +%1 size: +115.2 x 76.8 pts").arg(page),
                           QRegularExpression::MultilineOption)))
        << page;
  }

  QByteArray list;
  ASSERT_EQ(RunTool("pdfimages", {"-list", pdf}, &list), QString());
  // The first two lines of the listing are the column titles and a rule, so the rows proper start
  // at the third.
  const QStringList rows = QString::fromUtf8(list).split(u'\n', Qt::SkipEmptyParts).mid(2);
  ASSERT_EQ(rows.size(), 6) << list.toStdString();
  for (const QString& row : rows) {
    // The columns are padded with runs of blanks; simplified() reduces these to one each, so that
    // splitting gives one cell per column.
    const QStringList cells = row.simplified().split(u' ');
    ASSERT_GE(cells.size(), 14) << row.toStdString();
    EXPECT_EQ(cells[2], "image");
    EXPECT_EQ(cells[3], QString::number(kWidth));
    EXPECT_EQ(cells[4], QString::number(kHeight));
    EXPECT_EQ(cells[8], "jpeg") << row.toStdString();
    EXPECT_EQ(cells[12], "300");
  }
  QTemporaryDir images;
  ASSERT_TRUE(images.isValid());
  QByteArray ignored;
  // With -j, pdfimages writes JPEG streams out as they are stored, without decoding them, so the
  // files can be compared with the pages byte for byte. Their numbered names sort in page order.
  ASSERT_EQ(RunTool("pdfimages", {"-j", pdf, images.filePath("im")}, &ignored), QString());
  const QStringList written = QDir(images.path()).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(written.size(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Sha256(ReadAll(images.filePath(written[i]))), Sha256(ReadAll(Path(kReadingPages[i]))))
        << kReadingPages[i].toStdString();
  }

  // The page labels, read by qpdf's own reader: none on the cover, roman from the first numbered
  // page, arabic from the chapter.
  QPDF reader;
  reader.processFile(QFile::encodeName(pdf).constData());
  QPDFPageLabelDocumentHelper labels(reader);
  ASSERT_TRUE(labels.hasPageLabels());
  // PDF pages 0 to 5 are book pages 1, 3, 4, 6, 7 and 8. The cover has no number style, pages 3
  // and 4 are roman 1 and 2, and pages 6 to 8 are arabic 1 to 3.
  const std::pair<const char*, int> kLabels[] = {{"", 0},   {"/r", 1}, {"/r", 2},
                                                 {"/D", 1}, {"/D", 2}, {"/D", 3}};
  for (int i = 0; i < 6; ++i) {
    QPDFObjectHandle label = labels.getLabelForPage(i);
    const std::string style = label.getKey("/S").isName() ? label.getKey("/S").getName() : "";
    EXPECT_EQ(style, kLabels[i].first) << i;
    if (!style.empty()) {
      QPDFObjectHandle start = label.getKey("/St");
      // A label without /St starts at 1, the default in PDF, so the exporter may leave it out.
      EXPECT_EQ(start.isInteger() ? start.getIntValue() : 1, kLabels[i].second) << i;
    }
  }
  QPDFObjectHandle direction = reader.getRoot().getKey("/ViewerPreferences").getKey("/Direction");
  EXPECT_TRUE(direction.isName() && direction.getName() == "/R2L");
}

TEST_F(ExportTest, TheProjectFollowsTheFormatsRules) {
  const Result result = Run(Format::kScanTailor);
  ASSERT_TRUE(result.Ok()) << result.error.toStdString();
  EXPECT_EQ(result.path, out_ + "/Book One.ScanTailor");
  QFile file(result.path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  std::set<QString> ids;
  std::map<QString, QString> directories;                // id -> path
  std::map<QString, std::pair<QString, QString>> files;  // id -> (dirId, name)
  std::map<QString, QString> images;                     // id -> fileId
  std::vector<QString> pageImages;
  std::map<QString, int> rotations;  // image id -> degrees
  QStringList sections;
  QString inImage;
  QString inFilter;
  // Tells apart elements of the same name by nesting: project is 1, a section 2, its entries 3,
  // their children 4 and a filter's rotation 5. The reader reports an end for empty elements as
  // well, so the count stays balanced.
  int depth = 0;
  // One set serves directories, files, images and pages alike, so an id used by two kinds of
  // element is also an error.
  const auto unique = [&ids](const QString& id) {
    EXPECT_FALSE(id.isEmpty());
    EXPECT_TRUE(ids.insert(id).second) << "id " << id.toStdString() << " twice";
  };
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::EndElement) {
      --depth;
      if (xml.name() == u"image") inImage.clear();
      continue;
    }
    if (token != QXmlStreamReader::StartElement) continue;
    ++depth;
    const auto a = xml.attributes();
    const QStringView name = xml.name();
    if (depth == 1) {
      EXPECT_EQ(name, u"project");
      EXPECT_EQ(a.value("version"), u"3");
      EXPECT_EQ(a.value("layoutDirection"), u"RTL");
      EXPECT_FALSE(a.value("outputDirectory").isEmpty());
    } else if (depth == 2) {
      sections << name.toString();
      inFilter.clear();
    } else if (depth == 3 && name == u"directory") {
      unique(a.value("id").toString());
      directories[a.value("id").toString()] = a.value("path").toString();
    } else if (depth == 3 && name == u"file") {
      unique(a.value("id").toString());
      files[a.value("id").toString()] = {a.value("dirId").toString(), a.value("name").toString()};
    } else if (depth == 3 && name == u"image" && sections.back() == u"images") {
      unique(a.value("id").toString());
      inImage = a.value("id").toString();
      images[inImage] = a.value("fileId").toString();
      EXPECT_EQ(a.value("subPages"), u"1");
      EXPECT_EQ(a.value("fileImage"), u"0");
    } else if (depth == 4 && name == u"size") {
      EXPECT_EQ(a.value("width").toInt(), kWidth);
      EXPECT_EQ(a.value("height").toInt(), kHeight);
    } else if (depth == 4 && name == u"dpi") {
      EXPECT_EQ(a.value("horizontal").toInt(), 300);
      EXPECT_EQ(a.value("vertical").toInt(), 300);
    } else if (depth == 3 && name == u"page") {
      unique(a.value("id").toString());
      pageImages.push_back(a.value("imageId").toString());
      EXPECT_EQ(a.value("subPage"), u"single");
    } else if (depth == 3) {
      // Reached by depth-3 elements that no branch above took, such as a filter's own element,
      // whose name decides how its children are read.
      inFilter = name.toString();
    } else if (depth == 4 && inFilter == u"fix-orientation" && name == u"image") {
      // This id points back to an image declared earlier, so it is not passed to unique, which
      // would report it as a repeat. It is kept for the rotation one level further down.
      inImage = a.value("id").toString();
    } else if (depth == 5 && name == u"rotation") {
      rotations[inImage] = a.value("degrees").toInt();
    }
  }
  // atEnd is also true after a parse error, so a broken file ends the loop quietly and has to be
  // caught here.
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(sections, QStringList({"directories", "files", "images", "pages",
                                   "file-name-disambiguation", "filters"}));
  ASSERT_EQ(directories.size(), 1u);
  EXPECT_EQ(QDir::cleanPath(directories.begin()->second), QDir::cleanPath(folder_));
  // Each page's picture, in the book's order, its file in the folder, turned by its side.
  ASSERT_EQ(pageImages.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(images.count(pageImages[i]));
    // Follows the references the way a reader of the project must: page to image, image to file,
    // file to directory. at() throws on a dangling id instead of inserting an empty entry.
    const auto& [dirId, name] = files.at(images.at(pageImages[i]));
    EXPECT_EQ(name, kReadingPages[i]);
    EXPECT_TRUE(QFileInfo::exists(directories.at(dirId) + u'/' + name));
    const bool right = book::Naming().PageOf(name).value() % 2 == 0;
    // An image without a rotation gives 0 from the map, which matches neither 90 nor 270 and so
    // fails.
    EXPECT_EQ(rotations[pageImages[i]], right ? 90 : 270) << name.toStdString();
  }
}

// The project is written beside the pages when no folder is given, and leaves the book whole.
TEST_F(ExportTest, TheProjectGoesBesideThePagesByDefault) {
  Options options;
  const Result result = Export(Format::kScanTailor, folder_, options);
  ASSERT_TRUE(result.Ok()) << result.error.toStdString();
  EXPECT_EQ(result.path, folder_ + "/Book One.ScanTailor");
  EXPECT_TRUE(QFileInfo::exists(result.path));
  // The project file now lies among the pages, and the book must still verify with it there.
  EXPECT_TRUE(book::Whole(book::Verify(folder_)));
  // The bag and the PDF are never written into the book's folder.
  for (const Format format : {Format::kBag, Format::kPdf}) {
    // Unlike the project above, which falls back to this folder when none is named, these two
    // formats are given it outright and must refuse it.
    options.to = folder_;
    const Result refused = Export(format, folder_, options);
    EXPECT_FALSE(refused.Ok());
    EXPECT_FALSE(QFileInfo::exists(folder_ + '/' + ExportName(format, folder_)));
  }
}

TEST_F(ExportTest, ACancelledExportLeavesNothing) {
  for (const Format format : {Format::kBag, Format::kScanTailor, Format::kPdf}) {
    std::atomic<bool> cancel{false};
    // The flag is raised from the first progress call, so the export is already under way when it
    // has to stop and clear up.
    const Result result = Run(
        format, [&cancel](int, int) { cancel = true; }, &cancel);
    EXPECT_FALSE(result.Ok()) << FormatName(format).toStdString();
    EXPECT_TRUE(result.cancelled) << FormatName(format).toStdString();
    EXPECT_EQ(Everything(out_), QStringList()) << FormatName(format).toStdString();
  }
}

// A page changed on the disk since it was recorded: the book does not verify, and no export is
// made of it; also when the page is one the exports leave out (typed delete).
TEST_F(ExportTest, AChangedPageRefusesEveryExport) {
  for (const char* changed : {"0004.JPG", "0005.JPG"}) {
    const QByteArray original = ReadAll(Path(changed));
    QByteArray bytes = original;
    // XOR with a nonzero value always changes the byte, and the length stays the same, so the
    // change shows in the content and not in the file's size.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
    WriteAll(Path(changed), bytes);
    for (const Format format : {Format::kBag, Format::kScanTailor, Format::kPdf}) {
      const Result result = Run(format);
      EXPECT_FALSE(result.Ok()) << FormatName(format).toStdString() << " " << changed;
      // A refusal must not look like a cancellation; callers can tell the two apart by this field.
      EXPECT_FALSE(result.cancelled);
      EXPECT_TRUE(result.error.contains("does not verify")) << result.error.toStdString();
      EXPECT_TRUE(std::any_of(result.problems.begin(), result.problems.end(),
                              [changed](const book::Problem& p) { return p.file == changed; }))
          << FormatName(format).toStdString() << " " << changed;
      EXPECT_EQ(Everything(out_), QStringList()) << FormatName(format).toStdString();
    }
    // Puts the page back so that the next round meets a book with one changed page, not two.
    WriteAll(Path(changed), original);
  }
}

// A page changed in its place while the export runs, after the book was read: the bag's check
// after its links and the PDF's check of each picture's bytes find it, and nothing is left.
TEST_F(ExportTest, APageChangedDuringTheExportFailsIt) {
  for (const Format format : {Format::kBag, Format::kPdf}) {
    const QByteArray original = ReadAll(Path("0008.JPG"));
    bool changed = false;
    const Result result = Run(format, [&](int, int) {
      // Progress is reported repeatedly; the page is altered at the first call only, while the
      // export is running.
      if (changed) return;
      changed = true;
      QByteArray bytes = original;
      bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
      QFile file(Path("0008.JPG"));  // written in place: the same file, other bytes
      // ReadWrite does not truncate or replace the file, so a link already made in the bag shows
      // the altered bytes too.
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      ASSERT_EQ(file.write(bytes), bytes.size());
    });
    EXPECT_FALSE(result.Ok()) << FormatName(format).toStdString();
    // The file may be named either in the error text or in the list of problems, depending on
    // which check finds it, so both places are accepted.
    EXPECT_TRUE(result.error.contains("0008.JPG") ||
                std::any_of(result.problems.begin(), result.problems.end(),
                            [](const book::Problem& p) { return p.file == "0008.JPG"; }))
        << result.error.toStdString();
    EXPECT_EQ(Everything(out_), QStringList()) << FormatName(format).toStdString();
    QFile file(Path("0008.JPG"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write(original), original.size());
  }
}

// A page written over in its place and recorded again while the bag is made: the book verifies
// with its new line, but the bag's link holds the new bytes under the old line's hash, so the bag
// is not made.
TEST_F(ExportTest, APageRewrittenInPlaceAndRecordedDuringTheBagFailsIt) {
  bool changed = false;
  const Result result = Run(Format::kBag, [&](int done, int) {
    // Nine is the bag's full count, seven pages and two targets, so the change comes after the
    // last link.
    if (changed || done < 9) return;  // every file is linked by now
    changed = true;
    QByteArray bytes = ReadAll(Path("0008.JPG"));
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
    QFile file(Path("0008.JPG"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write(bytes), bytes.size());
    // Closing flushes QFile's buffer; the new bytes must be on the disk before the page is
    // recorded again from them.
    file.close();
    QString error;
    // Opened with false, as the book exists already. This second book object works on the same
    // journal while the export is still running.
    std::unique_ptr<book::Book> b = book::Book::Open(folder_, false, {}, {}, &error);
    ASSERT_NE(b, nullptr) << error.toStdString();
    book::PageRecord r;
    r.file = QStringLiteral("0008.JPG");
    r.page = 8;
    r.right = true;
    r.kind = book::Kind::kReplace;
    ASSERT_EQ(b->RecordPage(r), QString());
  });
  EXPECT_FALSE(result.Ok());
  EXPECT_TRUE(result.error.contains("0008.JPG")) << result.error.toStdString();
  EXPECT_EQ(Everything(out_), QStringList());
}

// The PDF reads each page it holds once: the bytes it embeds are the ones it hashes against the
// journal, and the book's check leaves those pages to it. Only the first segments of each page
// (its frame) are read besides.
TEST(ExportReads, ThePdfReadsEachOfItsPagesOnce) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString folder = root.filePath(QStringLiteral("Long Book"));
  const QString out = root.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(out));
  constexpr int kPages = 12;
  constexpr qsizetype kPageBytes = qsizetype{2} << 20;
  {
    QString error;
    std::unique_ptr<book::Book> b = book::Book::Open(folder, true, {}, {}, &error);
    ASSERT_NE(b, nullptr) << error.toStdString();
    for (int page = 1; page <= kPages; ++page) {
      // A picture, then bytes after its end up to a camera's size, as cameras append previews.
      QByteArray bytes = Picture(page % 2 == 1, page);
      // Fills the file up to exactly 2 MiB, so the total is known for the limits below. The
      // picture itself must be shorter than that.
      bytes.append(kPageBytes - bytes.size(), static_cast<char>(page));
      book::PageRecord r;
      r.file = book::Naming().FileName(page);
      r.page = page;
      r.right = page % 2 == 0;
      WriteAll(folder + u'/' + r.file, bytes);
      ASSERT_EQ(b->RecordPage(r), QString());
    }
  }
  Options options;
  options.to = out;
  // The counter covers the whole process, so it is read just before and just after the export and
  // the difference is used. The reads and writes that made the book lie before the first reading.
  const qint64 before = BytesReadSoFar();
  ASSERT_GE(before, 0) << "no /proc/self/io";
  const Result result = Export(Format::kPdf, folder, options);
  const qint64 read = BytesReadSoFar() - before;
  ASSERT_TRUE(result.Ok()) << result.error.toStdString();
  const qint64 pages = qint64{kPages} * kPageBytes;
  EXPECT_GE(read, pages);
  // The pages come to 24 MiB, so the limit is 36 MiB. That leaves room for the short reads of each
  // frame, while a second full pass would reach 48 MiB and fail.
  EXPECT_LT(read, pages + pages / 2) << "read " << read / double(pages) << " times the pages";
  // The PDF is at least as large as all the pages together, so the bytes appended after each
  // picture's end were embedded too.
  EXPECT_GE(QFileInfo(result.path).size(), pages);
}

TEST_F(ExportTest, AnExportAlreadyThereIsNotWrittenOver) {
  for (const Format format : {Format::kBag, Format::kScanTailor, Format::kPdf}) {
    const QString there = out_ + u'/' + ExportName(format, folder_);
    // For the bag this puts a plain file where a folder would go; a name taken by anything at all
    // must stop the export.
    WriteAll(there, "mine");
    const Result result = Run(format);
    EXPECT_FALSE(result.Ok()) << FormatName(format).toStdString();
    EXPECT_EQ(ReadAll(there), "mine");
    // The file put there is the only entry, so the refused export has left no temporary file
    // beside it either.
    EXPECT_EQ(Everything(out_), QStringList({ExportName(format, folder_)}));
    QFile::remove(there);
  }
}

}  // namespace
}  // namespace exports
