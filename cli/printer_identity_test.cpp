// Knowing a network printer by its model: virtual printers on their own
// loopback addresses and a listener that never answers, asked through
// printer-info and through the application's Check command.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <regex>
#include <thread>

#include "base/json.h"
#include "base/net.h"
#include "test_process.h"
#include "web_program.h"

namespace vv::cli {
namespace {

using namespace std::chrono_literals;
using testing::Home;
using testing::Process;
using testing::RunCLI;

// A virtual printer process on a loopback address of its own.
struct VirtualPrinter {
  Process process;
  std::string address;  // host:port it listens on

  // Returns once the child has announced its address, or leaves address empty when it never does;
  // the test checks for that before using it.
  VirtualPrinter(const Home& home, const std::string& host, std::vector<std::string> flags)
      : process(argv(home, host, std::move(flags)), home.Env()) {
    auto line = process.WaitFor("listening on ");
    if (line) address = line->substr(line->find("listening on ") + 13);
  }

  // Static because it runs in the initializer list, before the object is complete. Port 0 lets the
  // system pick a free one, and the host in the --out name keeps printers that share a home apart.
  static std::vector<std::string> argv(const Home& home, const std::string& host, std::vector<std::string> flags) {
    std::vector<std::string> a{testing::CLI(), "virtual-printer", "--listen", host + ":0", "--out",
                               home.Dir() + "/out-" + host};
    a.insert(a.end(), flags.begin(), flags.end());
    return a;
  }
};

// Accepts connections and never says a word; counts them.
class SilentListener {
 public:
  SilentListener() {
    auto l = net::Listener::Listen("127.0.0.5:0");
    // A constructor cannot use ASSERT, so a failed listen is thrown and ends the test.
    if (!l) throw std::runtime_error(l.error().Message());
    listener_ = std::move(*l);
    // Started last, when the listener, context and counter it uses are all in place.
    thread_ = std::jthread([this] {
      while (auto conn = listener_.Accept(ctx_)) {
        ++accepted_;
        // Dropping the connection would let the asking side see it end at once; keeping it makes
        // that side run into its own time limit. The vector is touched by this thread alone while
        // it runs.
        open_.push_back(std::move(*conn));  // held open, unanswered
      }
    });
  }
  ~SilentListener() {
    // Cancelling must come before the join: it is what ends the wait in Accept, and without it the
    // join would not return.
    cancel_();
    thread_.join();
  }
  std::string Addr() const { return listener_.Addr(); }
  int Accepted() const { return accepted_; }

 private:
  net::Listener listener_;
  // ctx_ and cancel_ are copied out of this pair, so it has to be declared before them.
  std::pair<Context, CancelFunc> ctxPair_ = WithCancel(Context::Background());
  Context ctx_ = ctxPair_.first;
  CancelFunc cancel_ = ctxPair_.second;
  // Atomic because the test reads the count while the accepting thread may be raising it.
  std::atomic<int> accepted_{0};
  std::vector<net::Conn> open_;
  std::jthread thread_;
};

struct Expected {
  std::string text;            // printer-info's line after the address
  // The same answer as the Check command reports it, field by field; an empty maker or model
  // stands for a missing one.
  std::string state, maker, model;
};

TEST(PrinterIdentity, ThreePrintersAndASilentOneByPrinterInfoAndByCheck) {
  Home home;
  VirtualPrinter epson(home, "127.0.0.2", {"--maker", "EPSON", "--model", "TM-T20III"});
  VirtualPrinter star(home, "127.0.0.3", {"--maker", "STAR", "--model", "TSP143IV", "--status", "paper-end"});
  VirtualPrinter plain(home, "127.0.0.4", {"--status", "near-end"});
  SilentListener silent;
  ASSERT_FALSE(epson.address.empty() || star.address.empty() || plain.address.empty());

  const std::vector<std::pair<std::string, Expected>> printers = {
      {epson.address, {"EPSON TM-T20III · ready", "ok", "EPSON", "TM-T20III"}},
      {star.address, {"STAR TSP143IV · out of paper", "paper-end", "STAR", "TSP143IV"}},
      {plain.address, {"Vedadu Virtual Printer · paper low", "near-end", "Vedadu", "Virtual Printer"}},
      {silent.Addr(), {"model unknown", "unknown", "", ""}},
  };

  // Printers that answer are given time to on a busy machine; the silent
  // one costs that limit.
  auto env = home.Env();
  env.push_back(Home::PatientStatusAnswers());
  for (const auto& [addr, want] : printers) {
    SCOPED_TRACE(addr);
    auto out = RunCLI({"printer-info", "tcp://" + addr}, env);
    EXPECT_EQ(out.exitCode, 0) << out.err;
    EXPECT_EQ(out.out, "tcp://" + addr + ": " + want.text + "\n");
  }
  auto asJSON = RunCLI({"printer-info", "tcp://" + epson.address, "--json"}, env);
  auto v = json::Parse(asJSON.out);
  ASSERT_TRUE(v) << asJSON.out;
  EXPECT_EQ(v->Find("maker")->text, "EPSON");
  EXPECT_EQ(v->Find("model")->text, "TM-T20III");
  EXPECT_EQ(v->Find("state")->text, "ok");
  EXPECT_TRUE(v->Find("answered")->boolean);
  EXPECT_EQ(silent.Accepted(), 1);

  // Asking prints nothing: each virtual printer only reports being asked.
  for (VirtualPrinter* p : {&epson, &star, &plain}) {
    auto line = p->process.ReadLine(20s);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("nothing printed"), std::string::npos) << *line;
  }

