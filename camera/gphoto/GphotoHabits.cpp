// Paginor Capture. How real camera bodies behave through libgphoto2, told from its results and
// texts.
#include "camera/gphoto/GphotoHabits.h"

#include <gphoto2/gphoto2-port-result.h>
#include <gphoto2/gphoto2-result.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "camera/gphoto/GphotoMapping.h"

namespace gphoto {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char above 0x7F can be.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// Link::Retried repeats a call only for these results. Busy is not among them, so
// TriggerOnWorker's own loop handles it.
bool MeansTransientIo(int result) {
  switch (result) {
    case GP_ERROR_IO:
    case GP_ERROR_IO_READ:
    case GP_ERROR_IO_WRITE:
    case GP_ERROR_TIMEOUT:
      return true;
    default:
      return false;
  }
}

bool MeansStoreFull(int result, std::string_view errorText) {
  // The text counts only beside these two results; with any other, a matching message is ignored.
  if (result != GP_ERROR && result != GP_ERROR_NO_MEMORY) return false;
  const std::string text = Lower(errorText);
  return text.find("store full") != std::string::npos || text.find("ran full") != std::string::npos;
}

bool MeansStoreFullEvent(std::string_view eventText) {
  // The event code is written as four lower-case hex digits; upper case is taken all the same.
  const std::string text = Lower(eventText);
  constexpr std::string_view kStoreFull = "ptp event 400a";
  // The code must end here: "400a, Param1" matches, "400a1" does not. The size test keeps the
  // index inside the text.
  return text.starts_with(kStoreFull) &&
         (text.size() == kStoreFull.size() ||
          !std::isxdigit(static_cast<unsigned char>(text[kStoreFull.size()])));
}

// The texts are tried first because ErrorFromGphoto sees only the number, and a bare GP_ERROR
// covers several refusals.
sdk::Error RefusalCode(int result, std::string_view errorText) {
  if (result >= GP_OK) return sdk::kOk;
  if (result == GP_ERROR && MeansFocusFailure(errorText)) return sdk::kErrFocusFailed;
  if (MeansStoreFull(result, errorText)) return sdk::kErrDeviceMemoryFull;
  return ErrorFromGphoto(result);
}

bool IsJpegName(std::string_view name) {
  // The last dot decides: "a.jpg.cr2" is no JPEG.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = Lower(name.substr(dot + 1));
  return extension == "jpg" || extension == "jpeg";
}

bool StartsAsJpeg(std::string_view head) {
  // Without the casts, a signed char holding 0xFF would compare as -1 and never match.
  return head.size() >= 3 && static_cast<unsigned char>(head[0]) == 0xFF &&
         static_cast<unsigned char>(head[1]) == 0xD8 && static_cast<unsigned char>(head[2]) == 0xFF;
}

}  // namespace gphoto
