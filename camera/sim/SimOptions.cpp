// Paginor Capture. The options of the simulated rig: --simulate=KEY=VALUE,...
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "camera/sim/SimParse.h"
#include "camera/sim/SimRig.h"

namespace sim {

// Accepts text only when the digits fill it entirely, so "12x", " 12" and "+12" are refused; a
// minus sign is read, and the range then decides. `*out` is written only on success, which lets a
// caller preload it with a default, as the control channel's "blur" does.
bool ParseInt(std::string_view text, long long min, long long max, long long* out) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  // A number too large for `long long` shows up in `ec`, not in `value`, so the range check alone
  // would not catch it.
  if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) return false;
  *out = value;
  return true;
}

// Without the prefix the text is decimal even with leading zeros: "0x10" gives 16, "010" gives 10.
// `*out` keeps its value on failure.
bool ParseCode(std::string_view text, std::uint32_t* out) {
  int base = 10;
  // A bare "0x" is too short to count as a prefix; it is read as decimal and fails at the "x".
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

namespace {

// A decimal number such as "40" or "12.5"; no sign, no exponent.
bool ParseRate(std::string_view text, double* out) {
  // `from_chars` would also take "1e3", "inf" or "-1", so the characters are checked first;
  // comparing the first and last point refuses "1.2.3".
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos ||
      text.find('.') != text.rfind('.') || text == ".")
    return false;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

std::string Bad(std::string_view item, const char* expected) {
  return "--simulate: bad value in \"" + std::string(item) + "\": expected " + expected;
}

}  // namespace

// Returns an empty string on success, otherwise the message for the first bad item. Values gather
// in a local copy, so `*out` is untouched after an error; a repeated key takes its last value, and
// empty text yields the defaults.
std::string ParseOptions(std::string_view text, Options* out) {
  Options options;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (item.empty()) return "--simulate: empty item between commas";
    // After "cameras=2," nothing is left and the loop would end without noticing the stray comma.
    if (comma != std::string_view::npos && text.empty())
      return "--simulate: empty item after the last comma";
    const auto equals = item.find('=');
    const std::string_view key = item.substr(0, equals);
    // Checked before the missing "=", so a mistyped bare word is reported as unknown. The final
    // `else` below relies on this list: a key added here needs its own branch.
    if (key != "cameras" && key != "size" && key != "bandwidth" && key != "shutter" &&
        key != "battery" && key != "stamp" && key != "fail-init")
      return "--simulate: unknown key \"" + std::string(key) +
             "\" (known: cameras, size, bandwidth, shutter, battery, stamp, fail-init)";
    if (equals == std::string_view::npos)
      return "--simulate: \"" + std::string(item) + "\" needs a value: " + std::string(key) +
             "=VALUE";
    const std::string_view value = item.substr(equals + 1);
    long long n = 0;
    if (key == "cameras") {
      if (!ParseInt(value, 0, 8, &n)) return Bad(item, "a whole number from 0 to 8");
      options.cameras = static_cast<int>(n);
    } else if (key == "size") {
      // Splits at the first "x": "4000x3000" gives 4000 and 3000, while "64x64x64" fails because
      // "64x64" is no number.
      const auto x = value.find('x');
      long long w = 0, h = 0;
      if (x == std::string_view::npos || !ParseInt(value.substr(0, x), 64, 12000, &w) ||
          !ParseInt(value.substr(x + 1), 64, 12000, &h))
        return Bad(item, "WIDTHxHEIGHT in pixels, each from 64 to 12000");
      options.width = static_cast<int>(w);
      options.height = static_cast<int>(h);
    } else if (key == "bandwidth") {
      double rate = 0;
      // `ParseRate` takes no sign, so only the upper bound needs checking.
      if (!ParseRate(value, &rate) || rate > 100000)
        return Bad(item, "MB/s as a number from 0 (no limit) to 100000");
      options.bandwidthMBps = rate;
    } else if (key == "shutter") {
      if (!ParseInt(value, 0, 60000, &n)) return Bad(item, "milliseconds from 0 to 60000");
      options.shutterMs = static_cast<int>(n);
    } else if (key == "battery") {
      if (!ParseInt(value, 0, std::numeric_limits<std::int32_t>::max(), &n))
        return Bad(item, "a level from 0 to 100, or above 100 for mains power");
      options.battery = static_cast<int>(n);
    } else if (key == "stamp") {
      if (!ParseInt(value, 0, 1, &n)) return Bad(item, "1 (each picture stamped) or 0");
      options.stampEachPicture = n == 1;
    } else {
      std::uint32_t code = 0;
      if (!ParseCode(value, &code)) return Bad(item, "an error code, decimal or 0x hexadecimal");
      options.failInit = code;
    }
  }
  *out = options;
  return {};
}

}  // namespace sim
