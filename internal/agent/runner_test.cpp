#include "agent/runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "agent/identity.h"
#include "agent/runner_fixture.h"
#include "api/errors.h"
#include "base/fs.h"
#include "config/secret.h"
#include "printer/cups_fixture.h"

namespace vv::agent {
namespace {

using namespace std::chrono_literals;
using testing::PrivateHome;
using testing::TestPrinter;
using testing::TestServer;

constexpr const char* kHB = "POST /api/print-agent/heartbeat";
constexpr const char* kPoll = "GET /api/print-agent/jobs/next";
constexpr const char* kOkHeartbeat = R"({"config": {"printer": "", "paper_width": 80}, "venue": {"name": "Cafe"}})";

std::chrono::nanoseconds ns(std::chrono::seconds s) { return s; }

class RunnerTest : public testing::RunnerFixture {
 protected:
  void SetUp() override {
    PrivateHome::Pair(server.URL());
    server.Reply(kHB, 200, kOkHeartbeat);
    server.Reply(kPoll, 204, "");
    server.Reply("POST /api/print-agent/goodbye", 200, "{}");
  }

};

TEST(RunnerRules, ClampAndBackoff) {
  EXPECT_EQ(clampSeconds(3, 20, 5, 300), 5s);
  EXPECT_EQ(clampSeconds(0, 20, 5, 300), 20s);
  EXPECT_EQ(clampSeconds(-5, 20, 5, 300), 20s);
  EXPECT_EQ(clampSeconds(1000, 20, 5, 300), 300s);
  EXPECT_EQ(clampSeconds(45, 2, 1, 30), 30s);
  std::vector<std::chrono::seconds> pauses;
  for (int n = 1; n <= 7; ++n) pauses.push_back(backoff(n));
  EXPECT_EQ(pauses, (std::vector<std::chrono::seconds>{2s, 4s, 8s, 16s, 30s, 30s, 30s}));
}

TEST_F(RunnerTest, HeartbeatFirstThenPollsAtTheServersIntervals) {
  server.Reply(kHB, 200, R"({"config": {"poll_seconds": 1, "heartbeat_seconds": 3}})");
  ASSERT_TRUE(runFor(7));
  auto seq = server.Sequence();
  // Heartbeat every 5 s (3 is clamped up), a poll and a 1 s pause per idle turn.
  std::vector<std::string> want = {"HB", "POLL", "POLL", "POLL", "POLL", "POLL", "HB", "POLL", "POLL",
                                   "POST /api/print-agent/goodbye"};
  EXPECT_EQ(seq, want);
  for (auto d : clock.Sleeps()) EXPECT_EQ(d, ns(1s));
  EXPECT_TRUE(log.Contains("agent dev started, server " + server.URL() + ", device #7, pay=stub"));
  EXPECT_TRUE(log.Contains("agent stopped"));
}

// How the loop answers a service that fails or throttles: the pauses, the
// state shown at each pause, the requests made and the lines logged.
struct TroubleCase {
  const char* name;
  int heartbeatStatus;
  std::string heartbeatBody;
  int pollStatus;
  std::string pollBody;
  std::vector<std::chrono::nanoseconds> pauses;
  // At each pause: "online", "offline", or "offline: " and the error shown.
  std::vector<std::string> states;
  std::vector<std::string> requests;  // up to the goodbye
  std::string loggedLine;
  size_t loggedTimes;
  std::string neverLogged;  // a line prefix
};

std::string stateOf(const Snapshot& s) {
  if (s.Online) return "online";
  return s.Error.empty() ? "offline" : "offline: " + s.Error;
}

TEST(RunnerTrouble, FailuresAndRateLimits) {
  const std::string down = "offline: server error 500: down";
  const std::string badGateway = "offline: server error 502";
  const std::vector<TroubleCase> cases = {
      // Each turn a failed heartbeat and a failed poll, both counted: the
      // first turn's two failures leave no error shown, the third does.
      {"everything fails", 500, R"({"message": "down"})", 500, R"({"message": "down"})",
       {ns(4s), ns(16s), ns(30s), ns(30s), ns(30s), ns(30s)},
       {"offline", down, down, down, down, down},
       {"HB", "POLL", "HB", "POLL", "HB", "POLL", "HB", "POLL", "HB", "POLL", "HB", "POLL"},
       // Only the first failure and every tenth are logged; the first was a heartbeat.
       "heartbeat: server error 500: down", 1, "poll: "},
      // 30 s of failures later the heartbeat is due again; its success resets
      // the shared failure count, so the next failed poll starts over at 2 s.
      // Online after the heartbeat; offline from the third consecutive failure.
      {"polls fail", 200, kOkHeartbeat, 502, "<html>bad gateway</html>",
       {ns(2s), ns(4s), ns(8s), ns(16s), ns(2s)},
       {"online", "online", badGateway, badGateway, "online"},
       {"HB", "POLL", "POLL", "POLL", "POLL", "HB", "POLL"},
       "connection restored", 1, "heartbeat: "},
      // A rate-limited heartbeat pauses without polling or counting a failure.
      {"heartbeat rate-limited", 429, R"({"message": "slow down"})", 204, "",
       {ns(20s), ns(20s), ns(20s)},
       {"offline", "offline", "offline"},
       {"HB", "HB", "HB"},
       "heartbeat rate-limited, backing off", 3, "heartbeat: "},
      // A rate-limited poll pauses 20 s with one line each; the heartbeat
      // falls due again after every pause.
      {"poll rate-limited", 200, kOkHeartbeat, 429, R"({"message": "slow down"})",
       {ns(20s), ns(20s), ns(20s)},
       {"online", "online", "online"},
       {"HB", "POLL", "HB", "POLL", "HB", "POLL"},
       "poll rate-limited, backing off 20s", 3, "poll: "},
      // Good polls after failing heartbeats keep the agent online.
      {"heartbeats fail", 500, "", 204, "",
       {ns(2s), ns(2s), ns(2s)},
       {"online", "online", "online"},
       {"HB", "POLL", "HB", "POLL", "HB", "POLL"},
       "heartbeat: server error 500", 3, "poll: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateHome home;
    TestServer service;
    PrivateHome::Pair(service.URL());
    service.Reply(kHB, c.heartbeatStatus, c.heartbeatBody);
    service.Reply(kPoll, c.pollStatus, c.pollBody);
    service.Reply("POST /api/print-agent/goodbye", 200, "{}");
    MemoryLogger caseLog;
    FakeClock caseClock;
    Runner caseRunner{caseLog, caseClock};
    std::vector<std::string> states;
    auto [ctx, cancel] = WithCancel(Context::Background());
    caseClock.onSleep = [&, c = cancel, n = c.pauses.size()] {
      states.push_back(stateOf(caseRunner.Snapshot()));
      if (caseClock.Sleeps().size() >= n) c();
    };
    ASSERT_TRUE(caseRunner.Run(ctx));
    cancel();
    EXPECT_EQ(caseClock.Sleeps(), c.pauses);
    EXPECT_EQ(states, c.states);
    auto requests = c.requests;
    requests.push_back("POST /api/print-agent/goodbye");
    EXPECT_EQ(service.Sequence(), requests);
    auto lines = caseLog.Lines();
    EXPECT_EQ(static_cast<size_t>(std::count(lines.begin(), lines.end(), c.loggedLine)), c.loggedTimes);
    for (const auto& l : lines) EXPECT_FALSE(l.starts_with(c.neverLogged)) << l;
  }
}

TEST_F(RunnerTest, JobsArePrintedAcknowledgedAndRecorded) {
  TestPrinter printer;
  std::atomic<int> served = 0;
  server.On(kPoll, [&](const httplib::Request&, httplib::Response& res) {
    int n = served++;
    if (n == 0) {
      res.set_content(R"({"job": {"id": 41, "type": "receipt", "printer": ")" + printer.Name() +
                          R"(", "document": {"v": 1, "blocks": [{"t": "text", "text": "Привет"}], "cut": true}}})",
                      "application/json");
    } else if (n == 1) {
      res.set_content(R"({"job": {"id": 42, "type": "kitchen", "printer": ")" + printer.Name() +
                          R"(", "document": "not a document"}})",
                      "application/json");
    } else {
      res.status = 204;
    }
  });
  std::vector<std::string> acks;
  server.On("POST /api/print-agent/jobs/41/ack", [&](const httplib::Request& req, httplib::Response& res) {
    acks.push_back(req.body);
    res.set_content("{}", "application/json");
  });
  server.On("POST /api/print-agent/jobs/42/ack", [&](const httplib::Request& req, httplib::Response& res) {
    acks.push_back(req.body);
    res.status = 500;
  });
  ASSERT_TRUE(runFor(1));
  // Two jobs back to back without a pause, then an idle turn.
  EXPECT_EQ(server.Sequence(),
            (std::vector<std::string>{"HB", "POLL", "POST /api/print-agent/jobs/41/ack", "POLL",
                                      "POST /api/print-agent/jobs/42/ack", "POLL", "POST /api/print-agent/goodbye"}));
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(acks[0], R"({"status":"done"})");
  EXPECT_EQ(acks[1].rfind(R"({"error":"bad document: )", 0), 0u) << acks[1];
  EXPECT_NE(acks[1].find(R"("status":"failed")"), std::string::npos);
  auto received = printer.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].substr(0, 2), "\x1b\x40");
  auto snap = runner.Snapshot();
  ASSERT_EQ(snap.Jobs.size(), 2u);
  EXPECT_EQ(snap.Jobs[0].ID, 42);
  EXPECT_FALSE(snap.Jobs[0].OK);
  EXPECT_EQ(snap.Jobs[1].ID, 41);
  EXPECT_TRUE(snap.Jobs[1].OK);
  EXPECT_TRUE(log.Contains("ack #42: server error 500"));
  EXPECT_TRUE(log.Contains("job #41 (receipt) printed on \"" + printer.Name() + "\""));
}

