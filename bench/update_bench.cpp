// Self-update costs: downloading, verifying and installing a release tarball
// over loopback, and one idle tick of the update schedule (the work done
// every 15 minutes when nothing is due).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "app/app.h"
#include "base/base64.h"
#include "config/config.h"
#include "update/archive.h"
#include "update/test_support.h"
#include "update/updater.h"
#include "update/verify.h"

namespace {

namespace ut = vv::update::testing;
namespace stdfs = std::filesystem;
using namespace vv;

std::string sha256(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, EVP_sha256(), nullptr);
  return base64::Encode(std::string(reinterpret_cast<char*>(out), n));
}

// A loopback server publishing one release whose program is this benchmark's
// own executable (tens of MB, like the real programs).
struct Publisher {
  ut::TempDir dir;
  httplib::Server http;
  std::thread thread;
  int port = 0;
  std::string manifest, artifact;

  Publisher() {
    std::string self = ut::ReadFile("/proc/self/exe");
    std::vector<ut::Entry> entries = ut::ReleaseEntries("vedadu-vevad-2.0.0", "vedadu-vevad-cli", "2.0.0");
    entries[1].content = self;
    ut::WriteArchive(dir / "release.tar.gz", entries);
    artifact = ut::ReadFile(dir / "release.tar.gz");
    manifest = R"({"version":"2.0.0","artifacts":[{"url":"/files/release.tar.gz","size":)" +
               std::to_string(artifact.size()) + R"(,"digest":")" + sha256(artifact) + R"("}]})";
    http.Get("/print-agent/update-manifest",
             [this](const httplib::Request&, httplib::Response& res) { res.set_content(manifest, "application/json"); });
    http.Get("/files/release.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(artifact, "application/octet-stream");
    });
    http.set_tcp_nodelay(true);
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Publisher() {
    http.stop();
    thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
};

void BM_DownloadAndInstallTarball(benchmark::State& state) {
  Publisher pub;
  ut::WriteArchive(pub.dir / "installed.tgz", ut::ReleaseEntries("vedadu-vevad", "vedadu-vevad-cli", "1.0.0"));
  std::string apps = pub.dir / "apps";
  for (auto _ : state) {
    state.PauseTiming();
    stdfs::remove_all(apps);
    stdfs::create_directories(apps);
    (void)update::ExtractSingleFolder(pub.dir / "installed.tgz", apps);
    update::Options o;
    o.currentVersion = "1.0.0";
    o.source = *update::ManifestSource::New(update::UpdateSource(pub.url(), ""), "stable");
    o.executable = apps + "/vedadu-vevad/vedadu-vevad-cli";
    update::Updater u(std::move(o));
    state.ResumeTiming();

    auto found = u.Check(Context::Background());
    auto installed = u.DownloadAndInstall(Context::Background());
    if (!found || !*found || !installed) {
      state.SkipWithError("update failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pub.artifact.size()));
  state.counters["tarball_MB"] = static_cast<double>(pub.artifact.size()) / (1 << 20);
}
BENCHMARK(BM_DownloadAndInstallTarball)->Unit(benchmark::kMillisecond)->UseRealTime();

// A front end that does nothing.
struct QuietShell : app::Shell {
  bool HasWindow() const override { return false; }
  void ShowWindow() override {}
  void HideWindow() override {}
  void SetTrayStatus(const std::string&) override {}
  void SetTrayTooltip(const std::string&) override {}
  void SetMenuLabels(const app::MenuLabels&) override {}
  void SetTrayVisible(bool) override {}
  void Emit(std::string_view, std::string_view) override {}
  void OpenURL(const std::string&) override {}
  void SetAppearance(app::Appearance) override {}
  void SetDockVisible(bool) override {}
  void RunOnMainThread(std::function<void()> fn) override { fn(); }
  void Quit() override {}
};

// A schedule that never ticks by itself: the benchmark does the tick's work.
struct StoppedClock : Clock {
  WallTime Now() override { return RealClock().Now(); }
  std::optional<Error> Sleep(const Context& ctx, std::chrono::nanoseconds) override { return ctx.Wait(); }
};

void BM_IdleUpdateTick(benchmark::State& state) {
  Publisher pub;  // answers the launch check with an update for 2.0.0
  (void)config::Update([&](config::Config& c) {
    c.Server = pub.url();
    c.UpdateAutoInstall = true;
    // Not the current hour: nothing is installed.
    c.UpdateInstallHour = (std::chrono::duration_cast<std::chrono::hours>(
                               RealClock().Now().time_since_epoch()).count() + 12) % 24;
  });
  NullLogger log;
  QuietShell shell;
  StoppedClock clock;
  app::Options o;
  o.executable = [] { return std::string("/usr/bin/vedadu-vevad-cli"); };
  o.version = "1.0.0";
  app::App a(log, "en", o);
  a.initUpdater = [&](app::App& self) { self.setupUpdater({.clock = &clock}); };
  a.attach(shell);
  for (int i = 0; i < 500 && !a.snapshotUpdate().available; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  for (auto _ : state) {
    // The body of one tick with nothing due: configuration read, no check
    // (the last one is recent), automatic install considered and declined.
    auto cfg = config::Load();
    benchmark::DoNotOptimize(cfg->UpdateAutoCheckEnabled());
    a.maybeAutoInstall();
  }
}
BENCHMARK(BM_IdleUpdateTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Never the real user's folders.
  char tmpl[] = "/tmp/vv-update-bench-XXXXXX";
  std::string home = ::mkdtemp(tmpl);
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "TMPDIR"}) ::setenv(name, home.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(home);
  return 0;
}
