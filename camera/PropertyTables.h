// Paginor Capture. The camera's exposure settings as codes and as the texts the operator sees.
//
// Six tables of parallel rows (code, text) and the lookups over them. Both directions scan from
// the first row and stop at the first hit, so where two codes share a text the text maps back to
// the first of them. Every table ends with the row (-1, "unkown"). Plain data without Qt: the
// settings window and the camera backends map their values through the same rows.
//
// Beside the rows, a camera's own texts for values no row stands for ("1/16000", "Average", an
// ISO "Auto") get codes of their own for the run (see CodeForCameraText), so that such a value
// can be listed, shown and chosen like a row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// ---- Camera texts without a row
//
// Process-wide and safe from any thread (the camera backends map values on their workers). A
// text is kept byte by byte, as the camera wrote it: it is what the camera is given back when its
// code is written. Codes count up from kFirstCameraTextCode, one per (table, text), the same for
// the whole run; they are apart from every table's codes and never -1.
inline constexpr std::int32_t kFirstCameraTextCode = 0x40000000;

// Whether `code` lies where camera texts' codes are given out (registered or not).
constexpr bool IsCameraTextCode(std::int32_t code) { return code >= kFirstCameraTextCode; }
// The code of the camera's text under this table's property, given on the text's first use.
// Meant for texts that stand for no row: the caller decides that (a row's own text given here
// gets a camera text's code all the same).
std::int32_t CodeForCameraText(const ValueTable& table, std::string_view text);
// The code the text was given under this table, without giving one.
std::optional<std::int32_t> FindCameraText(const ValueTable& table, std::string_view text);
// The text that was given `code` under this table; empty for any other code, for a code given
// under another table too.
std::string CameraTextOfCode(const ValueTable& table, std::int32_t code);

// ---- The values as the operator sees them
//
// A code's text: its row's, else the camera's own text given that code. A text's code: the first
// row holding it, else the camera text's code; 0 when neither has it.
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
