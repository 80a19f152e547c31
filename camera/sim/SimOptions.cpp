// Paginor Capture. The options of the simulated rig: --simulate=KEY=VALUE,...
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "camera/sim/SimParse.h"
#include "camera/sim/SimRig.h"

namespace sim {

// Turns the text after --simulate= into Options, or into a message saying which item was wrong.
// ParseOptions cuts the text at commas, finds each item's key in the kKeys table and lets that
// row's function check and store the value. The rows rely on small strict parsers that accept a
// value only if the whole text was used, and that leave their output alone on failure. The same
// table supplies the help lines and the list of known names, so a new key needs just one new row.
bool ParseInt(std::string_view text, long long min, long long max, long long* out) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  // Comparing ptr with end refuses trailing text such as "12ms", and ec catches numbers too large
  // for long long. A leading minus is read, but a plus sign or a space is not.
  if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) return false;
  *out = value;
  return true;
}

// Reads "31" and "0x1f" as the same code. A leading zero alone does not mean octal, so "010" is
// ten; a minus sign or a value above 32 bits is refused.
bool ParseCode(std::string_view text, std::uint32_t* out) {
  int base = 10;
  // The prefix is removed because from_chars does not accept it in base 16. A bare "0x" is too
  // short for this branch, and is refused below when decimal reading stops at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || ec != std::errc() || ptr != end) return false;
  *out = value;
  return true;
}

std::string KnownNames(const std::vector<HelpLine>& lines) {
  std::string names;
  for (const HelpLine& line : lines) {
    if (!names.empty()) names += ", ";
    names += line.name;
  }
  return names;
}

namespace {

// A decimal number such as "40" or "12.5"; no sign, no exponent.
bool ParseRate(std::string_view text, double* out) {
  // The character check is needed because from_chars would also take "-3", "1e5", "inf" and "nan".
  // Comparing the first and last point refuses "1.2.3", while ".5" and "5." pass.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos ||
      text.find('.') != text.rfind('.') || text == ".")
    return false;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

// Quotes the whole item, for example: --simulate: bad value in "cameras=9": expected a whole
// number from 0 to 8.
std::string Bad(std::string_view item, const char* expected) {
  return "--simulate: bad value in \"" + std::string(item) + "\": expected " + expected;
}

// Each key reads its value into the options, or answers what was wrong with it.
struct Key {
  HelpLine help;
  // An empty answer means success. A plain function pointer is enough because the lambdas in the
  // table capture nothing.
  std::string (*take)(std::string_view item, std::string_view value, Options* out);
};

// Limits and defaults in the help are plain text, so a changed range must be changed in the check,
// the message and the help alike.
const Key kKeys[] = {
    {{"cameras", "cameras=N", "number of cameras, 0 to 8 (2)"},
     [](std::string_view item, std::string_view value, Options* out) {
       long long n = 0;
       if (!ParseInt(value, 0, 8, &n)) return Bad(item, "a whole number from 0 to 8");
       out->cameras = static_cast<int>(n);
       return std::string();
     }},
    {{"size", "size=WxH", "picture size in pixels (6000x4000)"},
     [](std::string_view item, std::string_view value, Options* out) {
       const auto x = value.find('x');
       long long w = 0, h = 0;
       // The missing x is tested first, since npos + 1 would wrap to 0. For "6000x4000" x is 4,
       // giving "6000" and "4000"; a second x is left in the height and refused there.
       if (x == std::string_view::npos || !ParseInt(value.substr(0, x), 64, 12000, &w) ||
           !ParseInt(value.substr(x + 1), 64, 12000, &h))
         return Bad(item, "WIDTHxHEIGHT in pixels, each from 64 to 12000");
       out->width = static_cast<int>(w);
       out->height = static_cast<int>(h);
       return std::string();
     }},
    {{"bandwidth", "bandwidth=MBPS", "transfer rate in MB/s, 0 for no limit (40)"},
     [](std::string_view item, std::string_view value, Options* out) {
       double rate = 0;
       if (!ParseRate(value, &rate) || rate > 100000)
         return Bad(item, "MB/s as a number from 0 (no limit) to 100000");
       out->bandwidthMBps = rate;
       return std::string();
     }},
    {{"shutter", "shutter=MS", "delay from the shot command to the picture (250)"},
     [](std::string_view item, std::string_view value, Options* out) {
       long long n = 0;
       if (!ParseInt(value, 0, 60000, &n)) return Bad(item, "milliseconds from 0 to 60000");
       out->shutterMs = static_cast<int>(n);
       return std::string();
     }},
    {{"battery", "battery=N", "battery level, above 100 for mains power (75)"},
     [](std::string_view item, std::string_view value, Options* out) {
       long long n = 0;
       // The upper limit keeps the cast to int below from losing digits.
       if (!ParseInt(value, 0, std::numeric_limits<std::int32_t>::max(), &n))
         return Bad(item, "a level from 0 to 100, or above 100 for mains power");
       out->battery = static_cast<int>(n);
       return std::string();
     }},
    {{"card", "card=N", "shots each camera's card still takes (the cameras tell none)"},
     [](std::string_view item, std::string_view value, Options* out) {
       long long n = 0;
       if (!ParseInt(value, 0, std::numeric_limits<std::int32_t>::max(), &n))
         return Bad(item, "a number of shots from 0");
       out->card = static_cast<int>(n);
       return std::string();
     }},
    {{"stamp", "stamp=0", "0 for benchmarks: each page encoded once (1)"},
     [](std::string_view item, std::string_view value, Options* out) {
       long long n = 0;
       if (!ParseInt(value, 0, 1, &n)) return Bad(item, "1 (each picture stamped) or 0");
       out->stampEachPicture = n == 1;
       return std::string();
     }},
    {{"fail-init", "fail-init=CODE", "the rig's start answers this error code"},
     [](std::string_view item, std::string_view value, Options* out) {
       std::uint32_t code = 0;
       if (!ParseCode(value, &code)) return Bad(item, "an error code, decimal or 0x hexadecimal");
       out->failInit = code;
       return std::string();
     }},
};

}  // namespace

std::vector<HelpLine> OptionKeys() {
  std::vector<HelpLine> lines;
  for (const Key& key : kKeys) lines.push_back(key.help);
  return lines;
}

// Starts from default Options and writes *out only at the end, so an error leaves the caller's
// options untouched and success replaces them whole. Empty text gives the defaults.
std::string ParseOptions(std::string_view text, Options* out) {
  Options options;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (item.empty()) return "--simulate: empty item between commas";
    // After "cameras=2," nothing is left, so the loop would end without noticing the last comma;
    // it has to be caught here.
    if (comma != std::string_view::npos && text.empty())
      return "--simulate: empty item after the last comma";
    const auto equals = item.find('=');
    const std::string_view name = item.substr(0, equals);
    const Key* key = nullptr;
    for (const Key& k : kKeys)
      if (name == k.help.name) key = &k;
    // Tested before the missing value, so a misspelt key without "=" is reported as unknown, with
    // the valid names.
    if (!key)
      return "--simulate: unknown key \"" + std::string(name) +
             "\" (known: " + KnownNames(OptionKeys()) + ")";
    if (equals == std::string_view::npos)
      return "--simulate: \"" + std::string(item) + "\" needs a value: " + std::string(name) +
             "=VALUE";
    // The value runs to the end of the item and may be empty, which the parsers refuse. Repeated
    // keys are allowed and the last wins: "cameras=1,cameras=3" gives 3.
    if (std::string error = key->take(item, item.substr(equals + 1), &options); !error.empty())
      return error;
  }
  *out = options;
  return {};
}

}  // namespace sim