TEST_F(RunnerTest, StoppingEndsAPrintStuckInLp) {
  // A stuck printing system: lp takes the job and never returns.
  auto tool = [&](const std::string& name, const std::string& body) {
    std::string path = home.Dir() + "/bin/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  };
  std::string started = home.Dir() + "/lp-started";
  auto cups = printer::CupsServer::Start();
  ASSERT_TRUE(cups) << cups.error().Message();
  ASSERT_TRUE((*cups)->AddRawQueue("EPSON", 1));
  setenv("CUPS_SERVER", (*cups)->Server().c_str(), 1);  // the private home puts it back
  tool("lp", "touch " + started + "; exec sleep 600");
  std::atomic<int> served = 0;
  server.On(kPoll, [&](const httplib::Request&, httplib::Response& res) {
    if (served++ == 0)
      res.set_content(R"({"job": {"id": 41, "type": "receipt", "printer": "EPSON", "document": {"v": 1, "blocks": [{"t": "sep"}]}}})",
                      "application/json");
    else
      res.status = 204;
  });
  std::string ack;
  server.On("POST /api/print-agent/jobs/41/ack", [&](const httplib::Request& req, httplib::Response& res) {
    ack = req.body;
    res.set_content("{}", "application/json");
  });

  auto [ctx, cancel] = WithCancel(Context::Background());
  std::jthread stopper([&, cancel = cancel](std::stop_token stop) {
    for (int i = 0; i < 2000 && !stop.stop_requested() && !std::filesystem::exists(started); ++i)
      std::this_thread::sleep_for(10ms);
    cancel();  // the user quits while lp hangs
  });
  ASSERT_TRUE(runner.Run(ctx));
  EXPECT_NE(ack.find(R"("status":"failed")"), std::string::npos) << ack;
  EXPECT_NE(ack.find("lp: signal: killed"), std::string::npos) << ack;
  EXPECT_EQ(server.Count("/api/print-agent/goodbye"), 1u);
}

TEST_F(RunnerTest, PrintedJobWhoseAckFailedIsAcknowledgedNotPrintedAgain) {
  TestPrinter printer;
  // The server offers jobs 41 (printable) and 42 (bad document) in turn
  // until each is acknowledged.
  std::mutex mu;
  std::set<int> acked;
  int polls = 0;
  bool ackEndpointBroken = true;
  std::vector<std::string> acks;
  // The first run is stopped from inside its fourth acknowledgement, so no
  // request of it is still on its way when the second run starts counting.
  std::function<void()> stopAfterFourAcks;
  server.On(kPoll, [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lk(mu);
    std::vector<int> open;
    for (int id : {41, 42})
      if (!acked.contains(id)) open.push_back(id);
    if (open.empty()) {
      res.status = 204;
    } else if (open[polls++ % open.size()] == 41) {
      res.set_content(R"({"job": {"id": 41, "type": "kitchen", "printer": ")" + printer.Name() +
                          R"(", "document": {"v": 1, "blocks": [{"t": "sep"}]}}})",
                      "application/json");
    } else {
      res.set_content(R"({"job": {"id": 42, "type": "kitchen", "document": "not a document"}})", "application/json");
    }
  });
  for (int id : {41, 42})
    server.On("POST /api/print-agent/jobs/" + std::to_string(id) + "/ack",
              [&, id](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lk(mu);
                acks.push_back(std::to_string(id) + " " + req.body.substr(0, 20));
                if (acks.size() == 4 && stopAfterFourAcks) stopAfterFourAcks();
                if (ackEndpointBroken) {
                  res.status = 500;
                  return;
                }
                acked.insert(id);
                res.set_content("{}", "application/json");
              });
  std::string file = *config::Dir() + "/unacked_jobs.json";
  const std::string done41 = R"(41 {"status":"done"})", failed42 = R"(42 {"error":"bad docume)";

  // While the endpoint is broken both jobs come back: 41 is printed once
  // and then only acknowledged; 42 is tried again. 41's id is kept on disk.
  {
    auto [ctx, cancel] = WithCancel(Context::Background());
    {
      std::lock_guard lk(mu);
      stopAfterFourAcks = cancel;
    }
    ASSERT_TRUE(runner.Run(ctx));
  }
  EXPECT_EQ(acks, (std::vector<std::string>{done41, failed42, done41, failed42}));
  EXPECT_EQ(printer.Received(1).size(), 1u) << "job 41 was printed again";
  EXPECT_TRUE(log.Contains("job #41 (kitchen) was printed before, acknowledging it again"));
  EXPECT_EQ(*fs::ReadFile(file), R"({"server":")" + server.URL() + R"(","device_id":7,"job_ids":[41]})");
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // After a restart, with the endpoint mended: 41 is acknowledged as done
  // without printing and forgotten.
  {
    std::lock_guard lk(mu);
    ackEndpointBroken = false;
    stopAfterFourAcks = nullptr;
    acks.clear();
    polls = 0;
  }
  Runner restarted(log, clock);
  auto [ctx, cancel] = WithCancel(Context::Background());
  clock.onSleep = [c = cancel] { c(); };  // stop at the first idle pause
  ASSERT_TRUE(restarted.Run(ctx));
  EXPECT_EQ(acks, (std::vector<std::string>{done41, failed42}));
  EXPECT_EQ(printer.Received(1).size(), 1u) << "job 41 was printed again";
  EXPECT_NE(fs::ReadFile(file)->find(R"("job_ids":[])"), std::string::npos);
}

