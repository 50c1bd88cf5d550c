// The update schedule: a check at launch, then a tick every 15 minutes that
// checks at most once a day (when the automatic check is on) and installs an
// available update at the chosen hour (when automatic install is on).
#include <ctime>

#include "app/app.h"
#include "config/config.h"

namespace vv::app {
namespace {

using namespace std::chrono_literals;

constexpr auto kTick = 15min;
constexpr auto kCheckEvery = 24h;

int localHour(WallTime t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&secs, &local);
  return local.tm_hour;
}

}  // namespace

void App::updateCheckLoop(const Context& ctx) {
  auto u = updating_.load();
  Clock& clock = u->clock();
  // The launch check runs whatever the settings say.
  runUpdateCheck();
  maybeAutoInstall();
  WallTime lastCheck = clock.Now();
  while (!clock.Sleep(ctx, kTick)) {
    auto cfg = config::Load();
    bool autoCheck = !cfg || cfg->UpdateAutoCheckEnabled();
    if (autoCheck && clock.Now() - lastCheck >= kCheckEvery) {
      runUpdateCheck();
      lastCheck = clock.Now();
    }
    maybeAutoInstall();
  }
}

void App::runUpdateCheck() {
  auto u = updating_.load();
  if (!u) return;
  auto found = u->Check(life());
  if (!found) {
    log_.Logf("update check: {}", found.error().Message());
    return;
  }
  const std::string version = *found ? (*found)->version : "";
  setUpdateInfo([&](updateInfo& i) {
    if (version.empty() || version == opts_.version) {
      i.available = false;
      i.latest.clear();
      i.ready = false;
    } else {
      i.available = true;
      i.latest = version;
      i.err.clear();
    }
  });
  changed();
}

void App::maybeAutoInstall() {
  auto u = updating_.load();
  auto cfg = config::Load();
  if (!u || !cfg || !cfg->UpdateAutoInstall) return;
  updateInfo info = snapshotUpdate();
  if (info.busy || info.ready || !info.available || info.latest.empty() || info.latest == opts_.version) return;
  int hour = cfg->NormalizedUpdateHour();
  if (localHour(u->clock().Now()) != hour) return;
  if (u->component->Rejected(info.latest)) {
    // Failed its checks or failed to start before: only the user's own
    // install, or a newer version, tries again.
    if (u->skippedVersion != info.latest) log_.Logf("auto-install skips rejected update {}", info.latest);
    u->skippedVersion = info.latest;
    return;
  }

  log_.Logf("auto-install update {} at hour {:02d}", info.latest, hour);
  CommandResult installed = InstallUpdate();
  if (!installed.OK) {
    log_.Logf("auto-install failed: {} {}", installed.Error, installed.Detail);
    return;
  }
  CommandResult restarted = RestartAfterUpdate();
  if (!restarted.OK) log_.Logf("auto-restart failed: {} {}", restarted.Error, restarted.Detail);
}

}  // namespace vv::app
