#pragma once
// Files the agent writes are private (0600) and replaced atomically.
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace vv::fs {

// Writes data to a new temporary file beside path (a unique name starting
// with path + ".tmp", created 0600, never through a symbolic link), syncs
// it, renames it over path, syncs path's folder and sets path to 0600.
// Readers see the old or the new content, never a part, and so does the
// computer after a power cut; once it returns, the new content is on the
// disk. On any failure before the rename the temporary file is removed and
// the previous file stays intact.
Result<> WriteFileAtomic(const std::string& path, std::string_view data);

// Syncs a file (its content) or a folder (the names in it: renames, new and
// removed names) to the disk, by path; a symbolic link is not followed.
Result<> Sync(const std::string& path);

// An exclusive advisory lock on a lock file, shared with other processes;
// held until the object is destroyed (or the process ends).
class FileLock {
 public:
  // Waits for the lock; the file is created 0600 when missing.
  static Result<FileLock> Exclusive(const std::string& path);
  FileLock(FileLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

Result<std::string> ReadFile(const std::string& path);

// The system error text of errno, for messages ("permission denied").
std::string ErrnoText(int err);
// The payload of errors made from a failed system call.
struct Errno {
  int code;
};
// "op path: text of err", carrying Errno.
Error SysError(std::string_view op, const std::string& path, int err);
bool IsNotExist(const Error& e);

}  // namespace vv::fs
