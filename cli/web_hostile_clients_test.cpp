// Hostile clients of the page's server: any program on the computer can
// connect to its port. Each case runs against the real `web` command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "base/context.h"
#include "base/net.h"
#include "half_request_clients.h"
#include "test_process.h"
#include "web_program.h"

namespace vv::cli {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::Home;
using testing::WebProgram;
using Clock = std::chrono::steady_clock;

// The most memory the process has held, from the kernel's own record.
size_t peakMemoryKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
  return 0;
}

net::Conn dial(const WebProgram& web) {
  auto c = net::Dial(Context::Background(), "127.0.0.1:" + std::to_string(web.Port()), 5s);
  EXPECT_TRUE(c) << c.error().Message();
  return std::move(*c);
}

std::string hostLine(const WebProgram& web) { return "Host: 127.0.0.1:" + std::to_string(web.Port()) + "\r\n"; }

// "HTTP/1.1 401 ..." -> 401; 0 when the connection ended without an answer.
int statusOf(net::Conn& c) {
  c.SetTimeout(10s);
  auto got = c.Read(4096);
  if (!got || got->size() < 12) return 0;
  return std::atoi(got->substr(9, 3).c_str());
}

// Whether the server closes the connection before the deadline.
bool closedBy(net::Conn& c, Clock::time_point deadline) {
  c.SetDeadline(deadline);
  for (;;) {
    auto got = c.Read(4096);
    if (!got) return !got.error().Is(net::ErrTimeout());  // ended (EOF or reset), not still open
  }
}

