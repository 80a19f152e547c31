// Paginor Capture. The open flags.
#include "capture/Flags.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <tuple>

namespace capture {

namespace {

// Paths as a flag keeps them: a page counted under "/books/b/0001.JPG" closes the flag that the
// journal gave as "/books/b//0001.JPG".
QString Normal(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// The one order of m_flags: Note's binary search relies on it, so Load must sort by it too.
bool Before(const Flag& a, const Flag& b) {
  return std::tie(a.page, a.path) < std::tie(b.page, b.path);
}

}  // namespace

bool FlagList::Note(const PageFindings& findings) {
  const QString path = Normal(findings.path);
  const auto at =
      std::find_if(m_flags.begin(), m_flags.end(), [&](const Flag& f) { return f.path == path; });
  // An empty result closes the flag, so a later clean check of the same file is enough to clear
  // it.
  if (!findings.Any()) {
    if (at == m_flags.end()) return false;
    m_flags.erase(at);
    return true;
  }
  Flag flag{path, findings.file, findings.page, findings.side, findings.names, findings.sameAs};
  if (at != m_flags.end()) {
    // The comparison covers all fields, sameAs included, so a repeated report with nothing new
    // counts as no change.
    if (*at == flag) return false;
    // Taken out and inserted anew rather than overwritten, since the page number may differ and
    // the order would break. With pages 3 and 9 open, a flag for 7 lands between them.
    m_flags.erase(at);
  }
  m_flags.insert(std::upper_bound(m_flags.begin(), m_flags.end(), flag, Before), flag);
  return true;
}

bool FlagList::Close(const QString& counted) {
  const QString path = Normal(counted);
  return std::erase_if(m_flags, [&](const Flag& f) { return f.path == path; }) > 0;
}

void FlagList::Load(const QString& folder, const std::map<QString, QStringList>& findings,
                    const std::vector<book::PageRecord>& pages) {
  m_flags.clear();
  const QDir dir(folder);
  for (const book::PageRecord& r : pages) {
    const auto found = findings.find(r.file);
    // Findings are looked up by bare file name, and an empty list counts as none.
    if (found == findings.end() || found->second.isEmpty()) continue;
    Flag flag;
    flag.path = Normal(dir.absoluteFilePath(r.file));
    flag.file = r.file;
    flag.page = r.page;
    flag.side = r.right ? shot::Side::kRight : shot::Side::kLeft;
    // sameAs stays empty here, so FindingsText words a "same" as "same as the previous spread?".
    flag.names = found->second;
    m_flags.push_back(flag);
  }
  std::sort(m_flags.begin(), m_flags.end(), Before);
}

const Flag* FlagList::Find(const QString& wanted) const {
  const QString path = Normal(wanted);
  const auto at =
      std::find_if(m_flags.begin(), m_flags.end(), [&](const Flag& f) { return f.path == path; });
  // Points into m_flags: a later Note, Close, Load or Clear can leave it dangling.
  return at == m_flags.end() ? nullptr : &*at;
}

QString FlaggedText(int count) {
  return count > 0 ? QStringLiteral("%1 flagged").arg(count) : QString();
}

}  // namespace capture
