// Paginor Capture tests. The open flags: in page order whatever order they come in, each until
// its page is counted again, rebuilt from a book's findings.
#include <gtest/gtest.h>

#include "PrintQString.h"
#include "capture/Flags.h"

namespace {

capture::PageFindings Found(const QString& path, int page, QStringList names) {
  capture::PageFindings f;
  f.path = path;
  f.file = path.section(QLatin1Char('/'), -1);
  f.page = page;
  f.side = page % 2 ? shot::Side::kLeft : shot::Side::kRight;
  f.names = std::move(names);
  return f;
}

QStringList Files(const capture::FlagList& flags) {
  QStringList files;
  for (const capture::Flag& f : flags.Open()) files << f.file + ':' + f.names.join(',');
  return files;
}

TEST(Flags, OpenFlagsStandInPageOrderUntilTheirPageIsCountedAgain) {
  capture::FlagList flags;
  EXPECT_TRUE(flags.Note(Found("/b/0013.JPG", 13, {"blurred"})));
  EXPECT_TRUE(flags.Note(Found("/b/0004.JPG", 4, {"dark"})));
  EXPECT_FALSE(flags.Note(Found("/b/0006.JPG", 6, {})));  // found in order: no flag
  EXPECT_TRUE(flags.Note(Found("/b/0009.JPG", 9, {"blurred"})));
  EXPECT_EQ(Files(flags), QStringList({"0004.JPG:dark", "0009.JPG:blurred", "0013.JPG:blurred"}));
  // The same page reported again ("same" once its partner was checked) keeps one flag.
  EXPECT_FALSE(flags.Note(Found("/b/0009.JPG", 9, {"blurred"})));
  EXPECT_TRUE(flags.Note(Found("/b/0009.JPG", 9, {"blurred", "same"})));
  EXPECT_EQ(flags.Count(), 3);
  // Counted again under a path written another way, the flag closes all the same.
  EXPECT_TRUE(flags.Close("/b/./0009.JPG"));
  EXPECT_FALSE(flags.Close("/b/0009.JPG"));
  EXPECT_EQ(flags.Find("/b/0009.JPG"), nullptr);
  ASSERT_NE(flags.Find("/b//0004.JPG"), nullptr);
  // A page shot again and found in order has no flag either.
  EXPECT_TRUE(flags.Note(Found("/b/0004.JPG", 4, {})));
  EXPECT_EQ(Files(flags), QStringList({"0013.JPG:blurred"}));
  EXPECT_EQ(capture::FlaggedText(flags.Count()), "1 flagged");
  EXPECT_EQ(capture::FlaggedText(0), "");
}

TEST(Flags, ABooksFlagsAreTheFindingsOfItsCurrentPages) {
  std::vector<book::PageRecord> pages(4);
  for (int i = 0; i < 4; ++i) {
    pages[i].page = 4 - i;  // in any order
    pages[i].file = QString::asprintf("%04d.JPG", 4 - i);
    pages[i].right = pages[i].page % 2 == 0;
  }
  capture::FlagList flags;
  flags.Note(Found("/elsewhere/0001.JPG", 1, {"dark"}));
  flags.Load("/books/b/",
             {{"0004.JPG", {"same"}}, {"0001.JPG", {"blurred"}}, {"0007.JPG", {"dark"}}}, pages);
  EXPECT_EQ(Files(flags), QStringList({"0001.JPG:blurred", "0004.JPG:same"}));
  EXPECT_EQ(flags.Open()[0].path, "/books/b/0001.JPG");
  EXPECT_EQ(flags.Open()[0].side, shot::Side::kLeft);
  EXPECT_EQ(flags.Open()[1].side, shot::Side::kRight);
  EXPECT_EQ(flags.Open()[1].page, 4);
}

}  // namespace
