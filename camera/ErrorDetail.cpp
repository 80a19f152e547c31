// Paginor Capture. The detail a backend gives for its last failure of one of our own codes.
#include "camera/ErrorDetail.h"

#include <map>
#include <mutex>

namespace sdk {
namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::map<Error, std::string>& Details() {
  static std::map<Error, std::string> details;
  return details;
}

}  // namespace

void SetErrorDetail(Error code, std::string detail) {
  std::lock_guard guard(Lock());
  Details()[code] = std::move(detail);
}

std::string ErrorDetail(Error code) {
  std::lock_guard guard(Lock());
  const auto it = Details().find(code);
  return it == Details().end() ? std::string() : it->second;
}

}  // namespace sdk
