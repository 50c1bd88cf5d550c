#include "update/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>

#include "base/fs.h"
#include "base/text.h"
#include "update/content.h"
#include "update/fetch.h"
#include "update/proof.h"
#include "update/verify.h"
#include "update/version.h"

namespace vv::update {
namespace {

constexpr size_t kMaxManifestBytes = 8 << 20;

api::TransportOptions transportOptions(const Options& o) {
  api::TransportOptions t;
  t.timeouts.request = o.requestTimeout;
  t.timeouts.responseHeaders = o.requestTimeout;
  t.maxIdleConnections = 2;
  t.caFile = o.caFile;
  t.maxBody = kMaxManifestBytes;
  return t;
}

// Downloads are bounded by the caller's context as a whole and by the
// stall limit between pieces: a slow line is fine as long as it moves.
api::TransportOptions downloadOptions(const Options& o) {
  api::TransportOptions t = transportOptions(o);
  t.timeouts.request = std::chrono::milliseconds(0);
  t.timeouts.responseHeaders = o.stallTimeout;
  t.timeouts.stall = o.stallTimeout;
  return t;
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// Writes the download to a private file as it arrives and reports progress
// at every 5 percent (every MiB when the size is unknown): each report
// redraws the interface, so a few dozen are plenty.
class DownloadSink {
 public:
  DownloadSink(int fd, int64_t size, std::function<void(int64_t, int64_t)> progress)
      : fd_(fd), size_(size), progress_(std::move(progress)) {}

  // Before each request: the answer to a resumed one (206) continues the
  // file; any other success starts it again from the beginning.
  void StartAttempt() { firstPart_ = true; }

  bool operator()(const api::BodyPart& part) {
    if (!isSuccess(part.status)) return true;  // an error page: not kept
    if (firstPart_) {
      firstPart_ = false;
      if (part.status != 206 && written_ > 0 && !restartFile()) return false;
    }
    if (total_ == 0) total_ = size_ > 0 ? size_ : std::max<int64_t>(part.contentLength, 0) + written_;
    std::string_view data = part.data;
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        writeError_ = errno;
        return false;
      }
      data.remove_prefix(n);
    }
    written_ += static_cast<int64_t>(part.data.size());
    int64_t step = total_ > 0 ? std::max<int64_t>(total_ / 20, 1) : (1 << 20);
    if (written_ / step != reported_ / step || written_ == total_) report();
    return true;
  }

  void report() {
    reported_ = written_;
    progress_(written_, total_);
  }
  int64_t Written() const { return written_; }
  int WriteError() const { return writeError_; }

 private:
  bool restartFile() {
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
      writeError_ = errno;
      return false;
    }
    written_ = 0;
    reported_ = -1;
    return true;
  }

  int fd_;
  bool firstPart_ = true;
  int64_t size_, total_ = 0, written_ = 0, reported_ = -1;
  int writeError_ = 0;
  std::function<void(int64_t, int64_t)> progress_;
};

}  // namespace

Updater::Updater(Options options)
    : options_(std::move(options)),
      installation_(FindInstallation(options_.executable.empty() ? ExecutablePath() : options_.executable)),
      rejected_(options_.rejectedFile),
      transport_(std::make_unique<api::Transport>(transportOptions(options_))),
      downloads_(std::make_unique<api::Transport>(downloadOptions(options_))) {}

Updater::~Updater() = default;

void Updater::Subscribe(std::function<void(const Event&)> listener) {
  std::lock_guard lk(mu_);
  listeners_.push_back(std::move(listener));
}

void Updater::notify(const Event& e) {
  std::vector<std::function<void(const Event&)>> listeners;
  {
    std::lock_guard lk(mu_);
    listeners = listeners_;
  }
  for (auto& l : listeners) l(e);
}

Result<> Updater::fail(std::string_view stage, const Error& err) {
  notify({EventKind::Failed, std::nullopt, 0, 0, std::string(stage), err.Message()});
  return Fail(err);
}

