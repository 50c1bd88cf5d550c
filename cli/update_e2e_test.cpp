// Self-update end to end: the release tarball of this build unpacked into a
// temporary folder, its own `vedadu-vevad-cli web` paired to the sandbox,
// the next release published there and installed over the page's API. The
// tarballs come from scripts/package (this version) and scripts/package
// --next (the next patch version); without them the tests are skipped.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <thread>

#include "base/build_settings.h"
#include "base/json.h"
#include "payjournal/journal.h"
#include "release_fixture.h"
#include "sandbox_fixture.h"
#include "test_process.h"
#include "web_program.h"
#include "webui/test_event_reader.h"

namespace vv::cli {
namespace {

namespace fsys = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::Eventually;
using testing::Home;
using testing::ReadAll;
using testing::ReleaseName;
using testing::Tarball;
using testing::WebProgram;
using webui::testing::EventReader;

// A paired installation of release N unpacked under a private home, the
// sandbox publishing release N+1, and release N's `web` running.
class UpdateE2E : public ::testing::Test {
 protected:
  const std::string current = build::kVersion, next = testing::NextPatch(build::kVersion);

  void SetUp() override {
    if (auto missing = testing::MissingReleases(current, next); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_EQ(testing::Unpack(home, current, Apps()), Folder());
    ASSERT_TRUE(fsys::exists(Program()));

    sandbox.emplace(home, "UPD123");
    ASSERT_TRUE(sandbox->Started()) << sandbox->Output();
    auto failed = sandbox->PairAgent(home);
    ASSERT_FALSE(failed) << *failed;
    ASSERT_NO_FATAL_FAILURE(RecordPayment());

    web.emplace(home, Program());
    ASSERT_TRUE(web->Started()) << web->Address() << ReadAll(home.Dir() + "/web.stderr");
    auto state = web->Result("State");
    ASSERT_EQ(state.Find("version")->text, current);
    ASSERT_TRUE(Eventually([&] { return web->Result("State").Find("running")->boolean; }))
        << "the runner starts once paired";

    PublishNext();
  }

  // Publishes release N+1 afresh, without faults.
  void PublishNext() { sandbox->Admin("POST", "/admin/api/releases", R"({"version": ")" + next + R"(", "file": ")" + Tarball(next) + R"("})"); }

  std::string Apps() const { return home.Dir() + "/apps"; }
  // The release folder, which keeps its name across updates.
  std::string Folder() const { return Apps() + "/" + ReleaseName(current); }
  std::string Program() const { return Folder() + "/vedadu-vevad-cli"; }
  std::string AppDir() const { return home.Dir() + "/config/VedaduVevad"; }
  std::string InstalledVersion() const { return testing::MarkedVersion(Folder()); }
  std::vector<std::string> Leftovers() const { return testing::Leftovers(Apps(), Folder()); }
  std::string Stderr() const { return ReadAll(home.Dir() + "/web.stderr"); }

  // A card payment settled before the update, as the journal keeps it.
  struct Outcome {
    std::string result = "approved";
    static auto jsonFields() { return std::tuple{json::F("result", &Outcome::result)}; }
  };
  static constexpr const char* kOperation = "op-before-update";
  void RecordPayment() {
    auto journal = payjournal::Journal::Open(AppDir());
    ASSERT_TRUE(journal) << journal.error().Message();
    ASSERT_TRUE((*journal)->EnsureReceived(kOperation, "attempt-1"));
    ASSERT_TRUE((*journal)->SaveResult(kOperation, payjournal::kStatusApproved, "txn-42", Outcome{}, ""));
    ASSERT_TRUE((*journal)->MarkResolved(kOperation));
  }
  // The journal's entry of that payment, as text.
  std::string RecordedPayment() {
    auto journal = payjournal::Journal::Open(AppDir());
    if (!journal) return journal.error().Message();
    auto e = (*journal)->Get(kOperation);
    if (!e) return e.error().Message();
    return e->AttemptID + " " + e->Status + " " + e->ProviderTransactionID + " " + e->ResultPayload;
  }

  Home home;
  std::optional<testing::Sandbox> sandbox;
  std::optional<WebProgram> web;
};

TEST_F(UpdateE2E, InstallsTheNextReleaseAndRestartsIntoItOnTheSameAddress) {
  // The page as a browser has it: the secret and an event stream.
  EventReader page(web->Port(), web->Bearer());
  ASSERT_TRUE(page.WaitFor(": connected"));

  // An address without a file name and a hex digest: what arrived is told
  // by its bytes, and hex is as good as Base64.
  sandbox->Admin("POST", "/admin/api/releases/faults", R"({"unnamed_url": true, "hex_digest": true})");
  auto checked = web->Result("CheckForUpdates");
  ASSERT_TRUE(checked.Find("ok")->boolean) << checked.Find("detail")->text;
  EXPECT_EQ(checked.Find("detail")->text, "update_available");
  EXPECT_EQ(checked.Find("state")->Find("latest_version")->text, next);

  auto started = std::chrono::steady_clock::now();
  auto installed = web->Result("InstallUpdate");
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  ASSERT_TRUE(installed.Find("ok")->boolean) << installed.Find("detail")->text << Stderr();
  std::printf("download and install of %s (%ju bytes) over loopback: %lld ms\n", ReleaseName(next).c_str(),
              static_cast<uintmax_t>(fsys::file_size(Tarball(next))), static_cast<long long>(took.count()));
  EXPECT_TRUE(installed.Find("state")->Find("update_ready")->boolean);
  // The page saw the download run (over loopback it may be done before a
  // redraw shows a figure between 0 and 100).
  EXPECT_TRUE(page.WaitFor("\"update_busy\":true,\"update_progress\":")) << page.Received();
  EXPECT_EQ(InstalledVersion(), current) << "the restart swaps it in";
  auto again2 = web->Result("InstallUpdate");
  EXPECT_EQ(again2.Find("detail")->text, "restart pending: an installed update starts with the restart");
  EXPECT_TRUE(again2.Find("state")->Find("update_ready")->boolean);

  // What the update must leave alone.
  const std::string config = ReadAll(AppDir() + "/config.json"), token = ReadAll(AppDir() + "/token");
  ASSERT_FALSE(config.empty());
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(RecordedPayment(), "attempt-1 resolved txn-42 {\"result\":\"approved\"}");

  // Another program keeps trying to take the page's port; the socket is
  // handed to the new program, so the port is never free for it.
  std::atomic<bool> grabbing = true, grabbed = false;
  std::thread grabber([&] {
    while (grabbing && !grabbed) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      int one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in a{.sin_family = AF_INET, .sin_port = htons(static_cast<uint16_t>(web->Port()))};
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0) grabbed = true;
      ::close(fd);
    }
  });
  auto restarted = web->Call("RestartAfterUpdate");
  ASSERT_TRUE(restarted) << "the answer arrives before the program is replaced: " << httplib::to_string(restarted.error()) << Stderr();
  EXPECT_EQ(restarted->status, 200) << restarted->body;
  EXPECT_THAT(restarted->body, HasSubstr("\"ok\":true"));