TEST(UnackedJobs, KeepsTheNewestFiftyOfThisPairing) {
  PrivateHome home;
  auto jobs = UnackedJobs::Load("https://a.example", 7);
  for (int64_t id = 1; id <= 60; ++id) ASSERT_TRUE(jobs.Add(id));
  ASSERT_TRUE(jobs.Remove(30));
  EXPECT_TRUE(UnackedJobs::Load("https://b.example", 7).IDs().empty()) << "another server's job numbers";
  EXPECT_TRUE(UnackedJobs::Load("https://a.example", 8).IDs().empty()) << "another device's job numbers";
  auto reloaded = UnackedJobs::Load("https://a.example", 7);
  EXPECT_EQ(reloaded.IDs().size(), kMaxUnackedJobs - 1);
  EXPECT_FALSE(reloaded.Contains(10));
  EXPECT_FALSE(reloaded.Contains(30));
  EXPECT_TRUE(reloaded.Contains(11));
  EXPECT_TRUE(reloaded.Contains(60));
}

TEST_F(RunnerTest, RevokedDeviceForgetsItsPairingWithoutGoodbye) {
  server.Reply(kHB, 401, R"({"code": "revoked"})");
  auto r = runFor(100);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(api::ErrRevoked()));
  EXPECT_EQ(server.Count("/api/print-agent/goodbye"), 0u);
  EXPECT_TRUE(Is(config::LoadToken(), config::ErrTokenNotFound()));
  auto cfg = config::Load();
  EXPECT_EQ(cfg->DeviceID, 0);
  EXPECT_EQ(cfg->Server, server.URL());
  EXPECT_TRUE(log.Contains("device was disconnected on the website — removing local credentials"));
  EXPECT_FALSE(runner.Snapshot().Running);
}

