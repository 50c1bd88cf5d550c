// The management page's server end to end: `vedadu-vevad-cli web` as a
// child process with a private home, spoken to over real HTTP on loopback,
// with the sandbox service and the virtual printer where a test pairs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/build_settings.h"
#include "base/fs.h"
#include "base/json.h"
#include "base/test_silent_server.h"
#include "base/time.h"
#include "lock/holder.h"
#include "lock/lock.h"
#include "release_fixture.h"
#include "sandbox_fixture.h"
#include "test_process.h"
#include "web_program.h"
#include "webui/test_event_reader.h"

namespace vv::cli {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::Home;
using testing::Process;
using testing::WebProgram;
using webui::testing::EventReader;

TEST(WebE2E, PrintsOnlyThePageAddressAndGuardsTheAPI) {
  Home home;
  WebProgram web(home);
  ASSERT_TRUE(web.Started()) << web.Address();
  EXPECT_GE(web.Secret().size(), 22u) << "at least 128 random bits";

  // The secret address serves the page and sets no cookie; the API answers
  // to the secret sent as a header.
  auto entry = web.Client().Get("/?token=" + web.Secret());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->status, 200);
  EXPECT_FALSE(entry->has_header("Set-Cookie"));
  auto state = web.Client().Post("/api/call/State", web.Bearer(), "", "application/json");
  ASSERT_TRUE(state);
  ASSERT_EQ(state->status, 200) << state->body;
  auto st = json::Parse(state->body);
  ASSERT_TRUE(st) << state->body;
  ASSERT_FALSE(st->members.empty());
  EXPECT_EQ(st->members.front().first, "lang");
  EXPECT_FALSE(st->Find("paired")->boolean);

  // Refusals.
  const std::string port = std::to_string(web.Port());
  struct Refusal {
    std::string what;
    httplib::Headers headers;
    int status;
  };
  for (const auto& r : std::vector<Refusal>{
           {"no secret", {}, 401},
           {"wrong secret", {{"Authorization", "Bearer " + std::string(web.Secret().size(), 'x')}}, 401},
           {"foreign origin", {{"Authorization", "Bearer " + web.Secret()}, {"Origin", "http://evil.example"}}, 403},
           {"foreign host", {{"Authorization", "Bearer " + web.Secret()}, {"Host", "evil.example:" + port}}, 403},
           {"another site", {{"Authorization", "Bearer " + web.Secret()}, {"Sec-Fetch-Site", "cross-site"}}, 403},
           {"the secret as a cookie", {{"Cookie", "vv_session=" + web.Secret()}}, 401},
       }) {
    auto res = web.Client().Post("/api/call/State", r.headers, "[]", "application/json");
    ASSERT_TRUE(res) << r.what;
    EXPECT_EQ(res->status, r.status) << r.what;
  }

  // Wrong commands and arguments: clear errors, not crashes.
  struct Bad {
    std::string name, args;
    int status;
  };
  for (const auto& b : std::vector<Bad>{{"SetPaperWidth", R"(["eighty"])", 400},
                                        {"SetPaperWidth", "[]", 400},
                                        {"Pair", R"(["ABC123"])", 400},
                                        {"RemoveVenuePrinter", "[1.5]", 400},
                                        {"SetPrintingEnabled", "not json", 400},
                                        {"Reboot", "[]", 404}}) {
    auto res = web.Call(b.name, b.args);
    ASSERT_TRUE(res) << b.name << " " << b.args;
    EXPECT_EQ(res->status, b.status) << b.name << " " << b.args << ": " << res->body;
    auto v = json::Parse(res->body);
    ASSERT_TRUE(v && v->Find("error")) << res->body;
    EXPECT_FALSE(v->Find("error")->text.empty());
  }
  EXPECT_EQ(web.Result("State").kind, json::Kind::Object) << "still serving after the bad calls";

  web.Proc().Signal(SIGTERM);
  EXPECT_EQ(web.Proc().Wait(5s), std::optional<int>(0));
  EXPECT_EQ(web.Proc().Output(), web.Address() + "\n") << "standard output holds the address alone";
}

TEST(WebE2E, EventsReachEveryPageAndQuitEndsTheProgram) {
  Home home;
  WebProgram web(home);
  ASSERT_TRUE(web.Started()) << web.Address();
  EventReader first(web.Port(), web.Bearer());
  EventReader second(web.Port(), web.Bearer());
  ASSERT_TRUE(first.WaitFor(": connected"));
  ASSERT_TRUE(second.WaitFor(": connected"));

  auto result = web.Result("SetTheme", R"(["dark"])");
  ASSERT_NE(result.Find("ok"), nullptr);
  EXPECT_TRUE(result.Find("ok")->boolean);
  EXPECT_EQ(result.Find("state")->Find("theme")->text, "dark");
  for (EventReader* page : {&first, &second}) EXPECT_TRUE(page->WaitFor("\"theme\":\"dark\"")) << page->Received();
  EXPECT_THAT(first.Received(), HasSubstr("event: state\ndata: {\"lang\":"));

  auto quit = web.Call("Quit");
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->status, 200);
  EXPECT_EQ(quit->body, "null");
  EXPECT_EQ(web.Proc().Wait(5s), std::optional<int>(0));
  EXPECT_TRUE(first.WaitEnded());
}

