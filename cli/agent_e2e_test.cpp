// The agent end to end: the real sandbox service, the real command-line
// agent and the virtual network printer, as separate processes on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <thread>

#include "base/json.h"
#include "printer/cups_fixture.h"
#include "sandbox_fixture.h"
#include "test_process.h"

namespace vv::cli {
namespace {

using namespace std::chrono_literals;
using testing::Home;
using testing::Process;
using testing::RunProgram;

class AgentE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.Started()) << sandbox_.Output();
    url_ = sandbox_.URL();
    outDir_ = home_.Dir() + "/printed";
    std::filesystem::create_directories(outDir_);
    printer_.emplace(std::vector<std::string>{testing::CLI(), "virtual-printer", "--listen", "127.0.0.1:0", "--out",
                                              outDir_},
                     home_.Env());
    auto line = printer_->WaitFor("listening on ");
    ASSERT_TRUE(line) << printer_->Output();
    printerName_ = "tcp://" + testing::After(*line, "listening on ");

    auto failed = sandbox_.PairAgent(home_);
    ASSERT_FALSE(failed) << *failed;
  }

  json::Value admin(const std::string& method, const std::string& path, const std::string& body = "") {
    return sandbox_.Admin(method, path, body);
  }

  // The agent's requests (method and path) in arrival order.
  std::vector<json::Value> agentRequests() {
    std::vector<json::Value> out;
    const json::Value all = admin("GET", "/admin/api/requests");
    for (auto& r : all.Find("requests")->items)
      if (r.Find("path")->text.rfind("/api/", 0) == 0) out.push_back(r);
    return out;
  }
  size_t countRequests(const std::string& path) {
    size_t n = 0;
    for (auto& r : agentRequests()) n += r.Find("path")->text == path;
    return n;
  }

  std::vector<json::Value> waitForAcks(size_t n, std::chrono::seconds limit = 30s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const json::Value answer = admin("GET", "/admin/api/acks");
      auto acks = answer.Find("acks")->items;
      if (acks.size() >= n) return acks;
      std::this_thread::sleep_for(200ms);
    }
    return {};
  }

  Process startAgent(std::vector<std::pair<std::string, std::string>> extraEnv = {}) {
    auto env = home_.Env();
    env.push_back(Home::PatientStatusAnswers());
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return Process({testing::CLI(), "run"}, env);
  }
  int printerPort() const { return std::stoi(printerName_.substr(printerName_.rfind(':') + 1)); }

  Home home_;
  testing::Sandbox sandbox_{home_, "E2E123"};
  std::optional<Process> printer_;
  std::string url_, outDir_, printerName_;
};

TEST_F(AgentE2E, JobsArePrintedAcknowledgedAndTheServersSettingsTakenOver) {
  admin("POST", "/admin/api/config", R"({"printer": ")" + printerName_ + R"(", "paper_width": 58, "poll_seconds": 1})");
  admin("POST", "/admin/api/jobs", R"({"sample": "receipt", "type": "receipt"})");
  admin("POST", "/admin/api/jobs", R"({"type": "kitchen", "document": "not a document"})");

  Process agent = startAgent();
  auto acks = waitForAcks(2);
  ASSERT_EQ(acks.size(), 2u) << agent.Output();
  EXPECT_EQ(acks[0].Find("status")->text, "done");
  EXPECT_EQ(acks[1].Find("status")->text, "failed");
  EXPECT_EQ(acks[1].Find("error")->text.rfind("bad document: ", 0), 0u) << acks[1].Find("error")->text;

  // The receipt reached the printer as a 384-dot picture.
  auto printed = printer_->WaitFor("bytes");
  ASSERT_TRUE(printed);
  EXPECT_NE(printed->find("384x"), std::string::npos) << *printed;
  size_t pngs = 0;
  for (auto& e : std::filesystem::directory_iterator(outDir_)) pngs += e.path().extension() == ".png";
  EXPECT_EQ(pngs, 1u);

  // The first heartbeat went out before the first poll.
  auto reqs = agentRequests();
  std::vector<std::string> paths;
  for (auto& r : reqs) paths.push_back(r.Find("path")->text);
  auto hb = std::find(paths.begin(), paths.end(), "/api/print-agent/heartbeat");
  auto poll = std::find(paths.begin(), paths.end(), "/api/print-agent/jobs/next");
  ASSERT_NE(hb, paths.end());
  EXPECT_LT(hb - paths.begin(), poll - paths.begin());

  // The server's printer and width are in the configuration.
  auto status = RunProgram({testing::CLI(), "status", "--json"}, home_.Env());
  ASSERT_EQ(status.exitCode, 0) << status.err;
  auto st = json::Parse(status.out);
  ASSERT_TRUE(st) << status.out;
  EXPECT_TRUE(st->Find("paired")->boolean);
  EXPECT_EQ(st->Find("config")->Find("printer")->text, printerName_);
  EXPECT_EQ(st->Find("config")->Find("paper_width")->text, "58");

  // A clean stop sends exactly one goodbye.
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(10s), std::optional<int>(0)) << agent.Output();
  EXPECT_EQ(countRequests("/api/print-agent/goodbye"), 1u);
}