Result<std::optional<Release>> Updater::Check(const Context& ctx) {
  notify({EventKind::CheckStarted});
  auto outcome = [&]() -> Result<std::optional<Release>> {
    if (!options_.source) return Fail("endpoint: no update source");
    std::string url = options_.source->RequestURL(
        {options_.target.arch, options_.source->Channel(), options_.target.platform, options_.currentVersion});
    auto got = Fetch(ctx, *transport_, {url, {"Accept: application/json"}, nullptr});
    if (!got) return Fail(Error::Wrap(got.error(), "endpoint"));
    if (got->status == 204 || got->status == 404) return std::nullopt;
    if (!isSuccess(got->status)) return Fail(fmt::format("endpoint: manifest request failed: HTTP {}", got->status));
    auto manifest = ParseManifest(got->body);
    if (!manifest) return Fail(manifest.error());
    return Evaluate(*manifest, options_.currentVersion, options_.target, got->url);
  }();
  if (!outcome) {
    fail("check", outcome.error());
    return outcome;
  }
  {
    std::lock_guard lk(mu_);
    pending_ = *outcome;
  }
  if (*outcome)
    notify({EventKind::UpdateAvailable, *outcome});
  else
    notify({EventKind::NoUpdate});
  return outcome;
}

void Updater::step(std::string_view name) {
  if (options_.onStep) options_.onStep(name);
}

Result<std::string> Updater::download(const Context& ctx, const Release& release, const std::string& staging) {
  std::string path = staging + "/download";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(fs::SysError("open", path, errno));
  DownloadSink sink(fd, release.artifact.size, [this](int64_t written, int64_t total) {
    notify({EventKind::DownloadProgress, std::nullopt, written, total});
  });
  auto outcome = [&]() -> Result<> {
    for (int resumes = 0;; ++resumes) {
      int64_t from = sink.Written();
      std::vector<std::string> headers = {"Accept: application/octet-stream"};
      if (from > 0) headers.push_back(fmt::format("Range: bytes={}-", from));
      sink.StartAttempt();
      auto got = Fetch(ctx, *downloads_, {release.artifact.url, headers, std::ref(sink)});
      if (sink.WriteError()) return Fail(fs::SysError("write", path, sink.WriteError()));
      if (got && !isSuccess(got->status)) return Fail(fmt::format("endpoint: download: HTTP {}", got->status));
      if (got && got->status == 206 &&
          !got->response.Header("Content-Range").starts_with(fmt::format("bytes {}-", from)))
        return Fail("endpoint: download: the server resumed at another place than asked");
      if (got) return {};
      // A connection that broke off after bringing something is resumed
      // where it stopped; the caller's context bounds the whole.
      if (ctx.Err() || sink.Written() == from || resumes == kDownloadResumes)
        return Fail(Error::Wrap(got.error(), "endpoint: download"));
    }
  }();
  int closeErr = ::close(fd) == 0 ? 0 : errno;
  if (!outcome) return Fail(outcome.error());
  if (closeErr) return Fail(fs::SysError("close", path, closeErr));
  if (release.artifact.size > 0 && sink.Written() != release.artifact.size)
    return Fail(fmt::format("endpoint: download: got {} of {} bytes", sink.Written(), release.artifact.size));
  return path;
}

// Builds the new release folder from the verified download and proves that
// its program runs and is the release that was offered.
Result<> Updater::prepareAndProve(const Context& ctx, const Release& release, const std::string& staging,
                                  const std::string& file, std::string& folder) {
  auto content = SniffContent(file);
  if (!content) return Fail(content.error());
  auto prepared = PrepareRelease(*installation_, staging, file, *content);
  if (!prepared) return Fail(prepared.error());
  folder = *prepared;
  step("extracted");
  std::string program = (std::filesystem::path(folder) / installation_->program).string();
  if (auto r = ProveProgram(ctx, program, folder, release.version); !r) return r;
  step("proven");
  return {};
}

