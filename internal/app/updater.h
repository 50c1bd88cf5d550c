#pragma once
// The App's side of self-update: what it keeps of the update component and
// what tests may replace.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/context.h"
#include "update/updater.h"

namespace vv::app {

// Time limits of the update steps.
inline constexpr std::chrono::seconds kUpdateCheckLimit{45};
inline constexpr std::chrono::seconds kUpdateInstallLimit{600};
inline constexpr std::chrono::seconds kUpdateRestartLimit{120};
// In the application folder: the versions that failed their checks or
// failed to start (update::RejectedReleases).
inline constexpr const char* kRejectedUpdatesFile = "rejected-updates";
// Between RestartAfterUpdate's answer and the restart itself: time for the
// answer to reach the page (a loopback write, a message to the web view).
inline constexpr std::chrono::milliseconds kRestartAnswerGrace{500};

struct UpdaterOptions {
  // The schedule's time source; RealClock() when null.
  Clock* clock = nullptr;
  // Replaces the process with the installed release; the real exec when
  // not set (tests record the plan).
  std::function<Result<>(const update::ExecPlan&)> exec;
  // Trusted authorities instead of the system's (tests with HTTPS).
  std::string caFile;
  // The running program, which an update replaces and restarts; this
  // process's own executable when empty (tests point into a release folder).
  std::string executable;
};

// Set up once by App::setupUpdater.
struct Updating {
  UpdaterOptions options;
  std::unique_ptr<update::Updater> component;
  Context scheduleCtx = Context::Background();
  CancelFunc cancelSchedule;
  // Set by the first State answer: the release that was replaced can go.
  std::atomic<bool> startConfirmed{false};
  // The rejected version the automatic install last passed over (logged once).
  std::string skippedVersion;

  Clock& clock() const { return options.clock ? *options.clock : RealClock(); }

  // One manifest check within its time limit, ended early with parent.
  Result<std::optional<update::Release>> Check(const Context& parent) const {
    auto [ctx, cancel] = WithTimeout(parent, kUpdateCheckLimit);
    auto found = component->Check(ctx);
    cancel();
    return found;
  }
};

}  // namespace vv::app
