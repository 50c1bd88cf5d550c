#include "update/updater.h"
#include "base/base64.h"

#include <openssl/evp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <sstream>
#include <mutex>
#include <thread>

#include "api/test_server.h"
#include "base/proc.h"
#include "update/archive.h"
#include "update/test_support.h"
#include "update/verify.h"

namespace vv::update {
namespace {

using namespace testing;
using api::testing::TestServer;
namespace stdfs = std::filesystem;

// The digest as the manifests here carry it: the raw hash in base64. EVP_Digest sets n to the
// hash's real length, 32 bytes, so the unused rest of the buffer is not encoded.
std::string sha256(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, EVP_sha256(), nullptr);
  return base64::Encode(std::string(reinterpret_cast<char*>(out), n));
}

// An installed release 1.0.0 in a temporary apps folder, and a server that
// publishes a manifest and an artifact.
class UpdaterTest : public ::testing::Test {
 protected:
  // Declared before apps and folder, whose initialisers use it.
  TempDir dir;
  std::string apps = dir / "apps";
  std::string folder = apps + "/vedadu-vevad";
  TestServer server;
  std::string manifest;  // answered at /m
  std::string artifact;  // answered at /files/<anything>
  // Guards events: the listener appends on whichever thread runs the update, and
  // OneDownloadAtATime runs an install on a second one.
  std::mutex mu;
  std::vector<Event> events;

  // Unpacks a real archive, so that the old release has the same layout as one the updater
  // installs, with its marker file and a program that can be started.
  void SetUp() override {
    WriteArchive(dir / "installed.tgz", ReleaseEntries("vedadu-vevad", "vedadu-vevad-cli", "1.0.0"));
    stdfs::create_directories(apps);
    ASSERT_TRUE(ExtractSingleFolder(dir / "installed.tgz", apps));
    serve();
  }

  // The manifest at /m, the artifact at /files/<anything>.
  void serve() {
    // The strings are read when a request arrives, not when the handler is set, so publish can
    // change the answer without setting the handler again.
    server.OnRequest([this](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/m") return res.set_content(manifest, "application/json");
      if (req.path.starts_with("/files/")) return res.set_content(artifact, "application/octet-stream");
      res.status = 404;
    });
  }

  // The manifest, and the first half of the artifact; then the download
  // either stalls past the stall limit or its connection drops.
  void serveHalf(bool stall) {
    server.OnRequest([this, stall](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/m") return res.set_content(manifest, "application/json");
      // The full size is announced but only half is sent, so the client can tell that bytes are
      // missing. For 1000 bytes, the call at offset 0 writes 500; the next call either sleeps 2 s,
      // longer than the 1 s stall limit in options(), or ends the transfer at once.
      res.set_content_provider(artifact.size(), "application/octet-stream",
                               [this, stall](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) return sink.write(artifact.data(), artifact.size() / 2);
                                 if (stall) std::this_thread::sleep_for(std::chrono::seconds(2));
                                 return false;
                               });
    });
  }

  // The manifest, and the artifact (or the asked range of it); the first
  // drops downloads break off halfway through what was asked.
  void serveDropping(int drops) {
    // The count sits behind a shared pointer, so that it lasts from one request to the next and is
    // shared by copies of the handler.
    server.OnRequest([this, left = std::make_shared<int>(drops)](const httplib::Request& req,
                                                                 httplib::Response& res) {
      if (req.path == "/m") return res.set_content(manifest, "application/json");
      // Manifest requests have returned by now, so only downloads use up the count: with 3, the
      // first three break off and the fourth is sent whole.
      const bool drop = (*left)-- > 0;
      // The provider may be called several times for one response, with a growing offset. The
      // offset of its first call is kept, because the break is placed halfway from there and would
      // move along if it were computed from the current offset.
      auto first = std::make_shared<std::optional<size_t>>();
      res.set_content_provider(artifact.size(), "application/octet-stream",
                               [this, drop, first](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (!*first) *first = offset;
                                 // For 1000 bytes, a dropped download from 0 ends at 500, one
                                 // resumed from 500 ends at 750, and one resumed from 750 ends at
                                 // 875.
                                 size_t end = drop ? **first + (artifact.size() - **first) / 2 : artifact.size();
                                 if (offset >= end) return false;
                                 return sink.write(artifact.data() + offset, std::min(length, end - offset));
                               });
    });
  }

