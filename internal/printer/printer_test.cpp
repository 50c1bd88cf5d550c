#include "printer/printer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/stalled_listener.h"
#include "base/test_child_process.h"
#include "base/test_scoped_env.h"
#include "printer/cups_fixture.h"
#include "printer/network_print.h"
#include "printer/printer_unix.h"
#include "printer/raw_sink.h"

namespace vv::printer {
namespace {

using namespace std::chrono_literals;

using test_support::ScopedEnv;

std::string tempDir() {
  char tmpl[] = "/tmp/vv-printer-XXXXXX";
  return mkdtemp(tmpl);
}

void writeScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0755);
}

// Bytes like a receipt's: commands with NUL and 0xFF, not text.
const std::string kEscPos = std::string("\x1b@\x1d" "v0\x00\x30\x00\x02\x00\xff\x00\x81\xff\n\x1dV\x41\x03", 19);

TEST(NormalizeNetworkAddr, CanonicalForms) {
  struct Case {
    std::string in, want;
  };
  for (const auto& c : std::vector<Case>{
           {"192.168.1.50", "192.168.1.50:9100"},
           {"  tcp://192.168.1.50:9100 ", "192.168.1.50:9100"},
           {"printer.local:09100", "printer.local:9100"},
           {"printer.local:+9101", "printer.local:9101"},
           {"fe80::1", "[fe80::1]:9100"},
           {"[fe80::1]:9101", "[fe80::1]:9101"},
           {"EPSON-TM.lan", "EPSON-TM.lan:9100"},
           {std::string(253, 'a'), std::string(253, 'a') + ":9100"},
       }) {
    auto r = NormalizeNetworkAddr(c.in);
    ASSERT_TRUE(r) << c.in << ": " << r.error().Message();
    EXPECT_EQ(*r, c.want) << c.in;
  }
}

TEST(NormalizeNetworkAddr, Rejections) {
  struct Case {
    std::string in, error;
  };
  for (const auto& c : std::vector<Case>{
           {"10.0.0.7:0", "invalid port \"0\""},
           {"10.0.0.7:70000", "invalid port \"70000\""},
           {"10.0.0.7:", "invalid port \"\""},
           {"10.0.0.7:-5", "invalid port \"-5\""},
           {"10.0.0.7:ipp", "invalid port \"ipp\""},
           {"my printer", "invalid address \"my printer\""},
           {" [fe80::1]", "invalid address \" [fe80::1]\""},
           {"print_er.local", "invalid address \"print_er.local\""},
           {std::string(254, 'a'), "invalid address \"" + std::string(254, 'a') + "\""},
           {"", "invalid address \"\""},
           {"tcp://:9100", "invalid address \"tcp://:9100\""},
           {std::string("10.0.0.7\0x", 10), "invalid address \"10.0.0.7\\x00x\""},
           {std::string("[fe80::1\0\0]:5", 13), "invalid address \"[fe80::1\\x00\\x00]:5\""},
       }) {
    auto r = NormalizeNetworkAddr(c.in);
    ASSERT_FALSE(r) << c.in << " gave " << *r;
    EXPECT_EQ(r.error().Message(), c.error);
  }
}

TEST(IsVirtual, Markers) {
  for (std::string name : {"Microsoft Print to PDF", "Fax", "Send To OneNote 2016", "Snagit 2024", "PDFwriter",
                           "Microsoft XPS Document Writer", "Evernote"})
    EXPECT_TRUE(IsVirtual(name)) << name;
  for (std::string name : {"tcp://pdf-printer.local:9100", "EPSON TM-T88VI", "Kitchen", ""})
    EXPECT_FALSE(IsVirtual(name)) << name;
}

TEST(EnsureNetworkKnown, AddsOnlyNewNetworkNames) {
  auto [list, changed] =
      EnsureNetworkKnown({"10.0.0.5:9100"}, {"tcp://10.0.0.5", " tcp://10.0.0.6:9100 ", "EPSON", "tcp://bad host"});
  EXPECT_EQ(list, (std::vector<std::string>{"10.0.0.5:9100", "10.0.0.6:9100"}));
  EXPECT_TRUE(changed);

  auto [same, unchanged] = EnsureNetworkKnown({"10.0.0.5:9100"}, {"tcp://10.0.0.5:9100", "EPSON"});
  EXPECT_EQ(same, (std::vector<std::string>{"10.0.0.5:9100"}));
  EXPECT_FALSE(unchanged);
}

TEST(Print, NameChecks) {
  struct Case {
    std::string name, error;
  };
  for (const auto& c : std::vector<Case>{
           {"", "no printer selected"},
           {"   ", "printer \"\" is not available on this computer"},
           {"Nope\t", "printer \"Nope\" is not available on this computer"},
           {"tcp://bad host", "invalid address \"bad host\""},
           {"tcp://10.0.0.7:0", "invalid port \"0\""},
       }) {
    auto r = Print(c.name, kEscPos, {"bad host"});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.error);
  }
}

