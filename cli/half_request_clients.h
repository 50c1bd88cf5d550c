#pragma once
// Test and benchmark support: local programs that try to starve the page's
// server. Each client connects, sends the first line of a request's head
// and waits; when the server closes it, it connects again at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vv::cli::testing {

class HalfRequestClients {
 public:
  HalfRequestClients(int port, int count) {
    for (int i = 0; i < count; ++i) threads_.emplace_back([this, port] { pester(port); });
  }
  ~HalfRequestClients() {
    running_ = false;
    for (auto& t : threads_) t.join();
  }
  // How many connections the clients have made so far.
  long Connections() const { return connections_; }

 private:
  void pester(int port) {
    const std::string half = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    while (running_) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return;
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
          ::send(fd, half.data(), half.size(), MSG_NOSIGNAL) > 0) {
        ++connections_;
        waitForClose(fd);
      }
      ::close(fd);
    }
  }
  // Returns when the server has closed fd, or when the clients stop.
  void waitForClose(int fd) {
    char buf[512];
    while (running_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) == 0) continue;
      if (::recv(fd, buf, sizeof buf, 0) <= 0) return;
    }
  }

  std::atomic<bool> running_ = true;
  std::atomic<long> connections_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace vv::cli::testing
