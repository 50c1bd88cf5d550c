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
#include "update/rejected.h"
#include "update/restart.h"
#include "update/source.h"
#include "update/trial.h"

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
  // A manifest request, its body included, ends within this time.
  std::chrono::milliseconds requestTimeout{30'000};
  // A download may take as long as the caller's context allows, but fails
  // when no bytes arrive for this long; a dropped connection is resumed
  // where it broke off up to kDownloadResumes times.
  std::chrono::milliseconds stallTimeout{30'000};
  // Where releases that failed their checks or failed to start are kept
  // (RejectedReleases); empty: nowhere.
  std::string rejectedFile;
  std::string caFile;  // trusted authorities instead of the system's (tests)
  // Replaces this process; returns only on failure. Tests record the plan
  // instead (and answer success).
  std::function<Result<>(const ExecPlan&)> exec;
  // Called after each step of an install ("downloaded", "verified",
  // "extracted", "proven", "flushed") and of the restart ("watched" once
  // the trial's watcher runs; with exec: "renamed-aside" between the
  // fallback's two renames, "swapped"): tests end the process there.
  std::function<void(std::string_view step)> onStep;
  // How long a new release may take to confirm its start (tests shorten it).
  std::chrono::milliseconds trialLimit = kTrialLimit;
  // Tests: the swap takes the fallback of file systems without an exchange.
  bool twoRenameSwap = false;
};

inline constexpr int kDownloadResumes = 3;
inline constexpr const char* kRestartPending = "restart pending: an installed update starts with the restart";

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

  // Downloads, verifies, proves and prepares the release the last check
  // found beside the release folder, flushed to disk; the restart tries it
  // and the trial's watcher swaps it in. A second call while one runs is refused, and so is one while an
  // installed update waits for its restart (kRestartPending). A release
  // that fails its checks is remembered as rejected.
  Result<> DownloadAndInstall(const Context& ctx);

  // Whether the automatic install should leave this version alone: it
  // failed its checks or failed to start before.
  bool Rejected(std::string_view version) const;

  // Whether an installed update waits for Restart.
  bool RestartPending();

  // Whether Restart can start the installed release: checked before the
  // front end stops anything.
  Result<> CanRestart();

  // Starts the installed release with this process's arguments, on trial
  // (update/trial.h): it runs from its staging folder and is swapped into
  // the release folder once it confirms its start; should it not, the
  // previous release, still in the release folder, starts again. Returns
  // only on failure; when the new program could not be started, this
  // process keeps running the previous release and the new one is
  // remembered as rejected. (With the exec option, for tests, the release
  // is swapped in before the recorded exec.)
  Result<> Restart(const Context& ctx, const PrepareRestart& prepare);

  // Removes the release folder's leftovers of an earlier update: the
  // replaced release is the way back until the new program has shown that it
  // works, so the front end calls this once it has served its first state.
  void RemoveLeftovers();

 private:
  void notify(const Event& e);
  Result<> fail(std::string_view stage, const Error& err);
  void step(std::string_view name);
  Result<std::string> download(const Context& ctx, const Release& release, const std::string& staging);
  Result<> install(const Context& ctx, const Release& release);
  Result<> prepareAndProve(const Context& ctx, const Release& release, const std::string& staging,
                           const std::string& file, std::string& folder);
  Result<ExecPlan> planRestart();
  Result<std::unique_ptr<Trial>> startTrial(const ExecPlan& plan);
  Error abandon(const Error& why, bool swapped);

  Options options_;
  // Decided once at start: after a swap this process's own path points into
  // the replaced release.
  Result<Installation> installation_;
  RejectedReleases rejected_;
  std::unique_ptr<api::Transport> transport_, downloads_;
  std::mutex mu_;
  std::vector<std::function<void(const Event&)>> listeners_;
  std::optional<Release> pending_;    // found by the last check
  std::optional<Release> installed_;  // prepared, waiting for the restart
  std::string staged_;                // its folder; after the swap the replaced release's
  std::string staging_;               // the staging folder that holds it
  std::atomic<bool> downloading_{false};
  std::mutex stagingMu_;  // held by an install while its staging folder exists
};

}  // namespace vv::update
