/*
 * Plays injected faults against agent requests. A matching rule is found and one use taken in a
 * single Locked call, and the delay then runs outside it in slices of at most 20 ms. Each slice
 * checks for shutdown and for a changed faults_cleared count, and a rule that outlasts its delay
 * becomes an error reply or, with status 0, none.
 */
#include "sandbox/faults.h"

#include <algorithm>
#include <chrono>

namespace vv::sandbox {

std::optional<FaultRule> TakeFault(State& state, std::string_view path) {
  auto& rules = state.faults;
  for (auto it = rules.begin(); it != rules.end(); ++it) {
    if (!path.starts_with(it->path_prefix)) continue;
    // Copied before the decrement, because erasing a rule on its last use would leave the iterator
    // dangling.
    FaultRule taken = *it;
    if (--it->remaining <= 0) rules.erase(it);
    return taken;
  }
  return std::nullopt;
}

std::optional<Reply> PlayFault(Store& store, const Context& stop, std::string_view path) {
  uint64_t cleared = 0;
  auto fault = store.Locked([&](State& state) {
    cleared = state.faults_cleared;
    return TakeFault(state, path);
  });
  if (!fault) return std::nullopt;
  // The delay ends early when the faults are cleared: a test holds a request
  // for as long as it needs, then lets it go.
  using namespace std::chrono;
  for (auto until = steady_clock::now() + milliseconds(fault->delay_ms); steady_clock::now() < until;) {
    auto left = duration_cast<milliseconds>(until - steady_clock::now());
    if (stop.Sleep(std::min(left, milliseconds(20)))) return ErrorReply(503, "unavailable", "sandbox is stopping");
    if (store.Locked([&](State& state) { return state.faults_cleared != cleared; })) return std::nullopt;
  }
  if (fault->status == 0) return std::nullopt;
  if (fault->status == 429) return ErrorReply(429, "rate_limited", "too many requests");
  return ErrorReply(fault->status, "server_error", "injected server error");
}

}  // namespace vv::sandbox