TEST_F(RunnerTest, NotPairedEndsBeforeAnything) {
  config::DeleteToken();
  auto r = runner.Run(Context::Background());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrNotPaired()));
  EXPECT_TRUE(server.Log().empty());
  EXPECT_FALSE(runner.Snapshot().Running);
}

TEST_F(RunnerTest, HistorySurvivesRestartsAndIsCappedAtTen) {
  for (int i = 1; i <= 10; ++i) {
    JobResult r{.ID = i, .Type = "receipt", .OK = true, .At = clock.Now()};
    runner.RecordJob(&r);
  }
  runner.RecordPayment(PayResult{.OperationID = "op-1", .Status = "approved", .At = clock.Now()});
  auto snap = runner.Snapshot();
  ASSERT_EQ(snap.Jobs.size(), 10u);
  EXPECT_EQ(snap.Jobs[0].Type, "pay");
  EXPECT_TRUE(snap.Jobs[0].OK);
  EXPECT_EQ(snap.Jobs[1].ID, 10);
  EXPECT_EQ(snap.Jobs[9].ID, 2);
  ASSERT_TRUE(runFor(1));
  snap = runner.Snapshot();
  EXPECT_EQ(snap.Jobs.size(), 10u);
  EXPECT_FALSE(snap.LastJob.has_value());
  EXPECT_FALSE(snap.Running);
  EXPECT_FALSE(snap.Online);
}

