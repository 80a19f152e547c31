// Paginor Capture. Tests of page file names and start number stepping.
#include <gtest/gtest.h>

#include <climits>

#include "capture/FileNaming.h"
#include "tests/logic/PrintQString.h"

namespace naming {
namespace {

struct NameCase {
  const char* prefix;
  const char* digit;
  const char* start;
  const char* suffix;
  int format;
  const char* expected;
};

TEST(BuildFileName, Table) {
  const NameCase cases[] = {
      {"", "4", "1", "", 0, "0001.JPG"},
      {"book_", "3", "27", "_a", 0, "book_027_a.JPG"},
      {"p", "2", "1234", "", 0, "p1234.JPG"},  // fewer digits than the number: never cut
      {"", "0", "5", "", 0, "5.JPG"},
      {"", "", "5", "", 0, "5.JPG"},
      {"", "4", "abc", "", 0, "0000.JPG"},
      {"", "4", "0", "", 0, "0000.JPG"},  // what -2 from 2 leaves with the defaults
      {"", "4", "12345", "", 0, "12345.JPG"},
      {"", "-3", "7", "", 0, "7.JPG"},
      {"", "4x", " 42abc", "", 0, "0042.JPG"},
      {"", "4", "-5", "", 0, "00-5.JPG"},  // the sign counts in the length; zeros go in front
      {"scan ", "4", "1", " v2", 1, "scan 0001 v2.CR2"},
      {"", "4", "1", "", -1, "0001"},
      {"", "4", "1", "", 2, "0001"},
      {"a/b", "1", "9", "", 0, "a/b9.JPG"},  // nothing else is cleaned here
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.prefix << "\" \"" << c.digit << "\" \"" << c.start
                                    << "\" \"" << c.suffix << "\" " << c.format);
    EXPECT_EQ(BuildFileName(QString::fromUtf8(c.prefix), QString::fromUtf8(c.digit),
                            QString::fromUtf8(c.start), QString::fromUtf8(c.suffix), c.format),
              QString::fromUtf8(c.expected));
  }
}

TEST(BuildFileName, HugeDigitCountIsCapped) {
  const QString padded255 = QString(kMaxNumberLength - 2, u'0') + "42";
  for (const char* digit : {"255", "256", "100000", "2147483647", "99999999999999999999"}) {
    SCOPED_TRACE(digit);
    EXPECT_EQ(BuildFileName("p", digit, "42", "s", 0), "p" + padded255 + "s.JPG");
  }
  EXPECT_EQ(BuildFileName("", "254", "42", "", -1), QString(252, u'0') + "42");
}

TEST(IntegerValue, Table) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"0", 0},
      {"42", 42},
      {"007", 7},
      {"12abc", 12},
      {"12 34", 12},
      {"   17", 17},
      {"\t\n\v\f\r 8", 8},
      {"+5", 5},
      {"-5", -5},
      {"  -12x", -12},
      {"+-3", 0},
      {"--3", 0},
      {"- 3", 0},
      {"-", 0},
      {"3.9", 3},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", INT_MAX},
      {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
      {"000000000000000000000000123", 123},
      {"99999999999999999999999999999999999999", INT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    EXPECT_EQ(IntegerValue(QString::fromUtf8(c.text)), c.expected);
  }
}

TEST(IntegerValue, OnlyAsciiDigitsAndSpacesCount) {
  EXPECT_EQ(IntegerValue(QStringLiteral("\u0663")), 0);   // Arabic-Indic three
  EXPECT_EQ(IntegerValue(QStringLiteral("\u00a07")), 0);  // no-break space before 7
  EXPECT_EQ(IntegerValue(QStringLiteral("\uff17")), 0);   // full-width seven
  EXPECT_EQ(IntegerValue(QStringLiteral("5\u0663")), 5);
}

TEST(ExtensionForFormat, Table) {
  EXPECT_EQ(ExtensionForFormat(0), ".JPG");
  EXPECT_EQ(ExtensionForFormat(1), ".CR2");
  for (int other : {-1, 2, 3, INT_MIN, INT_MAX}) {
    EXPECT_TRUE(ExtensionForFormat(other).isEmpty()) << other;
  }
}

