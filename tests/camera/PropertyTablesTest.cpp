// Paginor Capture. Tests of the exposure value tables and their lookups.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "camera/PropertyTables.h"

namespace settings {
namespace {

using CodeLookup = std::function<std::string(std::int32_t)>;
using TextLookup = std::function<std::int32_t(std::string_view)>;

// Checks the tables that pair numeric codes with texts, and the lookups that read them both ways.
// Two lists of fixed cases pin single answers; AllTables then gives the expected shape of each
// table for the tests that walk whole tables, and the last test compares the named lookups with
// the general CodeToText and TextToCode. An unlisted code gives an empty text and an unlisted text
// gives 0. The closing row pairs -1 with "unkown", and that spelling is part of what is checked.
TEST(CodeToText, Table) {
  // Exposure codes hold negative steps as one unsigned byte: 0xFD is 253, or 256 - 3, and gives
  // "-1/3", while the integer -3 finds no row. 0x7FFFFFFD ends in the same byte and must not match
  // either, so the whole integer has to be compared.
  const struct {
    const char* lookup;
    CodeLookup fn;
    std::int32_t code;
    const char* expected;
  } cases[] = {
      {"AEMode", AEModeToText, 0, "Program AE"},
      {"AEMode", AEModeToText, 7, "Camera setting registered"},
      {"AEMode", AEModeToText, 6, "DEP"},
      {"AEMode", AEModeToText, 5, "A-DEP"},
      {"AEMode", AEModeToText, 10, "Night Portrai"},
      {"AEMode", AEModeToText, 15, "Flash Off"},
      {"AEMode", AEModeToText, 16, ""},
      {"AEMode", AEModeToText, -1, "unkown"},
      {"Tv", TvToText, 0x0C, "Bulb"},
      {"Tv", TvToText, 0x14, "20''"},
      {"Tv", TvToText, 0x15, "20''"},
      {"Tv", TvToText, 0x2B, "3''2"},
      {"Tv", TvToText, 0x45, "0''3"},
      {"Tv", TvToText, 0x4D, "6"},
      {"Tv", TvToText, 0x70, "125"},
      {"Tv", TvToText, 0xA0, "8000"},
      {"Tv", TvToText, 0, ""},
      {"Tv", TvToText, 0xA1, ""},
      {"Tv", TvToText, -1, "unkown"},
      {"Av", AvToText, 0, "00"},
      {"Av", AvToText, 0x0D, "1.2(1/3)"},
      {"Av", AvToText, 0x25, "3.5"},
      {"Av", AvToText, 0x44, "13(1/3)"},
      {"Av", AvToText, 0x70, "91"},
      {"Av", AvToText, 0x01, ""},
      {"Av", AvToText, -1, "unkown"},
      {"Iso", IsoToText, 0x28, "6"},
      {"Iso", IsoToText, 0x48, "100"},
      {"Iso", IsoToText, 0x78, "6400"},
      {"Iso", IsoToText, 0, ""},
      {"Iso", IsoToText, -1, "unkown"},
      {"MeterMode", MeterModeToText, 1, "Spot Metering"},
      {"MeterMode", MeterModeToText, 3, "Evaluative Metering"},
      {"MeterMode", MeterModeToText, 5, "Center-Weighted Average Metering"},
      {"MeterMode", MeterModeToText, 2, ""},
      {"MeterMode", MeterModeToText, -1, "unkown"},
      {"Exposure", ExposureToText, 0x18, "+3"},
      {"Exposure", ExposureToText, 0, "0"},
      {"Exposure", ExposureToText, 0xFD, "-1/3"},
      {"Exposure", ExposureToText, 0xE8, "-3"},
      {"Exposure", ExposureToText, -3, ""},  // negative steps are not coded as negative numbers
      {"Exposure", ExposureToText, 0x7FFFFFFD, ""},
      {"Exposure", ExposureToText, -1, "unkown"},
  };
  for (const auto& c : cases) {
    // The code prints in decimal, so the Tv case 0x4D shows as TvToText(77).
    SCOPED_TRACE(testing::Message() << c.lookup << "ToText(" << c.code << ")");
    EXPECT_EQ(c.fn(c.code), c.expected);
  }
}

TEST(TextToCode, Table) {
  // An answer of 0 does not by itself mean no match: the aperture "00" and the exposure "0" are
  // rows whose code is 0. Matching is exact, so a different case, a leading or trailing space or
  // an added unit finds nothing.
  const struct {
    const char* lookup;
    TextLookup fn;
    // A view carries its own length, so one case can hold "125", a zero byte and "x". A comparison
    // that stopped at the zero byte would wrongly find the row "125".
    std::string_view text;
    std::int32_t expected;
  } cases[] = {
      // A text shared by two codes maps back to the first of them.
      {"Tv", TextToTv, "20''", 0x14},
      {"Tv", TextToTv, "10''", 0x1C},
      {"Tv", TextToTv, "6''", 0x23},
      {"Tv", TextToTv, "0''3", 0x44},
      {"Tv", TextToTv, "6", 0x4C},
      {"Tv", TextToTv, "10", 0x53},
      {"Tv", TextToTv, "20", 0x5B},
      {"Tv", TextToTv, "Bulb", 0x0C},
      {"Tv", TextToTv, "8000", 0xA0},
      {"Tv", TextToTv, "1/125", 0},
      {"Tv", TextToTv, "125 ", 0},
      {"Tv", TextToTv, "", 0},
      {"Tv", TextToTv, "unkown", -1},
      {"Av", TextToAv, "3.5", 0x24},
      {"Av", TextToAv, "4.5", 0x2B},
      {"Av", TextToAv, "00", 0},
      {"Av", TextToAv, "1.2(1/3)", 0x0D},
      {"Av", TextToAv, "1.2", 0x0C},
      {"Av", TextToAv, "91", 0x70},
      {"Av", TextToAv, "f/8", 0},
      {"Av", TextToAv, "8", 0},
      {"Av", TextToAv, "", 0},
      {"Av", TextToAv, "unkown", -1},
      {"Iso", TextToIso, "100", 0x48},
      {"Iso", TextToIso, "6400", 0x78},
      {"Iso", TextToIso, "100 ISO", 0},
      {"Iso", TextToIso, "", 0},
      {"Iso", TextToIso, "unkown", -1},
      {"MeterMode", TextToMeterMode, "Spot Metering", 1},
      {"MeterMode", TextToMeterMode, "Center-Weighted Average Metering", 5},
      {"MeterMode", TextToMeterMode, "spot metering", 0},
      {"MeterMode", TextToMeterMode, " Spot Metering", 0},
      {"MeterMode", TextToMeterMode, "", 0},
      {"MeterMode", TextToMeterMode, "unkown", -1},
      {"Exposure", TextToExposure, "0", 0},
      {"Exposure", TextToExposure, "+3", 0x18},
      {"Exposure", TextToExposure, "-1/3", 0xFD},
      {"Exposure", TextToExposure, "-3", 0xE8},
      {"Exposure", TextToExposure, "+2 2/3", 0x15},
      {"Exposure", TextToExposure, "3", 0},
      {"Exposure", TextToExposure, "+1 EV", 0},
      {"Exposure", TextToExposure, "", 0},
      {"Exposure", TextToExposure, "unkown", -1},
      // A text that runs on past a row's text, or stops inside it, is no match.
      {"Tv", TextToTv, std::string_view("125\0x", 5), 0},
      {"Av", TextToAv, "1.", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "TextTo" << c.lookup << "(\"" << c.text << "\")");
    EXPECT_EQ(c.fn(c.text), c.expected);
  }
}

struct NamedTable {
  const char* name;
  const ValueTable* table;
  // Counts the closing row as well: 17 for the AE mode means 16 settings and the -1 row.
  std::size_t rows;
  // Row numbers (from 1) of the pairs of rows that share one text.
  std::vector<std::pair<int, int>> sharedTexts;
};

// These numbers are written out apart from the tables, so a row added to a table needs its count
// raised here, and a row inserted in the middle also moves the later pairs. Pairs stand in
// ascending order, as the scan in the Shape test finds them; a text held by three rows would need
// three pairs.
std::vector<NamedTable> AllTables() {
  return {
      {"AE mode", &kAEModeTable, 17, {}},
      {"shutter speed",
       &kTvTable,
       75,
       {{4, 5}, {8, 9}, {11, 12}, {28, 29}, {32, 33}, {35, 36}, {39, 40}}},
      {"aperture", &kAvTable, 55, {{16, 17}, {19, 20}}},
      {"ISO speed", &kIsoTable, 20, {}},
      {"metering mode", &kMeterModeTable, 5, {}},
      {"exposure compensation", &kExposureTable, 26, {}},
  };
}

// The shape every table keeps: its row count, parallel columns, a distinct code per row, the
// closing row (-1, "unkown"), and exactly the listed pairs of rows sharing a text.
TEST(ValueTables, Shape) {
  for (const NamedTable& t : AllTables()) {
    SCOPED_TRACE(t.name);
    // The sizes are asserted, not just expected, because the loops below index both columns up to
    // t.rows.
    ASSERT_EQ(t.table->codes.size(), t.rows);
    ASSERT_EQ(t.table->texts.size(), t.rows);
    EXPECT_EQ(t.table->codes.back(), -1);
    EXPECT_STREQ(t.table->texts.back(), "unkown");
    // A set drops duplicates, so its size equals the row count only if no code occurs twice.
    EXPECT_EQ(std::set<std::int32_t>(t.table->codes.begin(), t.table->codes.end()).size(), t.rows);
    std::vector<std::pair<int, int>> shared;
    for (std::size_t i = 0; i < t.rows; ++i) {
      // Starting at i + 1 finds each pair once, with the lower row first, and never pairs a row
      // with itself.
      for (std::size_t j = i + 1; j < t.rows; ++j) {
        // The texts are C strings; wrapping one in a string_view compares their characters instead
        // of their addresses.
        if (std::string_view(t.table->texts[i]) == t.table->texts[j]) {
          shared.emplace_back(static_cast<int>(i + 1), static_cast<int>(j + 1));
        }
      }
    }
    EXPECT_EQ(shared, t.sharedTexts);
  }
}

// Every row read both ways: its code gives its text, and its text gives the code of the first row
// holding that text.
TEST(ValueTables, EveryRowBothWays) {
  for (const NamedTable& t : AllTables()) {
    for (std::size_t i = 0; i < t.rows; ++i) {
      SCOPED_TRACE(testing::Message() << t.name << " row " << i + 1);
      const std::int32_t code = t.table->codes[i];
      const char* text = t.table->texts[i];
      EXPECT_EQ(CodeToText(*t.table, code), text);
      // Looks for an earlier row with the same text. For row 5 of the shutter speeds it stops at
      // row 4, so the code of row 4 is expected back; a row whose text did not occur before keeps
      // its own code.
      std::size_t first = i;
      for (std::size_t j = 0; j < i; ++j) {
        if (std::string_view(t.table->texts[j]) == text) {
          first = j;
          break;
        }
      }
      EXPECT_EQ(TextToCode(*t.table, text), t.table->codes[first]);
    }
  }
}

// The named lookups read their own table and no other.
TEST(ValueTables, LookupsReadTheirOwnTable) {
  // The AE mode has no lookup from text here, so its toCode is an empty std::function.
  const struct {
    const ValueTable* table;
    CodeLookup toText;
    TextLookup toCode;
  } pairs[] = {
      {&kAEModeTable, AEModeToText, nullptr},
      {&kTvTable, TvToText, TextToTv},
      {&kAvTable, AvToText, TextToAv},
      {&kIsoTable, IsoToText, TextToIso},
      {&kMeterModeTable, MeterModeToText, TextToMeterMode},
      {&kExposureTable, ExposureToText, TextToExposure},
  };
  for (const auto& p : pairs) {
    for (std::size_t i = 0; i < p.table->codes.size(); ++i) {
      SCOPED_TRACE(testing::Message() << p.table->texts[i]);
      // The general lookup on the intended table gives the expected answer, so a named lookup tied
      // to another table shows up wherever the two tables differ.
      EXPECT_EQ(p.toText(p.table->codes[i]), CodeToText(*p.table, p.table->codes[i]));
      // Calling an empty std::function throws, so the AE mode row is passed over.
      if (p.toCode) {
        EXPECT_EQ(p.toCode(p.table->texts[i]), TextToCode(*p.table, p.table->texts[i]));
      }
    }
  }
}

// The registry of camera texts is one for the whole program: each test gives texts of its own.

// A camera text's code is the same on every use, differs from every other text's, and is no
// table's code nor -1; it reads back as its text under its own table only.
TEST(CameraTexts, CodesAreStableDistinctAndApartFromEveryTable) {
  const std::vector<const char*> texts = {"1/16000", "Average",   "Auto",     "Multi Spot",
                                          "60",      "Highlight", "1/16000 ", ""};
  std::set<std::int32_t> tableCodes;
  for (const NamedTable& t : AllTables())
    tableCodes.insert(t.table->codes.begin(), t.table->codes.end());
  std::set<std::int32_t> given;
  for (const NamedTable& t : AllTables()) {
    for (const char* text : texts) {
      SCOPED_TRACE(testing::Message() << t.name << " \"" << text << '"');
      EXPECT_EQ(FindCameraText(*t.table, text), std::nullopt);
      const std::int32_t code = CodeForCameraText(*t.table, text);
      EXPECT_TRUE(IsCameraTextCode(code));
      EXPECT_NE(code, -1);
      EXPECT_EQ(tableCodes.count(code), 0u);
      EXPECT_TRUE(given.insert(code).second) << "code 0x" << std::hex << code << " given twice";
      EXPECT_EQ(CodeForCameraText(*t.table, text), code);
      EXPECT_EQ(FindCameraText(*t.table, text), code);
      EXPECT_EQ(CameraTextOfCode(*t.table, code), text);
      // A copy of the table is the same table.
      const ValueTable copy = *t.table;
      EXPECT_EQ(CameraTextOfCode(copy, code), text);
      for (const NamedTable& other : AllTables()) {
        if (other.table != t.table) {
          EXPECT_EQ(CameraTextOfCode(*other.table, code), "");
        }
      }
    }
  }
  for (const NamedTable& t : AllTables()) {
    SCOPED_TRACE(t.name);
    for (const std::int32_t code : t.table->codes) EXPECT_EQ(CameraTextOfCode(*t.table, code), "");
    EXPECT_EQ(CameraTextOfCode(*t.table, kFirstCameraTextCode + 0x3FFFFFFE), "");  // never given
    EXPECT_EQ(CameraTextOfCode(*t.table, 0x7FFFFFFF), "");
  }
  EXPECT_FALSE(IsCameraTextCode(-1));
  EXPECT_FALSE(IsCameraTextCode(0xFD));
}

// The named lookups show a camera text where no row names the code, and name a camera text's
// code where no row holds the text; a row's text stays the row's code.
TEST(CameraTexts, NamedLookupsShowTheCamerasOwnText) {
  const struct {
    const ValueTable* table;
    CodeLookup toText;
    TextLookup toCode;  // none for the AE mode, which is only shown
    const char* cameraText;
    const char* rowText;
    std::int32_t rowCode;
  } cases[] = {
      {&kAEModeTable, AEModeToText, nullptr, "Scene (lookups)", "Manual", 0x03},
      {&kTvTable, TvToText, TextToTv, "1/32000 (lookups)", "60", 0x68},
      {&kAvTable, AvToText, TextToAv, "f/1.3 (lookups)", "00", 0x00},
      {&kIsoTable, IsoToText, TextToIso, "Auto (lookups)", "100", 0x48},
      {&kMeterModeTable, MeterModeToText, TextToMeterMode, "Average (lookups)", "Spot Metering",
       0x01},
      {&kExposureTable, ExposureToText, TextToExposure, "+5 (lookups)", "0", 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cameraText);
    if (c.toCode) {
      EXPECT_EQ(c.toCode(c.cameraText), 0) << "a text no one registered has no code";
    }
    const std::int32_t code = CodeForCameraText(*c.table, c.cameraText);
    EXPECT_EQ(c.toText(code), c.cameraText);
    EXPECT_EQ(CodeToText(*c.table, code), "") << "the rows alone do not know it";
    EXPECT_EQ(c.toText(c.rowCode), c.rowText);
    if (c.toCode) {
      EXPECT_EQ(c.toCode(c.cameraText), code);
      EXPECT_EQ(TextToCode(*c.table, c.cameraText), 0);
      // A camera text spelled like a row (a camera's "60" seconds) leaves the row's text its own.
      const std::int32_t shadow = CodeForCameraText(*c.table, c.rowText);
      EXPECT_NE(shadow, c.rowCode);
      EXPECT_EQ(c.toCode(c.rowText), c.rowCode);
      EXPECT_EQ(c.toText(shadow), c.rowText);
    }
  }
}

// Camera workers map values at the same time: every thread is given the same code per text.
TEST(CameraTexts, ThreadsGivingTheSameTextsAgreeOnTheirCodes) {
  constexpr int kThreads = 4, kTexts = 200;
  std::vector<std::vector<std::int32_t>> codes(kThreads, std::vector<std::int32_t>(kTexts));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &codes] {
      for (int i = 0; i < kTexts; ++i) {
        // Each thread walks the texts from another start, so first uses race.
        const int n = (i + t * kTexts / kThreads) % kTexts;
        const std::string text = "1/" + std::to_string(20000 + n) + " (threads)";
        codes[t][n] = CodeForCameraText(kTvTable, text);
        EXPECT_EQ(CameraTextOfCode(kTvTable, codes[t][n]), text);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(codes[t], codes[0]) << "thread " << t;
  EXPECT_EQ(std::set<std::int32_t>(codes[0].begin(), codes[0].end()).size(),
            static_cast<std::size_t>(kTexts));
}

}  // namespace
}  // namespace settings
