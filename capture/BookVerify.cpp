// Paginor Capture. The check of a whole book on disk: every page against its journal line.
#include "capture/BookVerify.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <set>

#include "capture/BookFiles.h"
#include "capture/BookJournal.h"
#include "tasks/Tasks.h"

namespace book {
namespace {

// A run of missing numbers longer than this is one problem, not one per number: a journal line
// with an absurd page number must not bury the list.
constexpr int kGapsListedOneByOne = 20;

bool HasCamera(const Camera& camera) { return !camera.model.isEmpty() || !camera.serial.isEmpty(); }

// Pairs a problem with the page number it is sorted by; the number is dropped once the list is in
// order.
struct Item {
  int page;  // 0 for the journal's own problems, which come first
  Problem problem;
};

// What the check found of one page's bytes: its hash, or why there is none.
struct Hashed {
  QByteArray sha256;
  QString unread;
  bool otherSize = false;  // not the journal's size: changed, whatever its hash
};

// A page the caller hashes itself is only looked at: there, a plain file, of its size.
Hashed LookedAt(const QString& path, const PageRecord& record) {
  const Entry entry = LookAt(path);
  if (entry.kind == EntryKind::kMissing) return {QByteArray(), QStringLiteral("missing")};
  if (entry.kind != EntryKind::kFile) return {QByteArray(), NotAFileText(entry)};
  return {record.sha256, QString(), record.bytes > 0 && entry.bytes != record.bytes};
}

// Hashes the pages on threads of a queue of its own, each taking the next page not taken yet, so
// that a slow page holds up only its thread. Called on a lowered thread (the verify lane), it
// hashes on low threads too.
std::vector<Hashed> HashPages(const QString& folder, const std::vector<const PageRecord*>& pages,
                              const VerifyOptions& options) {
  std::vector<Hashed> hashed(pages.size());
  const auto hashOne = [&](size_t i) {
    const PageRecord& record = *pages[i];
    const QString path = folder + u'/' + record.file;
    const auto byCaller = options.hashedByCaller.find(record.file);
    if (byCaller != options.hashedByCaller.end() && byCaller->second == record.sha256) {
      hashed[i] = LookedAt(path, record);
    } else {
      hashed[i].sha256 = HashPlainFile(path, nullptr, nullptr, options.cancel, &hashed[i].unread);
    }
  };
  const int workers = std::min(
      options.workers > 0 ? options.workers : VerifyWorkers(static_cast<int>(pages.size())),
      std::max(1, static_cast<int>(pages.size())));
  const auto cancelled = [&options] {
    return options.cancel && options.cancel->load(std::memory_order_relaxed);
  };
  if (workers <= 1) {
    for (size_t i = 0; i < pages.size() && !cancelled(); ++i) hashOne(i);
    return hashed;
  }
  std::atomic<size_t> next{0};
  const auto work = [&](tasks::Run&) {
    for (size_t i = next++; i < pages.size() && !cancelled(); i = next++) hashOne(i);
  };
  tasks::Options lane;
  lane.name = QStringLiteral("verify-hash");
  lane.workers = workers;
#ifdef __linux__
  if (::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))) > 0) {
    lane.priority = tasks::Priority::kLow;
  }
#endif
  tasks::Queue queue(lane);
  std::vector<tasks::Task> running;
  for (int w = 0; w < workers; ++w) running.push_back(queue.Post(work));
  // Without a bound: each worker ends at its page's next chunk once cancelled.
  for (const tasks::Task& task : running) task.Wait(-1);
  return hashed;
}

}  // namespace

int VerifyWorkers(int pages) {
  int cores = 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  return std::clamp(std::min(cores, pages), 1, kMaxVerifyWorkers);
}

std::vector<Problem> Verify(const QString& folder, const std::atomic<bool>* cancel) {
  VerifyOptions options;
  options.cancel = cancel;
  return Verify(folder, options);
}

std::vector<Problem> Verify(const QString& folderIn, const VerifyOptions& options) {
  const std::atomic<bool>* cancel = options.cancel;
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
  const std::vector<Hashed> hashed = HashPages(folder, byPage, options);
  if (cancelled()) return stopped;
  for (size_t i = 0; i < byPage.size(); ++i) {
    const PageRecord* record = byPage[i];
    const QString& file = record->file;
    numbers.insert(record->page);
    manifest += ManifestLine(*record);
    const QString& unread = hashed[i].unread;
    const QByteArray& hash = hashed[i].sha256;
    if (hash.isEmpty()) {
      items.push_back({record->page, {file, QStringLiteral("%1: %2").arg(file, unread)}});
    } else if (hashed[i].otherSize || hash != record->sha256) {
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

// Notes do not count against the book: a cut-off last line alone still gives true, one missing
// page gives false, and an empty list gives true.
bool Whole(const std::vector<Problem>& problems) {
  return std::all_of(problems.begin(), problems.end(), [](const Problem& p) { return p.note; });
}

}  // namespace book