TEST_F(RunnerTest, OnChangeOnlyForVisibleChanges) {
  std::atomic<int> calls = 0;
  runner.OnChange = [&] {
    ++calls;
    (void)runner.Snapshot();  // allowed from inside the callback
  };
  runner.SetVenuePrinters({api::VenuePrinter{}});
  EXPECT_EQ(calls, 1);
  runner.SetVenuePrinters({api::VenuePrinter{.ID = 9}});  // same length: not announced
  EXPECT_EQ(calls, 1);
  runner.UpdateOnline(true, "", 0);
  EXPECT_EQ(calls, 2);
  runner.UpdateOnline(true, "", 0);
  EXPECT_EQ(calls, 2);
  runner.RecordJob(nullptr);
  EXPECT_EQ(calls, 2);
}

// The user turns printing and payments off and removes the venue's printers
// while a heartbeat is under way: its answer, made before the server knew,
// does not undo that; the next heartbeat's answer is taken again.
TEST_F(RunnerTest, ChangesMadeDuringAHeartbeatOutliveItsAnswer) {
  const std::string before = R"({"config": {"printing_enabled": true, "payments_enabled": true},
                                 "printers": [{"id": 3, "system_name": "Bar-1"}]})";
  int heartbeats = 0;
  server.On(kHB, [&](const httplib::Request&, httplib::Response& res) {
    if (++heartbeats == 1) {
      runner.SetCaps(false, false);
      runner.SetVenuePrinters({});
    }
    res.set_content(before, "application/json");
  });
  ASSERT_TRUE(runFor(1));
  auto snap = runner.Snapshot();
  EXPECT_FALSE(snap.PrintingEnabled);
  EXPECT_FALSE(snap.PaymentsEnabled);
  EXPECT_TRUE(snap.VenuePrinters.empty());

  ASSERT_TRUE(runFor(2));
  snap = runner.Snapshot();
  EXPECT_TRUE(snap.PrintingEnabled && snap.PaymentsEnabled);
  ASSERT_EQ(snap.VenuePrinters.size(), 1u);
  EXPECT_EQ(snap.VenuePrinters[0].ID, 3);
}

// Real clock: a Wake during the poll pause sends the next heartbeat at once
// instead of after 20 s.
TEST(RunnerWake, WakeSendsTheNextHeartbeatAtOnce) {
  PrivateHome home;
  TestServer server;
  PrivateHome::Pair(server.URL());
  server.Reply(kHB, 200, R"({"config": {"poll_seconds": 30}})");
  server.Reply(kPoll, 204, "");
  server.Reply("POST /api/print-agent/goodbye", 200, "{}");
  MemoryLogger log;
  Runner runner(log);
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread t([&, c = ctx] { (void)runner.Run(c); });
  auto waitFor = [&](const std::string& path, size_t n) {
    for (int i = 0; i < 500 && server.Count(path) < n; ++i) std::this_thread::sleep_for(10ms);
    return server.Count(path);
  };
  ASSERT_EQ(waitFor("/api/print-agent/heartbeat", 1), 1u);
  // After the first poll the runner pauses; a Wake given just before the
  // pause starts is kept for it.
  ASSERT_EQ(waitFor("/api/print-agent/jobs/next", 1), 1u);
  runner.Wake();
  EXPECT_EQ(waitFor("/api/print-agent/heartbeat", 2), 2u);
  cancel();
  t.join();
  EXPECT_EQ(server.Count("/api/print-agent/goodbye"), 1u);
}

}  // namespace
}  // namespace vv::agent