// A paired agent whose server takes requests and never answers: the update
// check at launch and one asked for from the page both hang on it (each has
// 45 s of its own), and the runner holds the lock. Quit still ends the
// program within 3 s, and the lock is free for the next copy.
TEST(WebE2E, QuitDuringAnUpdateCheckEndsWithinThreeSeconds) {
  Home home;
  test_support::SilentServer silent;
  const std::string appDir = home.Dir() + "/config/VedaduVevad";
  std::filesystem::create_directories(appDir);
  std::ofstream(appDir + "/config.json") << R"({"server":")" << silent.URL() << R"(","device_id":7})";
  // A token of the valid form: with any other the computer is not paired
  // and no runner starts.
  std::ofstream(appDir + "/token") << build::kTokenPrefix << "Silent0Server0Never0Answers0Token0";
  WebProgram web(home);
  ASSERT_TRUE(web.Started()) << web.Address();
  ASSERT_TRUE(silent.WaitForRequest("/print-agent/update-manifest")) << "the launch check is under way";
  std::optional<lock::Holder> holder;
  ASSERT_TRUE(testing::Eventually([&] { return (holder = lock::FindHolder(appDir)).has_value(); }, 20s))
      << "the runner holds agent.lock";
  EXPECT_EQ(holder->program, "vedadu-vevad-cli web");
  EXPECT_EQ(holder->pid, web.Proc().Pid());
  // The page asks too; it joins the check under way or starts its own.
  std::jthread asked([&] { (void)web.Call("CheckForUpdates"); });

  auto quit = web.Call("Quit");
  auto asked_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->status, 200);
  EXPECT_EQ(web.Proc().Wait(10s), std::optional<int>(0));
  EXPECT_LT(std::chrono::steady_clock::now() - asked_at, 3s);
  EXPECT_FALSE(lock::FindHolder(appDir));
  auto next = lock::Acquire(appDir);
  EXPECT_TRUE(next) << "agent.lock is free";
  if (next) (*next)();
}

TEST(WebE2E, RefusesToListenBeyondLoopback) {
  Home home;
  for (const char* listen : {"0.0.0.0:0", "192.168.1.10:8080", "example.com:80", "127.0.0.1"}) {
    auto out = testing::RunCLI({"web", "--listen", listen}, home.Env());
    EXPECT_EQ(out.exitCode, 2) << listen << ": " << out.out << out.err;
    EXPECT_THAT(out.err, HasSubstr("web: ")) << listen;
    EXPECT_EQ(out.out, "") << listen;
  }
}

