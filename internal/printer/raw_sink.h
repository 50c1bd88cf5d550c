#pragma once
// For tests: a network receipt printer on a loopback port that keeps the
// bytes of every connection it receives, for the test to compare. It answers
// status requests as a printer in the given condition would (nullopt: not at
// all) and keeps them out of the job's bytes.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/net.h"
#include "printer/status.h"
#include "printer/status_requests.h"

namespace vv::printer {

class RawSink {
 public:
  explicit RawSink(std::optional<Condition> answers = Condition::OK) : answers_(answers) {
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

  // From the next status request on, answers as a printer in this condition.
  void SetAnswers(std::optional<Condition> answers) {
    std::lock_guard lk(mu_);
    answers_ = answers;
  }

  // Where the printer hangs up on the connections from now on.
  enum class HangUp { Never, AtTheFirstStatusRequest, OnceTheJobStarts };
  void SetHangUp(HangUp at) {
    std::lock_guard lk(mu_);
    hangUp_ = at;
  }

  // Status requests seen so far, over all connections.
  size_t RequestsSeen() {
    std::lock_guard lk(mu_);
    return requests_;
  }

 private:
  void serve() {
    for (;;) {
      auto conn = listener_.Accept(ctx_);
      if (!conn) return;  // the sink is closing
      conn->SetTimeout(std::chrono::seconds(30));
      std::string job = receive(*conn);
      std::lock_guard lk(mu_);
      jobs_.push_back(std::move(job));
      cv_.notify_all();
    }
  }

  std::string receive(net::Conn& conn) {
    StatusRequests split;
    std::string job;
    for (;;) {
      auto chunk = conn.Read();
      if (!chunk) {
        split.Finish(job);
        return chunk.error().Is(net::ErrEOF()) ? job : "receive failed: " + chunk.error().Message();
      }
      for (uint8_t n : split.Take(*chunk, job)) {
        std::optional<Condition> answers;
        HangUp hangUp;
        {
          std::lock_guard lk(mu_);
          ++requests_;
          answers = answers_;
          hangUp = hangUp_;
        }
        if (hangUp == HangUp::AtTheFirstStatusRequest) return job;
        if (answers) (void)conn.WriteAll(std::string(1, char(AnswerFor(*answers, n))));
      }
      std::lock_guard lk(mu_);
      // Closed with the rest of the job unread, which resets the connection.
      if (hangUp_ == HangUp::OnceTheJobStarts && !job.empty()) return job;
    }
  }

  net::Listener listener_;
  std::pair<Context, CancelFunc> ctxPair_ = WithCancel(Context::Background());
  Context ctx_ = ctxPair_.first;
  CancelFunc cancel_ = ctxPair_.second;
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Condition> answers_;
  HangUp hangUp_ = HangUp::Never;
  std::vector<std::string> jobs_;
  size_t taken_ = 0;
  size_t requests_ = 0;
  std::jthread thread_;
};

}  // namespace vv::printer
