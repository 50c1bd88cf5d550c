#pragma once
// The App's side of self-update: what it keeps of the update component and
// what tests may replace.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/tasks.h"
#include "base/clock.h"
#include "base/context.h"
#include "update/updater.h"

namespace vv::app {

struct UpdaterOptions {
  // The schedule's time source; RealClock() when null.
  Clock* clock = nullptr;
  // Replaces the process with the installed release; the real exec when
  // not set (tests record the plan).
  std::function<Result<>(const update::ExecPlan&)> exec;
  // Trusted authorities instead of the system's (tests with HTTPS).
  std::string caFile;
};

// Set up once by App::setupUpdater.
struct Updating {
  UpdaterOptions options;
  std::unique_ptr<update::Updater> component;
  Context scheduleCtx = Context::Background();
  CancelFunc cancelSchedule;
  std::shared_ptr<Signal> scheduleDone;

  Clock& clock() const { return options.clock ? *options.clock : RealClock(); }
};

}  // namespace vv::app
