// Self-update from the interface: the set-up of the update component, its
// events, and the commands that check, install and restart.
#include "agent/identity.h"
#include "app/app.h"
#include "base/build_settings.h"
#include "config/config.h"
#include "update/trial.h"
#include "update/update_settings.h"
#include "update/verify.h"

namespace vv::app {
namespace {

bool isDevBuild(std::string_view version) { return version.empty() || version == "dev"; }

// Clears the flag when the command ends, whatever the outcome.
struct FlagGuard {
  std::atomic<bool>& flag;
  explicit FlagGuard(std::atomic<bool>& f) : flag(f) { flag = true; }
  ~FlagGuard() { flag = false; }
};

}  // namespace

void App::setupUpdater(UpdaterOptions options) {
  if (!shell() || isDevBuild(opts_.version)) return;
  auto cfg = config::Load();
  std::string server = cfg ? cfg->Server : "";
  auto source = update::ManifestSource::New(update::UpdateSource(server, opts_.defaultServer), "stable");
  if (!source) {
    log_.Logf("updater endpoint: {}", source.error().Message());
    return;
  }
  auto key = update::PublicKeyFromSetting(build::kUpdatePublicKey);
  if (!key) {
    log_.Logf("updater init: {}", key.error().Message());
    return;
  }
  auto u = std::make_shared<Updating>();
  u->options = std::move(options);
  update::Options o;
  o.currentVersion = opts_.version;
  o.source = std::move(*source);
  o.publicKey = std::move(*key);
  // The program that runs now, not the one a login start would run.
  o.executable = u->options.executable;
  o.caFile = u->options.caFile;
  o.exec = u->options.exec;
  if (auto dir = config::Dir()) o.rejectedFile = *dir + "/" + kRejectedUpdatesFile;
  u->component = std::make_unique<update::Updater>(std::move(o));
  u->component->Subscribe([this](const update::Event& e) { onUpdateEvent(e); });

  std::tie(u->scheduleCtx, u->cancelSchedule) = WithCancel(life());
  updating_ = u;
  // A task of the App: its destructor waits for the schedule to end.
  tasks_.Go([this, u] { updateCheckLoop(u->scheduleCtx); });
}

void App::removeReplacedRelease() {
  // The release an update replaced (kept as the way back until now) can go
  // once this program works. Not while it runs from its staging folder,
  // which would go with it.
  if (update::RunsFromStaging()) return;
  if (auto u = updating_.load(); u && !u->startConfirmed.exchange(true))
    tasks_.Go([u] { u->component->RemoveLeftovers(); });
}

void App::stopUpdater() {
  if (auto u = updating_.load()) u->cancelSchedule();
}

void App::onUpdateEvent(const update::Event& e) {
  using update::EventKind;
  switch (e.kind) {
    case EventKind::UpdateAvailable: {
      std::string version = e.release ? e.release->version : "";
      setUpdateInfo([&](updateInfo& u) {
        u.available = !version.empty() && version != opts_.version;
        u.latest = version;
        u.err.clear();
      });
      if (!manualCheckInProgress_) changed();
      return;
    }
    case EventKind::NoUpdate:
      setUpdateInfo([](updateInfo& u) {
        u.available = false;
        u.latest.clear();
        u.ready = false;
        u.err.clear();
      });
      if (!manualCheckInProgress_) changed();
      return;
    case EventKind::DownloadProgress:
      setUpdateInfo([&](updateInfo& u) {
        u.busy = true;
        u.progressPct = e.total > 0 ? static_cast<int>(e.written * 100 / e.total) : 0;
      });
      // Gathering the state lists the printers, which takes a while: that
      // must not hold up the download, and one redraw waiting is enough
      // (it shows the progress of its own time).
      if (!progressRedrawPending_.exchange(true))
        tasks_.Go([this] {
          progressRedrawPending_ = false;
          changed();
        });
      return;
    case EventKind::UpdateReady:
      setUpdateInfo([](updateInfo& u) {
        u.ready = true;
        u.progressPct = 100;
        u.err.clear();
      });
      changed();
      return;
    case EventKind::Failed:
      // A failed check is the checker's to tell: the user's own check says
      // it, the schedule's only logs it, and neither stops a download.
      if (e.stage == "check") return;
      setUpdateInfo([&](updateInfo& u) {
        u.busy = false;
        u.err = e.message.empty() ? "update_failed" : e.message;
      });
      changed();
      return;
    case EventKind::CheckStarted:
    case EventKind::Verifying:
    case EventKind::Installing:
      return;
  }
}

CommandResult App::updateFailed(std::string_view what, std::string code, const Error& err) {
  log_.Logf("{}: {}", what, err.Message());
  setUpdateInfo([&](updateInfo& i) {
    i.busy = false;
    i.err = err.Message();
  });
  return fail(std::move(code), &err);
}

CommandResult App::CheckForUpdates() {
  if (!shell()) {
    Error err = Error::New("app not ready");
    return fail("offline", &err);
  }
  // Answers without a change event: the command returns the state itself.
  auto answer = [this](std::string detail) { return CommandResult{.OK = true, .Detail = std::move(detail), .State = state()}; };
  if (isDevBuild(opts_.version)) return answer("dev_build");
  auto u = updating_.load();
  if (!u) {
    Error err = Error::New("updater not ready");
    return fail("offline", &err);
  }
  FlagGuard manual(manualCheckInProgress_);
  auto found = u->Check(life());
  if (!found) return updateFailed("check updates", "offline", found.error());
  const std::string version = *found ? (*found)->version : "";
  if (version.empty() || version == opts_.version) {
    setUpdateInfo([](updateInfo& i) {
      i.busy = i.available = i.ready = false;
      i.latest.clear();
      i.err.clear();
    });
    return answer("up_to_date");
  }
  setUpdateInfo([&](updateInfo& i) {
    i.busy = false;
    i.available = true;
    i.latest = version;
    i.err.clear();
  });
  return answer("update_available");
}

CommandResult App::InstallUpdate() {
  if (!shell()) {
    Error err = Error::New("app not ready");
    return fail("offline", &err);
  }
  if (isDevBuild(opts_.version)) {
    Error err = Error::New("dev build cannot self-update");
    return fail("save_failed", &err);
  }
  if (auto u = updating_.load(); u && u->component->RestartPending()) {
    Error err = Error::New(update::kRestartPending);
    return fail("save_failed", &err);
  }
  CommandResult checked = CheckForUpdates();
  if (!checked.OK) return checked;
  updateInfo before = snapshotUpdate();
  if (!before.available) {
    Error err = Error::New("no update available");
    return fail("save_failed", &err);
  }
  log_.Logf("install update: {} -> {}", opts_.version, before.latest);
  setUpdateInfo([](updateInfo& i) {
    i.busy = true;
    i.err.clear();
    i.failedTrial.clear();
    i.progressPct = 0;
    i.ready = false;
  });
  changed();

  auto u = updating_.load();
  auto [ctx, cancel] = WithTimeout(life(), kUpdateInstallLimit);
  auto installed = u->component->DownloadAndInstall(ctx);
  cancel();
  if (!installed) return updateFailed("install update", "save_failed", installed.error());
  setUpdateInfo([](updateInfo& i) {
    i.ready = true;
    i.progressPct = 100;
    i.err.clear();
  });
  return ok();
}

CommandResult App::RestartAfterUpdate() {
  Shell* sh = shell();
  auto u = updating_.load();
  if (!sh || !u) {
    Error err = Error::New("app not ready");
    return fail("offline", &err);
  }
  if (!snapshotUpdate().ready) {
    Error err = Error::New("update not ready");
    return fail("save_failed", &err);
  }
  if (restartPending_.exchange(true)) return ok();  // already on its way
  if (auto r = u->component->CanRestart(); !r) {
    restartPending_ = false;
    log_.Logf("restart after update: {}", r.error().Message());
    setUpdateInfo([&](updateInfo& i) { i.err = r.error().Message(); });
    return fail("save_failed", &r.error());
  }
  quitting_ = true;
  // The page must have this answer before the program is replaced, so the
  // restart itself runs a moment after the answer is ready (the state in it
  // can take a while to gather), on a task of the App.
  CommandResult answer = ok();
  tasks_.Go([this, u, sh] { restartAfterAnswer(*u, *sh); });
  return answer;
}

void App::restartAfterUpdateFailed(const Error& err, Shell* prepared) {
  quitting_ = false;
  log_.Logf("restart after update: {}", err.Message());
  // When the new program could not start, the previous release is back and
  // nothing waits for a restart any more.
  auto u = updating_.load();
  bool stillReady = u && u->component->RestartPending();
  setUpdateInfo([&](updateInfo& i) {
    i.err = err.Message();
    i.ready = stillReady;
  });
  // Keep serving with the old version.
  if (prepared) {
    prepared->RestartAbandoned();
    if (auto cfg = config::Load(); cfg && agent::IsPaired(&*cfg)) startRunner();
  }
  changed();
}

void App::restartAfterAnswer(Updating& u, Shell& sh) {
  // Shutting down meanwhile (the schedule's context ends) cancels the restart.
  if (u.scheduleCtx.Sleep(kRestartAnswerGrace)) {
    restartPending_ = false;
    return;
  }
  bool stopped = false;
  // The new program must find the runner, the lock and the front end's
  // channels free, or it would take itself for a second launch.
  auto prepare = [&]() -> Result<std::optional<std::string>> {
    stopped = true;
    stopRunner();
    releaseLock();
    return sh.PrepareRestart();
  };
  auto [ctx, cancel] = WithTimeout(life(), kUpdateRestartLimit);
  auto restarted = u.component->Restart(ctx, prepare);
  cancel();
  restartPending_ = false;
  if (!restarted) restartAfterUpdateFailed(restarted.error(), stopped ? &sh : nullptr);
}

CommandResult App::SetUpdateAutoCheck(bool on) {
  auto saved = config::Update([&](config::Config& c) { c.UpdateNoAutoCheck = !on; });
  if (!saved.ok()) return fail("save_failed", &*saved.error);
  return ok();
}

CommandResult App::SetUpdateAutoInstall(bool on) {
  auto saved = config::Update([&](config::Config& c) { c.UpdateAutoInstall = on; });
  if (!saved.ok()) return fail("save_failed", &*saved.error);
  return ok();
}

CommandResult App::SetUpdateInstallHour(int hour) {
  if (hour < 0 || hour > 23) {
    Error err = Error::New("invalid hour");
    return fail("save_failed", &err);
  }
  auto saved = config::Update([&](config::Config& c) { c.UpdateInstallHour = hour; });
  if (!saved.ok()) return fail("save_failed", &*saved.error);
  return ok();
}

}  // namespace vv::app
