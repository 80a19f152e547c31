// Paginor Capture tests. The libgphoto2 backend's mappings: widget names, value texts both ways,
// battery texts, result codes, event texts, and the messages of our own codes.
#include <gphoto2/gphoto2-port-result.h>
#include <gphoto2/gphoto2-result.h>
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "camera/ErrorDetail.h"
#include "camera/PropertyTables.h"
#include "camera/SdkErrorText.h"
#include "camera/gphoto/GphotoMapping.h"

namespace {

using gphoto::ChoiceForCode;
using gphoto::CodeFromCameraText;
using gphoto::CodesOfChoices;

// Runs the mapping functions on plain strings and numbers and compares what they return with
// tables of expected results, without opening a camera. Most tests declare a local Case struct,
// list rows and loop over them, naming the row in the failure output. In the value tests the
// expected column has two special entries: kNone for a text that yields no code, and kOwnText for
// a code handed out at run time, which IsOwnText checks through ShownText and ChoiceForCode. The
// last test stores error details through sdk::SetErrorDetail, and they are not cleared afterwards.
constexpr std::optional<std::int32_t> kNone = std::nullopt;
// Expected in place of a code: the camera's own text, under a code of its own.
constexpr std::int32_t kOwnText = INT32_MIN;

// A code as the settings window shows it.
std::string ShownText(sdk::PropertyId property, std::int32_t code) {
  // The property must be known to read a code, since the tables reuse the same numbers: 0x48 is
  // 1/4 s for Tv, f/16 for Av and ISO 100 for ISO speed.
  switch (property) {
    case sdk::kPropAEMode:
      return settings::AEModeToText(code);
    case sdk::kPropTv:
      return settings::TvToText(code);
    case sdk::kPropAv:
      return settings::AvToText(code);
    case sdk::kPropISOSpeed:
      return settings::IsoToText(code);
    case sdk::kPropMeteringMode:
      return settings::MeterModeToText(code);
    case sdk::kPropExposureCompensation:
      return settings::ExposureToText(code);
    // Properties without a value table show as an empty text, so IsOwnText fails for them with any
    // text that is not empty.
    default:
      return {};
  }
}

// Whether `code` is a camera text's code that shows as `text` and finds exactly that choice.
testing::AssertionResult IsOwnText(sdk::PropertyId property, std::optional<std::int32_t> code,
                                   const std::string& text) {
  // Comes first because the checks below dereference the optional.
  if (!code) return testing::AssertionFailure() << "no code";
  // A table's code could show the very same text, so comparing texts alone would not tell the two
  // kinds of code apart.
  if (!settings::IsCameraTextCode(*code))
    return testing::AssertionFailure() << "the table's code 0x" << std::hex << *code;
  // The comparison is exact, so a text that came back trimmed or in another case fails here.
  if (ShownText(property, *code) != text)
    return testing::AssertionFailure() << "shows as \"" << ShownText(property, *code) << '"';
  // With a single choice in the list, index 0 is the only right answer, and a missing result
  // compares unequal to 0 as well.
  const std::vector<std::string> alone = {text};
  if (ChoiceForCode(property, *code, alone) != 0u)
    return testing::AssertionFailure() << "does not find its own choice";
  return testing::AssertionSuccess();
}

// Checks the mapping both ways: from a widget name to its property, then from a property to its
// names and back. Several widgets may share a property, as "aperture" and "f-number" do.
TEST(GphotoMapping, EveryWidgetNameStandsForItsProperty) {
  struct Case {
    const char* name;
    std::optional<sdk::PropertyId> property;
  };
  const Case cases[] = {
      {"shutterspeed", sdk::kPropTv},
      {"aperture", sdk::kPropAv},
      {"f-number", sdk::kPropAv},
      {"iso", sdk::kPropISOSpeed},
      {"meteringmode", sdk::kPropMeteringMode},
      {"exposuremetermode", sdk::kPropMeteringMode},
      {"autoexposuremode", sdk::kPropAEMode},
      {"autoexposuremodedial", sdk::kPropAEMode},
      {"expprogram", sdk::kPropAEMode},
      {"exposurecompensation", sdk::kPropExposureCompensation},
      {"batterylevel", sdk::kPropBatteryLevel},
      {"whitebalance", std::nullopt},
      {"capturetarget", std::nullopt},
      {"F-Number", std::nullopt},  // widget names are exact
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(gphoto::PropertyOfWidget(c.name), c.property) << c.name;
  // The reverse direction covers names that WidgetNames lists but the table above lacks.
  for (const sdk::PropertyId property :
       {sdk::kPropBatteryLevel, sdk::kPropAEMode, sdk::kPropISOSpeed, sdk::kPropMeteringMode,
        sdk::kPropAv, sdk::kPropTv, sdk::kPropExposureCompensation}) {
    // An empty list would let the inner loop pass without checking anything, so it ends the test
    // here.
    ASSERT_FALSE(gphoto::WidgetNames(property).empty()) << property;
    for (const char* name : gphoto::WidgetNames(property))
      EXPECT_EQ(gphoto::PropertyOfWidget(name), property) << name;
  }
  // The save destination has no widget name in this mapping, which agrees with "capturetarget"
  // giving no property above.
  EXPECT_TRUE(gphoto::WidgetNames(sdk::kPropSaveTo).empty());
}

// Each text has one of three outcomes: a code of the value table, a code of its own for a text the
// table cannot express, or no code for blank texts, unknown hex values and properties without a
// table.
TEST(GphotoMapping, CameraTextsToTableCodes) {
  struct Case {
    sdk::PropertyId property;
    const char* text;
    std::optional<std::int32_t> code;
  };
  // "Unknown value 0030" is read as hexadecimal and accepted because 0x30 is in the aperture
  // table, while 0031 is not and gives nothing. Rounded decimals must still find their row: 1/800
  // s is 0.00125, which a camera may write as "0.0012s", and that has to give 0x85.
  const Case cases[] = {
      // Aperture: with or without "f/", whole numbers without ".0".
      {sdk::kPropAv, "5.6", 0x30},
      {sdk::kPropAv, "f/5.6", 0x30},
      {sdk::kPropAv, "F5.6", 0x30},
      {sdk::kPropAv, "4", 0x28},
      {sdk::kPropAv, "f/4", 0x28},
      {sdk::kPropAv, "4.5", 0x2B},  // 0x2B and 0x2C share it: the first
      {sdk::kPropAv, "3.5", 0x24},
      {sdk::kPropAv, "f/8", 0x38},
      {sdk::kPropAv, "f/22", 0x50},
      {sdk::kPropAv, "1.2", 0x0C},
      {sdk::kPropAv, "f/91", 0x70},
      {sdk::kPropAv, "Unknown value 0030", 0x30},
      {sdk::kPropAv, "Unknown value 0031", kNone},  // not a code of the table
      {sdk::kPropAv, "f/0", kOwnText},
      {sdk::kPropAv, "f/1.3", kOwnText},
      {sdk::kPropAv, "implicit auto", kOwnText},
      {sdk::kPropAv, "", kNone},
      {sdk::kPropAv, "  ", kNone},
      // Shutter speed: fractions, seconds, decimal seconds with a unit, bulb.
      {sdk::kPropTv, "1/125", 0x70},
      {sdk::kPropTv, "1/8000", 0xA0},
      {sdk::kPropTv, "1/4", 0x48},
      {sdk::kPropTv, "30", 0x10},
      {sdk::kPropTv, "30\"", 0x10},
      {sdk::kPropTv, "1", 0x38},
      {sdk::kPropTv, "1.0000s", 0x38},
      {sdk::kPropTv, "0.3", 0x44},
      {sdk::kPropTv, "1/3", 0x44},
      {sdk::kPropTv, "2.5", 0x2D},
      {sdk::kPropTv, "3.2", 0x2B},
      {sdk::kPropTv, "0.0100s", 0x6D},
      {sdk::kPropTv, "0.0012s", 0x85},  // 1/800 rounded
      {sdk::kPropTv, "1/10", 0x53},
      {sdk::kPropTv, "bulb", 0x0C},
      {sdk::kPropTv, "Bulb", 0x0C},
      {sdk::kPropTv, "Unknown value 0070", 0x70},
      {sdk::kPropTv, "Unknown value 0071", kNone},  // no table code: no value to offer
      // Values the table lacks stay the camera's own texts.
      {sdk::kPropTv, "1/10000", kOwnText},
      {sdk::kPropTv, "0.0001s", kOwnText},  // the virtual camera's 1/10000 s
      {sdk::kPropTv, "1/16000", kOwnText},
      {sdk::kPropTv, "60", kOwnText},
      {sdk::kPropTv, "auto", kOwnText},
      // ISO speed: whole numbers only.
      {sdk::kPropISOSpeed, "100", 0x48},
      {sdk::kPropISOSpeed, "ISO 100", 0x48},
      {sdk::kPropISOSpeed, "6400", 0x78},
      {sdk::kPropISOSpeed, "1600", 0x68},
      {sdk::kPropISOSpeed, "Auto", kOwnText},
      {sdk::kPropISOSpeed, "102", kOwnText},
      {sdk::kPropISOSpeed, "100.5", kOwnText},
      {sdk::kPropISOSpeed, "12800", kOwnText},
      // Exposure compensation: decimals and fractions; negative codes 0xE8 to 0xFD.
      {sdk::kPropExposureCompensation, "0", 0x00},
      {sdk::kPropExposureCompensation, "0.3", 0x03},
      {sdk::kPropExposureCompensation, "0.333", 0x03},
      {sdk::kPropExposureCompensation, "+1/3", 0x03},
      {sdk::kPropExposureCompensation, "0.5", 0x04},
      {sdk::kPropExposureCompensation, "0.7", 0x05},
      {sdk::kPropExposureCompensation, "1", 0x08},
      {sdk::kPropExposureCompensation, "1.7", 0x0D},
      {sdk::kPropExposureCompensation, "2.5", 0x14},
      {sdk::kPropExposureCompensation, "+2 1/2", 0x14},
      {sdk::kPropExposureCompensation, "3", 0x18},
      {sdk::kPropExposureCompensation, "-0.3", 0xFD},
      {sdk::kPropExposureCompensation, "-1/3", 0xFD},
      {sdk::kPropExposureCompensation, "-0.7", 0xFB},
      {sdk::kPropExposureCompensation, "-1", 0xF8},
      {sdk::kPropExposureCompensation, "-2.5", 0xEC},
      {sdk::kPropExposureCompensation, "-3", 0xE8},
      {sdk::kPropExposureCompensation, "4", kOwnText},
      {sdk::kPropExposureCompensation, "x", kOwnText},
      // Metering: the cameras' names and the table's own texts, any case and spacing; the
      // virtual camera's four first. A way of metering the table has no row for is the
      // camera's own text, never a row that is only near it.
      {sdk::kPropMeteringMode, "Average", kOwnText},
      {sdk::kPropMeteringMode, "Center Weighted", 5},
      {sdk::kPropMeteringMode, "Multi Spot", kOwnText},
      {sdk::kPropMeteringMode, "Center Spot", 1},
      {sdk::kPropMeteringMode, "Spot", 1},
      {sdk::kPropMeteringMode, "Spot Metering", 1},
      {sdk::kPropMeteringMode, "Evaluative", 3},
      {sdk::kPropMeteringMode, "Evaluative Metering", 3},
      {sdk::kPropMeteringMode, "Matrix", 3},
      {sdk::kPropMeteringMode, "Multi", 3},
      {sdk::kPropMeteringMode, "Multi-segment", 3},
      {sdk::kPropMeteringMode, "Partial", 4},
      {sdk::kPropMeteringMode, "Center-weighted average", 5},
      {sdk::kPropMeteringMode, "Centre Weighted Average", 5},
      {sdk::kPropMeteringMode, "center weighted", 5},
      {sdk::kPropMeteringMode, "Center-Weighted Average Metering", 5},
      {sdk::kPropMeteringMode, "Highlight", kOwnText},
      {sdk::kPropMeteringMode, "Highlight-weighted", kOwnText},
      {sdk::kPropMeteringMode, "Spot Highlight", kOwnText},
      {sdk::kPropMeteringMode, "Unknown value 0005", 5},
      {sdk::kPropMeteringMode, "Unknown value 8012", kNone},
      {sdk::kPropMeteringMode, "", kNone},
      // AE mode: letters of the mode dial and the table's names.
      {sdk::kPropAEMode, "P", 0},
      {sdk::kPropAEMode, "Program AE", 0},
      {sdk::kPropAEMode, "TV", 1},
      {sdk::kPropAEMode, "S", 1},
      {sdk::kPropAEMode, "AV", 2},
      {sdk::kPropAEMode, "A", 2},
      {sdk::kPropAEMode, "M", 3},
      {sdk::kPropAEMode, "Manual", 3},
      {sdk::kPropAEMode, "Bulb", 4},
      {sdk::kPropAEMode, "A_DEP", 5},
      {sdk::kPropAEMode, "DEP", 6},
      {sdk::kPropAEMode, "Auto", 9},
      {sdk::kPropAEMode, "Night Portrait", 10},
      {sdk::kPropAEMode, "Sports", 11},
      {sdk::kPropAEMode, "Portrait", 12},
      {sdk::kPropAEMode, "Landscape", 13},
      {sdk::kPropAEMode, "Close Up", 14},
      {sdk::kPropAEMode, "Macro", 14},
      {sdk::kPropAEMode, "Flash Off", 15},
      {sdk::kPropAEMode, "Custom", 7},
      {sdk::kPropAEMode, "Green", 9},
      {sdk::kPropAEMode, "Scene", kOwnText},
      {sdk::kPropAEMode, "Movie", kOwnText},
      {sdk::kPropAEMode, "Unknown value 8010", kNone},
      // Properties without a table.
      {sdk::kPropBatteryLevel, "50%", kNone},
      {sdk::kPropSaveTo, "Internal RAM", kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "property 0x" << std::hex << c.property << " \"" << c.text << '"');
    const auto code = CodeFromCameraText(c.property, c.text);
    // The number of an own-text code is chosen at run time, so the row cannot name it. The
    // sentinel selects a check of how the code behaves instead.
    if (c.code == kOwnText) {
      EXPECT_TRUE(IsOwnText(c.property, code, c.text));
      // A code that changed between two readings of the same text would no longer match one a
      // caller had kept.
      EXPECT_EQ(CodeFromCameraText(c.property, c.text), code) << "the same code every time";
    } else {
      // Both sides are optionals, so a row with kNone passes only when no code came back, and a
      // code of 0 is not mistaken for none.
      EXPECT_EQ(code, c.code);
    }
  }
}

// Every code of the numeric tables, written as cameras write it, comes back as the first code
// of its value, and each code finds its choice in a camera's list of such texts.
TEST(GphotoMapping, EveryTableCodeRoundTripsThroughCameraTexts) {
  struct Case {
    sdk::PropertyId property;
    const settings::ValueTable* table;
    // Writes a value the way a camera would; the lambdas below capture nothing, so they convert to
    // this plain function pointer.
    std::string (*cameraText)(double value);
  };
  // The texts follow each property's usual form: 5.6 becomes "f/5.6", 1/125 s becomes "1/125", and
  // an exposure of 2 2/3 becomes "2.7", so the reader also has to cope with rounding to one
  // decimal.
  const Case cases[] = {
      {sdk::kPropAv, &settings::kAvTable,
       [](double v) { return "f/" + QString::number(v).toStdString(); }},
      {sdk::kPropTv, &settings::kTvTable,
       [](double v) {
         // From 0.3 s up the value is written in seconds, below that as a fraction. 1 / v is
         // rounded because the division may miss the whole number slightly, as 1 / 0.008 might
         // miss 125.
         return v >= 0.3 ? QString::number(v).toStdString()
                         : "1/" + QString::number(qRound(1 / v)).toStdString();
       }},
      {sdk::kPropISOSpeed, &settings::kIsoTable,
       [](double v) { return QString::number(v).toStdString(); }},
      {sdk::kPropExposureCompensation, &settings::kExposureTable,
       [](double v) { return QString::number(v, 'f', 1).toStdString(); }},
  };
  for (const Case& c : cases) {
    // choices and codes are filled together, so choices[i] is the text of codes[i], and an index
    // from ChoiceForCode can be used in either.
    std::vector<std::string> choices;
    std::vector<std::int32_t> codes;
    for (const std::int32_t code : c.table->codes) {
      const auto value = gphoto::ValueOfCode(c.property, code);
      // Codes without a number, such as Bulb (0x0C) for Tv or "00" (0x00) for Av, have no numeric
      // text to write and are left out.
      if (!value) continue;
      codes.push_back(code);
      choices.push_back(c.cameraText(*value));
    }
    // Guards against an empty pass: if ValueOfCode gave no values, the loop below would check
    // nothing and still succeed. At least 16 codes must remain.
    ASSERT_GT(codes.size(), 15u);
    for (std::size_t i = 0; i < codes.size(); ++i) {
      SCOPED_TRACE(choices[i]);
      // The first code of the table with the same value.
      std::int32_t first = codes[i];
      // Searches only the codes before i. Without an earlier equal value, first stays codes[i];
      // the break keeps the earliest match rather than the last one.
      for (std::size_t j = 0; j < i; ++j) {
        // Both optionals hold a value, since only codes with one were collected.
        if (*gphoto::ValueOfCode(c.property, codes[j]) ==
            *gphoto::ValueOfCode(c.property, codes[i])) {
          first = codes[j];
          break;
        }
      }
      // For aperture 0x2C the text is "f/4.5", which must read back as 0x2B, the first code with
      // that value.
      EXPECT_EQ(CodeFromCameraText(c.property, choices[i]), first);
      const auto choice = ChoiceForCode(c.property, codes[i], choices);
      ASSERT_TRUE(choice.has_value());
      // Values are compared instead of indexes, because two codes of equal value put the same text
      // into the list twice and either position is a right answer.
      EXPECT_EQ(gphoto::ValueOfCode(c.property, codes[*choice]),
                gphoto::ValueOfCode(c.property, codes[i]));
    }
  }
}

TEST(GphotoMapping, ValuesOfTableCodes) {
  struct Case {
    sdk::PropertyId property;
    std::int32_t code;
    std::optional<double> value;
  };
  // Exposure codes count eighths of a stop as a signed byte: 0xEC is 236 - 256 = -20, and -20 / 8
  // is -2.5. Thirds are only near that count: 0x15 is 21, which would be 2.625, yet it must give
  // the exact 2 2/3.
  const Case cases[] = {
      {sdk::kPropTv, 0x10, 30.0},
      {sdk::kPropTv, 0x44, 0.3},
      {sdk::kPropTv, 0x2B, 3.2},
      {sdk::kPropTv, 0x70, 1.0 / 125},
      {sdk::kPropTv, 0x0C, std::nullopt},  // Bulb
      {sdk::kPropTv, -1, std::nullopt},
      {sdk::kPropAv, 0x0D, 1.2},
      {sdk::kPropAv, 0x00, std::nullopt},  // "00"
      {sdk::kPropAv, 0x31, std::nullopt},
      {sdk::kPropISOSpeed, 0x48, 100.0},
      {sdk::kPropExposureCompensation, 0x15, 2.0 + 2.0 / 3},
      {sdk::kPropExposureCompensation, 0xEC, -2.5},
      {sdk::kPropMeteringMode, 1, std::nullopt},  // words, no value
  };
  for (const Case& c : cases) {
    const auto v = gphoto::ValueOfCode(c.property, c.code);
    // Once both sides are known to agree on having a value, testing v alone is enough to
    // dereference both below.
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.property << " " << c.code;
    if (v) {
      // The tolerance absorbs floating-point rounding in values such as 1/125 while staying far
      // below the distance between neighbouring table values.
      EXPECT_NEAR(*v, *c.value, 1e-9) << c.property << " " << c.code;
    }
  }
}

// The virtual camera's own lists, as its PTP driver shows them: every choice is offered, a
// table's code where it has one, else the camera's own text, and each code finds its choice.
TEST(GphotoMapping, AllowedCodesFollowTheCamerasChoices) {
  struct Case {
    sdk::PropertyId property;
    std::vector<std::string> choices;
    std::vector<std::int32_t> codes;  // kOwnText: the choice's own text, taken in order
    // Needs one entry for each kOwnText in codes, in the same order. The default lets rows without
    // such texts leave it out.
    std::vector<std::string> ownTexts = {};
  };
  // In the last row six choices give two codes: "Auto" gets its own, "100" gives 0x48, the second
  // "100" and "Unknown value 0048" repeat it, 0049 is no table code, and the second "Auto" repeats
  // the first.
  const Case cases[] = {
      {sdk::kPropAv,
       {"f/2.8", "f/3.5", "f/4", "f/4.5", "f/5", "f/5.6", "f/6.3", "f/7.1", "f/8", "f/9", "f/10",
        "f/11", "f/13", "f/14", "f/16", "f/18", "f/20", "f/22"},
       {0x20, 0x24, 0x28, 0x2B, 0x2D, 0x30, 0x33, 0x35, 0x38, 0x3B, 0x3D, 0x40, 0x43, 0x45, 0x48,
        0x4B, 0x4D, 0x50}},
      {sdk::kPropTv,
       {"1.0000s", "0.1000s", "0.0500s", "0.0200s", "0.0100s", "0.0050s", "0.0025s", "0.0012s",
        "0.0001s"},
       {0x38, 0x53, 0x5B, 0x65, 0x6D, 0x75, 0x7D, 0x85, kOwnText},
       {"0.0001s"}},
      {sdk::kPropISOSpeed, {"100", "200", "400", "800", "1600"}, {0x48, 0x50, 0x58, 0x60, 0x68}},
      {sdk::kPropMeteringMode,
       {"Average", "Center Weighted", "Multi Spot", "Center Spot"},
       {kOwnText, 5, kOwnText, 1},
       {"Average", "Multi Spot"}},
      {sdk::kPropAEMode, {"M", "P", "A", "S"}, {3, 0, 2, 1}},
      {sdk::kPropExposureCompensation,
       {"-3", "-2.5", "-2", "-1.5", "-1", "-0.5", "0", "0.5", "1", "1.5", "2", "2.5", "3"},
       {0xE8, 0xEC, 0xF0, 0xF4, 0xF8, 0xFC, 0x00, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x18}},
      // Repeats drop out, and a value libgphoto2 has no name for stands for its hex code.
      {sdk::kPropISOSpeed,
       {"Auto", "100", "100", "Unknown value 0048", "Unknown value 0049", "Auto"},
       {kOwnText, 0x48},
       {"Auto"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "property 0x" << std::hex << c.property);
    const std::vector<std::int32_t> codes = CodesOfChoices(c.property, c.choices);
    // The loop below indexes both vectors with the same i, so unequal lengths must end the test
    // here.
    ASSERT_EQ(codes.size(), c.codes.size());
    // Position in ownTexts, advanced only by the kOwnText entries, so it runs behind i.
    std::size_t own = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      SCOPED_TRACE(i);
      if (c.codes[i] == kOwnText) {
        // Keeps a row with too few own texts from reading past the end of the vector.
        ASSERT_LT(own, c.ownTexts.size());
        EXPECT_TRUE(IsOwnText(c.property, codes[i], c.ownTexts[own++]));
      } else {
        EXPECT_EQ(codes[i], c.codes[i]);
      }
      // Back to the choice that stands for the code, a camera's own text by its exact spelling.
      const auto choice = ChoiceForCode(c.property, codes[i], c.choices);
      ASSERT_TRUE(choice.has_value());
      // The check goes back through the text because several choices can stand for one code: "100"
      // and "Unknown value 0048" both give 0x48, so the index itself is not fixed.
      EXPECT_EQ(CodeFromCameraText(c.property, c.choices[*choice]), codes[i]);
      // Table codes may be found under another spelling, such as "f/4" for a code shown
      // differently, but a camera's own text must return to the identical string.
      if (settings::IsCameraTextCode(codes[i])) {
        EXPECT_EQ(c.choices[*choice], ShownText(c.property, codes[i]));
      }
    }
    // Own texts left over would mean that the row lists more of them than it has kOwnText entries.
    EXPECT_EQ(own, c.ownTexts.size());
  }
}

TEST(GphotoMapping, ChoiceForACodeTheCameraDoesNotOffer) {
  const std::vector<std::string> iso = {"100", "200", "400"};
  EXPECT_EQ(ChoiceForCode(sdk::kPropISOSpeed, 0x50, iso), 1u);
  // 0x78 is ISO 6400. The highest choice offered, 400, must not be taken in its place.
  EXPECT_EQ(ChoiceForCode(sdk::kPropISOSpeed, 0x78, iso), std::nullopt);
  EXPECT_EQ(ChoiceForCode(sdk::kPropISOSpeed, -1, iso), std::nullopt);
  const std::vector<std::string> av = {"f/4", "f/4.5", "f/5"};
  EXPECT_EQ(ChoiceForCode(sdk::kPropAv, 0x2C, av), 1u) << "the sibling code of 4.5";
  const std::vector<std::string> modes = {"Average", "Center Weighted"};
  // Metering modes have no numeric value, so the choice is found through the meaning of its text:
  // "Center Weighted" reads as code 5.
  EXPECT_EQ(ChoiceForCode(sdk::kPropMeteringMode, 5, modes), 1u);
  // Code 1 is spot metering, which neither choice means.
  EXPECT_EQ(ChoiceForCode(sdk::kPropMeteringMode, 1, modes), std::nullopt);

  // A camera's own text is found by its exact spelling only, and under its own property only.
  const auto average = CodeFromCameraText(sdk::kPropMeteringMode, "Average");
  ASSERT_TRUE(average.has_value());
  // The code came from the text "Average", so it leads back to index 0, although no metering row
  // of the table stands for that text.
  EXPECT_EQ(ChoiceForCode(sdk::kPropMeteringMode, *average, modes), 0u);
  // The first two entries differ from "Average" only in case and in a trailing space, which is
  // enough to be a different text.
  const std::vector<std::string> near = {"average", "Average ", "Center Weighted"};
  EXPECT_EQ(ChoiceForCode(sdk::kPropMeteringMode, *average, near), std::nullopt);
  // The list holds the exact text, so only the property can be the reason why the code is not
  // found in it.
  const std::vector<std::string> tv = {"Average", "1/125"};
  EXPECT_EQ(ChoiceForCode(sdk::kPropTv, *average, tv), std::nullopt);
  // 1/16000 s is missing from the shutter table, so this is an own-text code even though the text
  // reads as a number.
  const auto fast = CodeFromCameraText(sdk::kPropTv, "1/16000");
  ASSERT_TRUE(fast.has_value());
  EXPECT_EQ(ChoiceForCode(sdk::kPropTv, *fast, std::vector<std::string>{"1/8000"}), std::nullopt)
      << "no nearest value for a camera's own text";
  // 0xA0 is 1/8000 s. The faster speed listed first must be passed over, not taken as near enough.
  EXPECT_EQ(ChoiceForCode(sdk::kPropTv, 0xA0, std::vector<std::string>{"1/16000", "1/8000"}), 1u);
  // Counted from the start of the camera-text codes but far beyond the few handed out here, so no
  // text is stored under it.
  EXPECT_EQ(ChoiceForCode(sdk::kPropTv, settings::kFirstCameraTextCode + 0x3FFFFFF0, tv),
            std::nullopt)
      << "a code never given";
}

TEST(GphotoMapping, BatteryLevelTexts) {
  struct Case {
    const char* text;
    // 0 to 100 is a percentage and 101 stands for AC power. No value means the text says nothing
    // usable, which differs from the 0 of an empty battery.
    std::optional<int> level;
  };
  // Blanks around the number and a missing percent sign are accepted, 120% is cut to 100, and the
  // words stand for quarters, so "Half" is 50. A percent sign without digits gives no value.
  const Case cases[] = {
      {"100%", 100},      {"75%", 75},         {"50%", 50},       {"25%", 25},
      {"0%", 0},          {"50", 50},          {" 75 % ", 75},    {"120%", 100},
      {"Full", 100},      {"High", 75},        {"Half", 50},      {"Low", 25},
      {"Empty", 0},       {"AC", 101},         {"AC Power", 101}, {"Unknown value", std::nullopt},
      {"", std::nullopt}, {"%", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(gphoto::BatteryFromText(c.text), c.level) << c.text;
}

TEST(GphotoMapping, AvailableShotsTexts) {
  struct Case {
    const char* text;
    std::optional<int> shots;
  };
  // Stricter than the battery texts: blanks around the number are accepted, but any other text
  // after it, as in "12 shots", or a negative count gives no value instead of a partial reading.
  const Case cases[] = {
      {"412", 412},
      {" 0 ", 0},
      {"9999", 9999},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"12 shots", std::nullopt},
      {"Unknown value", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(gphoto::ShotsFromText(c.text), c.shots) << c.text;
}

TEST(GphotoMapping, ResultCodesOfLibgphoto2) {
  struct Case {
    int result;
    sdk::Error code;
    // Kept apart from the code because one does not follow from the other: GP_ERROR_UNKNOWN_PORT
    // and GP_ERROR_MODEL_NOT_FOUND share kErrDeviceNotFound, but only the second means the camera
    // is lost.
    bool lost;
  };
  // libgphoto2 reports errors as negative numbers, so a positive result such as 5 is a success. A
  // negative number outside the known ones, here -9999, falls back to the general device error.
  const Case cases[] = {
      {GP_OK, sdk::kOk, false},
      {5, sdk::kOk, false},
      {GP_ERROR, sdk::kErrDevice, false},
      {GP_ERROR_BAD_PARAMETERS, sdk::kErrInvalidParameter, false},
      {GP_ERROR_NO_MEMORY, sdk::kErrMemoryAllocation, false},
      {GP_ERROR_LIBRARY, sdk::kErrInternal, false},
      {GP_ERROR_UNKNOWN_PORT, sdk::kErrDeviceNotFound, false},
      {GP_ERROR_NOT_SUPPORTED, sdk::kErrNotSupported, false},
      {GP_ERROR_IO, sdk::kErrIo, true},
      {GP_ERROR_FIXED_LIMIT_EXCEEDED, sdk::kErrInvalidLength, false},
      {GP_ERROR_TIMEOUT, sdk::kErrTimeout, true},
      {GP_ERROR_IO_READ, sdk::kErrCommUsbBus, true},
      {GP_ERROR_IO_WRITE, sdk::kErrCommUsbBus, true},
      {GP_ERROR_IO_USB_FIND, sdk::kErrDeviceNotFound, true},
      {GP_ERROR_IO_USB_CLAIM, sdk::kErrCameraHeldElsewhere, false},
      {GP_ERROR_IO_LOCK, sdk::kErrCommPortInUse, false},
      {GP_ERROR_CORRUPTED_DATA, sdk::kErrTransferProblem, false},
      {GP_ERROR_FILE_NOT_FOUND, sdk::kErrFileNotFound, false},
      {GP_ERROR_DIRECTORY_NOT_FOUND, sdk::kErrDirectoryNotFound, false},
      {GP_ERROR_MODEL_NOT_FOUND, sdk::kErrDeviceNotFound, true},
      {GP_ERROR_CAMERA_BUSY, sdk::kErrDeviceBusy, false},
      {GP_ERROR_CANCEL, sdk::kErrOperationCancelled, false},
      {GP_ERROR_CAMERA_ERROR, sdk::kErrDevice, false},
      {GP_ERROR_NO_SPACE, 0x84u, false},
      {-9999, sdk::kErrDevice, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gphoto::ErrorFromGphoto(c.result), c.code) << c.result;
    EXPECT_EQ(gphoto::MeansDeviceLost(c.result), c.lost) << c.result;
  }
}

TEST(GphotoMapping, FocusFailuresAndPropertyEventsByTheirTexts) {
  // The phrase about focus sits in the middle of a longer message, so the whole text need not
  // match.
  EXPECT_TRUE(gphoto::MeansFocusFailure("Capture failed to release: Perhaps no focus?"));
  EXPECT_TRUE(gphoto::MeansFocusFailure("Autofocus failed"));
  EXPECT_FALSE(gphoto::MeansFocusFailure("PTP General Error"));
  EXPECT_FALSE(gphoto::MeansFocusFailure(""));

  struct Case {
    const char* text;
    std::optional<std::string> widget;
  };
  // The widget is the first quoted name, not the second, which is the new value. A change report
  // without quotes or with an empty name gives no widget, so no property can be looked up from it.
  const Case cases[] = {
      {"PTP Property 500e changed, \"expprogram\" to \"M\"", "expprogram"},
      {"PTP Property d101 changed, \"aperture\" to \"5.6\"", "aperture"},
      {"PTP Property 5007 changed", std::nullopt},
      {"PTP Property 5007 changed, \"\" to \"x\"", std::nullopt},
      {"PTP Event 400a, Param1 00000000", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(gphoto::ChangedWidgetOfEvent(c.text), c.widget) << c.text;
}

TEST(GphotoMapping, DeviceNodesOfUsbPorts) {
  // Bus and device numbers are padded to three digits in the path, so "usb:1,12" gives 001/012.
  EXPECT_EQ(gphoto::DeviceNode("usb:002,007"), "/dev/bus/usb/002/007");
  EXPECT_EQ(gphoto::DeviceNode("usb:1,12"), "/dev/bus/usb/001/012");
  EXPECT_EQ(gphoto::DeviceNode("usb:"), "");
  // One stray character after the numbers rejects the whole port; an empty string stands for "no
  // device node", as it does for network ports.
  EXPECT_EQ(gphoto::DeviceNode("usb:002,007x"), "");
  EXPECT_EQ(gphoto::DeviceNode("ptpip:192.168.1.2"), "");
}

// A camera that does not open: the operator learns which camera, why, and what frees it.
TEST(GphotoMapping, WhyACameraDidNotOpen) {
  struct Case {
    int result;
    // Takes precedence over the result: a failed USB claim with this flag set is reported as
    // missing permission, not as a camera held by another program.
    bool permissionDenied;
    sdk::Error code;
    std::vector<std::string> detailHas;  // empty: no detail
  };
  // The codes are not simply those of ErrorFromGphoto. GP_ERROR_IO_LOCK maps to kErrCommPortInUse
  // there, but when a camera is being opened it means that another program holds it.
  const Case cases[] = {
      {GP_ERROR_IO_USB_CLAIM,
       false,
       sdk::kErrCameraHeldElsewhere,
       {"Cam X", "usb:002,007", "another program", "gio mount -s gphoto2"}},
      {GP_ERROR_IO_LOCK, false, sdk::kErrCameraHeldElsewhere, {"another program"}},
      {GP_ERROR_IO,
       true,
       sdk::kErrNoDevicePermission,
       {"Cam X", "/dev/bus/usb/002/007", "plugdev", "udev rule"}},
      {GP_ERROR_IO_USB_CLAIM, true, sdk::kErrNoDevicePermission, {"/dev/bus/usb/002/007"}},
      {GP_ERROR_IO_USB_FIND, false, sdk::kErrDeviceNotFound, {}},
      {GP_ERROR_CAMERA_BUSY, false, sdk::kErrDeviceBusy, {}},
      {GP_ERROR_MODEL_NOT_FOUND, false, sdk::kErrDeviceNotFound, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    const auto problem =
        gphoto::ExplainOpenFailure("Cam X", "usb:002,007", c.result, c.permissionDenied);
    EXPECT_EQ(problem.code, c.code);
    // Rows without expected parts skip the loop below, so this line is what proves that their
    // detail is empty.
    EXPECT_EQ(problem.detail.empty(), c.detailHas.empty()) << problem.detail;
    // Only fragments are required, so the sentences around them can be reworded as long as the
    // camera, the port or node and the remedy stay in.
    for (const std::string& part : c.detailHas)
      EXPECT_NE(problem.detail.find(part), std::string::npos) << part << " in " << problem.detail;
  }
}

TEST(GphotoMapping, CaptureTargetOfEachDestination) {
  // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
  // addresses.
  EXPECT_STREQ(gphoto::CaptureTargetText(sdk::kSaveToHost), "Internal RAM");
  EXPECT_STREQ(gphoto::CaptureTargetText(sdk::kSaveToCamera), "Memory card");
  // Saving to both places uses the card's text, so the text alone does not tell this destination
  // from saving to the camera only.
  EXPECT_STREQ(gphoto::CaptureTargetText(sdk::kSaveToBoth), "Memory card");
}

// Our own codes have texts of their own, and the backend's description stands for the text once
// it gave one; the table's codes are untouched by it.
TEST(GphotoMapping, MessagesOfOurOwnCodes) {
  const CSdkErrorText strErr;
  // Expects the built-in text, so no detail may have been set for this code earlier in the same
  // process.
  EXPECT_EQ(strErr.MessageFor(sdk::kErrNoDevicePermission).toStdString(),
            "No permission to open the camera's USB device.\n\nError code : 0x10000002");
  // The detail is set after strErr was constructed and without touching it, so MessageFor has to
  // look it up at the time of the call.
  sdk::SetErrorDetail(sdk::kErrCameraHeldElsewhere, "Camera X on usb:001,004 is held.");
  EXPECT_EQ(strErr.MessageFor(sdk::kErrCameraHeldElsewhere).toStdString(),
            "Camera X on usb:001,004 is held.\n\nError code : 0x10000001");
  // Device busy is a code of the table, so its own text must win over the detail given here.
  sdk::SetErrorDetail(sdk::kErrDeviceBusy, "ignored");
  EXPECT_EQ(strErr.MessageFor(sdk::kErrDeviceBusy).toStdString(),
            "Device busy.\n\nError code : 0x00000081");
  // TextFor still gives the built-in text although a detail was set for this code above; only
  // MessageFor puts the detail in its place.
  EXPECT_STREQ(CSdkErrorText::TextFor(sdk::kErrCameraHeldElsewhere),
               "The camera is in use by another program.");
}

}  // namespace