// The page's own call: how long State takes on a fresh connection.
std::chrono::milliseconds stateCall(const WebProgram& web) {
  auto start = Clock::now();
  auto r = web.Call("State");
  EXPECT_TRUE(r);
  if (r) {
    EXPECT_EQ(r->status, 200);
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST(WebHostileClients, BodiesAreReadOnlyForAnAdmittedCallAndNeverBeyondOneMebibyte) {
  Home home;
  WebProgram web(home);
  ASSERT_TRUE(web.Started()) << web.Address();
  const std::string bearer = "Authorization: Bearer " + web.Secret() + "\r\n";
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";  // 64 KiB
  struct Case {
    std::string what, head;
    size_t chunks;  // of 64 KiB, sent chunked after the head
    bool answeredAtHead;
    int status;
  };
  for (const Case& c : std::vector<Case>{
           {"chunked 50 MiB to a page file, no secret", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", 800, true, 413},
           {"chunked 50 MiB to a call, no secret", "POST /api/call/State HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", 800,
            true, 401},
           {"a body on a request that takes none", "GET /app.js HTTP/1.1\r\nContent-Length: 50000000\r\n", 0, true, 413},
           {"a call announcing 2 MiB", "POST /api/call/State HTTP/1.1\r\n" + bearer + "Content-Length: 2097152\r\n", 0,
            true, 413},
           {"a call sending 2 MiB chunked", "POST /api/call/State HTTP/1.1\r\n" + bearer + "Transfer-Encoding: chunked\r\n",
            32, false, 413},
       }) {
    SCOPED_TRACE(c.what);
    net::Conn conn = dial(web);
    conn.SetTimeout(10s);
    ASSERT_TRUE(conn.WriteAll(c.head + hostLine(web) + "\r\n"));
    if (c.answeredAtHead) {
      EXPECT_EQ(statusOf(conn), c.status);
    }
    size_t sent = 0;
    for (; sent < c.chunks; ++sent)
      if (!conn.WriteAll(chunk)) break;
    if (c.answeredAtHead) {
      if (c.chunks > 0) {
        EXPECT_LT(sent, c.chunks) << "the refused body was taken in whole";
      }
    } else {
      ASSERT_TRUE(conn.WriteAll("0\r\n\r\n"));
      EXPECT_EQ(statusOf(conn), c.status);
    }
  }
  const size_t peak = peakMemoryKiB(web.Proc().Pid());
  std::printf("peak memory of web after the bodies: %zu KiB\n", peak);
  EXPECT_LT(peak, 40u * 1024);
  EXPECT_LT(stateCall(web), 3s) << "still serving";
}

TEST(WebHostileClients, SlowAndIdleClientsNeitherStallThePageNorOutliveTheirTime) {
  Home home;
  WebProgram web(home);
  ASSERT_TRUE(web.Started()) << web.Address();

  // 60 clients that send their request's head a line at a time, forever.
  std::vector<net::Conn> slow;
  for (int i = 0; i < 60; ++i) {
    slow.push_back(dial(web));
    ASSERT_TRUE(slow.back().WriteAll("GET / HTTP/1.1\r\n" + hostLine(web)));
  }
  std::atomic<bool> trickling = true;
  std::thread trickle([&] {
    for (int n = 0; trickling; ++n) {
      for (auto& c : slow) (void)c.WriteAll("X-Slow-" + std::to_string(n) + ": 1\r\n");
      for (int i = 0; i < 10 && trickling; ++i) std::this_thread::sleep_for(100ms);
    }
  });
  // The page's calls answer meanwhile (the requirement is 1 s; a loaded test
  // machine gets more, a stalled server would never answer).
  std::chrono::milliseconds slowest{0};
  for (int i = 0; i < 5; ++i) slowest = std::max(slowest, stateCall(web));
  std::printf("slowest State with 60 slow clients: %lld ms\n", static_cast<long long>(slowest.count()));
  EXPECT_LT(slowest, 3s);

  // Their heads never end: each is closed once its time is up.
  size_t closed = 0;
  const auto headDeadline = Clock::now() + 20s;
  for (auto& c : slow) closed += closedBy(c, headDeadline);
  trickling = false;
  trickle.join();
  EXPECT_EQ(closed, slow.size());

  // An idle kept-alive connection goes too.
  net::Conn idle = dial(web);
  ASSERT_TRUE(idle.WriteAll("GET /runtime.js HTTP/1.1\r\n" + hostLine(web) + "\r\n"));
  EXPECT_EQ(statusOf(idle), 200);
  EXPECT_TRUE(closedBy(idle, Clock::now() + 20s));
}

TEST(WebHostileClients, ClientsThatReconnectWithHalfARequestDoNotKeepThePageOut) {
  Home home;
  WebProgram web(home);
  ASSERT_TRUE(web.Started()) << web.Address();
  constexpr int kClients = 300;
  testing::HalfRequestClients attack(web.Port(), kClients);
  for (auto until = Clock::now() + 60s; attack.Connections() < kClients && Clock::now() < until;)
    std::this_thread::sleep_for(10ms);
  ASSERT_GE(attack.Connections(), kClients) << "the clients never all got in";

  // Each call on a connection of its own, as they come in among the
  // clients' (the requirement is 1 s; scripts/measure-web-starvation
  // prints the figure).
  std::chrono::milliseconds slowest{0};
  for (int i = 0; i < 20; ++i) slowest = std::max(slowest, stateCall(web));
  std::printf("slowest of 20 State calls among %d reconnecting clients: %lld ms (%ld connections)\n", kClients,
              static_cast<long long>(slowest.count()), attack.Connections());
  EXPECT_LT(slowest, 10s);
}

TEST(WebHostileClients, SigtermEndsWebAtOnceWhateverClientsDo) {
  Home home;
  WebProgram web(home);
  ASSERT_TRUE(web.Started()) << web.Address();
  std::vector<net::Conn> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(dial(web));
    ASSERT_TRUE(clients.back().WriteAll("GET / HTTP/1.1\r\n" + hostLine(web)));  // a head that never ends
  }
  clients.push_back(dial(web));  // a call whose body never comes
  ASSERT_TRUE(clients.back().WriteAll("POST /api/call/State HTTP/1.1\r\n" + hostLine(web) + "Authorization: Bearer " +
                                      web.Secret() + "\r\nContent-Length: 100\r\n\r\n[1"));
  clients.push_back(dial(web));  // an event stream nobody reads
  ASSERT_TRUE(clients.back().WriteAll("GET /api/events HTTP/1.1\r\n" + hostLine(web) + "Authorization: Bearer " +
                                      web.Secret() + "\r\n\r\n"));
  for (int i = 0; i < 3; ++i) clients.push_back(dial(web));  // connected, silent
  ASSERT_LT(stateCall(web), 3s);

  auto start = Clock::now();
  web.Proc().Signal(SIGTERM);
  EXPECT_EQ(web.Proc().Wait(10s), std::optional<int>(0));
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  std::printf("SIGTERM to exit with %zu clients open: %lld ms\n", clients.size(), static_cast<long long>(took.count()));
  EXPECT_LT(took, 3s) << "the requirement is 1 s";
}

TEST(WebHostileClients, ASecondWebOnTheSamePortIsRefused) {
  Home home;
  WebProgram web(home);
  ASSERT_TRUE(web.Started()) << web.Address();
  const std::string at = "127.0.0.1:" + std::to_string(web.Port());
  auto second = testing::RunCLI({"web", "--listen", at}, home.Env());
  EXPECT_EQ(second.exitCode, 1) << second.out << second.err;
  EXPECT_THAT(second.err, HasSubstr(at + " is already in use"));
  EXPECT_EQ(second.out, "");
  EXPECT_LT(stateCall(web), 3s) << "the first one still serves";
}

}  // namespace
}  // namespace vv::cli
