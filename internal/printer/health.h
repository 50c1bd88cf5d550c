#pragma once
// The last known condition of each network printer, and which printers are
// known not to answer status requests. One store serves the whole process:
// the runner's prints and the window's test prints update it, the window
// shows it.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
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
  // Set by a check (CheckNetworkPrinter): the printer was asked who it is;
  // maker and model are what it said (empty when it did not say). A print
  // updates the condition and keeps these.
  bool checked = false;
  std::string maker, model;
  // The last attempt could not reach the printer at all (nothing accepted
  // the connection, or the conversation broke off).
  bool unreachable = false;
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
  // What a check found: the condition (nullopt: the printer did not answer,
  // which starts its pause like RecordSilent; an answer ends a pause) and
  // the maker and model, replacing what an earlier check found; unreachable:
  // the check could not reach the printer at all.
  void RecordCheck(const std::string& name, std::optional<Condition> c, std::string maker, std::string model,
                   bool unreachable = false);
  // The printer could not be reached: its condition is unknown now; what a
  // check learned about it is kept.
  void RecordUnreachable(const std::string& name);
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
