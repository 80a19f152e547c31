// Paginor Capture. The calendar clock of the statistics, replaceable in tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace capture {

// Whole seconds since the epoch.
using Clock = std::function<std::int64_t()>;

inline std::int64_t SystemSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace capture
