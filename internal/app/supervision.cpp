// Runner supervision, the single-instance lock, shutdown and login start.
#include <chrono>

#include "agent/device_ops.h"
#include "agent/identity.h"
#include "agent/payments.h"
#include "api/errors.h"
#include "app/app.h"
#include "app/platform.h"
#include "config/config.h"
#include "lock/lock.h"

namespace vv::app {
namespace {

using namespace std::chrono_literals;
constexpr auto kLockRetry = 5s;
constexpr auto kRestartAfter = 10s;
// The log line in shutdown spells this limit out as 3 s, so the two change together.
constexpr auto kShutdownWait = 3s;
constexpr auto kUninstallLimit = 10s;

}  // namespace

// A set cancel_ means a runner is registered, which makes a second call do nothing. A loop that
// ends by itself leaves cancel_ set, so stopRunner has to run before another start.
void App::startRunner() {
  std::lock_guard lk(mu_);
  // Nothing starts once the App is ending (a failed restart after an
  // update may ask while it shuts down).
  if (cancel_ || life_.Done()) return;
  auto [ctx, cancel] = WithCancel(life_);
  std::shared_ptr<agent::Runner> runner = agent::NewRunner(log_);
  runner->OnChange = [this] { changed(); };
  runner->payments = agent::PaymentFactory(log_);
  auto done = std::make_shared<Signal>();
  runner_ = runner;
  cancel_ = cancel;
  done_ = done;
  tasks_.Go([this, ctx, runner, done] { loop(ctx, runner, done); });
}

void App::loop(Context ctx, std::shared_ptr<agent::Runner> runner, std::shared_ptr<Signal> done) {
  // Closes done on every return path; without it stopRunner would wait forever.
  struct CloseOnExit {
    Signal& s;
    ~CloseOnExit() { s.Close(); }
  } closeOnExit{*done};

  if (!acquireLock(ctx)) return;
  while (!ctx.Done()) {
    auto r = runner->Run(ctx);
    // A Run that ends without an error is final; only errors lead to a restart.
    if (r) return;
    if (r.error().Is(api::ErrRevoked()) || r.error().Is(agent::ErrNotPaired())) {
      // Unpairing waits for this loop to end, so it runs on its own task.
      bool show = r.error().Is(api::ErrRevoked());
      tasks_.Go([this, show] { unpaired(show); });
      return;
    }
    log_.Logf("agent: {}", r.error().Message());
    ctx.Sleep(kRestartAfter);
  }
}

// Takes the handles out under mu_, then cancels and waits with mu_ free. A second caller meanwhile
// finds cancel_ empty and returns at once, before the loop has ended.
void App::stopRunner() {
  CancelFunc cancel;
  std::shared_ptr<Signal> done;
  {
    std::lock_guard lk(mu_);
    cancel = std::move(cancel_);
    done = std::move(done_);
    runner_.reset();
    cancel_ = nullptr;
    done_.reset();
  }
  if (!cancel) return;
  cancel();
  done->Wait();
}

void App::unpaired(bool show) {
  stopRunner();
  (void)autostart_.DisableApp();
  changed();
  if (show) showWindow();
}

// Holds lockMu_ through the whole wait, so releaseLock blocks until ctx ends or the lock is taken.
// The lock outlives the loop: a later runner finds lockRelease_ set and goes straight on.
bool App::acquireLock(const Context& ctx) {
  std::lock_guard lk(lockMu_);
  if (lockRelease_) return true;
  // Stopped before the first try (shutdown may have released the lock
  // already): the lock is not taken again.
  if (ctx.Done()) return false;
  auto dir = config::Dir();
  if (!dir) {
    log_.Logf("config dir: {}", dir.error().Message());
    return false;
  }
  for (;;) {
    auto release = lock::Acquire(*dir);
    if (release) {
      lockRelease_ = std::move(*release);
      if (lockBusy_.exchange(false)) changed();
      return true;
    }
    // The exchange is false only on the first failed try: tries at 0, 5 and 10 s give one log line
    // and one changed().
    if (!lockBusy_.exchange(true)) {
      log_.Logf("waiting for another agent copy to exit: {}", release.error().Message());
      changed();
    }
    Clock& clock = opts_.lockRetryClock ? *opts_.lockRetryClock : RealClock();
    if (clock.Sleep(ctx, kLockRetry)) {
      // No longer waiting (unpaired, revoked, quitting): no other copy to
      // tell the user about.
      if (lockBusy_.exchange(false)) changed();
      return false;
    }
  }
}

void App::releaseLock() {
  std::lock_guard lk(lockMu_);
  if (lockRelease_) lockRelease_();
  lockRelease_ = nullptr;
}

// Both waits share one deadline: if the runner takes 2 s to stop, the other tasks get 1 s. False
// means tasks still use the App, and the destructor of Tasks would wait for them.
bool App::shutdown() {
  const auto deadline = std::chrono::steady_clock::now() + kShutdownWait;
  quitting_ = true;
  endLife_();
  stopUpdater();
  auto stopped = std::make_shared<Signal>();
  // stopRunner waits without a limit, so it runs as a task; stopped is shared because that task
  // may outlast this call.
  tasks_.Go([this, stopped] {
    stopRunner();
    stopped->Close();
  });
  stopped->WaitUntil(deadline);
  releaseLock();
  bool ended = tasks_.WaitUntil(deadline);
  if (ended) shell_ = nullptr;
  else log_.Log("shutdown: work still running after 3 s is left to end with the process");
  return ended;
}

void App::quit() {
  quitting_ = true;
  if (Shell* sh = shell()) sh->RunOnMainThread([sh] { sh->Quit(); });
}

// Success also covers the cases where nothing was enabled: no program path, a program that needs
// moving, or one that cannot be installed.
Result<> App::enableAutostart() {
  std::string program = programPath();
  if (program.empty() || needsMove(program) || !autostart_.Installable(program)) return {};
  auto r = autostart_.EnableApp(program);
  if (!r) log_.Logf("autostart: {}", r.error().Message());
  return r;
}

Result<> Uninstall(service::Autostart& autostart) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), kUninstallLimit);
  agent::Unpair(ctx);
  cancel();
  auto disabled = autostart.DisableApp();
  auto removed = config::Remove();
  // Both local steps have run by now, whatever Unpair did; if both failed, the DisableApp error is
  // the one returned.
  return disabled ? removed : disabled;
}

}  // namespace vv::app