TEST(Print, ToNetworkPrinter) {
  RawSink sink;
  // Need not be configured; the address is normalised first.
  ASSERT_TRUE(Print(" tcp://127.0.0.1:0" + std::to_string(sink.Port()) + " ", kEscPos, {}));
  EXPECT_EQ(sink.NextJob(), kEscPos);
  // Large outputs arrive whole.
  std::string big(3 << 20, '\xff');
  ASSERT_TRUE(Print("tcp://" + sink.Addr(), big, {}));
  EXPECT_EQ(sink.NextJob(), big);
}

TEST(Print, UnreachableNetworkPrinter) {
  int dead = net::Listener::Listen("127.0.0.1:0")->Port();  // closed again at once
  auto refused = Print("tcp://127.0.0.1:" + std::to_string(dead), kEscPos, {});
  ASSERT_FALSE(refused);
  std::string addr = "127.0.0.1:" + std::to_string(dead);
  EXPECT_EQ(refused.error().Message(), "connect " + addr + ": dial tcp " + addr + ": connect: connection refused");

  // Switched off: nobody answers the connection request, and the connect
  // limit ends the wait (a short one here; printing uses kConnectLimit).
  net::StalledListener off;
  FakeClock clock;
  HealthStore health(clock);
  auto timedOut = PrintNetwork(Context::Background(), off.Addr(), kEscPos, health, kStatusAnswerLimit, 100ms);
  ASSERT_FALSE(timedOut);
  EXPECT_EQ(timedOut.error().Message(), "connect " + off.Addr() + ": dial tcp " + off.Addr() + ": i/o timeout");
}

// No scheduler at all: nothing listens where CUPS_SERVER points.
ScopedEnv noScheduler() {
  int dead = net::Listener::Listen("127.0.0.1:0")->Port();  // closed again at once
  return ScopedEnv("CUPS_SERVER", "127.0.0.1:" + std::to_string(dead));
}

TEST(List, NoSchedulerLeavesNetworkPrinters) {
  auto cups = noScheduler();
  EXPECT_EQ(listSystem(Context::Background()), std::vector<std::string>{});
  EXPECT_EQ(List({"192.168.1.50", "192.168.1.50:9100", "  ", "bad host", "tcp-host.lan:9101"}),
            (std::vector<std::string>{"tcp://192.168.1.50:9100", "tcp://bad host", "tcp://tcp-host.lan:9101"}));
  auto r = Print("EPSON", kEscPos, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "printer \"EPSON\" is not available on this computer");
}

TEST(List, SilentSchedulerGivesUpWithinItsLimit) {
  // Takes the connection and never answers, as a hung scheduler does.
  auto listener = net::Listener::Listen("127.0.0.1:0");
  ASSERT_TRUE(listener);
  auto [serving, stop] = WithCancel(Context::Background());
  std::mutex mu;
  std::condition_variable accepted;
  std::vector<net::Conn> held;
  std::jthread acceptor([&] {
    while (auto conn = listener->Accept(serving)) {
      std::lock_guard lk(mu);
      held.push_back(std::move(*conn));
      accepted.notify_all();
    }
  });
  ScopedEnv cups("CUPS_SERVER", "127.0.0.1:" + std::to_string(listener->Port()));

  // A limit above the usual one: only the limit given can have ended the
  // wait, and it did not end before it (only a lower bound is safe on a
  // busy machine).
  const auto limit = kListLimit + 1s;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(listSystem(Context::Background(), limit), std::vector<std::string>{});
  EXPECT_GE(std::chrono::steady_clock::now() - start, limit - 50ms);

  // The caller's context ends it just the same, once the scheduler holds
  // the request, long before a generous limit would.
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::chrono::steady_clock::time_point cancelled;
  std::jthread stopper([&, cancel] {
    std::unique_lock lk(mu);
    accepted.wait(lk, [&] { return held.size() >= 2; });
    cancelled = std::chrono::steady_clock::now();
    cancel();
  });
  EXPECT_EQ(listSystem(ctx, 10min), std::vector<std::string>{});
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 1min) << "ended by the context, not the limit";
  stop();
}

