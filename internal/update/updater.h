#pragma once
// The update component both front ends use: check the manifest, download,
// verify and install the release it offers, and start the installed release
// in place of this process. It announces what it does as events.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/transport.h"
#include "base/context.h"
#include "base/error.h"
#include "update/install.h"
#include "update/manifest.h"
#include "update/restart.h"
#include "update/source.h"

namespace vv::update {

enum class EventKind {
  CheckStarted,
  UpdateAvailable,   // release
  NoUpdate,
  DownloadProgress,  // written, total (0 when unknown)
  Verifying,
  Installing,
  UpdateReady,       // release
  Failed,            // stage ("check", "download", "verify", "install", "restart"), message
};

struct Event {
  EventKind kind;
  std::optional<Release> release;
  int64_t written = 0, total = 0;
  std::string stage, message;
};

struct Options {
  std::string currentVersion;
  std::optional<ManifestSource> source;
  std::string publicKey;  // raw Ed25519 key; empty for none
  Target target = ThisTarget();
  std::string executable;  // the running program; empty: this process's own
  // Every request, its body included, ends within this time.
  std::chrono::milliseconds requestTimeout{30'000};
  std::string caFile;  // trusted authorities instead of the system's (tests)
  // Replaces this process; returns only on failure. Tests record the plan
  // instead (and answer success).
  std::function<Result<>(const ExecPlan&)> exec;
};

// What the front end does just before the new program takes over: stop the
// runner, release the lock and the single-instance channel. It may hand a
// secret to the new program. An error stops the restart.
using PrepareRestart = std::function<Result<std::optional<std::string>>()>;

class Updater {
 public:
  explicit Updater(Options options);
  ~Updater();

  // Listeners are called on the task that causes the event.
  void Subscribe(std::function<void(const Event&)> listener);

  // Asks the manifest: a newer release for this build, or none.
  Result<std::optional<Release>> Check(const Context& ctx);

  // Downloads, verifies and installs the release the last check found. A
  // second call while one runs is refused.
  Result<> DownloadAndInstall(const Context& ctx);

  // Whether Restart can start the installed release: checked before the
  // front end stops anything.
  Result<> CanRestart();

  // Starts the installed release with this process's arguments. Returns only
  // on failure (this process then keeps running the old version).
  Result<> Restart(const Context& ctx, const PrepareRestart& prepare);

  // The release folder's leftovers of an earlier update, removed at start.
  void RemoveLeftovers();

 private:
  void notify(const Event& e);
  Result<> fail(std::string_view stage, const Error& err);
  Result<std::string> download(const Context& ctx, const Release& release, const std::string& staging);
  Result<> install(const Context& ctx, const Release& release);
  Result<ExecPlan> planRestart();

  Options options_;
  std::unique_ptr<api::Transport> transport_;
  std::mutex mu_;
  std::vector<std::function<void(const Event&)>> listeners_;
  std::optional<Release> pending_;    // found by the last check
  std::optional<Release> installed_;  // swapped in, waiting for the restart
  std::optional<Installation> installation_;
  std::atomic<bool> downloading_{false};
};

}  // namespace vv::update
