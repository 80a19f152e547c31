// Paginor Capture. Number reading shared by the rig's options and its control channel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "camera/sim/SimRig.h"

namespace sim {

// A decimal whole number from min to max, nothing else in the text.
bool ParseInt(std::string_view text, long long min, long long max, long long* out);
// A 32-bit code, decimal or hexadecimal after "0x".
bool ParseCode(std::string_view text, std::uint32_t* out);
// The lines' names, separated by ", ", for a message that lists what is known.
std::string KnownNames(const std::vector<HelpLine>& lines);

}  // namespace sim
