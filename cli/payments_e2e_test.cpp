// Card payments end to end: the real sandbox service and the real
// command-line agent as separate processes, with the simulated terminal or a
// bank console program played by a shell script. The crash tests kill the
// agent with SIGKILL at each step of an operation's life and check, after a
// restart, that no card was charged twice and that no outcome was lost.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "base/json.h"
#include "config/config.h"
#include "payjournal/journal.h"
#include "sandbox_fixture.h"
#include "test_process.h"

namespace vv::cli {
namespace {

using namespace std::chrono_literals;
using testing::Home;
using testing::Process;
using testing::RunProgram;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PaymentsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.Started()) << sandbox_.Output();
    auto failed = sandbox_.PairAgent(home_);
    ASSERT_FALSE(failed) << *failed;
    admin("POST", "/admin/api/config", R"({"poll_seconds": 1})");
  }

  json::Value admin(const std::string& method, const std::string& path, const std::string& body = "") {
    return sandbox_.Admin(method, path, body);
  }

  // Queues an operation and returns its id.
  std::string queueOperation(int64_t amountCents) {
    auto answer = admin("POST", "/admin/api/operations", R"({"amount_cents": )" + std::to_string(amountCents) + "}");
    const json::Value* op = answer.Find("operation");
    if (op) op = op->Find("operation");
    EXPECT_TRUE(op);
    return op ? op->Find("id")->text : "";
  }

  // Every result body the sandbox recorded, per operation, in arrival order.
  std::map<std::string, std::vector<std::string>> results() {
    std::map<std::string, std::vector<std::string>> out;
    const json::Value answer = admin("GET", "/admin/api/payment-results");
    for (auto& r : answer.Find("payment_results")->items)
      out[r.Find("operation_id")->text].push_back(r.Find("body")->text);
    return out;
  }
  bool waitForResults(const std::vector<std::string>& ids, std::chrono::seconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto got = results();
      bool all = true;
      for (auto& id : ids) all = all && got.contains(id);
      if (all) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  Process startAgent(std::vector<std::pair<std::string, std::string>> extraEnv = {}) {
    auto env = home_.Env();
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return Process({testing::CLI(), "run"}, env);
  }

  Home home_;
  testing::Sandbox sandbox_{home_, "PAY123"};
};

TEST_F(PaymentsE2E, SimulatedTerminalPaysAQueuedOperation) {
  std::string id = queueOperation(1250);
  Process agent = startAgent({{"ORVENA_PAY_DEV", "approved"}});
  ASSERT_TRUE(waitForResults({id})) << agent.Output();
  auto body = json::Parse(results()[id].at(0));
  ASSERT_TRUE(body);
  EXPECT_EQ(body->Find("attempt_id")->text, id + "-attempt-1");
  EXPECT_EQ(body->Find("status")->text, "approved");
  EXPECT_EQ(body->Find("result_code")->text, "DEV_APPROVED");
  EXPECT_EQ(body->Find("terminal_reference")->text, "dev-terminal");
  EXPECT_TRUE(body->Find("pay_started")->boolean);

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(10s), std::optional<int>(0));
  std::string out = agent.Output();
  EXPECT_NE(out.find("pay=dev:approved"), std::string::npos) << out;
  EXPECT_NE(out.find("[pay-dev] dev Pay op=" + id + " scenario=approved amount=1250 GEL"), std::string::npos) << out;
  // The operation was handed out once and not paid again after its report.
  const json::Value ops = admin("GET", "/admin/api/operations");
  EXPECT_EQ(ops.Find("operations")->items.at(0).Find("status")->text, "reported");
  EXPECT_EQ(results()[id].size(), 1u);
}

// A bank program whose answer is lost (the simulation's lost_then_declined)
// is reported as unknown; the terminal is not asked to pay again.
TEST_F(PaymentsE2E, LostAnswerIsReportedUnknown) {
  std::string id = queueOperation(500);
  Process agent = startAgent({{"ORVENA_PAY_DEV", "lost_then_declined"}});
  ASSERT_TRUE(waitForResults({id})) << agent.Output();
  auto body = json::Parse(results()[id].at(0));
  ASSERT_TRUE(body);
  EXPECT_EQ(body->Find("status")->text, "unknown");
  EXPECT_EQ(body->Find("result_code")->text, "DEV_LOST_RESPONSE");
}

