// Paginor Capture. The open flags: the pages the page checks found wanting, each until it is
// counted again, whichever command took it. Qt Core only.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "capture/Book.h"
#include "capture/PageCheckRunner.h"
#include "capture/ShotState.h"

namespace capture {

struct Flag {
  QString path;  // the page's file
  QString file;  // its name
  int page = 0;
  shot::Side side = shot::Side::kLeft;
  QStringList names;  // what was found: "blurred", "dark", "bright", "same"
  QString sameAs;
  bool operator==(const Flag&) const = default;
};

// The open flags of a book (rebuilt from its journal when it is opened) or, without a book, of
// this sitting, in the order F8 takes them: by page number, the lowest first (then by path), so
// that a book is mended from its front to its back, whatever order the flags came in.
class FlagList {
 public:
  // A page's findings: a page found wanting is flagged (its flag takes the latest findings), one
  // found in order is not. Answers whether the list changed.
  bool Note(const PageFindings& findings);
  // The page was counted again: its flag closes. Answers whether it had one.
  bool Close(const QString& path);
  // The book's flags, from what its journal holds: the findings on its current pages.
  void Load(const QString& folder, const std::map<QString, QStringList>& findings,
            const std::vector<book::PageRecord>& pages);
  void Clear() { m_flags.clear(); }

  const std::vector<Flag>& Open() const { return m_flags; }
  int Count() const { return static_cast<int>(m_flags.size()); }
  bool Empty() const { return m_flags.empty(); }
  // The flag of the page at `path`; null when it has none.
  const Flag* Find(const QString& path) const;

 private:
  std::vector<Flag> m_flags;
};

// "2 flagged"; empty for none.
QString FlaggedText(int count);

}  // namespace capture
