#include "lock/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "base/fs.h"

namespace vv::lock {

const Error& ErrAlreadyRunning() {
  static const Error e = Error::Sentinel("agent is already running");
  return e;
}

Result<std::function<void()>> Acquire(const std::string& dir) {
  std::string path = dir + "/agent.lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(fs::SysError("open", path, errno));
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return Fail(ErrAlreadyRunning());
    return Fail(fs::SysError("flock", path, err));
  }
  // The descriptor is closed exactly once, even if release is called again
  // (a second close could hit a descriptor reused by someone else).
  auto once = std::make_shared<std::once_flag>();
  return [fd, once] {
    std::call_once(*once, [fd] {
      ::flock(fd, LOCK_UN);
      ::close(fd);
    });
  };
}

}  // namespace vv::lock