// The real printing system: a private cupsd with raw queues whose device is a
// TCP listener of the test: one disabled, one refusing jobs, one with a saved
// instance, and one whose name the tools would read as an option.
class CupsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto s = CupsServer::Start();
    if (!s) {
      startError_ = new std::string(s.error().Message());
      return;
    }
    server_ = s->release();
    sink_ = new RawSink();
    auto check = [](const auto& r) {
      if (!r && !startError_) startError_ = new std::string(r.error().Message());
    };
    for (auto [queue, port] : {std::pair<std::string, int>{"Receipt", sink_->Port()}, {"-dash", sink_->Port()},
                               {"Office_PDF", 1}, {"kitchen", 1}})
      check(server_->AddRawQueue(queue, port));
    check(server_->Tool({"cupsreject", "-r", "closed for the night", "Office_PDF"}));
    check(server_->Tool({"cupsdisable", "-r", "paper out", "kitchen"}));
    // Instances live on the client's side; root reads only the system file.
    std::ofstream(server_->Dir() + "/lpoptions") << "Dest Receipt/copy2 copies=2\nDefault Receipt\n"
                                                 << "Dest Gone/x copies=3\n# Dest Commented\n";
  }
  static void TearDownTestSuite() {
    delete sink_;
    delete server_;
    delete startError_;
  }
  void SetUp() override { ASSERT_EQ(startError_, nullptr) << *startError_; }

  // Points this process (and the tools it runs) at the private scheduler.
  struct UseServer {
    ScopedEnv server{"CUPS_SERVER", server_->Server()};
    ScopedEnv root{"CUPS_SERVERROOT", server_->Dir()};
  };

  // A stand-in lp first on PATH; the real tools after it.
  ScopedEnv fakeLp(const std::string& body) {
    dir_ = tempDir();
    writeScript(dir_ + "/lp", body);
    return ScopedEnv("PATH", dir_ + ":" + std::string(getenv("PATH")));
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  static inline CupsServer* server_ = nullptr;
  static inline RawSink* sink_ = nullptr;
  static inline std::string* startError_ = nullptr;
  std::string dir_;
};

TEST_F(CupsTest, ListsEveryDestinationInTheToolsOrder) {
  UseServer use;
  const std::vector<std::string> want = {"kitchen", "Office_PDF", "Receipt", "Receipt/copy2"};
  EXPECT_EQ(listSystem(Context::Background()), want);
  EXPECT_EQ(List({"10.0.0.9", "10.0.0.9:9100"}),
            (std::vector<std::string>{"kitchen", "Office_PDF", "Receipt", "Receipt/copy2", "tcp://10.0.0.9:9100"}));

  // The printing system's own destination listing agrees, name for name.
  auto listed = server_->Tool({"lpstat", "-e"});
  ASSERT_TRUE(listed) << listed.error().Message();
  std::vector<std::string> fromTool;
  for (auto line : text::Fields(*listed))
    if (!line.starts_with("-")) fromTool.emplace_back(line);
  EXPECT_EQ(fromTool, want);
}

TEST_F(CupsTest, PrintsExactBytesThroughLp) {
  UseServer use;
  ASSERT_TRUE(Print("Receipt", kEscPos, {}));
  EXPECT_EQ(sink_->NextJob(), kEscPos);
}

TEST_F(CupsTest, RefusedJobReportsLpsMessage) {
  UseServer use;
  auto r = Print("Office_PDF", kEscPos, {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("lp: exit status 1: lp: ")) << r.error().Message();
  EXPECT_NE(r.error().Message().find("not accepting jobs"), std::string::npos) << r.error().Message();
}

TEST_F(CupsTest, PrintHandsBytesToLpUnchanged) {
  UseServer use;
  auto path = fakeLp("printf '%s|' \"$@\" > \"$(dirname \"$0\")/args\"; cat > \"$(dirname \"$0\")/data\"");
  ASSERT_TRUE(Print("  Receipt/copy2\t", kEscPos, {}));
  EXPECT_EQ(*fs::ReadFile(dir_ + "/args"), "-s|-d|Receipt/copy2|-o|raw|");
  EXPECT_EQ(*fs::ReadFile(dir_ + "/data"), kEscPos);
}

TEST_F(CupsTest, LpFailureCarriesItsOutput) {
  UseServer use;
  auto path = fakeLp("cat >/dev/null; echo 'request refused'; echo 'lp: printer is stopped' >&2; exit 1");
  auto r = Print("Receipt", kEscPos, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "lp: exit status 1: request refused\nlp: printer is stopped");
}

TEST_F(CupsTest, HungLpIsKilled) {
  // A stuck scheduler: lp takes the data and never returns.
  UseServer use;
  auto path = fakeLp("echo $$ > \"$0.pid\"; touch \"$0.started\"; cat >/dev/null; exec sleep 600");
  auto r = printSystem(Context::Background(), "Receipt", kEscPos, std::chrono::milliseconds(300));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "lp: timed out after 300ms");
  // Print waited for lp, so an lp still alive was never killed.
  auto lpGone = [&] {
    auto pid = fs::ReadFile(dir_ + "/lp.pid");
    return pid && !pid->empty() && test_support::ProcessGone(std::stoi(*pid));
  };
  EXPECT_TRUE(lpGone()) << "lp outlived its limit";

  // The caller's context ends it just the same (the agent stopping), once
  // lp runs.
  std::string started = dir_ + "/lp.started";
  std::filesystem::remove(started);
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::jthread stopper([&, cancel] {
    for (int i = 0; i < 3000 && !std::filesystem::exists(started); ++i) std::this_thread::sleep_for(10ms);
    cancel();
  });
  auto stopped = Print("Receipt", kEscPos, {}, ctx);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().Message().starts_with("lp: signal: killed")) << stopped.error().Message();
  EXPECT_TRUE(lpGone()) << "lp outlived the agent's stop";
}

}  // namespace
}  // namespace vv::printer
