// Paginor Capture. libjpeg's errors as the program's decoders take them: a damaged picture ends
// its decode through a jump back to the decoder, which answers it as empty, and libjpeg prints
// nothing.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace decode {

// A decoder's error manager and the place its errors jump back to (set with setjmp).
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] inline void OnJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

inline void Quiet(j_common_ptr, int) {}

}  // namespace decode
