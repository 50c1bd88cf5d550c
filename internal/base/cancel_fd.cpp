#include "base/cancel_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vv {

CancelFd::CancelFd(const Context& ctx) : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) return;  // without an eventfd the caller falls back on its own time limits
  int fd = fd_;
  reg_ = ctx.OnDone([fd] {
    uint64_t one = 1;
    ssize_t n = ::write(fd, &one, sizeof one);
    (void)n;
  });
}

CancelFd::~CancelFd() {
  reg_ = Context::Registration();  // unregister before the fd goes away
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vv