// A POS box set up with its server address: the user pairs from the page,
// the runner starts under the App's supervision and prints a queued job.
TEST(WebE2E, PairingThroughTheBridgeStartsTheRunnerWhichPrintsAJob) {
  Home home;
  testing::Sandbox sandbox(home, "WEB123");
  ASSERT_TRUE(sandbox.Started()) << sandbox.Output();
  const std::string outDir = home.Dir() + "/printed";
  std::filesystem::create_directories(outDir);
  Process printer({testing::CLI(), "virtual-printer", "--listen", "127.0.0.1:0", "--out", outDir}, home.Env());
  auto listening = printer.WaitFor("listening on ");
  ASSERT_TRUE(listening) << printer.Output();
  const std::string printerName = "tcp://" + testing::After(*listening, "listening on ");

  const std::string appDir = home.Dir() + "/config/VedaduVevad";
  std::filesystem::create_directories(appDir);
  std::ofstream(appDir + "/config.json") << R"({"server": ")" << sandbox.URL() << R"("})";

  WebProgram web(home);
  ASSERT_TRUE(web.Started()) << web.Address();
  EventReader page(web.Port(), web.Bearer());
  ASSERT_TRUE(page.WaitFor(": connected"));

  auto wrong = web.Result("Pair", R"(["WRONG1", "Till 1"])");
  EXPECT_FALSE(wrong.Find("ok")->boolean);
  EXPECT_EQ(wrong.Find("error")->text, "bad_code");

  auto paired = web.Result("Pair", R"(["WEB123", "Till 1"])");
  ASSERT_TRUE(paired.Find("ok")->boolean) << paired.Find("error")->text;
  EXPECT_TRUE(paired.Find("state")->Find("paired")->boolean);
  EXPECT_TRUE(page.WaitFor("\"running\":true")) << page.Received();

  // The job goes out once the runner has taken over the venue's printer.
  sandbox.Admin("POST", "/admin/api/config", R"({"printer": ")" + printerName + R"(", "poll_seconds": 1})");
  const std::string webLog = home.Dir() + "/web.stderr";
  for (int i = 0; i < 600 && fs::ReadFile(webLog).value_or("").find("config: printer=\"" + printerName) == std::string::npos; ++i)
    std::this_thread::sleep_for(100ms);
  // A fresh stream: the first one may have ended during the wait.
  EventReader jobs(web.Port(), web.Bearer());
  ASSERT_TRUE(jobs.WaitFor(": connected"));
  sandbox.Admin("POST", "/admin/api/jobs", R"({"sample": "receipt", "type": "receipt"})");
  auto printed = printer.WaitFor("bytes", 30s);
  ASSERT_TRUE(printed) << printer.Output() << fs::ReadFile(home.Dir() + "/web.stderr").value_or("");
  // The job reaches the page's history through a "state" event.
  EXPECT_TRUE(jobs.WaitFor("\"jobs\":[{")) << jobs.Received() << fs::ReadFile(webLog).value_or("");

  web.Proc().Signal(SIGINT);
  EXPECT_EQ(web.Proc().Wait(5s), std::optional<int>(0));
  const json::Value requests = sandbox.Admin("GET", "/admin/api/requests");
  size_t goodbyes = 0;
  for (auto& r : requests.Find("requests")->items) goodbyes += r.Find("path")->text == "/api/print-agent/goodbye";
  EXPECT_EQ(goodbyes, 1u) << "the runner stopped in order";
}

// A test print asks a network printer for its status first: a printer that
// cannot print gets nothing and the page learns why; the answer (or the lack
// of one) lands in the state's printer health. (Each condition's answer is
// the printer package's to test; these are the wiring.)
TEST(WebE2E, TestPrintAsksThePrinterAndShowsItsHealth) {
  Home home;
  WebProgram web(home, testing::CLI(), {Home::PatientStatusAnswers()});
  ASSERT_TRUE(web.Started()) << web.Address();
  struct Case {
    std::string status, health, detail, printerSays;
  };
  for (const auto& c : std::vector<Case>{
           {"paper-end", "paper-end", "printer out of paper", "paper-end, nothing printed"},
           {"silent", "unknown", "", "status requests 1 (silent)"},
       }) {
    SCOPED_TRACE(c.status);
    const std::string outDir = home.Dir() + "/printed-" + c.status;
    Process printer({testing::CLI(), "virtual-printer", "--listen", "127.0.0.1:0", "--out", outDir, "--status",
                     c.status},
                    home.Env());
    auto listening = printer.WaitFor("listening on ");
    ASSERT_TRUE(listening) << printer.Output();
    const std::string name = "tcp://" + testing::After(*listening, "listening on ");

    auto result = web.Result("TestPrinter", R"([")" + name + R"(", "receipt"])");
    ASSERT_NE(result.Find("ok"), nullptr);
    EXPECT_EQ(result.Find("ok")->boolean, c.detail.empty());
    if (!c.detail.empty()) {
      EXPECT_EQ(result.Find("error")->text, "print_failed");
      EXPECT_EQ(result.Find("detail")->text, c.detail);
    }
    auto said = printer.WaitFor(c.printerSays);
    EXPECT_TRUE(said) << printer.Output();
    size_t files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(outDir)) ++files;
    EXPECT_EQ(files, c.detail.empty() ? 1u : 0u);

    const json::Value* health = result.Find("state")->Find("printer_health");
    ASSERT_NE(health, nullptr) << "no printer_health in the state";
    ASSERT_NE(health->Find(name), nullptr);
    EXPECT_EQ(health->Find(name)->Find("state")->text, c.health);
    auto seen = ParseRFC3339(health->Find(name)->Find("seen")->text);
    ASSERT_TRUE(seen) << health->Find(name)->Find("seen")->text;
    EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - *seen), 1min);

    if (c.status == "silent") {
      // Not asked again: the next print goes out at once, without requests.
      EXPECT_TRUE(web.Result("TestPrinter", R"([")" + name + R"(", "receipt"])").Find("ok")->boolean);
      auto second = printer.WaitFor("job 2 ");
      ASSERT_TRUE(second) << printer.Output();
      EXPECT_THAT(*second, ::testing::Not(HasSubstr("status requests")));
    }
  }
}

}  // namespace
}  // namespace vv::cli