// The crash tests. The terminal is a console program: one line per run in a
// counter file, a pause for as long as the test keeps a file in place, then
// an approval.
class PaymentCrashE2E : public PaymentsE2E {
 protected:
  void SetUp() override {
    PaymentsE2E::SetUp();
    if (HasFatalFailure()) return;
    counter_ = home_.Dir() + "/charges";
    pauseFile_ = home_.Dir() + "/pause";
    std::string script = home_.Dir() + "/bank.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "echo \"$1\" >> " << counter_ << "\n"
                          << "while [ -f " << pauseFile_ << " ]; do sleep 0.05; done\n"
                          << "echo APPROVED\necho RRN 123456789012\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    admin("POST", "/admin/api/config",
          R"({"terminals": [{"provider": "cli", "cli_path": ")" + script +
              R"(", "cli_args": "{operation_id}", "enabled": true}]})");
  }

  // How many times the program ran for each operation.
  std::map<std::string, int> charges() {
    std::map<std::string, int> n;
    std::istringstream in(readFile(counter_));
    for (std::string line; std::getline(in, line);) ++n[line];
    return n;
  }
  // While paused, the bank program waits: a killed agent leaves it waiting
  // until the pause ends.
  void setPause(bool on) {
    if (on)
      std::ofstream(pauseFile_) << "paused";
    else
      std::filesystem::remove(pauseFile_);
  }
  // The journal's status of an operation, read beside the running agent.
  std::string journalStatus(const std::string& id) {
    auto j = payjournal::Journal::Open(home_.Dir() + "/config/VedaduVevad");
    if (!j) return "";
    auto e = (*j)->Get(id);
    (void)(*j)->Close();
    return e ? e->Status : "";
  }
  bool waitUntil(const std::function<bool()>& cond, std::chrono::seconds limit = 15s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (cond()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // True once the server has taken up the injected fault, that is, once the
  // report it delays has arrived.
  bool faultTaken() {
    const json::Value answer = admin("GET", "/admin/api/faults");
    return answer.Find("faults") && answer.Find("faults")->items.empty();
  }
  void crash(Process& agent) {
    agent.Signal(SIGKILL);
    agent.Wait(5s);
  }

  std::string counter_, pauseFile_;
};

TEST_F(PaymentCrashE2E, KilledAtEveryStepNoDoubleChargeNoLostOutcome) {
  // 1. Killed while the bank program runs: the outcome is lost.
  setPause(true);
  std::string inTerminal = queueOperation(100);
  {
    Process agent = startAgent();
    ASSERT_TRUE(waitUntil([&] { return charges()[inTerminal] == 1; })) << agent.Output();
    crash(agent);
  }
  EXPECT_EQ(journalStatus(inTerminal), "pay_started");
  setPause(false);

  // 2. Killed after the outcome was stored, while the report is held by the
  // server (for longer than the test runs), which then refuses it: the
  // server has nothing.
  std::string stored = queueOperation(200);
  admin("POST", "/admin/api/faults",
        R"({"status": 503, "delay_ms": 600000, "path_prefix": "/api/payment-agent/operations/)" + stored + R"(/result"})");
  {
    Process agent = startAgent();
    ASSERT_TRUE(waitUntil([&] { return faultTaken(); })) << agent.Output();
    crash(agent);
  }
  EXPECT_EQ(journalStatus(stored), "approved");
  // The first restart sent the lost outcome of step 1 as unknown at once.
  EXPECT_EQ(results()[inTerminal].size(), 1u);

  // 3. Killed while the report is under way; the server records it anyway
  // once its delay is over (the agent never learns that it did). The delay
  // is the window for the kill, many times what the kill takes.
  std::string reporting = queueOperation(300);
  admin("POST", "/admin/api/faults",
        R"({"delay_ms": 10000, "path_prefix": "/api/payment-agent/operations/)" + reporting + R"(/result"})");
  {
    Process agent = startAgent();
    ASSERT_TRUE(waitUntil([&] { return faultTaken(); })) << agent.Output();
    crash(agent);
  }
  EXPECT_EQ(journalStatus(reporting), "approved");
  ASSERT_TRUE(waitForResults({reporting}, 40s));

  // 4. Killed right after the first sighting, before the terminal was asked:
  // the journal then holds the operation as "received" (written here as the
  // runner writes it; nothing external can stop the agent in that instant).
  std::string sighted = queueOperation(400);
  {
    auto j = payjournal::Journal::Open(home_.Dir() + "/config/VedaduVevad");
    ASSERT_TRUE(j);
    ASSERT_TRUE((*j)->EnsureReceived(sighted, sighted + "-attempt-1"));
    ASSERT_TRUE((*j)->Close());
  }

  // The last start: recovery, then the sighted operation is paid normally.
  Process agent = startAgent();
  ASSERT_TRUE(waitForResults({inTerminal, stored, reporting, sighted})) << agent.Output();
  ASSERT_TRUE(waitUntil([&] { return journalStatus(sighted) == "resolved"; })) << agent.Output();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(10s), std::optional<int>(0));

  // Each operation reached the bank program exactly once.
  auto ran = charges();
  for (auto& id : {inTerminal, stored, reporting, sighted}) EXPECT_EQ(ran[id], 1) << id;

  auto got = results();
  EXPECT_EQ(got[inTerminal].size(), 1u);
  auto lost = json::Parse(got[inTerminal].at(0));
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->Find("status")->text, "unknown");
  EXPECT_EQ(lost->Find("result_code")->text, "RESTART_AFTER_PAY_STARTED");
  for (auto& id : {stored, reporting, sighted}) {
    ASSERT_FALSE(got[id].empty()) << id;
    auto body = json::Parse(got[id].at(0));
    ASSERT_TRUE(body);
    EXPECT_EQ(body->Find("status")->text, "approved") << id;
  }
  // The report the server took while the agent died was sent again,
  // byte for byte.
  ASSERT_EQ(got[reporting].size(), 2u);
  EXPECT_EQ(got[reporting][0], got[reporting][1]);
  for (auto& [id, bodies] : got)
    for (auto& b : bodies) EXPECT_EQ(b, bodies.front()) << id;
  for (auto& id : {inTerminal, stored, reporting, sighted}) EXPECT_EQ(journalStatus(id), "resolved") << id;
}

}  // namespace
}  // namespace vv::cli
