// Paginor Capture. The camera's exposure settings as codes and as the texts the operator sees.
//
// Six tables of parallel rows (code, text) and the lookups over them. Both directions scan from
// the first row and stop at the first hit, so where two codes share a text the text maps back to
// the first of them. Every table ends with the row (-1, "unkown"). Plain data without Qt: the
// settings window and the camera backends map their values through the same rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace settings {

// One table: codes[i] belongs to texts[i]; both spans have the same length.
struct ValueTable {
  std::span<const std::int32_t> codes;
  std::span<const char* const> texts;
};

// AE mode (property 0x400); shown only, never written back.
extern const ValueTable kAEModeTable;
// Shutter speed (property 0x406).
extern const ValueTable kTvTable;
// Aperture (property 0x405).
extern const ValueTable kAvTable;
// ISO speed (property 0x402).
extern const ValueTable kIsoTable;
// Metering mode (property 0x403).
extern const ValueTable kMeterModeTable;
// Exposure compensation (property 0x407).
extern const ValueTable kExposureTable;

// The text of the first row whose code equals `code`; empty when no row has it.
std::string CodeToText(const ValueTable& table, std::int32_t code);
// The code of the first row whose text equals `text` byte by byte (case-sensitive, untrimmed);
// 0 when no row has it.
std::int32_t TextToCode(const ValueTable& table, std::string_view text);

std::string AEModeToText(std::int32_t code);
std::string TvToText(std::int32_t code);
std::string AvToText(std::int32_t code);
std::string IsoToText(std::int32_t code);
std::string MeterModeToText(std::int32_t code);
std::string ExposureToText(std::int32_t code);

std::int32_t TextToTv(std::string_view text);
std::int32_t TextToAv(std::string_view text);
std::int32_t TextToIso(std::string_view text);
std::int32_t TextToMeterMode(std::string_view text);
std::int32_t TextToExposure(std::string_view text);

}  // namespace settings
