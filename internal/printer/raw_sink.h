#pragma once
// For tests: a network receipt printer on a loopback port that keeps the
// bytes of every connection it receives, for the test to compare.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/net.h"

namespace vv::printer {

class RawSink {
 public:
  RawSink() {
    auto l = net::Listener::Listen("127.0.0.1:0");
    if (!l) throw std::runtime_error(l.error().Message());
    listener_ = std::move(*l);
    thread_ = std::jthread([this] { serve(); });
  }
  ~RawSink() {
    cancel_();
    thread_.join();
  }
  RawSink(const RawSink&) = delete;
  RawSink& operator=(const RawSink&) = delete;

  int Port() const { return listener_.Port(); }
  std::string Addr() const { return listener_.Addr(); }

  // The bytes of the next connection not yet taken, once the sender closed
  // it; nullopt when none completes within timeout.
  std::optional<std::string> NextJob(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lk(mu_);
    if (!cv_.wait_for(lk, timeout, [&] { return taken_ < jobs_.size(); })) return std::nullopt;
    return jobs_[taken_++];
  }

  size_t Received() {
    std::lock_guard lk(mu_);
    return jobs_.size();
  }

 private:
  void serve() {
    for (;;) {
      auto conn = listener_.Accept(ctx_);
      if (!conn) return;  // the sink is closing
      conn->SetTimeout(std::chrono::seconds(30));
      auto bytes = conn->ReadAll(64 << 20);
      std::lock_guard lk(mu_);
      jobs_.push_back(bytes ? *bytes : "receive failed: " + bytes.error().Message());
      cv_.notify_all();
    }
  }

  net::Listener listener_;
  std::pair<Context, CancelFunc> ctxPair_ = WithCancel(Context::Background());
  Context ctx_ = ctxPair_.first;
  CancelFunc cancel_ = ctxPair_.second;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> jobs_;
  size_t taken_ = 0;
  std::jthread thread_;
};

}  // namespace vv::printer