  // How a download fails that broke off with remaining bytes still to come.
  std::string brokenOff(size_t remaining) {
    return "endpoint: download: GET \"" + server.URL() + "/files/agent.tar.gz\": transfer closed with " +
           std::to_string(remaining) + " bytes remaining to read";
  }

  // Publishes version as a .tar.gz release (digest given unless overridden).
  void publish(const std::string& version, std::vector<Entry> entries = {},
               std::optional<std::string> digest = std::nullopt, const std::string& name = "agent.tar.gz") {
    // The archive's top folder carries the version in its name, unlike the installed folder, so
    // the tests also show that the new release ends up under the old folder name.
    if (entries.empty()) entries = ReleaseEntries("vedadu-vevad-" + version, "vedadu-vevad-cli", version);
    WriteArchive(dir / "published", entries);
    // Read back from disk, so that the size and digest below describe exactly the bytes the server
    // sends.
    artifact = ReadFile(dir / "published");
    // The artifact's address is relative and has to be resolved against the manifest's:
    // files/agent.tar.gz beside /m becomes /files/agent.tar.gz. An empty digest is published as it
    // is; only nullopt has the right one computed.
    manifest = R"({"schemaVersion":1,"version":")" + version + R"(","artifacts":[{"url":"files/)" + name +
               R"(","size":)" + std::to_string(artifact.size()) + R"(,"digest":")" + digest.value_or(sha256(artifact)) +
               R"("}]})";
  }

  Options options(std::string executable = "") {
    Options o;
    o.currentVersion = "1.0.0";
    o.source = *ManifestSource::New(server.URL() + "/m", "stable");
    o.executable = executable.empty() ? folder + "/vedadu-vevad-cli" : executable;
    o.rejectedFile = dir / "rejected";
    o.stallTimeout = std::chrono::seconds(1);
    // The exec is recorded: a test that means to replace its process says so.
    o.exec = [](const ExecPlan&) -> Result<> { return {}; };
    return o;
  }

  // The installed update swapped in, as the restart does just before it
  // starts the new program (recorded here).
  void swapIn(Updater& u) {
    auto r = u.Restart(Context::Background(), nullptr);
    ASSERT_TRUE(r) << r.error().Message();
  }

  // Subscribes before handing the updater out, so the events of the first check are recorded too.
  // The listener uses the fixture, which therefore has to outlive the updater.
  std::unique_ptr<Updater> updater(std::string executable = "") {
    auto u = std::make_unique<Updater>(options(executable));
    u->Subscribe([this](const Event& e) {
      std::lock_guard lk(mu);
      events.push_back(e);
    });
    return u;
  }

  // An updater that has installed version, waiting for its restart.
  std::unique_ptr<Updater> installedUpdate(const std::string& version) {
    // Failures are reported with EXPECT, because ASSERT cannot be used in a function that returns
    // a value.
    publish(version);
    auto u = updater();
    EXPECT_TRUE(u->Check(Context::Background()));
    auto r = u->DownloadAndInstall(Context::Background());
    EXPECT_TRUE(r) << r.error().Message();
    return u;
  }

  // How many progress events arrive depends on how the data is split up, so equal neighbours are
  // merged and only the order of the stages is compared.
  std::vector<EventKind> kinds() {
    std::lock_guard lk(mu);
    std::vector<EventKind> out;
    for (const auto& e : events)
      if (out.empty() || out.back() != e.kind) out.push_back(e.kind);  // progress runs collapsed
    return out;
  }

  // Reads the marker file, newline included, without starting anything. It can differ from
  // startedVersion after a plain-file update, which replaces the program but keeps the marker.
  std::string installedVersion() { return ReadFile(folder + "/.vedadu-vevad-release"); }

  // What the installed program says it is.
  std::string startedVersion() {
    // A program that does not start yields the error text instead of a version, so a failed
    // comparison shows the reason.
    auto out = proc::Run(Context::Background(), {.argv = {folder + "/vedadu-vevad-cli", "--version"}});
    return out.Ok() ? out.out : out.error->Message();
  }

  void reinstallOld() {
    // Removes the whole apps folder, so staging folders of an earlier round go too and leftovers()
    // starts out empty.
    stdfs::remove_all(apps);
    stdfs::create_directories(apps);
    ASSERT_TRUE(ExtractSingleFolder(dir / "installed.tgz", apps));
  }

  // Lists whatever stands beside the release folder, hidden names included, in no particular
  // order.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(apps))
      if (e.path().filename() != "vedadu-vevad") names.push_back(e.path().filename());
    return names;
  }
};