  // The same process, now the new program, on the same address with the same secret.
  auto again = web->Proc().ReadLine(20s);
  grabbing = false;
  grabber.join();
  ASSERT_TRUE(again) << Stderr();
  EXPECT_EQ(*again, web->Address());
  EXPECT_FALSE(grabbed) << "the port was free during the restart";
  EXPECT_FALSE(web->Proc().Wait(0ms).has_value());
  // Swapped into the release folder once the new program has said it works.
  EXPECT_TRUE(Eventually([&] { return InstalledVersion() == next; })) << InstalledVersion();
  auto state = web->Client().Post("/api/call/State", web->Bearer(), "[]", "application/json");
  ASSERT_TRUE(state);
  ASSERT_EQ(state->status, 200) << "the page's secret is still valid: " << state->body;
  auto st = json::Parse(state->body);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->Find("version")->text, next);
  EXPECT_FALSE(st->Find("update_ready")->boolean) << "the new version starts with an empty status";
  EXPECT_TRUE(page.WaitEnded()) << "the old stream ended; the page reconnects by itself";
  EXPECT_TRUE(Eventually([&] { return web->Result("State").Find("running")->boolean; })) << Stderr();

  EXPECT_TRUE(Eventually([&] { return Leftovers().empty(); }))
      << "the replaced release is removed once the new program has answered";
  EXPECT_TRUE(ReadAll(AppDir() + "/config.json") == config) << "configuration unchanged";
  EXPECT_TRUE(ReadAll(AppDir() + "/token") == token) << "token unchanged";
  EXPECT_EQ(RecordedPayment(), "attempt-1 resolved txn-42 {\"result\":\"approved\"}");

