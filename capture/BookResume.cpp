// Paginor Capture. What a book's pages leave to take when it is opened again.
#include "capture/BookResume.h"

#include <algorithm>

namespace book {

std::optional<MissingPage> MissingFromLastSpread(const std::vector<PageRecord>& pages) {
  if (pages.empty()) return std::nullopt;
  const auto byNumber = [](const PageRecord& a, const PageRecord& b) { return a.page < b.page; };
  const int last = std::max_element(pages.begin(), pages.end(), byNumber)->page;
  if (last % 2 == 1) return MissingPage{last + 1, true};
  const int left = last - 1;
  const bool hasLeft = std::any_of(pages.begin(), pages.end(),
                                   [left](const PageRecord& r) { return r.page == left; });
  if (left >= 1 && !hasLeft) return MissingPage{left, false};
  return std::nullopt;
}

}  // namespace book