TEST_F(UpdaterTest, ChecksDownloadsAndSwapsTheReleaseIn) {
  publish("1.1.0");
  auto u = updater();
  auto found = u->Check(Context::Background());
  ASSERT_TRUE(found) << found.error().Message();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "1.1.0");
  auto req = server.Requests().front();
  EXPECT_EQ(req.target, "/m?arch=amd64&channel=stable&platform=linux&version=1.0.0");
  EXPECT_EQ(req.Header("Accept"), "application/json");
  EXPECT_FALSE(req.HasHeader("Authorization"));

  auto r = u->DownloadAndInstall(Context::Background());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(server.Last().Header("Accept"), "application/octet-stream");
  EXPECT_EQ(installedVersion(), "1.0.0\n") << "the restart swaps it in";
  swapIn(*u);
  EXPECT_EQ(installedVersion(), "1.1.0\n");
  EXPECT_EQ(kinds(), (std::vector<EventKind>{EventKind::CheckStarted, EventKind::UpdateAvailable,
                                             EventKind::DownloadProgress, EventKind::Verifying,
                                             EventKind::Installing, EventKind::UpdateReady}));
  int64_t last = 0;
  for (const auto& e : events) {
    if (e.kind != EventKind::DownloadProgress) continue;
    EXPECT_GE(e.written, last);
    EXPECT_EQ(e.total, static_cast<int64_t>(artifact.size()));
    last = e.written;
  }
  EXPECT_EQ(last, static_cast<int64_t>(artifact.size()));

  // The replaced release waits beside it until the new program removes it.
  auto old = leftovers();
  ASSERT_EQ(old.size(), 1u);
  EXPECT_TRUE(old[0].starts_with(kStagingPrefix));
  EXPECT_EQ(stdfs::status(apps + "/" + old[0]).permissions() & stdfs::perms::all, stdfs::perms::owner_all);
  // Another release folder's download beside it is not touched.
  std::string other = std::string(kStagingPrefix) + "vedadu-vevad-beta-x1y2z3";
  stdfs::create_directory(apps + "/" + other);
  updater()->RemoveLeftovers();
  EXPECT_EQ(leftovers(), std::vector<std::string>{other});
}

