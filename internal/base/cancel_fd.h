#pragma once
// A file descriptor that becomes readable when a Context ends, so that code
// blocked in poll() on sockets or pipes can also wake for cancellation and
// deadlines.
#include "base/context.h"

namespace vv {

class CancelFd {
 public:
  explicit CancelFd(const Context& ctx);
  ~CancelFd();
  CancelFd(const CancelFd&) = delete;
  CancelFd& operator=(const CancelFd&) = delete;

  // Poll this for POLLIN; it is readable once the context has ended.
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
  Context::Registration reg_;
};

}  // namespace vv
