// Paginor Capture. The check of a whole book on disk: every page against its journal line.
#include <QDir>
#include <QFile>
#include <algorithm>
#include <set>

#include "capture/Book.h"
#include "capture/BookFiles.h"
#include "capture/BookJournal.h"

namespace book {
namespace {

// A run of missing numbers longer than this is one problem, not one per number: a journal line
// with an absurd page number must not bury the list.
constexpr int kGapsListedOneByOne = 20;

bool HasCamera(const Camera& camera) { return !camera.model.isEmpty() || !camera.serial.isEmpty(); }

struct Item {
  int page;  // 0 for the journal's own problems, which come first
  Problem problem;
};

}  // namespace

std::vector<Problem> Verify(const QString& folderIn, const std::atomic<bool>* cancel) {
  const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
  const std::vector<Problem> stopped = {
      {QString(), QStringLiteral("The check was cancelled before its end: the book is not known "
                                 "to be whole.")}};
  if (cancelled()) return stopped;
  const QString folder = QDir::cleanPath(QDir(folderIn).absolutePath());
  const QString journalFile = QLatin1String(kJournalName);
  const Journal journal = ReadJournal(folder + u'/' + journalFile);
  switch (journal.status) {
    case Journal::Status::kOk:
      break;
    case Journal::Status::kMissing:
      return {{journalFile, QStringLiteral("%1 holds no book: there is no %2 in it.")
                                .arg(QDir::toNativeSeparators(folder), journalFile)}};
    case Journal::Status::kUnreadable:
    case Journal::Status::kNotAFile:
      return {{journalFile, QStringLiteral("%1: %2").arg(journalFile, journal.readError)}};
    case Journal::Status::kForeign:
      return {{journalFile, QStringLiteral("%1: not a Paginor Capture book journal (%2)")
                                .arg(journalFile, journal.headerProblem)}};
    case Journal::Status::kNewer:
      return {{journalFile, QStringLiteral("%1: written by a newer version (journal version %2)")
                                .arg(journalFile)
                                .arg(journal.version)}};
  }

  std::vector<Item> items;
  for (const int line : journal.badLines) {
    const bool sealed = std::find(journal.sealedLines.begin(), journal.sealedLines.end(), line) !=
                        journal.sealedLines.end();
    if (sealed) {
      items.push_back({0,
                       {journalFile,
                        QStringLiteral("%1: line %2 holds the remains of a line a stop cut off; "
                                       "it is left out")
                            .arg(journalFile)
                            .arg(line),
                        true}});
    } else {
      items.push_back(
          {0,
           {journalFile, QStringLiteral("%1: line %2 cannot be read").arg(journalFile).arg(line)}});
    }
  }
  if (journal.tornLast) {
    items.push_back({0,
                     {journalFile,
                      QStringLiteral("%1: the last line was cut off (a stop while it was "
                                     "written); it is left out")
                          .arg(journalFile),
                      true}});
  }

  const std::map<QString, PageRecord> current = journal.Current();
  // The line of each current page, for the cameras line in force when it was written.
  std::map<QString, size_t> currentLine;
  for (size_t i = 0; i < journal.pages.size(); ++i) currentLine[journal.pages[i].file] = i;
  std::set<int> numbers;
  std::set<QString> sideSerials[2];
  for (const CamerasLine& line : journal.cameras) {
    for (int side = 0; side < 2; ++side) sideSerials[side].insert(line.cameras[side].serial);
  }
  QByteArray manifest;
  std::vector<const PageRecord*> byPage;
  for (const auto& [file, record] : current) byPage.push_back(&record);
  std::stable_sort(byPage.begin(), byPage.end(),
                   [](const PageRecord* a, const PageRecord* b) { return a->page < b->page; });
  for (const PageRecord* record : byPage) {
    const QString& file = record->file;
    numbers.insert(record->page);
    manifest += ManifestLine(*record);
    QString unread;
    const QByteArray hash = HashPlainFile(folder + u'/' + file, nullptr, nullptr, cancel, &unread);
    if (cancelled()) return stopped;
    if (hash.isEmpty()) {
      items.push_back({record->page, {file, QStringLiteral("%1: %2").arg(file, unread)}});
    } else if (hash != record->sha256) {
      items.push_back(
          {record->page, {file, QStringLiteral("%1: changed since it was saved").arg(file)}});
    }
    const int side = record->right ? 1 : 0;
    if (!journal.cameras.empty() && !record->camera.serial.isEmpty() &&
        !sideSerials[side].count(record->camera.serial)) {
      items.push_back({record->page,
                       {file, QStringLiteral("%1: shot by %2 %3, which never stood on the %4 side")
                                  .arg(file, record->camera.model, record->camera.serial,
                                       side ? QStringLiteral("right") : QStringLiteral("left"))}});
    }
    // With two cameras, left pages have the odd numbers and right pages the even ones; with one,
    // every page is a left page. An adopted page's side is its number's, so it says nothing.
    const int inForce = journal.pageCameras[currentLine.at(file)];
    const bool pairShot = inForce >= 0 && HasCamera(journal.cameras[inForce].cameras[0]) &&
                          HasCamera(journal.cameras[inForce].cameras[1]);
    if (pairShot && record->kind != Kind::kAdopted && record->right != (record->page % 2 == 0)) {
      const QString camera =
          QStringList{record->camera.model, record->camera.serial}.join(u' ').trimmed();
      items.push_back(
          {record->page,
           {file,
            (record->right
                 ? QStringLiteral("%1: a left page's number, shot by the right page's camera")
                 : QStringLiteral("%1: a right page's number, shot by the left page's camera"))
                    .arg(file) +
                (camera.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(camera))}});
    }
  }

  if (cancelled()) return stopped;
  for (const QString& file : CandidateNames(folder)) {
    if (current.count(file)) continue;
    for (auto naming = journal.namings.rbegin(); naming != journal.namings.rend(); ++naming) {
      if (const std::optional<int> page = naming->PageOf(file)) {
        numbers.insert(*page);
        const QString notAFile = NotAFileText(LookAt(folder + u'/' + file));
        items.push_back(
            {*page,
             {file, notAFile.isEmpty() ? QStringLiteral("%1: not in the journal").arg(file)
                                       : QStringLiteral("%1: %2").arg(file, notAFile)}});
        break;
      }
    }
  }

  // Gaps, walking the numbers present rather than every number up to the highest.
  int expected = 1;
  for (const int number : numbers) {
    if (number > expected) {
      if (number - expected <= kGapsListedOneByOne) {
        for (int missing = expected; missing < number; ++missing) {
          const QString file = journal.naming.FileName(missing);
          items.push_back(
              {missing,
               {file, QStringLiteral("%1: no such page (a gap in the numbering)").arg(file)}});
        }
      } else {
        const QString first = journal.naming.FileName(expected);
        items.push_back({expected,
                         {first, QStringLiteral("%1 to %2: no such pages (a gap in the numbering)")
                                     .arg(first, journal.naming.FileName(number - 1))}});
      }
    }
    expected = std::max(expected, number + 1);
  }

  // The manifest is derived from the journal and follows it a moment after every page; one that
  // lags or was cut off (a stop between the two writes) is brought up to date at the next opening.
  const QString manifestFile = QLatin1String(kManifestName);
  const ReadResult onDisk = ReadPlainFile(folder + u'/' + manifestFile, kMaxJournalBytes);
  if (onDisk.notAFile) {
    items.push_back({0,
                     {manifestFile,
                      QStringLiteral("%1: %2; the next opening of the book writes the manifest "
                                     "in its place")
                          .arg(manifestFile, onDisk.problem),
                      true}});
  } else if (onDisk.bytes != manifest) {
    items.push_back({0,
                     {manifestFile,
                      QStringLiteral("%1: does not match the journal; the next opening of the "
                                     "book rewrites it")
                          .arg(manifestFile),
                      true}});
  }

  if (cancelled()) return stopped;
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.page < b.page; });
  std::vector<Problem> problems;
  problems.reserve(items.size());
  for (Item& item : items) problems.push_back(std::move(item.problem));
  return problems;
}

bool Whole(const std::vector<Problem>& problems) {
  return std::all_of(problems.begin(), problems.end(), [](const Problem& p) { return p.note; });
}

}  // namespace book
