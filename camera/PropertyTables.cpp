// Paginor Capture. The exposure value tables and their lookups.
#include "camera/PropertyTables.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace settings {
namespace {

// The rows as the camera defines them, texts spelled exactly so ("Night Portrai", "unkown").
// Each line of codes matches the same line of texts.
// clang-format off

// AE mode.
constexpr std::int32_t edsAEModenum[] = {
    0x00, 0x01, 0x02,  // rows 1-3
    0x03, 0x04, 0x05,  // rows 4-6
    0x06, 0x07, 0x08,  // rows 7-9
    0x09, 0x0A, 0x0B,  // rows 10-12
    0x0C, 0x0D, 0x0E,  // rows 13-15
    0x0F, -1,  // rows 16-17
};
constexpr const char* edsAEModestr[] = {
    "Program AE", "Tv", "Av",
    "Manual", "Bulb", "A-DEP",
    "DEP", "Camera setting registered", "Lock",
    "Auto", "Night Portrai", "Sports",
    "Portrait", "Landscape", "Close Up",
    "Flash Off", "unkown",
};
static_assert(std::size(edsAEModenum) == std::size(edsAEModestr));
static_assert(std::size(edsAEModenum) == 17);

// Shutter speed: "N''" whole seconds, the apostrophes standing for the
// decimal point when digits follow; a plain number N is 1/N second.
constexpr std::int32_t edsTVnum[] = {
    0x0C, 0x10, 0x13, 0x14, 0x15,  // rows 1-5
    0x18, 0x1B, 0x1C, 0x1D, 0x20,  // rows 6-10
    0x23, 0x24, 0x25, 0x28, 0x2B,  // rows 11-15
    0x2C, 0x2D, 0x30, 0x33, 0x34,  // rows 16-20
    0x35, 0x38, 0x3B, 0x3C, 0x3D,  // rows 21-25
    0x40, 0x43, 0x44, 0x45, 0x48,  // rows 26-30
    0x4B, 0x4C, 0x4D, 0x50, 0x53,  // rows 31-35
    0x54, 0x55, 0x58, 0x5B, 0x5C,  // rows 36-40
    0x5D, 0x60, 0x63, 0x64, 0x65,  // rows 41-45
    0x68, 0x6B, 0x6C, 0x6D, 0x70,  // rows 46-50
    0x73, 0x74, 0x75, 0x78, 0x7B,  // rows 51-55
    0x7C, 0x7D, 0x80, 0x83, 0x84,  // rows 56-60
    0x85, 0x88, 0x8B, 0x8C, 0x8D,  // rows 61-65
    0x90, 0x93, 0x94, 0x95, 0x98,  // rows 66-70
    0x9B, 0x9C, 0x9D, 0xA0, -1,  // rows 71-75
};
constexpr const char* edsTVstr[] = {
    "Bulb", "30''", "25''", "20''", "20''",
    "15''", "13''", "10''", "10''", "8''",
    "6''", "6''", "5''", "4''", "3''2",
    "3''", "2''5", "2''", "1''6", "1''5",
    "1''3", "1''", "0''8", "0''7", "0''6",
    "0''5", "0''4", "0''3", "0''3", "4",
    "5", "6", "6", "8", "10",
    "10", "13", "15", "20", "20",
    "25", "30", "40", "45", "50",
    "60", "80", "90", "100", "125",
    "160", "180", "200", "250", "320",
    "350", "400", "500", "640", "750",
    "800", "1000", "1250", "1500", "1600",
    "2000", "2500", "3000", "3200", "4000",
    "5000", "6000", "6400", "8000", "unkown",
};
static_assert(std::size(edsTVnum) == std::size(edsTVstr));
static_assert(std::size(edsTVnum) == 75);

// Aperture: f-numbers; "(1/3)" marks a third stop apart from its neighbour.
constexpr std::int32_t edsAVnum[] = {
    0x00, 0x08, 0x0B, 0x0C, 0x0D,  // rows 1-5
    0x10, 0x13, 0x14, 0x15, 0x18,  // rows 6-10
    0x1B, 0x1C, 0x1D, 0x20, 0x23,  // rows 11-15
    0x24, 0x25, 0x28, 0x2B, 0x2C,  // rows 16-20
    0x2D, 0x30, 0x33, 0x34, 0x35,  // rows 21-25
    0x38, 0x3B, 0x3C, 0x3D, 0x40,  // rows 26-30
    0x43, 0x44, 0x45, 0x48, 0x4B,  // rows 31-35
    0x4C, 0x4D, 0x50, 0x53, 0x54,  // rows 36-40
    0x55, 0x58, 0x5B, 0x5C, 0x5D,  // rows 41-45
    0x60, 0x63, 0x64, 0x65, 0x68,  // rows 46-50
    0x6B, 0x6C, 0x6D, 0x70, -1,  // rows 51-55
};
constexpr const char* edsAVstr[] = {
    "00", "1.0", "1.1", "1.2", "1.2(1/3)",
    "1.4", "1.6", "1.8", "1.8(1/3)", "2.0",
    "2.2", "2.5", "2.5(1/3)", "2.8", "3.2",
    "3.5", "3.5", "4.0", "4.5", "4.5",
    "5.0", "5.6", "6.3", "6.7", "7.1",
    "8.0", "9.0", "9.5", "10", "11",
    "13", "13(1/3)", "14", "16", "18",
    "19", "20", "22", "25", "27",
    "29", "32", "36", "38", "40",
    "45", "51", "54", "57", "64",
    "72", "76", "80", "91", "unkown",
};
static_assert(std::size(edsAVnum) == std::size(edsAVstr));
static_assert(std::size(edsAVnum) == 55);

// ISO speed.
constexpr std::int32_t edsISOnum[] = {
    0x28, 0x30, 0x38, 0x40, 0x48,  // rows 1-5
    0x4B, 0x4D, 0x50, 0x53, 0x55,  // rows 6-10
    0x58, 0x5B, 0x5D, 0x60, 0x63,  // rows 11-15
    0x65, 0x68, 0x70, 0x78, -1,  // rows 16-20
};
constexpr const char* edsISOstr[] = {
    "6", "12", "25", "50", "100",
    "125", "160", "200", "250", "320",
    "400", "500", "640", "800", "1000",
    "1250", "1600", "3200", "6400", "unkown",
};
static_assert(std::size(edsISOnum) == std::size(edsISOstr));
static_assert(std::size(edsISOnum) == 20);

// Metering mode.
constexpr std::int32_t edsMeterModenum[] = {
    0x01, 0x03, 0x04, 0x05, -1,  // rows 1-5
};
constexpr const char* edsMeterModestr[] = {
    "Spot Metering", "Evaluative Metering", "Partial Metering", "Center-Weighted Average Metering", "unkown",
};
static_assert(std::size(edsMeterModenum) == std::size(edsMeterModestr));
static_assert(std::size(edsMeterModenum) == 5);

// Exposure compensation, +3 down to -3; negative steps are the codes 0xE8 to 0xFD.
constexpr std::int32_t edsExposurenum[] = {
    0x18, 0x15, 0x14, 0x13, 0x10,  // rows 1-5
    0x0D, 0x0C, 0x0B, 0x08, 0x05,  // rows 6-10
    0x04, 0x03, 0x00, 0xFD, 0xFC,  // rows 11-15
    0xFB, 0xF8, 0xF5, 0xF4, 0xF3,  // rows 16-20
    0xF0, 0xED, 0xEC, 0xEB, 0xE8,  // rows 21-25
    -1,  // rows 26-26
};
constexpr const char* edsExposurestr[] = {
    "+3", "+2 2/3", "+2 1/2", "+2 1/3", "+2",
    "+1 2/3", "+1 1/2", "+1 1/3", "+1", "+2/3",
    "+1/2", "+1/3", "0", "-1/3", "-1/2",
    "-2/3", "-1", "-1 1/3", "-1 1/2", "-1 2/3",
    "-2", "-2 1/3", "-2 1/2", "-2 2/3", "-3",
    "unkown",
};
static_assert(std::size(edsExposurenum) == std::size(edsExposurestr));
static_assert(std::size(edsExposurenum) == 26);
// clang-format on

}  // namespace

