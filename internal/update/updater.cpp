#include "update/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>

#include "base/fs.h"
#include "update/archive.h"
#include "update/fetch.h"
#include "update/verify.h"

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

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// Writes the download to a private file as it arrives and reports progress
// at every 5 percent (every MiB when the size is unknown): each report
// redraws the interface, so a few dozen are plenty.
class DownloadSink {
 public:
  DownloadSink(int fd, int64_t size, std::function<void(int64_t, int64_t)> progress)
      : fd_(fd), size_(size), progress_(std::move(progress)) {}

  bool operator()(const api::BodyPart& part) {
    if (!isSuccess(part.status)) return true;  // an error page: not kept
    if (total_ == 0) total_ = size_ > 0 ? size_ : std::max<int64_t>(part.contentLength, 0);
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
  int fd_;
  int64_t size_, total_ = 0, written_ = 0, reported_ = -1;
  int writeError_ = 0;
  std::function<void(int64_t, int64_t)> progress_;
};

}  // namespace

Updater::Updater(Options options)
    : options_(std::move(options)), transport_(std::make_unique<api::Transport>(transportOptions(options_))) {}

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

Result<std::string> Updater::download(const Context& ctx, const Release& release, const std::string& staging) {
  std::string path = staging + "/download";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(fs::SysError("open", path, errno));
  DownloadSink sink(fd, release.artifact.size, [this](int64_t written, int64_t total) {
    notify({EventKind::DownloadProgress, std::nullopt, written, total});
  });
  auto got = Fetch(ctx, *transport_,
                   {release.artifact.url, {"Accept: application/octet-stream"}, std::ref(sink)});
  int closeErr = ::close(fd) == 0 ? 0 : errno;
  if (sink.WriteError()) return Fail(fs::SysError("write", path, sink.WriteError()));
  if (!got) return Fail(Error::Wrap(got.error(), "endpoint: download"));
  if (!isSuccess(got->status)) return Fail(fmt::format("endpoint: download: HTTP {}", got->status));
  if (closeErr) return Fail(fs::SysError("close", path, closeErr));
  if (release.artifact.size > 0 && sink.Written() != release.artifact.size)
    return Fail(fmt::format("endpoint: download: got {} of {} bytes", sink.Written(), release.artifact.size));
  return path;
}

Result<> Updater::install(const Context& ctx, const Release& release) {
  auto inst = FindInstallation(options_.executable.empty() ? ExecutablePath() : options_.executable);
  if (!inst) return fail("install", inst.error());
  auto staging = MakeStaging(*inst);
  if (!staging) return fail("install", staging.error());
  // Whatever fails from here on leaves the release folder as it was.
  auto cleanup = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(*staging, ignored);
  };

  auto file = download(ctx, release, *staging);
  if (!file) {
    cleanup();
    return fail("download", file.error());
  }
  notify({EventKind::Verifying, release});
  if (auto r = VerifyArtifact(release.artifact, *file, options_.publicKey); !r) {
    cleanup();
    return fail("verify", r.error());
  }
  notify({EventKind::Installing, release});
  auto folder = PrepareRelease(*inst, *staging, *file, release.artifact);
  if (!folder) {
    cleanup();
    return fail("install", folder.error());
  }
  if (auto r = SwapIn(*inst, *folder); !r) {
    cleanup();
    return fail("install", r.error());
  }
  // The staging folder now holds the replaced release, which this process
  // still runs from; the new program removes it once it has started.
  std::error_code ignored;
  std::filesystem::remove(*file, ignored);
  {
    std::lock_guard lk(mu_);
    installed_ = release;
    installation_ = *inst;
  }
  notify({EventKind::UpdateReady, release});
  return {};
}

Result<> Updater::DownloadAndInstall(const Context& ctx) {
  std::optional<Release> release;
  {
    std::lock_guard lk(mu_);
    release = pending_;
    if (release && installed_ && installed_->version == release->version) return {};
  }
  if (!release) return fail("download", Error::New("no update to install: check for updates first"));
  if (downloading_.exchange(true)) return fail("download", Error::New("an update download is already running"));
  auto r = install(ctx, *release);
  downloading_ = false;
  return r;
}

Result<ExecPlan> Updater::planRestart() {
  std::optional<Installation> inst;
  {
    std::lock_guard lk(mu_);
    if (installed_) inst = installation_;
  }
  if (!inst) return Fail("no update has been installed");
  ExecPlan plan{(std::filesystem::path(inst->folder) / inst->program).string(), OwnArguments(), std::nullopt};
  if (plan.argv.empty()) plan.argv.push_back(plan.program);
  if (auto r = CheckStartable(plan.program); !r) return Fail(r.error());
  return plan;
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
  if (options_.exec) {
    if (auto r = options_.exec(*plan); !r) return fail("restart", r.error());
    return {};
  }
  return fail("restart", ExecReplacement(*plan));
}

void Updater::RemoveLeftovers() {
  auto inst = FindInstallation(options_.executable.empty() ? ExecutablePath() : options_.executable);
  if (inst) update::RemoveLeftovers(*inst);
}

}  // namespace vv::update
