/*
 * Keeps two maps keyed by printer name under one mutex: the last health seen and, for printers
 * that stayed silent, the time their pause ends. The Record methods write them after a print or a
 * check, ShouldAsk reads the pause before a status request, and All returns a copy, so no caller
 * reads the map unlocked.
 */
#include "printer/health.h"

namespace vv::printer {

bool HealthStore::ShouldAsk(const std::string& name) {
  std::lock_guard lk(mu_);
  auto it = silentUntil_.find(name);
  if (it == silentUntil_.end()) return true;
  // The end itself is no longer part of the pause: silent at 12:00 gives false up to 12:10 and
  // true from then on.
  if (clock_.Now() < it->second) return false;
  silentUntil_.erase(it);
  return true;
}

void HealthStore::Record(const std::string& name, Condition c) {
  std::lock_guard lk(mu_);
  Health& h = health_[name];
  h.condition = c;
  h.seen = clock_.Now();
  h.unreachable = false;
}

void HealthStore::RecordSilent(const std::string& name) {
  std::lock_guard lk(mu_);
  WallTime now = clock_.Now();
  Health& h = health_[name];
  h.condition = Condition::Unknown;
  h.seen = now;
  h.unreachable = false;
  silentUntil_[name] = now + kSilentPause;
}

void HealthStore::RecordUnreachable(const std::string& name) {
  std::lock_guard lk(mu_);
  // Starts no pause, unlike RecordCheck without a condition.
  Health& h = health_[name];
  h.condition = Condition::Unknown;
  h.seen = clock_.Now();
  h.unreachable = true;
}

void HealthStore::RecordCheck(const std::string& name, std::optional<Condition> c, std::string maker,
                              std::string model, bool unreachable) {
  std::lock_guard lk(mu_);
  WallTime now = clock_.Now();
  // In one step, so that nobody sees the check without what it found.
  health_[name] = {c.value_or(Condition::Unknown), now, true, std::move(maker), std::move(model), unreachable};
  if (c) silentUntil_.erase(name);
  else silentUntil_[name] = now + kSilentPause;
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
