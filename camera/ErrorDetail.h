// Paginor Capture. Result codes of our own beyond the SDK's table, and the detail a backend can
// give for the last failure of such a code.
#pragma once

#include <string>

#include "camera/Sdk.h"

namespace sdk {

// Failures a real camera backend meets that the SDK's codes cannot name. Their texts are in
// CSdkErrorText like every other code's.
enum : Error {
  // Another program (usually the desktop's camera auto-mounter) holds the camera's USB device.
  kErrCameraHeldElsewhere = 0x10000001,
  // The user may not open the camera's USB device (permissions).
  kErrNoDevicePermission = 0x10000002,
  // The camera was found and is being opened; it can be used once it is listed without this.
  kErrCameraOpening = 0x10000003,
};

// A backend that fails with one of the codes above may describe the failure further (which
// device, how to free it). The error box shows the latest description given for the code in
// place of the code's short text. Any thread.
void SetErrorDetail(Error code, std::string detail);
// The latest description given for the code; empty when there is none.
std::string ErrorDetail(Error code);

}  // namespace sdk
