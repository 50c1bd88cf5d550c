/*
 * Chooses the injected fault for a request path under the store's lock, then waits and answers
 * after the lock is released, so a delay does not hold up others who need the state.
 */
#include "sandbox/faults.h"

#include <chrono>

namespace vv::sandbox {

std::optional<FaultRule> TakeFault(State& state, std::string_view path) {
  auto& rules = state.faults;
  for (auto it = rules.begin(); it != rules.end(); ++it) {
    if (!path.starts_with(it->path_prefix)) continue;
    // Copied before the count goes down, because the erase destroys the rule.
    FaultRule taken = *it;
    if (--it->remaining <= 0) rules.erase(it);
    return taken;
  }
  return std::nullopt;
}

std::optional<Reply> PlayFault(Store& store, const Context& stop, std::string_view path) {
  auto fault = store.Locked([&](State& state) { return TakeFault(state, path); });
  if (!fault) return std::nullopt;
  if (fault->delay_ms > 0 && stop.Sleep(std::chrono::milliseconds(fault->delay_ms)))
    return ErrorReply(503, "unavailable", "sandbox is stopping");
  // Status 0 makes a fault that only delays: the request is then served normally.
  if (fault->status == 0) return std::nullopt;
  if (fault->status == 429) return ErrorReply(429, "rate_limited", "too many requests");
  return ErrorReply(fault->status, "server_error", "injected server error");
}

}  // namespace vv::sandbox
