#pragma once
// For tests: a loopback port where connecting hangs, as with a printer that
// is switched off. The listener never accepts and its queue is already full,
// so the kernel drops further connection requests and connect() waits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace vv::net {

class StalledListener {
 public:
  StalledListener() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(listen_, 0);
    socklen_t len = sizeof sa;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    // One completed connection fills a queue of length 0.
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(filler_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }
  ~StalledListener() {
    close(filler_);
    close(listen_);
  }
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;

  int Port() const { return port_; }
  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int listen_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

}  // namespace vv::net
