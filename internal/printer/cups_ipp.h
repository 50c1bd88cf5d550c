#pragma once
// Talking to the printing system's scheduler in IPP through libcups, with
// every wait bounded: the connection, the request and its answer all end at
// the caller's limit or when its context ends.
#include <cups/cups.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"

namespace vv::printer {

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
struct IppDelete {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using HttpPtr = std::unique_ptr<http_t, HttpClose>;
using IppPtr = std::unique_ptr<ipp_t, IppDelete>;

// Gives up a wait once the deadline has passed or the caller has gone.
struct WaitLimit {
  const Context* ctx;
  SteadyTime deadline;
  bool Expired() const { return ctx->Done() || std::chrono::steady_clock::now() >= deadline; }
  // limit from now, or ctx's deadline when that comes first.
  static WaitLimit From(const Context& ctx, std::chrono::nanoseconds limit);
};

// Connects to the scheduler that CUPS_SERVER and the client configuration
// name; null when none answers in time. limit must outlive the connection:
// every later wait on it asks limit whether to go on. local tells whether
// the scheduler runs on this computer.
HttpPtr ConnectScheduler(const WaitLimit& limit, bool* local = nullptr);

// Sends one small request whole and reads its answer; null when the
// exchange failed or was cut off. (cupsDoRequest would first wait up to a
// second for the scheduler to invite the body, whatever the limit.)
IppPtr Exchange(http_t* http, ipp_t* request);

// The scheduler refused: this user may not do that (or could not show who
// it is without a password, which is never asked for).
bool IsRefusal(ipp_status_t status);

// A queue of the scheduler as CUPS-Get-Printers describes it.
struct SchedulerQueue {
  std::string name;
  bool discovered = false;  // found on the network by the scheduler, not set up on it
  std::string deviceURI;
  ipp_pstate_t state = IPP_PSTATE_IDLE;
  bool accepting = false;
};

// Every queue of the scheduler, in one request; nullopt when it did not
// answer in time. An error answer (not allowed, the scheduler's own failure)
// lists none, whatever attributes came with it; status, when given, tells
// which.
std::optional<std::vector<SchedulerQueue>> GetQueues(http_t* http, ipp_status_t* status = nullptr);

}  // namespace vv::printer
