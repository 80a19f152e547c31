// Paginor Capture. A file written so that it takes its name whole or not at all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "camera/Sdk.h"

struct evp_md_ctx_st;

namespace camera {

// Bytes go to a file without a name in the target's folder (O_TMPFILE), or where the file system
// does not offer that, to a hidden temporary file ".<name>.paginor-<pid>-XXXXXX" beside the
// target. Commit() flushes it to the disk, gives it the target's name by an atomic rename and
// flushes the folder, so the target is either the earlier file or the whole new one, even after
// a crash. A stream destroyed or abandoned before Commit() drops its bytes and leaves an earlier
// file of the target's name untouched.
//
// Errors are camera SDK codes: creating in a missing folder 0x40, without permission 0x29, on a
// full disk 0x2A, other failures to create 0x23; writes 0x28, or 0x2A when the disk (or the
// file-size limit) is full. Plain POSIX; not thread-safe, one owner at a time.
class FileStream {
 public:
  // Answers 0 and the stream in *out, or the code of the failure and no stream.
  static sdk::Error Create(const std::string& path, std::unique_ptr<FileStream>* out);

  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Appends size bytes; *written (when given) says how many reached the file. After a failure
  // the stream takes no more writes and cannot commit.
  sdk::Error Write(const void* data, std::uint64_t size, std::uint64_t* written = nullptr);
  std::uint64_t Length() const { return length_; }
  // The SHA-256 of the bytes written so far, as 64 lowercase hex digits: worked out as they
  // arrive, so that a page's hash costs nothing once its file is saved. Empty after a failure.
  std::string Sha256Hex() const;

  // Makes the written bytes the target file. Once only; a stream that failed cannot commit.
  sdk::Error Commit();
  // Drops the written bytes now, as destruction would.
  void Abandon();

  bool Committed() const { return committed_; }
  const std::string& Path() const { return path_; }
  // The named temporary file; "" for a file without a name, and once committed or abandoned.
  const std::string& TempPath() const { return tempPath_; }

  // Removes the named temporary files that copies of the program which are no longer running
  // left in the folder (a crash, a kill during a transfer). Answers how many went.
  static int RemoveStaleTemporaryFiles(const std::string& folder);
  // Files without a name are used where the file system offers them (the default); tests turn
  // them off to exercise the named temporary files.
  static void UseUnnamedFiles(bool use);

 private:
  FileStream(std::string path, std::string tempPath, int fd);

  std::string path_;
  std::string tempPath_;
  int fd_ = -1;
  std::uint64_t length_ = 0;
  // Bytes from here on have not been handed to the disk yet; see Write.
  std::uint64_t writebackFrom_ = 0;
  static constexpr std::uint64_t kWritebackBytes = 1 << 20;
  sdk::Error failed_ = sdk::kOk;
  bool committed_ = false;
  struct HashDeleter {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, HashDeleter> hash_;
};

}  // namespace camera