Result<> Updater::install(const Context& ctx, const Release& release) {
  if (!installation_) return fail("install", installation_.error());
  const Installation& inst = *installation_;
  if (!IsNewer(release.version, options_.currentVersion))
    return fail("install", Error::New(fmt::format("version {} is not newer than the running {}",
                                                  text::Quote(release.version), text::Quote(options_.currentVersion))));
  auto staging = MakeStaging(inst);
  if (!staging) return fail("install", staging.error());
  // Whatever fails from here on leaves the release folder as it was.
  auto cleanup = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(*staging, ignored);
  };
  // A release that fails its checks is not tried again by itself.
  auto rejectRelease = [&](std::string_view stage, const Error& err) {
    cleanup();
    rejected_.Add(release.version);
    return fail(stage, err);
  };

  auto file = download(ctx, release, *staging);
  if (!file) {
    cleanup();
    return fail("download", file.error());
  }
  step("downloaded");
  notify({EventKind::Verifying, release});
  if (auto r = VerifyArtifact(release, options_.target, *file, options_.publicKey); !r)
    return rejectRelease("verify", r.error());
  step("verified");
  notify({EventKind::Installing, release});
  std::string folder;
  if (auto r = prepareAndProve(ctx, release, *staging, *file, folder); !r) return rejectRelease("install", r.error());
  std::error_code ignored;
  std::filesystem::remove(*file, ignored);
  if (auto r = SyncTree(folder); !r) {
    cleanup();
    return fail("install", r.error());
  }
  step("flushed");
  // The release waits in its staging folder: the restart swaps it in, under
  // the watch of a trial, so that no start ever runs a release that has not
  // shown that it starts.
  rejected_.Remove(release.version);
  {
    std::lock_guard lk(mu_);
    installed_ = release;
    staged_ = folder;
    staging_ = *staging;
  }
  notify({EventKind::UpdateReady, release});
  return {};
}

bool Updater::Rejected(std::string_view version) const { return rejected_.Contains(version); }

bool Updater::RestartPending() {
  std::lock_guard lk(mu_);
  return installed_.has_value();
}

Result<> Updater::DownloadAndInstall(const Context& ctx) {
  std::optional<Release> release;
  bool restartPending = false;
  {
    std::lock_guard lk(mu_);
    release = pending_;
    restartPending = installed_.has_value();
  }
  // The release folder already holds an update that this process does not
  // run yet: one more would replace the way back.
  if (restartPending) return fail("install", Error::New(kRestartPending));
  if (!release) return fail("download", Error::New("no update to install: check for updates first"));
  if (downloading_.exchange(true)) return fail("download", Error::New("an update download is already running"));
  Result<> r;
  {
    // Leftovers are not swept while this install's staging folder is in use.
    std::lock_guard staging(stagingMu_);
    r = install(ctx, *release);
  }
  downloading_ = false;
  return r;
}

Result<ExecPlan> Updater::planRestart() {
  if (!RestartPending()) return Fail("no update has been installed");
  const Installation& inst = *installation_;
  ExecPlan plan{(std::filesystem::path(inst.folder) / inst.program).string(), OwnArguments(), std::nullopt};
  if (plan.argv.empty()) plan.argv.push_back(plan.program);
  std::lock_guard lk(mu_);
  if (auto r = CheckStartable((std::filesystem::path(staged_) / inst.program).string()); !r) return Fail(r.error());
  return plan;
}

Result<std::unique_ptr<Trial>> Updater::startTrial(const ExecPlan& plan) {
  TrialPlan t;
  t.installation = *installation_;
  {
    std::lock_guard lk(mu_);
    t.staged = staged_;
    t.version = installed_->version;
  }
  // The previous release starts again as this process was started.
  t.previous = {plan.program, plan.argv, std::nullopt, plan.handOverFd};
  t.rejectedFile = rejected_.Path();
  t.rejectedContent = rejected_.ContentWith(t.version);
  t.limit = options_.trialLimit;
  t.twoRenames = options_.twoRenameSwap;
  return Trial::Start(t);
}

