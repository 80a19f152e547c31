// Paginor Capture. How libgphoto2's names, texts and result codes map onto the camera layer's.
#include "camera/gphoto/GphotoMapping.h"

#include <gphoto2/gphoto2-port-result.h>
#include <gphoto2/gphoto2-result.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "camera/ErrorDetail.h"
#include "camera/PropertyTables.h"

namespace gphoto {
namespace {

// ---- Widget names

constexpr const char* kBatteryNames[] = {"batterylevel"};
constexpr const char* kShotsNames[] = {"availableshots"};
constexpr const char* kAEModeNames[] = {"autoexposuremode", "autoexposuremodedial", "expprogram",
                                        "exposureprogram"};
constexpr const char* kIsoNames[] = {"iso", "isospeed"};
constexpr const char* kMeteringNames[] = {"meteringmode", "exposuremetermode", "metering"};
constexpr const char* kAvNames[] = {"aperture", "f-number", "fnumber"};
constexpr const char* kTvNames[] = {"shutterspeed", "shutterspeed2", "exposuretime"};
constexpr const char* kExposureNames[] = {"exposurecompensation", "exposurebiascompensation"};

// One row ties a property to its widget names. The span refers to the constant arrays above, so
// WidgetNames can hand it out without any lifetime concern for the caller.
struct WidgetProperty {
  sdk::PropertyId property;
  std::span<const char* const> names;
};
// Read in both directions: WidgetNames goes from property to names, PropertyOfWidget from name to
// property. The reverse search stops at the first hit, so a name must stay under a single
// property, or the later row would never be found by it.
constexpr WidgetProperty kWidgets[] = {
    {sdk::kPropBatteryLevel, kBatteryNames},
    {sdk::kPropAvailableShots, kShotsNames},
    {sdk::kPropAEMode, kAEModeNames},
    {sdk::kPropISOSpeed, kIsoNames},
    {sdk::kPropMeteringMode, kMeteringNames},
    {sdk::kPropAv, kAvNames},
    {sdk::kPropTv, kTvNames},
    {sdk::kPropExposureCompensation, kExposureNames},
};

// ---- Texts

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Lower case without blanks, hyphens, underscores and dots: "Center-Weighted Average" and
// "center weighted average" meet as "centerweightedaverage".
std::string Folded(std::string_view s) {
  // Only these four characters are dropped. Slashes, parentheses and tabs stay, so texts that
  // differ in those do not meet.
  std::string out;
  for (const char c : s) {
    if (c == ' ' || c == '-' || c == '_' || c == '.') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// A whole decimal number ("5.6", "-0.3", "+2"); nullopt unless the text is nothing else.
std::optional<double> Number(std::string_view s) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // strtod needs a terminated string, and a view cut from a longer text has no terminator of its
  // own. The copy also gives the exact end to compare with.
  const std::string text(s);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Stopping short of the end means trailing text, as in "5.6x". The finite check turns away
  // "inf", "nan" and overflowing numbers, which strtod accepts and which would upset the distance
  // comparisons later.
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// "1/3", "2 1/3", "+1 1/2", "-2/3" or a decimal number.
std::optional<double> Fraction(std::string_view s) {
  s = Trim(s);
  // The sign is taken off first so that it covers the whole part and the fraction together: "-2
  // 1/3" becomes -(2 + 1/3) = -2.333, not -2 + 1/3 = -1.667.
  double sign = 1;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    if (s.front() == '-') sign = -1;
    s.remove_prefix(1);
  }
  const auto slash = s.find('/');
  if (slash == std::string_view::npos) {
    const auto v = Number(s);
    return v ? std::optional<double>(sign * *v) : std::nullopt;
  }
  double whole = 0;
  std::string_view frac = s;
  // Only a blank before the slash separates a whole part: "2 1/3" splits into 2 and "1/3". In "1/
  // 3" the blank belongs to the denominator, where Number trims it.
  if (const auto space = s.find(' '); space != std::string_view::npos && space < slash) {
    const auto w = Number(s.substr(0, space));
    if (!w) return std::nullopt;
    whole = *w;
    frac = s.substr(space + 1);
  }
  // The slash is looked up again because frac may now start later than s, which makes the earlier
  // position wrong for it.
  const auto cut = frac.find('/');
  const auto num = Number(frac.substr(0, cut));
  const auto den = Number(frac.substr(cut + 1));
  if (!num || !den || *den == 0) return std::nullopt;
  return sign * (whole + *num / *den);
}

// ---- Values of the table texts

// "30''" 30 s, "0''3" 0.3 s, "3''2" 3.2 s, plain "125" 1/125 s; Bulb and the rest have none.
std::optional<double> TvTableSeconds(std::string_view text) {
  const auto marks = text.find("''");
  if (marks != std::string_view::npos) {
    std::string decimal(text.substr(0, marks));
    // The digits after the marks are the decimals: "3''2" becomes "3" + ".2" = 3.2. With "30''"
    // nothing follows the marks, so the text stays "30".
    if (marks + 2 < text.size()) decimal += '.' + std::string(text.substr(marks + 2));
    return Number(decimal);
  }
  const auto denominator = Number(text);
  // Words such as Bulb fail in Number, and a zero must not reach the division below.
  if (!denominator || *denominator <= 0) return std::nullopt;
  return 1.0 / *denominator;
}

// "5.6", "1.2(1/3)"; "00" and "unkown" have none.
std::optional<double> AvTableNumber(std::string_view text) {
  // The note in parentheses is cut off because Number accepts no trailing text: "1.2(1/3)" is read
  // as "1.2".
  if (const auto paren = text.find('('); paren != std::string_view::npos)
    text = text.substr(0, paren);
  const auto v = Number(text);
  if (!v || *v <= 0) return std::nullopt;
  return v;
}

// Gives nullptr for a property whose values are not coded by a table, such as the battery level.
// NearestCode and WordCode use the result unchecked, so they may be called only for a property
// that has a table; CodeFromCameraText makes sure of that first.
const settings::ValueTable* TableOf(sdk::PropertyId property) {
  switch (property) {
    case sdk::kPropAEMode:
      return &settings::kAEModeTable;
    case sdk::kPropTv:
      return &settings::kTvTable;
    case sdk::kPropAv:
      return &settings::kAvTable;
    case sdk::kPropISOSpeed:
      return &settings::kIsoTable;
    case sdk::kPropMeteringMode:
      return &settings::kMeterModeTable;
    case sdk::kPropExposureCompensation:
      return &settings::kExposureTable;
    default:
      return nullptr;
  }
}

// ---- Values of the camera's texts

std::optional<double> TvCameraSeconds(std::string_view s) {
  std::string text(Trim(s));
  // Trailing units: "0.0100s", "30 sec", 30".
  for (const char* unit : {"sec", "s", "\""}) {
    const std::string_view u(unit);
    // At most one unit is removed, and a text that is nothing but the unit is left alone. A blank
    // before the unit, as in "30 sec", remains here and is trimmed when the number is read.
    if (text.size() > u.size() && text.ends_with(u)) {
      text.resize(text.size() - u.size());
      break;
    }
  }
  // A camera may write the table's own form, such as 0''3, which Fraction cannot read.
  if (text.find("''") != std::string::npos) return TvTableSeconds(Trim(text));
  // A plain number means seconds here, whereas in the table it is a denominator: a camera's "125"
  // is 125 s, the table's "125" is 1/125 s. The two readers must therefore not be swapped.
  const auto v = Fraction(text);
  if (!v || *v <= 0) return std::nullopt;
  return v;
}

std::optional<double> AvCameraNumber(std::string_view s) {
  s = Trim(s);
  // The longer prefix has to be tried first. Taking only the "f" from "f/5.6" would leave "/5.6",
  // which is no number.
  if (StartsWithNoCase(s, "f/"))
    s.remove_prefix(2);
  else if (StartsWithNoCase(s, "f"))
    s.remove_prefix(1);
  const auto v = Number(s);
  if (!v || *v <= 0) return std::nullopt;
  return v;
}

std::optional<double> IsoCameraNumber(std::string_view s) {
  s = Trim(s);
  // "ISO 400" and "400" both give 400. "Auto" gives no value, so CodeFromCameraText goes on to
  // treat it as the camera's own text.
  if (StartsWithNoCase(s, "iso")) s = Trim(s.substr(3));
  const auto v = Number(s);
  // ISO speeds are whole numbers, so a text like "5.6" is refused rather than rounded.
  if (!v || *v <= 0 || *v != std::floor(*v)) return std::nullopt;
  return v;
}

// Decides how a text is matched: by value for these four properties, by word for the others that
// have a table. ValueOfCode gives a value only where this is true.
bool IsNumeric(sdk::PropertyId property) {
  return property == sdk::kPropTv || property == sdk::kPropAv || property == sdk::kPropISOSpeed ||
         property == sdk::kPropExposureCompensation;
}

// Reads a camera's text with the rules of its property. Both directions of the mapping use it,
// NearestCode by way of CodeFromCameraText and the second pass of ChoiceForCode, so a text has the
// same value in each.
std::optional<double> CameraValue(sdk::PropertyId property, std::string_view text) {
  switch (property) {
    case sdk::kPropTv:
      return TvCameraSeconds(text);
    case sdk::kPropAv:
      return AvCameraNumber(text);
    case sdk::kPropISOSpeed:
      return IsoCameraNumber(text);
    case sdk::kPropExposureCompensation:
      return Fraction(text);
    default:
      return std::nullopt;
  }
}

// How far apart two values of a property are, and how far they may be to stand for each other.
double Distance(sdk::PropertyId property, double a, double b) {
  // Shutter speeds are compared by ratio, since a stop is a factor of two at any speed: 1/4000
  // against 1/8000 is as far apart as 1 s against 2 s, ln 2 = 0.693. A plain difference would make
  // all the short times look equal.
  if (property == sdk::kPropTv) return std::fabs(std::log(a / b));
  return std::fabs(a - b);
}
// The limits are in the units of Distance: a logarithm of a ratio for shutter speeds, a plain
// difference for the rest. For example, "1/3" against 0.3 s is ln(0.3333 / 0.3) = 0.105, just
// within 0.11, so widening or narrowing that limit changes which texts find a row.
double Tolerance(sdk::PropertyId property) {
  switch (property) {
    case sdk::kPropTv:
      // Within half a third of a stop: "0.3" and "1/3" both stand for the table's 0''3, and
      // "0.0012s" for 1/800 s.
      return 0.11;
    case sdk::kPropAv:
      return 0.06;
    case sdk::kPropExposureCompensation:
      return 0.06;  // "0.3" for 1/3 EV
    default:
      return 0.0;  // ISO speeds match exactly
  }
}

// The first code of the table whose value is nearest to v, if near enough.
std::optional<std::int32_t> NearestCode(sdk::PropertyId property, double v) {
  // Called with numeric properties only, each of which has a table, so the pointer needs no check.
  const settings::ValueTable* table = TableOf(property);
  std::optional<std::int32_t> best;
  double bestDistance = 0;
  for (const std::int32_t code : table->codes) {
    const auto value = ValueOfCode(property, code);
    // Rows without a value, such as Bulb, can never be the nearest.
    if (!value) continue;
    const double d = Distance(property, v, *value);
    // The 1e-9 absorbs rounding at the limit and lets equal ISO speeds pass a tolerance of 0. The
    // 1e-12 makes a later row win only if it is really nearer, so of two rows with the same value
    // the first is kept.
    if (d <= Tolerance(property) + 1e-9 && (!best || d < bestDistance - 1e-12)) {
      best = code;
      bestDistance = d;
    }
  }
  return best;
}

// ---- Words

struct Alias {
  // Must be written as Folded would return it, in lower case and without blanks, hyphens,
  // underscores or dots. Any other spelling would never match.
  const char* folded;
  std::int32_t code;
};

// Names cameras use beside the table's own texts, for the same way of metering. A name that
// is only near a row stays the camera's own text: "Average" (the whole frame, not weighted),
// "Multi Spot" (PTP's standard name, which bodies give to unlike meters), "Highlight".
constexpr Alias kMeteringAliases[] = {
    {"spot", 1},
    {"centerspot", 1},
    {"centrespot", 1},
    {"evaluative", 3},
    {"matrix", 3},
    {"multi", 3},  // a multi-segment meter's name on some bodies
    {"pattern", 3},
    {"multisegment", 3},
    {"partial", 4},
    {"centerweightedaverage", 5},
    {"centerweighted", 5},
    {"centreweighted", 5},
    {"centreweightedaverage", 5},
    {"centerweightedavg", 5},
};

// Whole folded texts are compared, so the single letters catch only a camera that writes just "P"
// or "A"; "A_DEP" folds to "adep" and finds its own row.
constexpr Alias kAEModeAliases[] = {
    {"p", 0},
    {"program", 0},
    {"s", 1},
    {"shutterpriority", 1},
    {"a", 2},
    {"aperturepriority", 2},
    {"m", 3},
    {"b", 4},
    {"adep", 5},
    {"custom", 7},  // the mode dial's registered user settings
    {"fullauto", 9},
    {"green", 9},
    {"intelligentauto", 9},
    {"sceneintelligentauto", 9},
    {"greenzone", 9},
    {"nightportrait", 10},
    {"sport", 11},
    {"macro", 14},
    {"closeup", 14},
    {"noflash", 15},
};

// Matches a metering or AE mode by its folded name. The table's own texts are tried before the
// aliases, so an alias cannot take over a name that the table already has.
std::optional<std::int32_t> WordCode(sdk::PropertyId property, std::string_view text) {
  const std::string folded = Folded(text);
  // A text of nothing but blanks, dots, hyphens or underscores folds to nothing and names no mode.
  if (folded.empty()) return std::nullopt;
  const settings::ValueTable* table = TableOf(property);
  for (std::size_t i = 0; i < table->codes.size(); ++i) {
    if (table->codes[i] < 0) continue;  // "unkown" is no camera's word
    if (Folded(table->texts[i]) == folded) return table->codes[i];
  }
  // Every property but metering falls to the AE mode list. That holds because CodeFromCameraText
  // sends only these two here; another property matched by words would need its own list.
  const std::span<const Alias> aliases = property == sdk::kPropMeteringMode
                                             ? std::span<const Alias>(kMeteringAliases)
                                             : std::span<const Alias>(kAEModeAliases);
  for (const Alias& a : aliases)
    if (folded == a.folded) return a.code;
  return std::nullopt;
}

constexpr std::string_view kUnknownValue = "Unknown value ";

bool IsUnknownValueText(std::string_view text) { return Trim(text).starts_with(kUnknownValue); }

// "Unknown value 0030": the camera's own code in hex.
std::optional<std::int32_t> UnknownValueCode(const settings::ValueTable& table,
                                             std::string_view text) {
  text = Trim(text);
  if (!text.starts_with(kUnknownValue)) return std::nullopt;
  text.remove_prefix(kUnknownValue.size());
  unsigned value = 0;
  // Read as hex without a "0x" prefix: "0030" gives 0x30, which is 5.6 in the aperture table. A
  // text with "0x" stops at the x and is refused by the end check.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  const auto code = static_cast<std::int32_t>(value);
  // Hex values above 0x7FFFFFFF turn negative in the cast and drop out here, together with codes
  // for which the table has no text.
  if (code < 0 || settings::CodeToText(table, code).empty()) return std::nullopt;
  return code;
}

}  // namespace

std::span<const char* const> WidgetNames(sdk::PropertyId property) {
  for (const WidgetProperty& w : kWidgets)
    if (w.property == property) return w.names;
  return {};
}

// The comparison is exact, upper and lower case included, and needs the bare widget name.
std::optional<sdk::PropertyId> PropertyOfWidget(std::string_view name) {
  for (const WidgetProperty& w : kWidgets)
    for (const char* n : w.names)
      if (name == n) return w.property;
  return std::nullopt;
}

std::optional<double> ValueOfCode(sdk::PropertyId property, std::int32_t code) {
  const settings::ValueTable* table = TableOf(property);
  // Negative codes are left out because the table uses them for its "unkown" rows.
  if (!table || !IsNumeric(property) || code < 0) return std::nullopt;
  const std::string text = settings::CodeToText(*table, code);
  if (text.empty()) return std::nullopt;
  switch (property) {
    case sdk::kPropTv:
      return TvTableSeconds(text);
    case sdk::kPropAv:
      return AvTableNumber(text);
    case sdk::kPropISOSpeed:
      return Number(text);
    // Only exposure compensation gets here, since IsNumeric has stopped the other properties. Its
    // texts may be fractions: "+1/3" gives 0.333.
    default:
      return Fraction(text);
  }
}

std::optional<std::int32_t> CodeFromCameraText(sdk::PropertyId property, std::string_view text) {
  const settings::ValueTable* table = TableOf(property);
  // This check comes first because the helpers below rely on the property having a table.
  if (!table) return std::nullopt;
  // libgphoto2 knows no name for such a value either: it stands for the table's code or nothing.
  if (IsUnknownValueText(text)) return UnknownValueCode(*table, text);
  std::optional<std::int32_t> code;
  // Bulb is a word among numeric values. It has no duration to compare, so it must be caught
  // before the numeric branch.
  if (property == sdk::kPropTv && Folded(text) == "bulb") {
    code = 0x0C;
  } else if (!IsNumeric(property)) {
    code = WordCode(property, text);
  } else if (const auto value = CameraValue(property, text)) {
    // May still find nothing: 1/16000 s is a full stop from 1/8000 s, 0.693 against a limit of
    // 0.11. The code then stays empty and the text is registered below.
    code = NearestCode(property, *value);
  }
  // A blank text leaves here without a code, so that it never enters the registry of camera texts.
  if (code || Trim(text).empty()) return code;
  return settings::CodeForCameraText(*table, text);
}

std::optional<std::size_t> ChoiceForCode(sdk::PropertyId property, std::int32_t code,
                                         std::span<const std::string> choices) {
  // A camera's own text is the choice spelled exactly so, or none: no value to come near to.
  if (settings::IsCameraTextCode(code)) {
    const settings::ValueTable* table = TableOf(property);
    // The code is turned back into the text it was given for, and the choices are searched for
    // precisely that text. An empty result means that there is nothing to look for.
    const std::string text = table ? settings::CameraTextOfCode(*table, code) : std::string();
    if (text.empty()) return std::nullopt;
    const auto at = std::find(choices.begin(), choices.end(), text);
    if (at == choices.end()) return std::nullopt;
    return static_cast<std::size_t>(at - choices.begin());
  }
  // The first pass translates each choice and takes the first with this very code. The translation
  // may register a choice that matches no row as a camera text.
  for (std::size_t i = 0; i < choices.size(); ++i)
    if (CodeFromCameraText(property, choices[i]) == code) return i;
  // A code that shares its value with an earlier row (4.5 is 0x2B and 0x2C) is the choice
  // nearest to its value.
  const auto value = ValueOfCode(property, code);
  // Modes matched by words end here, as do codes without a value such as Bulb; for them only an
  // equal code counts.
  if (!value) return std::nullopt;
  std::optional<std::size_t> best;
  double bestDistance = 0;
  // For 0x2C the first pass fails, because the choice "4.5" translates to the earlier code 0x2B.
  // Here both are worth 4.5, the distance is 0 and the choice is found.
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const auto v = CameraValue(property, choices[i]);
    if (!v) continue;
    const double d = Distance(property, *v, *value);
    // The strict comparison keeps the earlier of two choices that are equally near.
    if (d <= Tolerance(property) + 1e-9 && (!best || d < bestDistance)) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

std::vector<std::int32_t> CodesOfChoices(sdk::PropertyId property,
                                         std::span<const std::string> choices) {
  std::vector<std::int32_t> codes;
  for (const std::string& choice : choices) {
    const auto code = CodeFromCameraText(property, choice);
    // Different choices can share a code: "0.3" and "1/3" as shutter speeds both mean the table's
    // 0''3. The code is listed once, at the place of the first, which is also the choice that
    // ChoiceForCode finds for it.
    if (code && std::find(codes.begin(), codes.end(), *code) == codes.end()) codes.push_back(*code);
  }
  return codes;
}

std::optional<int> ShotsFromText(std::string_view text) {
  text = Trim(text);
  int shots = 0;
  // The whole text must be one number that fits an int: "12 left" fails the end check, and a
  // number too large fails through ec. from_chars accepts a minus sign, hence the separate test
  // for a negative count.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), shots);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || shots < 0)
    return std::nullopt;
  return shots;
}

std::optional<int> BatteryFromText(std::string_view text) {
  text = Trim(text);
  std::string_view digits = text;
  // Trimmed again so that "75 %" reads like "75%".
  if (digits.ends_with('%')) digits = Trim(digits.substr(0, digits.size() - 1));
  int percent = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), percent);
  // Numbers are clamped to 0 to 100, so "120%" gives 100. Thus only the words for mains power can
  // return 101, and a caller can tell the two apart.
  if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty())
    return std::clamp(percent, 0, 100);
  static constexpr Alias kWords[] = {
      {"full", 100},    {"high", 75},      {"normal", 75},         {"half", 50},
      {"medium", 50},   {"low", 25},       {"verylow", 10},        {"empty", 0},
      {"exhausted", 0}, {"ac", 101},       {"acpower", 101},       {"acadapter", 101},
      {"mains", 101},   {"external", 101}, {"externalpower", 101},
  };
  // Reached only when the text is no number. Here the Alias rows carry a percentage instead of a
  // table code; "Very Low" folds to "verylow" and gives 10.
  const std::string folded = Folded(text);
  for (const Alias& w : kWords)
    if (folded == w.folded) return w.code;
  return std::nullopt;
}