// Each case breaks one stage and then expects the same outcome: the returned error is also the
// last event, the old release is in place and no staging folder remains.
TEST_F(UpdaterTest, FailedInstallsLeaveTheReleaseAlone) {
  struct Case {
    const char* what;
    std::function<void()> setUp;
    const char* stage;
    // Null where the text depends on the artifact's size; the loop below builds it then.
    const char* error;
  };
  // A handler set by one case stays for the next, so the order matters: a case added after the
  // refused download has to set its own handler, as the later ones do.
  const Case cases[] = {
      {"wrong digest", [&] { publish("1.1.0", {}, sha256("something else")); }, "verify", "artifact digest mismatch"},
      {"no digest", [&] { publish("1.1.0", {}, ""); }, "verify", "artifact has no digest"},
      {"two top-level folders",
       [&] { publish("1.1.0", {File("a/vedadu-vevad-cli", "x", 0755), File("b/.vedadu-vevad-release", "x")}); },
       "install", "archive holds more than one top-level entry"},
      {"no program in it", [&] { publish("1.1.0", {File("a/.vedadu-vevad-release", "x")}); }, "install",
       "the new release has no program \"vedadu-vevad-cli\""},
      {"download refused",
       [&] {
         publish("1.1.0");
         server.OnRequest([this](const httplib::Request& req, httplib::Response& res) {
           if (req.path == "/m") return res.set_content(manifest, "application/json");
           res.status = 503;
           res.set_content("busy", "text/plain");
         });
       },
       "download", "endpoint: download: HTTP 503"},
      {"shorter than the manifest says",
       [&] {
         // Puts back the normal handler, which the case before replaced by one that refuses
         // downloads.
         serve();
         publish("1.1.0");
         // The digest fits the bytes sent and only the size is 100 too large, so it is the length
         // check that has to fail, before verification starts.
         manifest = R"({"version":"1.1.0","artifacts":[{"url":"files/agent.tar.gz","size":)" +
                    std::to_string(artifact.size() + 100) + R"(,"digest":")" + sha256(artifact) + R"("}]})";
       },
       "download", nullptr},
      {"stalled halfway",
       [&] {
         publish("1.1.0");
         serveHalf(/*stall=*/true);
       },
       "download", "no data received for 1 s"},
      // The resumed download starts again from the beginning and breaks off
      // at the same place: nothing new came, so it is given up.
      {"dropped halfway, the range ignored",
       [&] {
         publish("1.1.0");
         serveHalf(/*stall=*/false);
       },
       "download", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    events.clear();
    // The server keeps the requests of all cases, so one case is counted by the difference.
    const size_t requestsBefore = server.Requests().size();
    c.setUp();
    // A new updater for each case, though the rejected file is shared: version 1.1.0 is still
    // installed on request after it was rejected, since Rejected only advises the automatic
    // install.
    auto u = updater();
    ASSERT_TRUE(u->Check(Context::Background()));
    auto r = u->DownloadAndInstall(Context::Background());
    ASSERT_FALSE(r);
    if (c.error && std::string_view(c.what) == "stalled halfway") {
      EXPECT_TRUE(r.error().Message().ends_with(c.error)) << r.error().Message();
    } else if (c.error) {
      EXPECT_EQ(r.error().Message(), c.error);
    } else if (std::string_view(c.what) == "shorter than the manifest says") {
      EXPECT_EQ(r.error().Message(), "endpoint: download: got " + std::to_string(artifact.size()) + " of " +
                                         std::to_string(artifact.size() + 100) + " bytes");
    } else {
      // Half is rounded down when sending, so the remainder is the size minus that half: of 1001
      // bytes 500 arrive and 501 are missing.
      EXPECT_EQ(r.error().Message(), brokenOff(artifact.size() - artifact.size() / 2))
          << "the second attempt broke off at the same place";
      // Using up all resumes would take four attempts; a resume that brings nothing new ends the
      // download after two.
      EXPECT_EQ(server.Requests().size() - requestsBefore, 3u) << "the manifest and two attempts";
    }
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, EventKind::Failed);
    EXPECT_EQ(events.back().stage, c.stage);
    EXPECT_EQ(events.back().message, r.error().Message());
    EXPECT_EQ(installedVersion(), "1.0.0\n");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_FALSE(u->Restart(Context::Background(), nullptr)) << "nothing installed, nothing to start";
  }
}

// A download whose connection breaks off is resumed where it stopped, up to
// kDownloadResumes times; one break more and it fails like any other.
TEST_F(UpdaterTest, DroppedDownloadsResumeWhereTheyStopped) {
  for (int drops : {kDownloadResumes, kDownloadResumes + 1}) {
    SCOPED_TRACE(drops);
    reinstallOld();
    const size_t requestsBefore = server.Requests().size();
    publish("1.1.0");
    serveDropping(drops);
    auto u = updater();
    ASSERT_TRUE(u->Check(Context::Background()));
    auto r = u->DownloadAndInstall(Context::Background());

    auto requests = server.Requests();
    std::vector<std::string> ranges;
    for (size_t i = requestsBefore + 1; i < requests.size(); ++i) ranges.push_back(requests[i].Header("Range"));
    // Each attempt asks for the rest, from where the broken one stopped.
    std::vector<std::string> asked = {""};
    size_t left = artifact.size();  // what the last attempt asked for
    for (size_t got = 0; asked.size() <= kDownloadResumes;) {
      got += left / 2;
      left -= left / 2;
      asked.push_back("bytes=" + std::to_string(got) + "-");
    }
    EXPECT_EQ(ranges, asked);
    if (drops <= kDownloadResumes) {
      ASSERT_TRUE(r) << r.error().Message();
      swapIn(*u);
      EXPECT_EQ(installedVersion(), "1.1.0\n");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), brokenOff(left - left / 2));
      EXPECT_EQ(installedVersion(), "1.0.0\n");
      EXPECT_TRUE(leftovers().empty());
    }
  }
}