const ValueTable kAEModeTable = {edsAEModenum, edsAEModestr};
const ValueTable kTvTable = {edsTVnum, edsTVstr};
const ValueTable kAvTable = {edsAVnum, edsAVstr};
const ValueTable kIsoTable = {edsISOnum, edsISOstr};
const ValueTable kMeterModeTable = {edsMeterModenum, edsMeterModestr};
const ValueTable kExposureTable = {edsExposurenum, edsExposurestr};

namespace {

// The first row holding `text`, if any; a row whose code is 0 is told from no row.
std::optional<std::int32_t> RowCode(const ValueTable& table, std::string_view text) {
  const std::size_t rows = std::min(table.codes.size(), table.texts.size());
  for (std::size_t i = 0; i < rows; ++i) {
    if (std::string_view(table.texts[i]) == text) return table.codes[i];
  }
  return std::nullopt;
}

// The camera texts given codes so far. A table is known by its code column, which every copy of
// the table shares.
class CameraTexts {
 public:
  std::int32_t CodeFor(const ValueTable& table, std::string_view text) {
    const std::lock_guard lock(m_mutex);
    const auto [at, added] =
        m_codes.try_emplace(Key{table.codes.data(), std::string(text)}, kFirstCameraTextCode);
    if (added) {
      at->second = kFirstCameraTextCode + static_cast<std::int32_t>(m_entries.size());
      m_entries.push_back(&at->first);
    }
    return at->second;
  }

