// Paginor Capture. How real camera bodies behave through libgphoto2, told from its results and
// texts: a passing USB hiccup, a full memory card, the files a shot sends.
#pragma once

#include <string_view>

#include "camera/Sdk.h"

// Pure functions without libgphoto2 calls, so that each one can be checked by a table.
namespace gphoto {

// Whether a failed call's result may be a single hiccup of the USB link (a lost packet, a reply
// that came late) after which the camera answers again: worth one more try before the camera
// is taken for gone.
bool MeansTransientIo(int result);

// Whether a refused trigger says the camera's memory is full. The PTP driver answers GP_ERROR
// with the context error text "PTP Store Full"; some bodies' capture paths GP_ERROR_NO_MEMORY
// with "... ran full during capture".
bool MeansStoreFull(int result, std::string_view errorText);

// Whether an event text of the camera's event stream is the camera's report that its memory ran
// full: libgphoto2 passes it on as an unknown event, "PTP Event 400a, Param1 0000002a".
bool MeansStoreFullEvent(std::string_view eventText);

// The code a trigger the camera refused is reported with: its failure to focus (0x8D01), its
// memory full (0x84), or the result's own code.
sdk::Error RefusalCode(int result, std::string_view errorText);

// Whether a file the camera announced is a JPEG by its name (.JPG or .JPEG, any case).
bool IsJpegName(std::string_view name);

// Whether bytes begin as every JPEG does (FF D8 FF). Fewer than three bytes are no JPEG.
bool StartsAsJpeg(std::string_view head);

}  // namespace gphoto