const char* CaptureTargetText(std::uint32_t saveTo) {
  // An equality test: anything other than exactly kSaveToHost selects the memory card.
  return saveTo == sdk::kSaveToHost ? "Internal RAM" : "Memory card";
}

sdk::Error ErrorFromGphoto(int result) {
  // libgphoto2 reports errors as negative numbers; zero and positive results are successes, some
  // of them counts.
  if (result >= GP_OK) return sdk::kOk;
  switch (result) {
    case GP_ERROR:
    case GP_ERROR_CAMERA_ERROR:
      return sdk::kErrDevice;
    case GP_ERROR_BAD_PARAMETERS:
      return sdk::kErrInvalidParameter;
    case GP_ERROR_NO_MEMORY:
      return sdk::kErrMemoryAllocation;
    case GP_ERROR_LIBRARY:
    case GP_ERROR_HAL:
    case GP_ERROR_OS_FAILURE:
      return sdk::kErrInternal;
    case GP_ERROR_UNKNOWN_PORT:
    case GP_ERROR_IO_USB_FIND:
    case GP_ERROR_MODEL_NOT_FOUND:
      return sdk::kErrDeviceNotFound;
    case GP_ERROR_NOT_SUPPORTED:
    case GP_ERROR_IO_SUPPORTED_SERIAL:
    case GP_ERROR_IO_SUPPORTED_USB:
      return sdk::kErrNotSupported;
    case GP_ERROR_IO:
    case GP_ERROR_IO_UPDATE:
    case GP_ERROR_IO_SERIAL_SPEED:
      return sdk::kErrIo;
    case GP_ERROR_FIXED_LIMIT_EXCEEDED:
      return sdk::kErrInvalidLength;
    case GP_ERROR_TIMEOUT:
      return sdk::kErrTimeout;
    case GP_ERROR_IO_INIT:
    case GP_ERROR_IO_READ:
    case GP_ERROR_IO_WRITE:
    case GP_ERROR_IO_USB_CLEAR_HALT:
      return sdk::kErrCommUsbBus;
    case GP_ERROR_IO_USB_CLAIM:
      return sdk::kErrCameraHeldElsewhere;
    case GP_ERROR_IO_LOCK:
      return sdk::kErrCommPortInUse;
    case GP_ERROR_CORRUPTED_DATA:
      return sdk::kErrTransferProblem;
    case GP_ERROR_FILE_EXISTS:
    case GP_ERROR_DIRECTORY_EXISTS:
      return sdk::kErrFileAlreadyExists;
    case GP_ERROR_DIRECTORY_NOT_FOUND:
      return sdk::kErrDirectoryNotFound;
    case GP_ERROR_FILE_NOT_FOUND:
      return sdk::kErrFileNotFound;
    case GP_ERROR_CAMERA_BUSY:
      return sdk::kErrDeviceBusy;
    case GP_ERROR_PATH_NOT_ABSOLUTE:
      return sdk::kErrFileNaming;
    case GP_ERROR_CANCEL:
      return sdk::kErrOperationCancelled;
    case GP_ERROR_NO_SPACE:
      return 0x84;  // "Device memory full."
    default:
      // A negative result without a case of its own still has to be an error, so it becomes the
      // general device error and never kOk.
      return sdk::kErrDevice;
  }
}

