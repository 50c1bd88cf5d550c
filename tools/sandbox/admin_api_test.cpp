// The operator's endpoints, fault injection, the request log, the local-only
// guard and the state file, over real HTTP on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "base/fs.h"
#include "sandbox/test_support.h"

namespace vv::sandbox {
namespace {

using testing::Answer;
using testing::At;
using testing::Sandbox;

TEST(Faults, StatusFaultsHitOnlyMatchingRequestsThenNormalServiceResumes) {
  Sandbox sb;
  std::string token = sb.Pair();
  struct Case {
    int status;
    const char* code;
  };
  // Each round starts with no rules left, because the round before used up both hits of its own.
  for (Case c : {Case{429, "rate_limited"}, Case{500, "server_error"}}) {
    Answer added = sb.Admin("POST", "faults",
                            R"({"status":)" + std::to_string(c.status) +
                                R"(,"count":2,"path_prefix":"/api/print-agent/jobs/next"})");
    ASSERT_EQ(added.status, 200) << added.body;
    // Another path is not affected.
    EXPECT_EQ(sb.Call("POST", "/api/print-agent/heartbeat", R"({"printers":[]})", token).status, 200);
    // The count is 2, so two polls fail. The third reaches the real handler and gets 204, as no
    // job is queued.
    for (int i = 0; i < 2; ++i) {
      Answer a = sb.Call("GET", "/api/print-agent/jobs/next", "", token);
      EXPECT_EQ(a.status, c.status);
      EXPECT_EQ(a.Text("code"), c.code);
    }
    EXPECT_EQ(sb.Call("GET", "/api/print-agent/jobs/next", "", token).status, 204);
    // A rule that has been used up disappears from the list and does not stay there with a count
    // of 0.
    EXPECT_TRUE(sb.Admin("GET", "faults").json.Find("faults")->items.empty());
  }
}

TEST(Faults, FaultsComeBeforeAuthenticationAndCanBeCleared) {
  Sandbox sb;
  // No path_prefix is sent, so the default "/api/" applies and the rule reaches every agent path.
  ASSERT_EQ(sb.Admin("POST", "faults", R"({"status":503,"count":5})").status, 200);
  // Pairing is an agent request too.
  EXPECT_EQ(sb.Call("POST", "/api/print-agent/pair", R"({"code":"ABC123"})").status, 503);
  // Sent without a token. The 503 in place of a refusal for the missing token shows that faults
  // are applied first.
  EXPECT_EQ(sb.Call("GET", "/api/print-agent/jobs/next").status, 503);
  // Admin requests never are.
  EXPECT_EQ(sb.Admin("GET", "devices").status, 200);
  EXPECT_EQ(sb.Admin("DELETE", "faults", "").status, 200);
  // Two of the five hits were used, so without the clearing this would still fail. It also shows
  // that the failed pairing above did not use up the code.
  EXPECT_EQ(sb.Call("POST", "/api/print-agent/pair", R"({"code":"ABC123"})").status, 200);
}

TEST(Faults, DelayHoldsTheAnswerThenServesNormally) {
  Sandbox sb;
  std::string token = sb.Pair();
  // Without a status the rule only holds the request back, so the poll below still ends in its
  // usual 204.
  ASSERT_EQ(sb.Admin("POST", "faults", R"({"delay_ms":400,"count":1})").status, 200);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sb.Call("GET", "/api/print-agent/jobs/next", "", token).status, 204);
  // Only a lower bound is checked, since a busy machine may take longer. The clock is a steady
  // one, so a change of the system time does not matter.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_TRUE(sb.Admin("GET", "faults").json.Find("faults")->items.empty());
}

// A test holds a request for as long as it needs, and clearing the faults
// lets it go on as if none had been set.
TEST(Faults, ClearingTheFaultsLetsAHeldRequestGo) {
  Sandbox sb;
  std::string token = sb.Pair();
  // Both a long delay and a status are set, so the 204 expected below proves that clearing drops
  // the error along with the wait.
  ASSERT_EQ(sb.Admin("POST", "faults", R"({"delay_ms":600000,"status":500,"count":1})").status, 200);
  std::thread releaser([&] {
    // A client of its own: the held request keeps the fixture's busy.
    httplib::Client admin("127.0.0.1", sb.server().Port());
    // Cleared once the request has taken the fault and is being held.
    for (;;) {
      // The rule is added before this thread starts and has a count of 1, so an empty list can
      // only mean that the poll has taken it.
      auto listed = admin.Get("/admin/api/faults");
      if (listed && listed->body.find("\"faults\":[]") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    admin.Delete("/admin/api/faults");
  });
  // Blocks until the other thread clears the faults. The join has to come after it, as that thread
  // waits for this request to arrive.
  EXPECT_EQ(sb.Call("GET", "/api/print-agent/jobs/next", "", token).status, 204);
  releaser.join();
}

TEST(Faults, StoppingLetsGoOfDelayedRequests) {
  Sandbox sb;
  // The count is left at its default of 1, so the list becomes empty as soon as the poll takes the
  // rule.
  ASSERT_EQ(sb.Admin("POST", "faults", R"({"delay_ms":600000})").status, 200);
  std::thread stopper([&] {
    // Stop once the request is being held.
    while (!sb.Admin("GET", "faults").json.Find("faults")->items.empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sb.server().Stop();
  });
  Answer a = sb.Call("GET", "/api/print-agent/jobs/next");
  stopper.join();
  EXPECT_NE(a.status, 200);  // 503, or the connection closed: never a ten-minute wait
}

TEST(Faults, BadRulesAreRefused) {
  Sandbox sb;
  // In order: neither status nor delay, a status outside 400 to 599, a count below 1, a negative
  // delay, and a number sent as a string, which already fails when the body is decoded.
  for (const char* body : {R"({})", R"({"status":200})", R"({"status":429,"count":0})", R"({"delay_ms":-1})",
                           R"({"status":"429"})"})
    EXPECT_EQ(sb.Admin("POST", "faults", body).status, 422) << body;
}

TEST(RequestLog, RecordsAgentRequestsWithStatusTimeAndBody) {
  Sandbox sb;
  std::string token = sb.Pair();
  // A request that meets a fault must be logged too, with the status the fault gave it.
  ASSERT_EQ(sb.Admin("POST", "faults", R"({"status":429,"path_prefix":"/api/print-agent/heartbeat"})").status, 200);
  sb.Call("POST", "/api/print-agent/heartbeat", R"({"printers":["A"]})", token);
  sb.Call("GET", "/api/print-agent/jobs/next", "", token);

  auto log = sb.Admin("GET", "requests").json.Find("requests")->items;
  ASSERT_EQ(log.size(), 3u);  // pair, heartbeat, poll; admin calls are not agent traffic
  EXPECT_EQ(log[0].Find("path")->text, "/api/print-agent/pair");
  EXPECT_EQ(log[1].Find("method")->text, "POST");
  EXPECT_EQ(log[1].Find("status")->text, "429");
  EXPECT_EQ(log[1].Find("body")->text, R"({"printers":["A"]})");
  EXPECT_EQ(log[2].Find("status")->text, "204");
  // Equal times are allowed, because both requests can fall within the same millisecond.
  EXPECT_LE(std::stoll(log[1].Find("at_ms")->text), std::stoll(log[2].Find("at_ms")->text));
  // The log never holds a token.
  EXPECT_EQ(sb.Admin("GET", "state").body.find(token), std::string::npos);

  // The list is still empty on the next read because neither this request nor that one is logged.
  EXPECT_EQ(sb.Admin("DELETE", "requests", "").status, 200);
  EXPECT_TRUE(sb.Admin("GET", "requests").json.Find("requests")->items.empty());
}

TEST(Admin, CodesJobsAndConfigValidation) {
  Sandbox sb;
  Answer custom = sb.Admin("POST", "codes", R"({"code":"TEST42"})");
  EXPECT_EQ(custom.Text("code"), "TEST42");
  // Sent without a code, so one is generated: two groups of four capitals or digits joined by a
  // hyphen.
  Answer random = sb.Admin("POST", "codes");
  EXPECT_TRUE(std::regex_match(random.Text("code"), std::regex("[A-Z0-9]{4}-[A-Z0-9]{4}"))) << random.Text("code");
  EXPECT_EQ(sb.Admin("GET", "codes").json.Find("codes")->items.size(), 3u);  // with the start code

  EXPECT_EQ(sb.Admin("POST", "jobs", R"({"sample":"receipt"})").status, 404) << "no device yet";
  std::string token = sb.Pair();
  // The first three have no usable content and get 422. The last names a device that does not
  // exist and gets 404, since the device is looked up before the content is checked.
  for (const char* body : {R"({})", R"({"sample":"menu"})", R"({"document":null})", R"({"sample":"receipt","device_id":9})"}) {
    int status = sb.Admin("POST", "jobs", body).status;
    EXPECT_TRUE(status == 422 || status == 404) << body << " " << status;
  }
  // The widths accepted are 0, 58 and 80.
  EXPECT_EQ(sb.Admin("POST", "config", R"({"paper_width":70})").status, 422);
  EXPECT_EQ(sb.Admin("POST", "config", R"({"device_id":5,"printer":"x"})").status, 404);

  // The broken sample is valid JSON that no agent may print, and a document
  // that is no object at all is passed on as it is.
  ASSERT_EQ(sb.Admin("POST", "jobs", R"({"sample":"broken"})").status, 200);
  ASSERT_EQ(sb.Admin("POST", "jobs", R"({"document":"not a document"})").status, 200);
  // Jobs are handed out in the order they were queued, so the broken sample comes first.
  Answer broken = sb.Call("GET", "/api/print-agent/jobs/next", "", token);
  EXPECT_EQ(At(broken.json, {"job", "document", "blocks"})->items[0].Find("t")->text, "barcode");
  // Reports job 1 as failed, after which the next poll gets job 2.
  sb.Call("POST", "/api/print-agent/jobs/1/ack", R"({"status":"failed","error":"bad"})", token);
  Answer text = sb.Call("GET", "/api/print-agent/jobs/next", "", token);
  EXPECT_NE(text.body.find(R"("document":"not a document")"), std::string::npos) << text.body;
}

TEST(Admin, StateHoldsEverything) {
  Sandbox sb;
  sb.Pair();
  Answer state = sb.Admin("GET", "state");
  ASSERT_EQ(state.status, 200);
  // Checks that the keys are there, not what they hold, since most of these lists are empty after
  // a bare pairing. The answer also has release and last_ids, which are not checked here.
  for (const char* key : {"venue", "printers", "codes", "devices", "jobs", "operations", "acks", "payment_results",
                          "heartbeats", "requests", "faults"})
    EXPECT_NE(state.json.Find(key), nullptr) << key;
}

TEST(Admin, PageIsServed) {
  Sandbox sb;
  auto r = sb.client().Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_THAT(r->get_header_value("Content-Type"), ::testing::StartsWith("text/html"));
  // The page must refer to the operator's endpoints, which tells it apart from some other HTML
  // answer.
  EXPECT_THAT(r->body, ::testing::HasSubstr("/admin/api/"));
}

TEST(Guard, ForeignHostsAndOriginsAreRefused) {
  Sandbox sb;
  // The port differs from run to run, so the sandbox's own origin has to be put together here.
  std::string self = "http://127.0.0.1:" + std::to_string(sb.server().Port());
  struct Case {
    const char* header;
    std::string value;
    int status;
  };
  // A browser sends "null" as the origin of pages that have none of their own, such as sandboxed
  // frames. Only the last case, the sandbox's own origin, may pass.
  for (const Case& c : {Case{"Origin", "http://evil.example", 403}, Case{"Origin", "null", 403},
                        Case{"Host", "evil.example:80", 403}, Case{"Origin", self, 200}}) {
    auto r = sb.client().Post("/admin/api/codes", httplib::Headers{{c.header, c.value}}, "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.header << ": " << c.value;
  }
  // The start code and the one from the accepted request. A refused request that had still run its
  // handler would make this number higher.
  EXPECT_EQ(sb.Admin("GET", "codes").json.Find("codes")->items.size(), 2u);
}

TEST(Server, RefusesNonLoopbackAddresses) {
  // The wildcard addresses of IPv4 and IPv6, an address on a local network, and a host name that
  // is not local. Start must return an error for each of them.
  for (const char* host : {"0.0.0.0", "192.168.1.10", "::", "example.com"}) {
    Options o;
    o.host = host;
    EXPECT_FALSE(Server::Start(o).has_value()) << host;
  }
  for (const char* host : {"127.0.0.1", "localhost", "127.0.0.2", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
}

// Stopped before its thread has begun to listen, a sandbox still stops
// (before, such a stop left the thread listening and the join waiting for
// ever: a test that never used its sandbox hung on a busy machine).
TEST(Server, StopsRightAfterItsStart) {
  // Each server goes out of scope as soon as it has started, so its stop races with the start of
  // its thread. Many rounds make it likely that the stop comes first at least once.
  for (int i = 0; i < 50; ++i) {
    auto s = Server::Start(Options{});
    ASSERT_TRUE(s) << s.error().Message();
  }
}

// Gives each test its own empty folder and a state path inside it. The file itself does not exist
// until a sandbox or the test writes it.
class StateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a string literal.
    char tmpl[] = "/tmp/vv-sandbox-XXXXXX";
    dir_ = mkdtemp(tmpl);
    options_.state_path = dir_ + "/state.json";
  }
  // Runs after the test body has ended, when the sandboxes declared there are already destroyed
  // and no longer use the file.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
  Options options_;
};

TEST_F(StateFile, ARestartedSandboxKeepsDevicesJobsAndResults) {
  std::string token;
  {
    // The inner scope ends this sandbox before the file is examined and before a second one opens
    // the same path.
    Sandbox sb(options_);
    token = sb.Pair();
    ASSERT_EQ(sb.Admin("POST", "jobs", R"({"sample":"kitchen"})").status, 200);
    ASSERT_EQ(sb.Admin("POST", "venue", R"({"name":"Kept"})").status, 200);
  }
  // Read and write for the owner and nothing for anyone else, which is mode 0600.
  EXPECT_EQ(std::filesystem::status(options_.state_path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto text = fs::ReadFile(options_.state_path);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find(token), std::string::npos) << "only a digest of the token is stored";

  Sandbox again(options_);
  // The token from before the restart must still be accepted, although the file does not contain
  // it as plain text.
  Answer job = again.Call("GET", "/api/print-agent/jobs/next", "", token);
  ASSERT_EQ(job.status, 200) << job.body;
  EXPECT_EQ(At(job.json, {"job", "type"})->text, "kitchen");
  // The venue's name comes back in the answer to a heartbeat, so this checks the stored name
  // through the agent's side.
  EXPECT_EQ(At(again.Call("POST", "/api/print-agent/heartbeat", "{}", token).json, {"venue", "name"})->text, "Kept");
  // Numbers go on from where they were.
  std::string second = again.Pair();
  // The device paired before the restart holds id 1. Had the counter started afresh, the new one
  // would have received the same id.
  EXPECT_EQ(again.Admin("GET", "devices").json.Find("devices")->items[1].Find("id")->text, "2");
}

TEST_F(StateFile, AStateFileThatCannotBeWrittenStopsTheStart) {
  // The parent folder is missing, so the file cannot be created. This has to show at the start,
  // with the path in the message, and not at some later save.
  options_.state_path = dir_ + "/missing-folder/state.json";
  auto s = Server::Start(options_);
  ASSERT_FALSE(s.has_value());
  EXPECT_THAT(s.error().Message(), ::testing::HasSubstr("missing-folder"));
}

TEST_F(StateFile, AnUnreadableFileStopsTheStartAndIsLeftAlone) {
  {
    // The stream is a temporary that is closed at the end of the statement, so the cut-off JSON is
    // on disk before Start reads it.
    std::ofstream(options_.state_path) << "{\"devices\": [";
  }
  auto s = Server::Start(options_);
  ASSERT_FALSE(s.has_value());
  EXPECT_THAT(s.error().Message(), ::testing::HasSubstr(options_.state_path));
  // The contents must be unchanged: a start that fell back to an empty state and saved it would
  // destroy what could still be repaired by hand.
  EXPECT_EQ(*fs::ReadFile(options_.state_path), "{\"devices\": [");
}

}  // namespace
}  // namespace vv::sandbox