TEST(FilterCommandKeys, Table) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"12-34", "1234"},
      {"+", ""},
      {"/*-+", ""},
      {"a/b*c-d+e", "abcde"},
      {"--++//**", ""},
      {"", ""},
      {"book_ 1.a\\x=y", "book_ 1.a\\x=y"},
      {"\u00e9t\u00e9-2", "\u00e9t\u00e92"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FilterCommandKeys(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected));
  }
}

TEST(RemoveControlCharacters, Table) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"book\n", "book"},
      {"a\tb\rc", "abc"},
      {"\x1b[0m_x", "[0m_x"},
      {"del\x7f", "del"},
      {"c1\u0085", "c1"},                                  // NEL, a C1 control
      {"\u00e9t\u00e9 \u00a0x", "\u00e9t\u00e9 \u00a0x"},  // no-break space is kept
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RemoveControlCharacters(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected));
  }
}

// Pages already in the folder under the pattern push the start number past the highest of them.
TEST(NextFreeNumber, Table) {
  const QStringList folder = {"0001.JPG",  "0002.JPG", "0007.JPG",
                              "0012.JPG",  "012.JPG",  "book_0003_a.JPG",
                              "0020.jpg",  "0030.CR2", ".0040.JPG.paginor-1-abcdef",
                              "x0050.JPG", "00x1.JPG"};
  const struct {
    const char* prefix;
    const char* digit;
    const char* suffix;
    int format;
    int start;
    int expected;
  } cases[] = {
      {"", "4", "", 0, 1, 13},       {"", "4", "", 0, 13, 13},  // nothing at or above the start
      {"", "3", "", 0, 1, 13},  // "012.JPG"; "0012.JPG" is not a three-digit name
      {"", "2", "", 0, 1, 1},        {"book_", "4", "_a", 0, 1, 4},
      {"book_", "4", "_b", 0, 1, 1}, {"", "4", "", 1, 1, 31},    // the format's extension, exactly
      {"x", "4", "", 0, 60, 60},     {"x", "4", "", 0, 50, 51},  // a page at the start itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.prefix << '|' << c.digit << '|' << c.suffix << " from " << c.start);
    EXPECT_EQ(NextFreeNumber(folder, c.prefix, c.digit, c.suffix, c.format, c.start), c.expected);
  }
  // A number longer than the digit count is never cut, so it is a page of the pattern.
  EXPECT_EQ(NextFreeNumber({"0003.JPG", "12345.JPG"}, "", "4", "", 0, 1), 12346);
  // Below the start nothing counts; at the top of the range the number stops there.
  EXPECT_EQ(NextFreeNumber({"0001.JPG", "0002.JPG"}, "", "4", "", 0, 5), 5);
  EXPECT_EQ(NextFreeNumber({"2147483647.JPG"}, "", "4", "", 0, 1), INT_MAX);
}

TEST(StepStartNumber, Table) {
  const struct {
    int value;
    int step;
    int expected;
    bool applied;
  } cases[] = {
      {1, -1, 1, false},  // Decrease at 1 leaves 1
      {0, -1, 1, false},  // at 0 or below it sets 1
      {-7, -1, 1, false},
      {1, -2, 1, false},
      {2, -1, 1, true},  // at 2 it gives 1
      {2, -2, 0, true},  // the floor only looks at the value before the step
      {3, -2, 1, true},
      {1, 1, 2, true},
      {0, 0, 0, true},
      {-4, 0, -4, true},
      {-4, 2, -2, true},
      {123456, 1, 123457, true},  // no upper limit short of int
      {INT_MAX, 1, INT_MAX, true},
      {INT_MAX, INT_MAX, INT_MAX, true},
      {2, INT_MIN, INT_MIN + 2, true},
      {INT_MIN, 0, INT_MIN, true},
      {INT_MIN, -1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " step " << c.step);
    const StartStep r = StepStartNumber(c.value, c.step);
    EXPECT_EQ(r.value, c.expected);
    EXPECT_EQ(r.applied, c.applied);
  }
}

}  // namespace
}  // namespace naming
