#include "sandbox/faults.h"

namespace vv::sandbox {

std::optional<FaultRule> TakeFault(State& state, std::string_view path) {
  auto& rules = state.faults;
  for (auto it = rules.begin(); it != rules.end(); ++it) {
    if (!path.starts_with(it->path_prefix)) continue;
    FaultRule taken = *it;
    if (--it->remaining <= 0) rules.erase(it);
    return taken;
  }
  return std::nullopt;
}

}  // namespace vv::sandbox