// The restart did not happen: the previous release is (back) in place, this
// process keeps running it, and the new one goes.
Error Updater::abandon(const Error& why, bool swapped) {
  std::optional<Release> release;
  std::string staged, staging;
  {
    std::lock_guard lk(mu_);
    release = std::exchange(installed_, std::nullopt);
    staged = std::exchange(staged_, "");
    staging = std::exchange(staging_, "");
  }
  if (!release) return why;
  rejected_.Add(release->version);
  // The exchange again: the previous release back in the folder, the new
  // one into the staging folder, which then goes.
  if (swapped)
    if (auto r = SwapIn(*installation_, staged, {.twoRenames = options_.twoRenameSwap}); !r)
      return Error::New(fmt::format("{}; putting the previous release back failed: {}", why.Message(),
                                    r.error().Message()));
  std::error_code ignored;
  std::filesystem::remove_all(staging, ignored);
  return Error::New(fmt::format("{}; the previous release is back in place", why.Message()));
}

Result<> Updater::CanRestart() {
  auto plan = planRestart();
  if (!plan) return fail("restart", plan.error());
  return {};
}

Result<> Updater::Restart(const Context& ctx, const PrepareRestart& prepare) {
  auto plan = planRestart();
  if (!plan) return fail("restart", plan.error());
  if (auto err = ctx.Err()) return fail("restart", *err);
  auto handOver = prepare ? prepare() : Result<std::optional<std::string>>(std::nullopt);
  if (!handOver) return fail("restart", handOver.error());
  plan->handOver = *handOver;

  struct Closer {
    int& fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closeHandOver{plan->handOverFd};
  std::string staged;
  {
    std::lock_guard lk(mu_);
    staged = staged_;
  }
  // Tests that record the exec instead have no program to watch: the
  // release is swapped in at once, as a confirmed trial would.
  if (options_.exec) {
    SwapOptions swap{.twoRenames = options_.twoRenameSwap, .betweenRenames = [this] { step("renamed-aside"); }};
    if (auto r = SwapIn(*installation_, staged, swap); !r) return fail("restart", abandon(r.error(), false));
    step("swapped");
    if (auto r = options_.exec(*plan); !r) return fail("restart", abandon(r.error(), true));
    return {};
  }
  // Made now, so that the watcher can give the same hand-over to the
  // previous release.
  if (plan->handOver) {
    auto fd = MakeHandOverFile(*plan->handOver);
    if (!fd) return fail("restart", abandon(fd.error(), false));
    plan->handOverFd = *fd;
    plan->handOver.reset();
  }
  auto trial = startTrial(*plan);
  if (!trial) return fail("restart", abandon(trial.error(), false));
  step("watched");
  // The new program runs from its staging folder until it has shown that
  // it starts; the watcher swaps it in then. It is told where it belongs.
  ExecPlan onTrial = *plan;
  onTrial.program = (std::filesystem::path(staged) / installation_->program).string();
  onTrial.env.push_back((*trial)->ReadyVariable());
  onTrial.env.push_back(std::string(kReleaseProgramVariable) + "=" + plan->program);
  onTrial.keep.push_back((*trial)->ReadyDescriptor());
  Error err = ExecReplacement(onTrial);
  (*trial)->Cancel();
  return fail("restart", abandon(err, false));
}

void Updater::RemoveLeftovers() {
  // An install under way (a launch-time automatic one, say) owns its
  // staging folder: it is not a leftover.
  std::unique_lock staging(stagingMu_, std::try_to_lock);
  if (!staging.owns_lock()) return;
  if (installation_ && !RestartPending()) update::RemoveLeftovers(*installation_);
}

}  // namespace vv::update
