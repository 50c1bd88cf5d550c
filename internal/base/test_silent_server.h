#pragma once
// For tests: an HTTP server on loopback that takes every request and never
// answers, keeping each connection open until it goes. It notes the
// request line of each, so a test can wait until a request is under way.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/net.h"

namespace vv::test_support {

class SilentServer {
 public:
  SilentServer() {
    auto l = net::Listener::Listen("127.0.0.1:0");
    if (!l) return;
    listener_ = std::move(*l);
    std::tie(ctx_, stop_) = WithCancel(Context::Background());
    thread_ = std::thread([this] { serve(); });
  }
  ~SilentServer() {
    if (!thread_.joinable()) return;
    stop_();
    thread_.join();
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string URL() const { return "http://" + listener_.Addr(); }

  // True once count requests have arrived.
  bool WaitForRequests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, limit, [&] { return lines_.size() >= count; });
  }

  // True once count requests whose path starts with prefix have arrived.
  bool WaitForRequest(const std::string& prefix, size_t count = 1,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, limit, [&] {
      size_t seen = 0;
      for (const auto& line : lines_) seen += line.find(" " + prefix) != std::string::npos;
      return seen >= count;
    });
  }

 private:
  void serve() {
    std::vector<net::Conn> open;  // held, never answered
    for (;;) {
      auto conn = listener_.Accept(ctx_);
      if (!conn) return;
      conn->SetTimeout(std::chrono::seconds(5));
      auto line = conn->ReadLine(8192);
      {
        std::lock_guard lk(mu_);
        lines_.push_back(line ? *line : "");
      }
      cv_.notify_all();
      open.push_back(std::move(*conn));
    }
  }

  net::Listener listener_;
  Context ctx_ = Context::Background();
  CancelFunc stop_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

}  // namespace vv::test_support
