#include "base/fs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>

namespace vv::fs {

std::string ErrnoText(int err) {
  std::string s = std::strerror(err);
  // Messages put this text after a colon, so "Permission denied" becomes "permission denied".
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

Error SysError(std::string_view op, const std::string& path, int err) {
  return Error::WithPayload(std::string(op) + " " + path + ": " + ErrnoText(err), Errno{err});
}

bool IsNotExist(const Error& e) {
  // As searches the whole wrap chain, so a wrapped ENOENT still counts.
  auto* n = e.As<Errno>();
  return n && n->code == ENOENT;
}

namespace {

// The folder that holds path ("." for a bare name).
std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Result<> Sync(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Fail(SysError("open", path, errno));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return Fail(SysError("sync", path, err));
  return {};
}

Result<> WriteFileAtomic(const std::string& path, std::string_view data) {
  // A name of its own for every write: two writers (two processes) never
  // share, truncate or rename each other's temporary file. mkostemp creates
  // it 0600 and refuses any existing name, a symbolic link included.
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return Fail(SysError("create", path + ".tmp", errno));
  auto failWith = [&](std::string_view op, int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return Fail(SysError(op, tmp, err));
  };
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failWith("write", errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return failWith("sync", errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Fail(SysError("close", tmp, err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Fail(Error::WithPayload("rename " + tmp + " " + path + ": " + ErrnoText(err), Errno{err}));
  }
  // The new name lives in the folder: until the folder is synced, a power
  // cut may bring back the old file (or none, for a first write).
  if (auto synced = Sync(folderOf(path)); !synced) return synced;
  if (::chmod(path.c_str(), 0600) != 0) return Fail(SysError("chmod", path, errno));
  return {};
}

Result<FileLock> FileLock::Exclusive(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(SysError("open", path, errno));
  int rc;
  // A signal can interrupt the blocking wait with EINTR, which is no failure, so it asks again.
  do rc = ::flock(fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int err = errno;
    ::close(fd);
    return Fail(SysError("lock", path, err));
  }
  return FileLock(fd);
}

FileLock::~FileLock() {
  // A moved-from lock holds -1, so the descriptor is closed once.
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor drops the lock
}

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(SysError("open", path, errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Fail(SysError("read", path, err));
    }
    // Zero means end of file; an empty file gives an empty string, not an error.
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace vv::fs