// A job for a print queue goes through the real printing system: lp hands it
// to a private CUPS scheduler whose raw queue delivers to the virtual printer.
TEST_F(AgentE2E, JobForAPrintQueueGoesThroughCUPS) {
  auto cups = printer::CupsServer::Start();
  ASSERT_TRUE(cups) << cups.error().Message();
  ASSERT_TRUE((*cups)->AddRawQueue("Kitchen", printerPort()));
  admin("POST", "/admin/api/jobs", R"({"sample": "kitchen", "printer": "Kitchen", "paper_width": 80})");
  Process agent = startAgent({{"CUPS_SERVER", (*cups)->Server()}});
  auto acks = waitForAcks(1, 60s);
  ASSERT_EQ(acks.size(), 1u) << agent.Output();
  EXPECT_EQ(acks[0].Find("status")->text, "done") << acks[0].Find("error")->text;
  auto printed = printer_->WaitFor("bytes", 30s);
  ASSERT_TRUE(printed) << printer_->Output();
  EXPECT_NE(printed->find("576x"), std::string::npos) << *printed;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(10s), std::optional<int>(0));
}

// A printer that cannot print is asked before the job goes out: the job is
// acknowledged failed with the reason and nothing reaches the printer. (Each
// condition's answer is the printer package's to test; this is the wiring.)
TEST_F(AgentE2E, AJobForAPrinterOutOfPaperFailsWithTheReason) {
  const std::string outDir = home_.Dir() + "/printed";
  Process printer({testing::CLI(), "virtual-printer", "--listen", "127.0.0.1:0", "--out", outDir, "--status",
                   "paper-end"},
                  home_.Env());
  auto line = printer.WaitFor("listening on ");
  ASSERT_TRUE(line) << printer.Output();
  admin("POST", "/admin/api/jobs",
        R"({"sample": "receipt", "printer": "tcp://)" + testing::After(*line, "listening on ") + R"("})");
  admin("POST", "/admin/api/config", R"({"poll_seconds": 1})");

  Process agent = startAgent();
  auto acks = waitForAcks(1);
  ASSERT_EQ(acks.size(), 1u) << agent.Output();
  EXPECT_EQ(acks[0].Find("status")->text, "failed");
  EXPECT_EQ(acks[0].Find("error")->text, "printer out of paper");
  EXPECT_TRUE(printer.WaitFor("nothing printed")) << printer.Output();
  EXPECT_TRUE(std::filesystem::is_empty(outDir));
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(10s), std::optional<int>(0)) << agent.Output();
}

TEST_F(AgentE2E, RevokedDeviceForgetsItsPairingAndRunFails) {
  Process agent = startAgent();
  for (int i = 0; i < 100 && countRequests("/api/print-agent/heartbeat") == 0; ++i) std::this_thread::sleep_for(100ms);
  admin("POST", "/admin/api/revoke", "{}");
  auto code = agent.Wait(30s);
  EXPECT_EQ(code, std::optional<int>(3)) << "the status the service unit does not restart on: " << agent.Output();
  EXPECT_NE(agent.Output().find("disconnected on the website"), std::string::npos);
  EXPECT_EQ(countRequests("/api/print-agent/goodbye"), 0u);
  auto status = RunProgram({testing::CLI(), "status", "--json"}, home_.Env());
  auto st = json::Parse(status.out);
  ASSERT_TRUE(st) << status.out;
  EXPECT_FALSE(st->Find("paired")->boolean);
  EXPECT_EQ(st->Find("config")->Find("device_id")->text, "0");
  EXPECT_EQ(st->Find("config")->Find("server")->text, url_);
  // Without a pairing, run refuses at once.
  auto again = RunProgram({testing::CLI(), "run"}, home_.Env());
  EXPECT_EQ(again.exitCode, 3);
}

// Real clock: failed polls pause at least 2 s, then at least 4 s, then
// polling resumes. (The exact schedule is the runner's, on a fake clock; a
// busy machine can only make the pauses longer.)
TEST_F(AgentE2E, ServerErrorsBackOff) {
  admin("POST", "/admin/api/faults", R"({"status": 500, "count": 2, "path_prefix": "/api/print-agent/jobs/next"})");
  Process agent = startAgent();
  std::vector<int64_t> polls;
  for (int i = 0; i < 150 && polls.size() < 4; ++i) {
    std::this_thread::sleep_for(100ms);
    polls.clear();
    for (auto& r : agentRequests())
      if (r.Find("path")->text == "/api/print-agent/jobs/next") polls.push_back(std::stoll(r.Find("at_ms")->text));
  }
  ASSERT_GE(polls.size(), 3u) << agent.Output();
  EXPECT_GE(polls[1] - polls[0], 2000);
  EXPECT_GE(polls[2] - polls[1], 4000);
  agent.Signal(SIGINT);
  EXPECT_EQ(agent.Wait(10s), std::optional<int>(0));
  EXPECT_NE(agent.Output().find("poll: server error 500"), std::string::npos);
}

}  // namespace
}  // namespace vv::cli