// Takes the raw libgphoto2 result, not the code from ErrorFromGphoto, which merges cases that
// differ here: GP_ERROR_IO counts as lost and GP_ERROR_IO_UPDATE does not, yet both become kErrIo.
// Claim and lock errors are absent because they mean that someone else holds a camera which is
// still there.
bool MeansDeviceLost(int result) {
  switch (result) {
    case GP_ERROR_IO:
    case GP_ERROR_TIMEOUT:
    case GP_ERROR_IO_READ:
    case GP_ERROR_IO_WRITE:
    case GP_ERROR_IO_USB_FIND:
    case GP_ERROR_MODEL_NOT_FOUND:
      return true;
    default:
      return false;
  }
}

bool MeansFocusFailure(std::string_view errorText) {
  // Folding lets "Auto-Focus", "FOCUS" and "out of focus" all match. Any mention of focus counts,
  // whatever the text says about it.
  return Folded(errorText).find("focus") != std::string::npos;
}

std::string DeviceNode(const std::string& port) {
  unsigned bus = 0, dev = 0;
  char tail = 0;
  // The extra %c is there to catch trailing characters. "usb:002,007" fills two fields and passes,
  // "usb:002,007x" fills three and is refused, and a port of another kind fills fewer than two.
  if (std::sscanf(port.c_str(), "usb:%u,%u%c", &bus, &dev, &tail) != 2) return {};
  char node[64];
  // %u dropped the leading zeros, so %03u puts them back: 2 and 7 become "002/007". Two numbers of
  // ten digits still fit the buffer.
  std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", bus, dev);
  return node;
}