  const std::vector<std::pair<std::string, std::string>> patient = {Home::PatientStatusAnswers()};
  std::optional<testing::WebProgram> web(std::in_place, home, testing::CLI(), patient);
  ASSERT_TRUE(web->Started());
  // Adding connects to nothing, not even the address outside loopback that
  // this test never checks.
  for (const auto& [addr, want] : printers) web->Result("AddNetworkPrinter", "[\"" + addr + "\"]");
  web->Result("AddNetworkPrinter", "[\"192.168.77.7:9100\"]");
  auto state = web->Result("State");
  EXPECT_EQ(state.Find("printer_health"), nullptr) << "no printer was asked anything";
  EXPECT_EQ(silent.Accepted(), 1);

  for (const auto& [addr, want] : printers) {
    SCOPED_TRACE(addr);
    auto result = web->Result("CheckNetworkPrinter", "[\"tcp://" + addr + "\"]");
    ASSERT_TRUE(result.Find("ok") && result.Find("ok")->boolean);
    EXPECT_EQ(result.Find("detail")->text, "tcp://" + addr);
    const json::Value* health = result.Find("state")->Find("printer_health");
    ASSERT_TRUE(health);
    const json::Value* row = health->Find("tcp://" + addr);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Find("state")->text, want.state);
    EXPECT_TRUE(row->Find("checked")->boolean);
    auto text = [&](const char* key) { return row->Find(key) ? row->Find(key)->text : ""; };
    EXPECT_EQ(text("maker"), want.maker);
    EXPECT_EQ(text("model"), want.model);
  }
  EXPECT_EQ(silent.Accepted(), 2);
  auto finalHealth = web->Result("State").Find("printer_health");
  ASSERT_TRUE(finalHealth);
  EXPECT_EQ(finalHealth->Find("tcp://192.168.77.7:9100"), nullptr);

  // What the checks learned outlives the program: started again, it names
  // the printers by model before asking them anything.
  web.reset();
  web.emplace(home, testing::CLI(), patient);
  ASSERT_TRUE(web->Started());
  auto restarted = web->Result("State");
  EXPECT_EQ(restarted.Find("printer_health"), nullptr);
  const json::Value* models = restarted.Find("printer_models");
  ASSERT_TRUE(models);
  for (const auto& [addr, want] : printers) {
    SCOPED_TRACE(addr);
    const json::Value* kept = models->Find("tcp://" + addr);
    if (want.model.empty()) {
      EXPECT_EQ(kept, nullptr) << "a printer that named nothing is not kept";
      continue;
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Find("maker")->text, want.maker);
    EXPECT_EQ(kept->Find("model")->text, want.model);
  }
}

TEST(PrinterIdentity, BadAddressesAndUnreachablePrinters) {
  Home home;
  auto bad = RunCLI({"printer-info", "tcp://127.0.0.1:notaport"}, home.Env());
  // An address that cannot be parsed counts as wrong usage (2), while the refused connection below
  // is a failure at run time (1).
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("invalid port"), std::string::npos) << bad.err;

  // A port nobody listens on: a loopback listener closed again.
  std::string closed;
  {
    auto l = net::Listener::Listen("127.0.0.6:0");
    ASSERT_TRUE(l);
    closed = l->Addr();
  }
  auto refused = RunCLI({"printer-info", "tcp://" + closed}, home.Env());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("connect " + closed), std::string::npos) << refused.err;

  testing::WebProgram web(home);
  ASSERT_TRUE(web.Started());
  auto r = web.Result("CheckNetworkPrinter", "[\"" + closed + "\"]");
  EXPECT_FALSE(r.Find("ok")->boolean);
  EXPECT_EQ(r.Find("error")->text, "unreachable");
  const json::Value* row = r.Find("state")->Find("printer_health")->Find("tcp://" + closed);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Find("state")->text, "unknown");
  // The key is absent altogether, not present with an empty text.
  EXPECT_EQ(row->Find("maker"), nullptr);
  // 99999 is above 65535, the highest port, so the address itself is refused and the error is not
  // "unreachable".
  auto badAddr = web.Result("CheckNetworkPrinter", "[\"host:99999\"]");
  EXPECT_EQ(badAddr.Find("error")->text, "bad_addr");
}

}  // namespace
}  // namespace vv::cli
