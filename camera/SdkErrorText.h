// Paginor Capture. The texts of the camera SDK's result codes.
#pragma once

#include <QString>

#include "camera/Sdk.h"

// Built on the stack, asked for one message, dropped.
class CSdkErrorText {
 public:
  // The table text of the code (empty when the code has none), an empty line, then
  // "Error code : 0x" and the code as eight lower-case hexadecimal digits. For our own codes
  // (camera/ErrorDetail.h) the backend's description of the failure stands for the text.
  QString MessageFor(sdk::Error code) const;

  // The table text alone; empty for a code missing from the table.
  static const char* TextFor(sdk::Error code);
};
