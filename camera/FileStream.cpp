// Paginor Capture. A file written so that it takes its name whole or not at all.
#include "camera/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

namespace camera {
namespace {

// The folder and the name of a path; the folder is "." for a bare name.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

sdk::Error CreateError(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return sdk::kErrDirectoryNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return sdk::kErrFilePermission;
    case ENOSPC:
    case EDQUOT:
      return sdk::kErrFileDiskFull;
    case ENAMETOOLONG:
      return sdk::kErrFileNaming;
    default:
      return sdk::kErrFileOpen;
  }
}

sdk::Error WriteError(int err) {
  return err == ENOSPC || err == EDQUOT || err == EFBIG ? sdk::kErrFileDiskFull
                                                        : sdk::kErrFileWrite;
}

// The mode a newly created file gets (0666 less the umask): mkstemp makes its file 0600, and a
// page must not come out less readable than any other file the operator saves.
mode_t NewFileMode() {
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
      break;
    }
  }
  return 0666 & ~mask;
}

}  // namespace

sdk::Error FileStream::Create(const std::string& path, std::unique_ptr<FileStream>* out) {
  out->reset();
  const auto [folder, name] = SplitPath(path);
  if (name.empty() || name == "." || name == "..") return sdk::kErrFileNaming;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return sdk::kErrFileOpen;

  // Long names are cut so that the temporary name still fits in a folder entry.
  std::string temp = (folder == "/" ? "" : folder) + "/." + name.substr(0, 200) + ".XXXXXX";
  if (folder == "." && path.find('/') == std::string::npos) temp = temp.substr(2);
  std::vector<char> buffer(temp.begin(), temp.end());
  buffer.push_back('\0');
  const int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return CreateError(errno);
  temp.assign(buffer.data());
  if (fchmod(fd, NewFileMode()) != 0) {
    const int err = errno;
    close(fd);
    unlink(temp.c_str());
    return CreateError(err);
  }
  out->reset(new FileStream(path, temp, fd));
  return sdk::kOk;
}

FileStream::FileStream(std::string path, std::string tempPath, int fd)
    : path_(std::move(path)), tempPath_(std::move(tempPath)), fd_(fd) {}

FileStream::~FileStream() { Abandon(); }

sdk::Error FileStream::Write(const void* data, std::uint64_t size, std::uint64_t* written) {
  if (written) *written = 0;
  if (failed_) return failed_;
  if (fd_ < 0) return sdk::kErrFileWrite;
  const char* p = static_cast<const char*>(data);
  std::uint64_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = WriteError(errno);
      break;
    }
    if (n == 0) {  // no progress and no reason given: treat as a full disk
      failed_ = sdk::kErrFileDiskFull;
      break;
    }
    done += static_cast<std::uint64_t>(n);
  }
  length_ += done;
  if (written) *written = done;
  return failed_;
}

sdk::Error FileStream::Commit() {
  if (failed_) return failed_;
  if (fd_ < 0) return committed_ ? sdk::kOk : sdk::kErrFileClose;
  // The bytes must be on the disk before the name points at them: a rename that reaches the
  // disk first would leave a short page under the page's name after a crash.
  if (fsync(fd_) != 0) {
    failed_ = WriteError(errno);
    Abandon();
    return failed_;
  }
  const int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) {
    failed_ = errno == ENOSPC || errno == EDQUOT ? sdk::kErrFileDiskFull : sdk::kErrFileClose;
    Abandon();
    return failed_;
  }
  if (rename(tempPath_.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    failed_ = err == EACCES || err == EPERM || err == EROFS ? sdk::kErrFilePermission
              : err == EISDIR                               ? sdk::kErrFileOpen
                                                            : WriteError(err);
    Abandon();
    return failed_;
  }
  tempPath_.clear();
  committed_ = true;
  // The rename itself becomes durable with the folder. The page is already in place, so a
  // folder that cannot be flushed (some file systems refuse) does not fail the commit.
  const int dir = open(SplitPath(path_).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return sdk::kOk;
}

void FileStream::Abandon() {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
  }
  if (!committed_ && !failed_) failed_ = sdk::kErrOperationCancelled;
}

}  // namespace camera
