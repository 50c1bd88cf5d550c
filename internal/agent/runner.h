#pragma once
// The long-running loop of a paired agent: heartbeat, take over the server's
// settings, fetch, print and acknowledge jobs, hand idle turns to payments,
// back off on failures, and keep the state record the interface shows.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "agent/snapshot.h"
#include "agent/unacked_jobs.h"
#include "api/client.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/log.h"
#include "config/config.h"

namespace vv::agent {

// Pause rules of the loop.
std::chrono::seconds clampSeconds(int value, int def, int min, int max);
std::chrono::seconds backoff(int failures);

inline constexpr std::chrono::seconds kDefaultHeartbeat{20};
inline constexpr std::chrono::seconds kDefaultPoll{2};
inline constexpr std::chrono::seconds kRateLimitPause{20};
inline constexpr std::chrono::seconds kGoodbyeLimit{2};
inline constexpr std::chrono::seconds kAckLimit{15};
inline constexpr int kOfflineAfterFailures = 3;

// Payment work handed the idle turns of the loop. Built per run by the
// factory the runner is given; absent when payments are not wired in.
class PaymentTurns {
 public:
  virtual ~PaymentTurns() = default;
  // Re-sends outcomes left from an earlier run; called before the first poll.
  virtual void Recover(const Context& ctx) = 0;
  // Handles the next operation; false when there was none.
  virtual bool ProcessNext(const Context& ctx) = 0;
  // Sends again the outcomes whose report failed, once that is due; called
  // on every turn that reached the server.
  virtual void ResendDue(const Context& ctx) = 0;
};

class Runner {
 public:
  explicit Runner(Logger& log, Clock& clock = RealClock());
  ~Runner();

  // Called after every visible change of the record, without the record's
  // lock held; may call Snapshot.
  std::function<void()> OnChange;

  // Sets up payment handling at the start of every run (after the client is
  // built). An error ends the run at start.
  using PaymentFactory = std::function<Result<std::unique_ptr<PaymentTurns>>(api::Client&, Runner&)>;
  PaymentFactory payments;

  // Runs until ctx is cancelled (no error, one goodbye), the device is
  // revoked (ErrRevoked) or it is not paired (ErrNotPaired).
  Result<> Run(const Context& ctx);

  // Ends a sleeping turn at once; the next turn sends a heartbeat.
  void Wake();

  agent::Snapshot Snapshot() const;
  // The loop's time source (payments keep their back-off on it too).
  vv::Clock& LoopClock() const { return clock_; }
  void RecordJob(const JobResult* r);
  void RecordPayment(const PayResult& r);
  void UpdateOnline(bool online, const std::string& error, int64_t rttMs);
  void SetCaps(std::optional<bool> printing, std::optional<bool> payments);
  void SetVenuePrinters(const std::vector<api::VenuePrinter>& printers);

  // Prints and acknowledges one job, then records it. A job printed earlier
  // whose acknowledgement failed is only acknowledged again.
  void processJob(const Context& ctx, api::Client& client, const config::Config& cfg, const api::Job& job);

 private:
  void update(const std::function<void(agent::Snapshot&)>& fn);
  void changed();
  uint64_t localChanges() const;
  // Waits for d, a wake signal or the end of ctx; true when woken.
  bool sleep(const Context& ctx, std::chrono::nanoseconds d);
  Error revoked();
  // Acknowledges a job printed earlier as done, without printing it again.
  void acknowledgeAgain(const Context& ctx, api::Client& client, const api::Job& job);
  void noteUnacked(Result<> saved);

  Logger& log_;
  Clock& clock_;

  mutable std::mutex mu_;
  agent::Snapshot snap_;
  // Counts the switches and venue printers set here (SetCaps,
  // SetVenuePrinters). A heartbeat that began before the latest of them
  // carries what the server knew before it, so its copy is not taken.
  uint64_t localChanges_ = 0;

  // Loaded at the start of every run; only the loop's task touches it.
  UnackedJobs unacked_;

  std::mutex wakeMu_;
  bool wakePending_ = false;
  CancelFunc cancelSleep_;
};

std::unique_ptr<Runner> NewRunner(Logger& log);

}  // namespace vv::agent