  std::optional<std::int32_t> Find(const ValueTable& table, std::string_view text) const {
    const std::lock_guard lock(m_mutex);
    const auto at = m_codes.find(Key{table.codes.data(), std::string(text)});
    if (at == m_codes.end()) return std::nullopt;
    return at->second;
  }

  std::string TextOf(const ValueTable& table, std::int32_t code) const {
    if (!IsCameraTextCode(code)) return {};
    const auto n = static_cast<std::size_t>(code - kFirstCameraTextCode);
    const std::lock_guard lock(m_mutex);
    if (n >= m_entries.size() || m_entries[n]->first != table.codes.data()) return {};
    return m_entries[n]->second;
  }

 private:
  using Key = std::pair<const std::int32_t*, std::string>;
  mutable std::mutex m_mutex;
  std::map<Key, std::int32_t> m_codes;
  std::vector<const Key*> m_entries;  // by code - kFirstCameraTextCode; map keys stay put
};

// Never destroyed: a camera worker may still map a value while the program ends.
CameraTexts& Registry() {
  static CameraTexts* const registry = new CameraTexts;
  return *registry;
}

std::string ShownText(const ValueTable& table, std::int32_t code) {
  std::string text = CodeToText(table, code);
  return text.empty() ? CameraTextOfCode(table, code) : text;
}

std::int32_t ShownCode(const ValueTable& table, std::string_view text) {
  if (const auto row = RowCode(table, text)) return *row;
  return FindCameraText(table, text).value_or(0);
}

}  // namespace

std::string CodeToText(const ValueTable& table, std::int32_t code) {
  const std::size_t rows = std::min(table.codes.size(), table.texts.size());
  for (std::size_t i = 0; i < rows; ++i) {
    if (table.codes[i] == code) return table.texts[i];
  }
  return {};
}

std::int32_t TextToCode(const ValueTable& table, std::string_view text) {
  return RowCode(table, text).value_or(0);
}

std::int32_t CodeForCameraText(const ValueTable& table, std::string_view text) {
  return Registry().CodeFor(table, text);
}

std::optional<std::int32_t> FindCameraText(const ValueTable& table, std::string_view text) {
  return Registry().Find(table, text);
}

std::string CameraTextOfCode(const ValueTable& table, std::int32_t code) {
  return Registry().TextOf(table, code);
}

std::string AEModeToText(std::int32_t code) { return ShownText(kAEModeTable, code); }
std::string TvToText(std::int32_t code) { return ShownText(kTvTable, code); }
std::string AvToText(std::int32_t code) { return ShownText(kAvTable, code); }
std::string IsoToText(std::int32_t code) { return ShownText(kIsoTable, code); }
std::string MeterModeToText(std::int32_t code) { return ShownText(kMeterModeTable, code); }
std::string ExposureToText(std::int32_t code) { return ShownText(kExposureTable, code); }

std::int32_t TextToTv(std::string_view text) { return ShownCode(kTvTable, text); }
std::int32_t TextToAv(std::string_view text) { return ShownCode(kAvTable, text); }
std::int32_t TextToIso(std::string_view text) { return ShownCode(kIsoTable, text); }
std::int32_t TextToMeterMode(std::string_view text) { return ShownCode(kMeterModeTable, text); }
std::int32_t TextToExposure(std::string_view text) { return ShownCode(kExposureTable, text); }

}  // namespace settings
