// Paginor Capture. The check of a whole book on disk (book::Verify, declared with the book), with
// the choices its callers may make: how many threads hash the pages, and which pages a caller
// hashes itself as it reads them.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <map>
#include <vector>

#include "capture/Book.h"

namespace book {

struct VerifyOptions {
  // May be set from any thread; as for Verify(folder, cancel).
  const std::atomic<bool>* cancel = nullptr;
  // How many threads hash the pages at once; 0: one for each core the calling thread may run
  // on. Called on a lowered thread (a low lane's), the check hashes on low threads too.
  int workers = 0;
  // Pages whose bytes the caller reads and hashes itself, by name, with the hash it holds them
  // to: a current page named here under that same hash is looked at (there, a plain file, of
  // the journal's size) but not hashed. The caller then owes the comparison of its bytes with
  // the journal before it makes anything of them, and must fail on a difference.
  std::map<QString, QByteArray> hashedByCaller;
};

// Verify(folder, cancel) with these options.
std::vector<Problem> Verify(const QString& folder, const VerifyOptions& options);

// The workers a check of `pages` pages uses when VerifyOptions::workers is 0: the cores the
// calling thread may run on (its affinity), at most one per page and kMaxVerifyWorkers.
int VerifyWorkers(int pages);
inline constexpr int kMaxVerifyWorkers = 16;

}  // namespace book
