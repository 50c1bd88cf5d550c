#include "printer/health.h"

namespace vv::printer {

bool HealthStore::ShouldAsk(const std::string& name) {
  std::lock_guard lk(mu_);
  auto it = silentUntil_.find(name);
  if (it == silentUntil_.end()) return true;
  if (clock_.Now() < it->second) return false;
  silentUntil_.erase(it);
  return true;
}

void HealthStore::Record(const std::string& name, Condition c) {
  std::lock_guard lk(mu_);
  health_[name] = {c, clock_.Now()};
}

void HealthStore::RecordSilent(const std::string& name) {
  std::lock_guard lk(mu_);
  WallTime now = clock_.Now();
  health_[name] = {Condition::Unknown, now};
  silentUntil_[name] = now + kSilentPause;
}

std::map<std::string, Health> HealthStore::All() {
  std::lock_guard lk(mu_);
  return health_;
}

HealthStore& ProcessHealth() {
  static HealthStore store(RealClock());
  return store;
}

}  // namespace vv::printer
