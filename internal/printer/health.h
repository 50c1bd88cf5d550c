#pragma once
// The last known condition of each network printer, and which printers are
// known not to answer status requests. One store serves the whole process:
// the runner's prints and the window's test prints update it, the window
// shows it.
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "printer/status.h"

namespace vv::printer {

// A printer that did not answer is not asked again for this long, so that a
// printer (or adapter) that never answers costs one wait now and then.
inline constexpr std::chrono::minutes kSilentPause{10};

struct Health {
  Condition condition = Condition::Unknown;
  WallTime seen;
};

class HealthStore {
 public:
  explicit HealthStore(Clock& clock) : clock_(clock) {}

  // False while the printer is in its pause after not answering.
  bool ShouldAsk(const std::string& name);
  // Keeps the condition seen now.
  void Record(const std::string& name, Condition c);
  // The printer did not answer: its condition is unknown now and it is not
  // asked again for kSilentPause.
  void RecordSilent(const std::string& name);
  // Every printer's last condition, keyed by printer name.
  std::map<std::string, Health> All();

 private:
  Clock& clock_;
  std::mutex mu_;
  std::map<std::string, Health> health_;
  std::map<std::string, WallTime> silentUntil_;
};

// The process's store, on the real clock.
HealthStore& ProcessHealth();

}  // namespace vv::printer
