// Paginor Capture. A file written so that it takes its name whole or not at all.
#include "camera/FileStream.h"

#include <dirent.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

std::atomic<bool> g_unnamed{true};
std::atomic<unsigned> g_linkCounter{0};

// Temporary names carry the program's mark and its process id, so that one left behind by a
// crash can be told from anything else in the folder, and from a file another running copy of
// the program is writing: ".<name>.paginor-<pid>-<six characters>".
constexpr char kTempMark[] = ".paginor-";

std::string TempPrefix(const std::string& folder, const std::string& name) {
  // Long names are cut so that the temporary name still fits in a folder entry.
  std::string prefix = (folder == "/" ? "" : folder) + "/." + name.substr(0, 200) + kTempMark +
                       std::to_string(getpid()) + '-';
  return prefix;
}

}  // namespace

void FileStream::UseUnnamedFiles(bool use) { g_unnamed = use; }

int FileStream::RemoveStaleTemporaryFiles(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() < 2 || name[0] != '.') continue;
    const auto mark = name.rfind(kTempMark);
    if (mark == std::string::npos) continue;
    const auto dash = name.find('-', mark + sizeof kTempMark - 1);
    if (dash == std::string::npos || name.size() - dash - 1 != 6) continue;
    const std::string pid =
        name.substr(mark + sizeof kTempMark - 1, dash - mark - sizeof kTempMark + 1);
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const long owner = std::strtol(pid.c_str(), nullptr, 10);
    // Only files of a copy of the program that is no longer running.
    if (owner <= 0 || (kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH)) continue;
    const std::string path = (folder == "/" ? "" : folder) + '/' + name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0) {
      ++removed;
    }
  }
  closedir(dir);
  return removed;
}

sdk::Error FileStream::Create(const std::string& path, std::unique_ptr<FileStream>* out) {
  out->reset();
  const auto [folder, name] = SplitPath(path);
  if (name.empty() || name == "." || name == "..") return sdk::kErrFileNaming;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return sdk::kErrFileOpen;

  // Where the file system offers it, the bytes go to a file without a name, which nothing can
  // leave behind: it takes a name only when it is complete.
  if (g_unnamed) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      out->reset(new FileStream(path, std::string(), fd));
      return sdk::kOk;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return CreateError(errno);
  }

  std::string temp = TempPrefix(folder, name) + "XXXXXX";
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
    : path_(std::move(path)), tempPath_(std::move(tempPath)), fd_(fd), hash_(EVP_MD_CTX_new()) {
  if (hash_ && EVP_DigestInit_ex(hash_.get(), EVP_sha256(), nullptr) != 1) hash_.reset();
}

void FileStream::HashDeleter::operator()(evp_md_ctx_st* context) const {
  EVP_MD_CTX_free(context);
}

std::string FileStream::Sha256Hex() const {
  if (!hash_ || failed_) return {};
  // The running hash goes on: its copy is finished.
  std::unique_ptr<EVP_MD_CTX, HashDeleter> copy(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), hash_.get()) != 1 ||
      EVP_DigestFinal_ex(copy.get(), digest, &length) != 1)
    return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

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
  if (hash_ && done > 0 && EVP_DigestUpdate(hash_.get(), p, done) != 1) hash_.reset();
  // The bytes go to the disk while the rest is still arriving: the sync that completes the file
  // then waits for its last part only instead of all of it. This only starts the writing; the
  // sync at the commit still waits for every byte, so nothing is promised early.
  if (!failed_ && length_ - writebackFrom_ >= kWritebackBytes) {
    sync_file_range(fd_, static_cast<off_t>(writebackFrom_),
                    static_cast<off_t>(length_ - writebackFrom_), SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = length_;
  }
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
  if (tempPath_.empty()) {
    // An unnamed file is linked under a temporary name first: a link cannot replace the target,
    // the rename after it does so atomically.
    const auto [folder, name] = SplitPath(path_);
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100 && tempPath_.empty(); ++attempt) {
      char suffix[8];
      std::snprintf(suffix, sizeof suffix, "%06u", g_linkCounter++ % 1000000u);
      std::string candidate = TempPrefix(folder, name) + suffix;
      if (folder == "." && path_.find('/') == std::string::npos) candidate = candidate.substr(2);
      if (linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        tempPath_ = candidate;
      } else if (errno != EEXIST) {
        failed_ = WriteError(errno);
        Abandon();
        return failed_;
      }
    }
    if (tempPath_.empty()) {
      failed_ = sdk::kErrFileWrite;
      Abandon();
      return failed_;
    }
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
