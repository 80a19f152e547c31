// Paginor Capture. What a book's pages leave to take when it is opened again.
#pragma once

#include <optional>
#include <vector>

#include "capture/Book.h"

namespace book {

// A page the book's last spread lacks: its number, and whether the right page's camera takes it.
struct MissingPage {
  int page = 0;
  bool right = false;
  bool operator==(const MissingPage&) const = default;
};

// The page missing from the last spread of a book shot with two cameras (left pages odd, right
// pages even), given its current pages: the right page after a last left page, or the left page
// before a last right page. A stop while a pair was on its way leaves one of them; nothing else
// can, since no shot starts while a page of the shot before waits. Nothing when the spread is
// whole or there are no pages.
std::optional<MissingPage> MissingFromLastSpread(const std::vector<PageRecord>& pages);

}  // namespace book