// An answer of 404 or 204 means that no update is offered and is no error; the other statuses fail
// the check and are named in the message.
TEST_F(UpdaterTest, ManifestAnswers) {
  struct Case {
    int status;
    const char* error;  // nullptr: no update
  };
  const Case cases[] = {{404, nullptr}, {204, nullptr}, {500, "endpoint: manifest request failed: HTTP 500"},
                        {403, "endpoint: manifest request failed: HTTP 403"}};
  for (const auto& c : cases) {
    events.clear();
    server.Answer(c.status, c.status == 204 ? "" : "{}");
    auto r = updater()->Check(Context::Background());
    if (!c.error) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_FALSE(r->has_value());
      EXPECT_EQ(events.back().kind, EventKind::NoUpdate);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.error);
      EXPECT_EQ(events.back().kind, EventKind::Failed);
      EXPECT_EQ(events.back().stage, "check");
    }
  }
}

TEST_F(UpdaterTest, RefusesInstallsItCannotReplace) {
  publish("1.1.0");
  // A program that exists but has no marker file beside or above it. The one in /usr/bin is not
  // created here.
  WriteFile(dir / "build/bin/vedadu-vevad-cli", "#!/bin/sh\n", 0755);
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/vedadu-vevad-cli", "cannot self-update: installed by the system package manager: update it with apt"},
      {dir / "build/bin/vedadu-vevad-cli", "cannot self-update: " + dir / "build/bin/vedadu-vevad-cli" +
                                               " is not in an unpacked release folder (no .vedadu-vevad-release file)"},
  };
  for (const auto& [exe, error] : cases) {
    auto u = updater(exe);
    ASSERT_TRUE(u->Check(Context::Background()));
    auto r = u->DownloadAndInstall(Context::Background());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), error);
  }
  // One manifest request for each case: checking still works for such an installation, and the
  // refusal comes before a download starts.
  EXPECT_EQ(server.Requests().size(), 2u) << "nothing is downloaded for an install that cannot happen";
}

TEST(Installation, FoundByTheMarkerBesideOrAboveTheProgram) {
  TempDir dir;
  // Only the markers are written: the folder is found from the program's path even though no
  // program exists there. The program is reported relative to the folder, as the nested case shows
  // with bin/vedadu-vevad.
  WriteFile(dir / "flat/.vedadu-vevad-release", "");
  WriteFile(dir / "nested/.vedadu-vevad-release", "");
  auto flat = FindInstallation(dir / "flat/vedadu-vevad");
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->folder, dir / "flat");
  EXPECT_EQ(flat->program, "vedadu-vevad");
  auto nested = FindInstallation(dir / "nested/bin/vedadu-vevad");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->folder, dir / "nested");
  EXPECT_EQ(nested->program, "bin/vedadu-vevad");
}

TEST_F(UpdaterTest, RestartStartsTheInstalledProgramAfterPreparing) {
  publish("1.1.0");
  std::vector<std::string> order;
  Options o;
  o.currentVersion = "1.0.0";
  o.source = *ManifestSource::New(server.URL() + "/m", "stable");
  o.executable = folder + "/vedadu-vevad-cli";
  // Records the plan and answers success, so Restart returns here, whereas a real exec would
  // replace the test process. The shared list shows that prepare ran first and that its secret
  // reached the plan.
  o.exec = [&](const ExecPlan& plan) -> Result<> {
    order.push_back("exec " + plan.program + " secret=" + plan.handOver.value_or(""));
    return {};
  };
  Updater u(o);
  ASSERT_TRUE(u.Check(Context::Background()));
  ASSERT_TRUE(u.DownloadAndInstall(Context::Background()));
  auto r = u.Restart(Context::Background(), [&]() -> Result<std::optional<std::string>> {
    order.push_back("prepare");
    return std::optional<std::string>("tok");
  });
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(order, (std::vector<std::string>{"prepare", "exec " + folder + "/vedadu-vevad-cli secret=tok"}));

  // A front end that cannot stop keeps the old program running.
  order.clear();
  // The recorded exec started nothing, so the installed release can be restarted again. This time
  // prepare fails, and the empty list shows that exec was not reached.
  auto refused = u.Restart(Context::Background(), [&]() -> Result<std::optional<std::string>> {
    return Fail("window busy");
  });
  ASSERT_FALSE(refused);
  EXPECT_TRUE(order.empty());
}

