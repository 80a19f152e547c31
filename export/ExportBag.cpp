// Paginor Capture. The book as a BagIt bag (RFC 8493, version 1.0): bagit.txt, the pages and the
// target pictures under data/ (hard links where the file system allows, checked copies
// otherwise), manifest-sha256.txt, bag-info.txt, the journal as a tag file and
// tagmanifest-sha256.txt.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <map>
#include <optional>

#include "capture/BookFiles.h"
#include "capture/BookJournal.h"
#include "export/ExportParts.h"

namespace exports {
namespace parts {
namespace {

// A manifest's path: the characters that would break its line form percent-encoded.
QByteArray ManifestPath(const QString& path) {
  QByteArray text = path.toUtf8();
  text.replace("%", "%25").replace("\n", "%0A").replace("\r", "%0D");
  return text;
}

// A bag-info value on one line; a line break of the notes goes on as a continuation line.
QByteArray InfoLine(const char* label, const QString& value) {
  QString text = value;
  text.remove(u'\r');
  while (text.endsWith(u'\n')) text.chop(1);
  text.replace(u'\n', QStringLiteral("\n  "));
  return QByteArray(label) + ": " + text.toUtf8() + '\n';
}

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> IdentityOf(const QString& path) {
  struct stat st;
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return Identity{st.st_dev, st.st_ino};
}

// Takes a file into data/: a hard link to the page where the file system allows (*linked; its
// bytes are the book's check's to judge), else a copy of bytes checked against the journal.
QString TakeFile(const QString& folder, const Taken& taken, const QString& target, bool* linked) {
  const QByteArray from = QFile::encodeName(folder + u'/' + taken.file);
  const QByteArray to = QFile::encodeName(target);
  *linked = ::link(from.constData(), to.constData()) == 0;
  if (*linked) return QString();
  // Another file system, or one without hard links: a copy.
  QString error;
  const QByteArray bytes = ReadChecked(folder, taken, &error);
  if (!error.isEmpty()) return error;
  return WriteFile(target, bytes);
}

// A linked file is the journal's page when the check that came after the link hashed that very
// file (the book's name still leads to it) against the same hash; otherwise its bytes are read.
// A target picture is not among the pages the check hashes: its bytes are always read.
QString CheckLinked(const QString& folder, const Taken& taken, const QString& target,
                    const std::map<QString, book::PageRecord>& checked) {
  const std::optional<Identity> linked = IdentityOf(target);
  if (!linked) return ChangedText(taken.file);
  const auto page = taken.page ? checked.find(taken.file) : checked.end();
  if (page != checked.end() && page->second.sha256 == taken.sha256 &&
      IdentityOf(folder + u'/' + taken.file) == linked) {
    return QString();
  }
  const book::ReadResult read = book::ReadPlainFile(target, qint64{1} << 30);
  if (read.problem.isEmpty() && read.bytes.size() == taken.bytes &&
      Sha256Hex(read.bytes) == taken.sha256) {
    return QString();
  }
  return ChangedText(taken.file);
}

}  // namespace

Result ExportBag(const QString& bookFolder, const Options& options) {
  Result result;
  Source source;
  if (!Prepare(Format::kBag, bookFolder, options, false, &source, &result)) return result;
  const auto failed = [&result](const QString& error) {
    result.error = error;
    return result;
  };

  std::vector<Taken> payload = PagesOf(source.view, true);
  const std::vector<Taken> targets = TargetsOf(source.view);
  payload.insert(payload.end(), targets.begin(), targets.end());
  const int total = static_cast<int>(payload.size());

  Aside bag(result.path, true);
  if (QString error = bag.Make(); !error.isEmpty()) return failed(error);
  const QString data = bag.Path() + QStringLiteral("/data");
  if (!QDir().mkdir(data)) {
    return failed(QStringLiteral("%1 could not be made; nothing was exported.")
                      .arg(QDir::toNativeSeparators(data)));
  }

  QByteArray manifest;
  qint64 payloadBytes = 0;
  std::vector<bool> linked(payload.size(), false);
  for (int i = 0; i < total; ++i) {
    if (Cancelled(options)) {
      result.cancelled = true;
      return failed(CancelledText());
    }
    const Taken& taken = payload[i];
    bool link = false;
    if (QString error = TakeFile(source.folder, taken, data + u'/' + taken.file, &link);
        !error.isEmpty()) {
      return failed(error);
    }
    linked[i] = link;
    manifest += taken.sha256 + "  " + ManifestPath(QStringLiteral("data/") + taken.file) + '\n';
    payloadBytes += taken.bytes;
    if (options.progress) options.progress(i + 1, total);
  }
  SyncFolder(data);

  // The book's check comes after the links, so that the one reading of every page it makes also
  // judges the linked files: a page changed in its place since the journal was read fails it.
  if (!Check(source, options, &result)) return result;
  const book::Journal checked =
      book::ReadJournal(source.folder + u'/' + QLatin1String(book::kJournalName));
  const std::map<QString, book::PageRecord> current = checked.Current();
  for (int i = 0; i < total; ++i) {
    if (!linked[i]) continue;
    if (QString error =
            CheckLinked(source.folder, payload[i], data + u'/' + payload[i].file, current);
        !error.isEmpty()) {
      return failed(error);
    }
  }

  const book::Details& details = source.view.details;
  const QDate date = options.baggingDate.isValid() ? options.baggingDate : QDate::currentDate();
  QByteArray info;
  if (!options.sourceOrganization.isEmpty()) {
    info += InfoLine("Source-Organization", options.sourceOrganization);
  }
  info += InfoLine("Bagging-Date", date.toString(Qt::ISODate));
  info += InfoLine("Payload-Oxum", QStringLiteral("%1.%2").arg(payloadBytes).arg(total));
  info += InfoLine("External-Identifier",
                   details.identifier.isEmpty() ? source.view.name : details.identifier);
  const std::pair<const char*, const QString*> fields[] = {
      {"Title", &details.title},
      {"Creator", &details.creator},
      {"Call-Number", &details.shelfMark},
      {"Operator", &details.operatorName},
      {"External-Description", &details.notes}};
  for (const auto& [label, value] : fields) {
    if (!value->isEmpty()) info += InfoLine(label, *value);
  }
  info += InfoLine("Reading-Direction", details.rightToLeft ? QStringLiteral("right-to-left")
                                                            : QStringLiteral("left-to-right"));
  info +=
      InfoLine("Pixels-Per-Inch",
               QString::number(source.view.pixelsPerInch.value_or(options.defaultPixelsPerInch)));
  info += InfoLine("Bag-Software-Agent", QStringLiteral("Paginor Capture"));

  const std::pair<QString, QByteArray> tags[] = {
      {QStringLiteral("bagit.txt"),
       QByteArrayLiteral("BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n")},
      {QStringLiteral("bag-info.txt"), info},
      {QStringLiteral("manifest-sha256.txt"), manifest},
      {QLatin1String(book::kJournalName), source.journal}};
  QByteArray tagManifest;
  for (const auto& [name, bytes] : tags) {
    if (QString error = WriteFile(bag.Path() + u'/' + name, bytes); !error.isEmpty()) {
      return failed(error);
    }
    tagManifest += Sha256Hex(bytes) + "  " + ManifestPath(name) + '\n';
  }
  if (QString error =
          WriteFile(bag.Path() + QStringLiteral("/tagmanifest-sha256.txt"), tagManifest);
      !error.isEmpty()) {
    return failed(error);
  }
  if (Cancelled(options)) {
    result.cancelled = true;
    return failed(CancelledText());
  }
  if (QString error = bag.Commit(); !error.isEmpty()) return failed(error);
  return result;
}

}  // namespace parts
}  // namespace exports