OpenProblem ExplainOpenFailure(const std::string& model, const std::string& port, int result,
                               bool permissionDenied) {
  // Tested before the result, so a missing permission is explained as such whatever code the
  // attempt to open returned.
  if (permissionDenied) {
    return {sdk::kErrNoDevicePermission,
            "You may not open the camera " + model + " (USB device " + DeviceNode(port) +
                ").\n\nAdd your user to the group plugdev (sudo adduser $USER plugdev, then "
                "log in again), or give the camera to your group with a udev rule (see \"Real "
                "cameras\" in the README); then plug the camera in again."};
  }
  if (result == GP_ERROR_IO_USB_CLAIM || result == GP_ERROR_IO_LOCK) {
    return {sdk::kErrCameraHeldElsewhere,
            "The camera " + model + " (" + port +
                ") is in use by another program, usually the desktop's camera auto-mounter.\n\n"
                "Free it with the command \"gio mount -s gphoto2\" or by ejecting the camera in "
                "the file manager, close any other photo program, then choose Refresh."};
  }
  // The remaining failures carry only their code, with an empty detail.
  return {ErrorFromGphoto(result), {}};
}

std::optional<std::string> ChangedWidgetOfEvent(std::string_view eventText) {
  if (!eventText.starts_with("PTP Property ")) return std::nullopt;
  const auto changed = eventText.find(" changed");
  if (changed == std::string_view::npos) return std::nullopt;
  // The search starts at " changed", so a quote earlier in the text cannot be mistaken for the
  // name. The first quoted part after it is the widget and the second, the new value, is ignored.
  const auto open = eventText.find('"', changed);
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = eventText.find('"', open + 1);
  // An unclosed quote or an empty name gives no widget. In the header's example the quotes are at
  // 27 and 38, so the ten characters from 28 are returned: expprogram.
  if (close == std::string_view::npos || close == open + 1) return std::nullopt;
  return std::string(eventText.substr(open + 1, close - open - 1));
}

}  // namespace gphoto
