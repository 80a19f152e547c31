// Paginor Capture tests. The page a book's last spread lacks when it is opened again.
#include <gtest/gtest.h>

#include "capture/BookResume.h"

namespace book {
namespace {

// Tables sets of page numbers against the page their last spread lacks, where a spread is an odd
// left page and the even right page after it.
TEST(BookResume, MissingFromLastSpread) {
  struct Row {
    const char* name;
    std::vector<int> pages;
    // Holds the missing number and whether it is a right page: {1, 2, 3} ends on left page 3, so 4
    // and true are expected; nullopt means nothing is missing.
    std::optional<MissingPage> missing;
  };
  const Row rows[] = {
      {"no pages", {}, std::nullopt},
      {"whole spreads", {1, 2, 3, 4}, std::nullopt},
      {"a last left page alone", {1, 2, 3}, MissingPage{4, true}},
      {"a last right page alone", {1, 2, 4}, MissingPage{3, false}},
      {"the first right page alone", {2}, MissingPage{1, false}},
      {"an older gap is not the last spread's", {1, 2, 5, 6}, std::nullopt},
      {"in any order", {4, 1, 2}, MissingPage{3, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<PageRecord> pages;
    for (const int n : row.pages) {
      PageRecord r;
      r.page = n;
      r.file = Naming().FileName(n);
      pages.push_back(r);
    }
    EXPECT_EQ(MissingFromLastSpread(pages), row.missing);
  }
}

}  // namespace
}  // namespace book