TEST_F(UpdaterTest, PlainFileReplacesTheProgramOnly) {
  WriteFile(folder + "/other-program", "keep me", 0755);
  artifact = ReleaseProgram("2.0.0");
  manifest = R"({"version":"2.0.0","artifacts":[{"url":"/files/vedadu-vevad-cli","digestAlgo":"sha256","digest":")" +
             sha256(artifact) + R"("}]})";
  auto u = updater();
  ASSERT_TRUE(u->Check(Context::Background()));
  auto r = u->DownloadAndInstall(Context::Background());
  ASSERT_TRUE(r) << r.error().Message();
  swapIn(*u);
  EXPECT_EQ(ReadFile(folder + "/vedadu-vevad-cli"), artifact);
  EXPECT_EQ(ReadFile(folder + "/other-program"), "keep me");
  EXPECT_EQ(installedVersion(), "1.0.0\n") << "the marker comes along";
}

TEST_F(UpdaterTest, OneDownloadAtATime) {
  publish("1.1.0");
  std::promise<void> started, release;
  auto releaseFuture = release.get_future().share();
  server.OnRequest([&, releaseFuture](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/m") return res.set_content(manifest, "application/json");
    started.set_value();
    releaseFuture.wait();
    res.set_content(artifact, "application/octet-stream");
  });
  auto u = updater();
  ASSERT_TRUE(u->Check(Context::Background()));
  auto first = std::async(std::launch::async, [&] { return u->DownloadAndInstall(Context::Background()); });
  started.get_future().wait();
  auto second = u->DownloadAndInstall(Context::Background());
  release.set_value();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), "an update download is already running");
  EXPECT_TRUE(first.get());
  swapIn(*u);
  EXPECT_EQ(installedVersion(), "1.1.0\n");
}

TEST_F(UpdaterTest, ASecondInstallWaitsForTheRestartAndTheWayBackStays) {
  auto u = installedUpdate("1.1.0");
  publish("1.2.0");
  ASSERT_TRUE(u->Check(Context::Background()));
  auto second = u->DownloadAndInstall(Context::Background());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), kRestartPending);
  EXPECT_TRUE(u->RestartPending());
  u->RemoveLeftovers();
  EXPECT_EQ(leftovers().size(), 1u) << "the prepared release waits for the restart";
  EXPECT_EQ(installedVersion(), "1.0.0\n");
  swapIn(*u);
  u->RemoveLeftovers();
  EXPECT_EQ(leftovers().size(), 1u) << "the replaced release stays until the new program has started";
  EXPECT_EQ(installedVersion(), "1.1.0\n");
}

// The installed program cannot be started after all: the previous release
// goes back in place, this process keeps running it, and the new version is
// not tried again by itself.
TEST_F(UpdaterTest, ExecFailureRollsBack) {
  publish("1.1.0");
  Options o = options();
  o.exec = nullptr;
  Updater real(o);
  auto* u = &real;
  u->Subscribe([this](const Event& e) {
    std::lock_guard lk(mu);
    events.push_back(e);
  });
  ASSERT_TRUE(u->Check(Context::Background()));
  ASSERT_TRUE(u->DownloadAndInstall(Context::Background()));
  // Broken after it was proven: the exec itself fails.
  ASSERT_EQ(leftovers().size(), 1u);
  for (const auto& e : stdfs::recursive_directory_iterator(apps + "/" + leftovers()[0]))
    if (e.path().filename() == "vedadu-vevad-cli") WriteFile(e.path(), "not a program", 0755);
  bool prepared = false;
  auto r = u->Restart(Context::Background(), [&]() -> Result<std::optional<std::string>> {
    prepared = true;
    return std::nullopt;
  });
  ASSERT_FALSE(r);
  EXPECT_TRUE(prepared);
  // The new program was to run from its staging folder, on trial.
  const std::string message = r.error().Message();
  EXPECT_TRUE(message.starts_with("exec " + apps + "/.vedadu-vevad-update-")) << message;
  EXPECT_TRUE(message.ends_with("/vedadu-vevad-cli: exec format error; the previous release is back in place")) << message;
  EXPECT_EQ(events.back().stage, "restart");
  EXPECT_EQ(installedVersion(), "1.0.0\n");
  EXPECT_EQ(startedVersion(), "1.0.0\n");
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(u->RestartPending());
  EXPECT_TRUE(u->Rejected("1.1.0"));
  EXPECT_FALSE(updater()->Rejected("1.2.0"));
}

