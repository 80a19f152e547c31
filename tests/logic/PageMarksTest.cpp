// Paginor Capture tests. The marks' rules: printed numbers as typed, the page types' letters,
// which pages a mark is for, and the labels the strip and the viewers show.
#include <gtest/gtest.h>

#include <set>

#include "capture/PageMarks.h"

namespace {

using book::PageType;
using book::PrintedNumber;
using Style = PrintedNumber::Style;

// An arabic number is accepted from 1 to 99999, so "0" and "100000" are both refused. Roman
// numbers may be in either case but must be in standard form: "mmmcmxcix" reads as 3000 + 900 + 90
// + 9 = 3999, while "ic" is refused.
TEST(PageMarksTest, PrintedNumbersAreReadAsTyped) {
  const struct {
    const char* typed;
    // Empty both for a blank entry and for a refused one; only the problem text tells them apart.
    // A typed "-" is neither: it gives a real value with style kNone.
    std::optional<PrintedNumber> number;
    bool problem;
  } cases[] = {
      {"17", PrintedNumber{Style::kArabic, 17}, false},
      {" 1 ", PrintedNumber{Style::kArabic, 1}, false},
      {"99999", PrintedNumber{Style::kArabic, 99999}, false},
      {"xiv", PrintedNumber{Style::kRoman, 14}, false},
      {"XIV", PrintedNumber{Style::kRoman, 14}, false},
      {"mmmcmxcix", PrintedNumber{Style::kRoman, 3999}, false},
      {"xl", PrintedNumber{Style::kRoman, 40}, false},
      {"-", PrintedNumber{Style::kNone, 0}, false},
      {"", std::nullopt, false},
      {"0", std::nullopt, true},
      {"100000", std::nullopt, true},
      {"12a", std::nullopt, true},
      {"iiii", std::nullopt, true},  // not how a roman four is written
      {"ic", std::nullopt, true},
      {"vv", std::nullopt, true},
      {"abc", std::nullopt, true},
      {"-3", std::nullopt, true},
  };
  for (const auto& c : cases) {
    // Declared afresh for each case, so a message from a refused entry can't be taken for one
    // about the next.
    QString problem;
    EXPECT_EQ(marks::ReadNumber(QString::fromUtf8(c.typed), &problem), c.number) << c.typed;
    EXPECT_EQ(!problem.isEmpty(), c.problem) << c.typed << ": " << problem.toStdString();
  }
}

// Every type has a letter of its own, and none of them begins a roman number of front matter.
TEST(PageMarksTest, EachTypeHasItsOwnLetterAndNoneStartsANumber) {
  std::set<char> letters;
  for (const marks::TypeEntry& entry : marks::Types()) {
    EXPECT_TRUE(letters.insert(entry.letter).second) << entry.letter;
    EXPECT_EQ(QString("ivxl").indexOf(QChar(entry.letter).toLower()), -1) << entry.letter;
    // Compares addresses, not contents: the lookup must return the very entry that Types()
    // iterates over, and must accept the letter in lower case.
    EXPECT_EQ(marks::TypeOfLetter(QChar(entry.letter).toLower()), &entry);
    EXPECT_EQ(marks::TypeName(entry.type), QString::fromUtf8(entry.name));
  }
  // A type added to or removed from the table needs this count changed too.
  EXPECT_EQ(letters.size(), 10u);
  EXPECT_EQ(marks::TypeOfLetter(QChar('x')), nullptr);
}

// The page passed in is the spread's left one: with 5, kBoth and kLeft keep 5 and kRight gives 5 +
// 1 = 6. Only kBoth sets the spread flag.
TEST(PageMarksTest, AMarkIsForTheSpreadOrOneOfItsPages) {
  const PrintedNumber seventeen{Style::kArabic, 17};
  const book::Mark both = marks::MarkOf(5, marks::Pages::kBoth, PageType::kPlate, seventeen);
  EXPECT_EQ(both.page, 5);
  EXPECT_TRUE(both.spread);
  EXPECT_EQ(both.type, PageType::kPlate);
  EXPECT_EQ(both.number, seventeen);
  const book::Mark left = marks::MarkOf(5, marks::Pages::kLeft, std::nullopt, seventeen);
  EXPECT_EQ(left.page, 5);
  EXPECT_FALSE(left.spread);
  // A type not given stays unset in the mark; it does not turn into kNormal.
  EXPECT_FALSE(left.type);
  const book::Mark right = marks::MarkOf(5, marks::Pages::kRight, PageType::kBlank, std::nullopt);
  EXPECT_EQ(right.page, 6);
  EXPECT_FALSE(right.spread);
  EXPECT_FALSE(right.number);
}

// A normal page adds no type name, so without a number both labels are empty. "Printed" has its
// capital only where it opens the caption.
TEST(PageMarksTest, LabelsSayTheTypeAndThePrintedNumber) {
  const struct {
    PageType type;
    std::optional<PrintedNumber> number;
    const char* strip;
    const char* caption;
  } cases[] = {
      {PageType::kNormal, std::nullopt, "", ""},
      {PageType::kNormal, PrintedNumber{Style::kArabic, 17}, "17", "Printed page 17"},
      {PageType::kPlate, std::nullopt, "Plate", "Plate"},
      {PageType::kChapter, PrintedNumber{Style::kRoman, 14}, "Chapter \u00b7 xiv",
       "Chapter \u00b7 printed page xiv"},
      {PageType::kColourTarget, std::nullopt, "Colour target", "Colour target"},
  };
  for (const auto& c : cases) {
    book::ViewPage page;
    page.type = c.type;
    page.number = c.number;
    EXPECT_EQ(marks::StripLabel(page), QString::fromUtf8(c.strip));
    EXPECT_EQ(marks::CaptionLine(page), QString::fromUtf8(c.caption));
  }
}

// The caption goes in at the first line break, or at the end when there is none. An empty caption
// leaves the text as it was, with no blank line.
TEST(PageMarksTest, TheCaptionLineFollowsTheFileLine) {
  EXPECT_EQ(marks::WithCaptionLine("0005.JPG \u00b7 A\nSaved", "Plate"),
            "0005.JPG \u00b7 A\nPlate\nSaved");
  EXPECT_EQ(marks::WithCaptionLine("0005.JPG", "Plate"), "0005.JPG\nPlate");
  EXPECT_EQ(marks::WithCaptionLine("0005.JPG\nSaved", ""), "0005.JPG\nSaved");
}

}  // namespace