  web->Proc().Signal(SIGTERM);
  EXPECT_EQ(web->Proc().Wait(10s), std::optional<int>(0)) << Stderr();
}

// Broken releases through the page: each fails with a message that says
// why, and the installed release stays and still starts. The updater's and
// the sandbox's tests have every kind of broken release; here one fails at
// the download and one only once the real program ran from the staging
// folder, and what this adds is that the program keeps serving.
TEST_F(UpdateE2E, BrokenReleasesLeaveTheCurrentReleaseInstalledAndRunning) {
  struct Case {
    std::string what, faults, detail;
  };
  const std::vector<Case> cases = {
      {"wrong digest", R"({"wrong_digest": true})", "artifact digest mismatch"},
      {"manifest version is not the program's", R"({"manifest_version": "9.9.9"})",
       "the new program reports version \"" + next + "\", not the offered \"9.9.9\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PublishNext();  // clears the faults of the case before
    sandbox->Admin("POST", "/admin/api/releases/faults", c.faults);
    auto installed = web->Result("InstallUpdate");
    EXPECT_FALSE(installed.Find("ok")->boolean);
    EXPECT_EQ(installed.Find("error")->text, "save_failed");
    EXPECT_THAT(installed.Find("detail")->text, HasSubstr(c.detail));
    EXPECT_THAT(installed.Find("state")->Find("update_error")->text, HasSubstr(c.detail));
    EXPECT_FALSE(installed.Find("state")->Find("update_busy")->boolean);
    EXPECT_FALSE(installed.Find("state")->Find("update_ready")->boolean);

    EXPECT_EQ(InstalledVersion(), current);
    auto started = testing::RunProgram({Program(), "--version"}, home.Env());
    EXPECT_EQ(started.out, current + "\n") << started.err;
    EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
    auto restart = web->Result("RestartAfterUpdate");
    EXPECT_EQ(restart.Find("detail")->text, "update not ready");
    auto state = web->Result("State");
    EXPECT_EQ(state.Find("version")->text, current);
    EXPECT_TRUE(state.Find("running")->boolean);
  }
  EXPECT_FALSE(web->Proc().Wait(0ms).has_value()) << Stderr();
}

// A manifest that names another version than its program: the automatic
// install at the current hour tries it once; the next start remembers it and
// leaves it alone, where before every start downloaded and restarted again.
// The user's own install still tries.
TEST_F(UpdateE2E, AReleaseThatFailedIsNotInstalledAgainAutomatically) {
  sandbox->Admin("POST", "/admin/api/releases/faults", R"({"manifest_version": "9.9.9"})");
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Near the turn of the hour the install hour could pass mid-test.
  if (local.tm_min == 59 && local.tm_sec > 30) GTEST_SKIP() << "too close to the next hour";
  ASSERT_TRUE(web->Result("SetUpdateAutoInstall", "[true]").Find("ok")->boolean);
  ASSERT_TRUE(web->Result("SetUpdateInstallHour", "[" + std::to_string(local.tm_hour) + "]").Find("ok")->boolean);
  auto downloads = [&] { return sandbox->Admin("GET", "/admin/api/releases").Find("release")->Find("downloads")->text; };
  auto restartWeb = [&] {
    web->Proc().Signal(SIGTERM);
    ASSERT_EQ(web->Proc().Wait(10s), std::optional<int>(0)) << Stderr();
    web.emplace(home, Program());
    ASSERT_TRUE(web->Started()) << Stderr();
  };
  const std::string log = home.Dir() + "/state/VedaduVevad/VedaduVevad.log";

  ASSERT_NO_FATAL_FAILURE(restartWeb());
  ASSERT_TRUE(Eventually([&] { return ReadAll(log).find("auto-install failed: save_failed") != std::string::npos; },
                         60s))
      << ReadAll(log);
  EXPECT_THAT(ReadAll(log), HasSubstr("not the offered \"9.9.9\""));
  EXPECT_EQ(downloads(), "1");
  EXPECT_THAT(ReadAll(AppDir() + "/rejected-updates"), HasSubstr("9.9.9"));

  ASSERT_NO_FATAL_FAILURE(restartWeb());
  ASSERT_TRUE(Eventually([&] { return ReadAll(log).find("auto-install skips rejected update 9.9.9") != std::string::npos; },
                         60s))
      << ReadAll(log);
  EXPECT_EQ(downloads(), "1") << "no second download";
  EXPECT_EQ(InstalledVersion(), current);

  auto installed = web->Result("InstallUpdate");
  EXPECT_THAT(installed.Find("detail")->text, HasSubstr("not the offered \"9.9.9\""));
  EXPECT_EQ(downloads(), "2") << "the user's own install tries again";
}

// A release that passes every check before the swap and then dies as it
// starts, before any of its own code runs, or hangs: within the trial's
// minute the previous release serves again on the same address with the
// same secret, says what happened, and leaves that version alone.
class UpdateTrialE2E : public UpdateE2E, public ::testing::WithParamInterface<const char*> {};

TEST_P(UpdateTrialE2E, TheNewReleaseIsUndoneAndThePreviousServesAgain) {
  const std::string start = GetParam();
  PublishNext();
  sandbox->Admin("POST", "/admin/api/releases",
                 R"({"version": ")" + next + R"(", "file": ")" + testing::DyingRelease(home.Dir(), next, start) + R"("})");
  auto installed = web->Result("InstallUpdate");
  ASSERT_TRUE(installed.Find("ok")->boolean) << installed.Find("detail")->text << Stderr();
  auto restarted = web->Call("RestartAfterUpdate");
  ASSERT_TRUE(restarted && restarted->status == 200) << Stderr();

  // The program this test started ends (it crashed, ended, or the watcher
  // ended it), and the previous release prints the same address again.
  EXPECT_TRUE(web->Proc().Wait(90s).has_value()) << "the new program is gone";
  auto again = web->Proc().ReadLine(90s);
  ASSERT_TRUE(again) << web->Proc().Output() << Stderr();
  EXPECT_EQ(*again, web->Address());
  // Said from its first answer on.
  auto state = web->Result("State");
  ASSERT_TRUE(state.Find("version") && state.Find("update_error")) << Stderr();
  EXPECT_EQ(state.Find("version")->text, current);
  const std::string why = start == "hang" ? "did not start within 60 s" : "stopped before it was ready";
  EXPECT_EQ(state.Find("update_error")->text,
            "version \"" + next + "\" " + why + "; the previous version runs again");
  EXPECT_TRUE(Eventually([&] { return web->Result("State").Find("running")->boolean; })) << Stderr();
  EXPECT_EQ(InstalledVersion(), current);
  EXPECT_EQ(testing::RunProgram({Program(), "--version"}, home.Env()).out, current + "\n");
  EXPECT_THAT(ReadAll(AppDir() + "/rejected-updates"), HasSubstr(next));
  EXPECT_EQ(RecordedPayment(), "attempt-1 resolved txn-42 {\"result\":\"approved\"}");

  // The previous release runs in this test's process group.
  ::kill(-web->Proc().Pid(), SIGTERM);
  EXPECT_TRUE(Eventually([&] { return !web->Client().Get("/"); }, 20s)) << "the previous release stopped";
}

INSTANTIATE_TEST_SUITE_P(DyingReleases, UpdateTrialE2E, ::testing::Values("abort", "abort-later", "hang", ""),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           if (name.empty()) return std::string("ExitsAtOnce");
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

}  // namespace
}  // namespace vv::cli