// kill -9 (or a power cut, as far as a process can tell) at each step from
// the finished download to the prepared release leaves the release folder
// as it was; the next start clears what was left beside it.
TEST_F(UpdaterTest, KilledAtAnyStepLeavesAReleaseThatStarts) {
  publish("1.1.0");
  for (std::string step : {"downloaded", "verified", "extracted", "proven", "flushed"}) {
    SCOPED_TRACE(step);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Options o = options();
      o.onStep = [&](std::string_view at) {
        if (at == step) ::kill(::getpid(), SIGKILL);
      };
      Updater u(std::move(o));
      if (u.Check(Context::Background())) (void)u.DownloadAndInstall(Context::Background());
      ::_exit(3);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(installedVersion(), "1.0.0\n");
    EXPECT_EQ(startedVersion(), "1.0.0\n");
    EXPECT_FALSE(leftovers().empty());
    updater()->RemoveLeftovers();
    EXPECT_TRUE(leftovers().empty());
    reinstallOld();
  }
}

}  // namespace
}  // namespace vv::update

namespace vv::update {
namespace {

// A release that passed every check and still fails as it starts: the
// watcher that the restart leaves behind starts the previous release again,
// however far the restart got. The new release runs from its staging folder
// until it confirms, so the release folder (what a power cut would start)
// holds the previous release all along, and the new one only once
// confirmed.
TEST_F(UpdaterTest, ANewReleaseThatDoesNotConfirmItsStartIsUndone) {
  struct Case {
    const char* what;
    const char* start;     // what the new program does (testdata/release_program.cpp)
    bool twoRenames;       // the swap's fallback
    const char* killedAt;  // the old program killed at this step of the restart
    const char* told;      // what the watcher tells the previous release; "" when the new one stays
  };
  const Case cases[] = {
      {"aborts before main", "abort", false, "", "1.1.0 stopped"},
      {"ends at once without serving", "", false, "", "1.1.0 stopped"},
      {"hangs", "hang", false, "", "1.1.0 hung 2"},
      {"confirms", "confirm", false, "", ""},
      {"old program killed once watched", "confirm", false, "watched", "1.1.0 stopped"},
      {"two renames, aborts", "abort", true, "", "1.1.0 stopped"},
      {"two renames, confirms", "confirm", true, "", ""},
  };
  // Orphans (the watcher, the programs it starts) come back to this process.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string starts = dir / "starts";
  ::setenv("VV_TEST_STARTS", starts.c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reinstallOld();
    stdfs::remove(starts);
    stdfs::remove(dir / "rejected");
    publish("1.1.0", ReleaseEntries("vedadu-vevad-1.1.0", "vedadu-vevad-cli", "1.1.0", c.start));
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Options o = options();
      o.exec = nullptr;
      o.trialLimit = std::chrono::seconds(2);
      o.twoRenameSwap = c.twoRenames;
      std::string killAt = c.killedAt;
      o.onStep = [&](std::string_view at) {
        if (at == killAt) ::kill(::getpid(), SIGKILL);
      };
      Updater u(std::move(o));
      if (u.Check(Context::Background()) && u.DownloadAndInstall(Context::Background()))
        (void)u.Restart(Context::Background(), [] { return Result<std::optional<std::string>>("page 1234"); });
      ::_exit(3);
    }
    if (std::string_view(c.start) == "hang") {
      // On trial: the new program runs, and the release folder still holds
      // the previous release.
      for (int i = 0; i < 500 && ReadFile(starts).find("1.1.0 ") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_NE(ReadFile(starts).find("1.1.0 "), std::string::npos) << "the new program started";
      EXPECT_EQ(installedVersion(), "1.0.0\n") << "a power cut now starts the previous release";
      EXPECT_EQ(startedVersion(), "1.0.0\n");
    }
    // Every process of the restart has ended: the new program, the watcher,
    // and the previous release it started again.
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    const bool undone = *c.told != '\0';
    EXPECT_EQ(installedVersion(), undone ? "1.0.0\n" : "1.1.0\n");
    // The previous release's start, with the same hand-over as the new one.
    std::string previousStart;
    std::istringstream lines(ReadFile(starts));
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("1.0.0 ")) previousStart += line + "\n";
    EXPECT_EQ(previousStart, undone ? "1.0.0 [" + std::string(c.told) + "] handed [page 1234]\n" : "");
    EXPECT_EQ(updater()->Rejected("1.1.0"), undone);
    EXPECT_EQ(startedVersion(), undone ? "1.0.0\n" : "1.1.0\n");
  }
  ::unsetenv("VV_TEST_STARTS");
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace vv::update
