// Paginor Capture. The texts of the camera SDK's result codes.
#include "camera/SdkErrorText.h"

#include <iterator>
#include <string>

#include "camera/ErrorDetail.h"

namespace {

// Turns a result code into text in two stages. TextFor scans the SDK's table and then the
// program's own table, and answers an empty string when neither has the code. MessageFor starts
// from that text, lets a backend's description replace it for the program's own codes, and appends
// the code in hexadecimal. The tables are compile-time constants and the functions keep no state
// of their own, so no call has to come before another.
struct ErrorRow {
  // The search key, compared for equality only, so rows need no particular order and gaps between
  // codes do no harm.
  sdk::Error code;
  // Points to a string literal, which lives as long as the program; TextFor hands this pointer out
  // directly.
  const char* text;
};

// Searched from the first row to the last; the first row with the code gives the text.
constexpr ErrorRow kErrorTable[] = {
    {0x1, "Not implemented."},
    {0x2, "Internal error."},
    {0x3, "Memory allocation error."},
    {0x4, "Memory release error."},
    {0x5, "Operation canceled."},
    {0x6, "Version error."},
    {0x7, "Not supported."},
    {0x8, "Unexpected exception."},
    {0x9, "Protection violation."},
    {0xA, "Missing subcomponent."},
    {0xB, "Selection unavailable."},
    {0x20, "IO error."},
    {0x21, "Too many files open."},
    {0x22, "File does not exist."},
    {0x23, "Open error."},
    {0x24, "Close error."},
    {0x25, "Seek error."},
    {0x26, "Tell error."},
    {0x27, "Read error."},
    {0x28, "Write error."},
    {0x29, "Permission error."},
    {0x2A, "Disk full."},
    {0x2B, "File already exists."},
    {0x2C, "Format error."},
    {0x2D, "Invalid data."},
    {0x2E, "File naming error."},
    {0x40, "Directory does not exist."},
    {0x41, "I/O error."},
    {0x42, "No file in directory."},
    {0x43, "File in directory."},
    {0x44, "Directory full."},
    {0x50, "Property (and additional property information) unavailable."},
    {0x51, "Property mismatch."},
    {0x53, "Property not loaded."},
    {0x60, "Invalid function parameter."},
    {0x61, "Handle error."},
    {0x62, "Pointer error."},
    {0x63, "Index error."},
    {0x64, "Length error."},
    {0x65, "FN pointer error."},
    {0x66, "Sort FN error."},
    {0x80, "Device not found."},
    {0x81, "Device busy."},
    {0x82, "Device error."},
    {0x83, "Device emergency."},
    {0x84, "Device memory full."},
    {0x85, "Internal device error."},
    {0x86, "Device parameter invalid."},
    {0x87, "No disk."},
    {0x88, "Disk error."},
    {0x89, "The CF gate has been changed."},
    {0x8A, "The dial has been changed."},
    {0x8B, "Device not installed."},
    {0x8C, "Device connected in awake mode."},
    {0x8D, "Device not released."},
    {0xA0, "Stream I/O error."},
    {0xA1, "Stream open error."},
    {0xA2, "Stream already open."},
    {0xA3, "Failed to open stream."},
    {0xA4, "Failed to close stream."},
    {0xA5, "Stream seek error."},
    {0xA6, "Stream tell error."},
    {0xA7, "Failed to read stream."},
    {0xA8, "Failed to write stream."},
    {0xA9, "Permission error."},
    {0xAA, "Could not start reading thumbnail."},
    {0xAB, "Invalid stream option."},
    {0xAC, "Invalid stream termination."},
    {0xC0, "Port in use."},
    {0xC1, "Port disconnected."},
    {0xC2, "Incompatible device."},
    {0xC3, "Buffer full."},
    {0xC4, "USB bus error."},
    {0xD0, "Failed to lock the UI."},
    {0xD1, "Failed to unlock the UI."},
    {0xE0, "Unknown STI."},
    {0xE1, "Internal STI error."},
    {0xE2, "Device creation error."},
    {0xE3, "Device release error."},
    {0xE4, "Device startup failed."},
    {0xF0, "Enumeration terminated (there was no suitable enumeration item)."},
    {0xF1, "Called in a mode when the function could not be used."},
    {0xF2, "Handle not found."},
    {0xF3, "Invalid ID."},
    {0xF4, "Timeout."},
    {0xF5, "Not used."},
    {0x2003, "Session open error."},
    {0x2004, "Invalid transaction ID."},
    {0x2007, "Transfer problem."},
    {0x2008, "Storage error."},
    {0x200A, "Unsupported device property."},
    {0x200B, "Invalid object format code."},
    {0x2011, "Failed self-diagnosis."},
    {0x2012, "Failed in partial deletion."},
    {0x2014, "Unsupported format specification."},
    {0x2015, "Invalid object information."},
    {0x2016, "Invalid code format."},
    {0x2018, "Capture already terminated."},
    {0x201A, "Invalid parent object."},
    {0x201B, "Invalid property format."},
    {0x201C, "Invalid property value."},
    {0x201E, "Session already open."},
    {0x201F, "Transaction canceled."},
    {0x2020, "Unsupported destination specification."},
    {0xA001, "Unknown command."},
    {0xA005, "Operation refused."},
    {0xA006, "Lens cover closed."},
    {0x8D01, "Focus failed."},
};

// Stops the build when a row is added or lost by accident; a deliberate change to the table has to
// change this number too.
static_assert(std::size(kErrorTable) == 108);

// Our own codes, for failures of real cameras that the SDK's codes cannot name. A backend can
// describe such a failure further (which device, how to free it); the error box then shows that.
constexpr ErrorRow kOwnTable[] = {
    {sdk::kErrCameraHeldElsewhere, "The camera is in use by another program."},
    {sdk::kErrNoDevicePermission, "No permission to open the camera's USB device."},
    {sdk::kErrCameraOpening, "The camera is still being opened."},
};

}  // namespace

// The answer is never null, and MessageFor depends on that because it builds a std::string
// straight from it. The caller must not free the pointer.
const char* CSdkErrorText::TextFor(sdk::Error code) {
  for (const ErrorRow& row : kErrorTable) {
    if (row.code == code) return row.text;
  }
  // Reached only when the SDK's table has no such code, so a code present in both tables would get
  // the SDK's text here.
  for (const ErrorRow& row : kOwnTable) {
    if (row.code == code) return row.text;
  }
  // An unlisted code is not an error: MessageFor then begins with the empty line and still shows
  // the number.
  return "";
}

QString CSdkErrorText::MessageFor(sdk::Error code) const {
  std::string text = TextFor(code);
  // Only codes in this table are looked up with ErrorDetail; for an SDK code such as 0x81 the loop
  // changes nothing.
  for (const ErrorRow& row : kOwnTable) {
    if (row.code != code) continue;
    // An empty detail means there is nothing more to say, and the table text stays.
    if (std::string detail = sdk::ErrorDetail(code); !detail.empty()) text = std::move(detail);
  }
  // The text is passed as an argument, not as the format, so a percent sign in a backend's detail
  // prints as it is. Qt reads %s as UTF-8, so a detail has to be in that encoding. Code 0x81 gives
  // "Device busy.", an empty line and "Error code : 0x00000081".
  return QString::asprintf("%s\n\nError code : 0x%08x", text.c_str(), static_cast<unsigned>(code));
}
