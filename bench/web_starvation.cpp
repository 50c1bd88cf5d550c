// Measures whether local programs can starve the page's calls: CLIENTS
// clients that open connections, send half a request's head and reconnect
// whenever they are closed, while the page makes CALLS State calls, each on
// a connection of its own as a browser's first call after a pause does.
// Prints how many answered within 1 s, and the latencies. Given an earlier
// build's program (BEFORE_CLI), the same for it first.
//
//   vv_web_starvation BIN_DIR [CLIENTS] [CALLS] [BEFORE_CLI]
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <regex>

#include "half_request_clients.h"
#include "test_process.h"

namespace {

using namespace std::chrono_literals;
using vv::cli::testing::HalfRequestClients;
using vv::cli::testing::Home;
using vv::cli::testing::Process;
using Clock = std::chrono::steady_clock;

struct Figures {
  int calls = 0, withinOneSecond = 0, failed = 0;
  std::vector<double> ms;  // of the calls that answered
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// One `web` program under attack; nullopt when it did not start.
std::optional<Figures> measure(const std::string& cli, int clients, int calls) {
  Home home;
  Process web({"/bin/sh", "-c", "exec \"$0\" web 2>>\"$1\"", cli, home.Dir() + "/web.log"}, home.Env());
  auto address = web.ReadLine(20s);
  std::smatch m;
  if (!address || !std::regex_match(*address, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=(\S+))"))) {
    std::cerr << "measure-web-starvation: " << cli << " web did not print its address\n";
    return std::nullopt;
  }
  const int port = std::stoi(m[1]);
  const httplib::Headers bearer{{"Authorization", "Bearer " + m[2].str()}};

  HalfRequestClients attack(port, clients);
  // Under way: every client has connected at least once.
  for (auto until = Clock::now() + 30s; attack.Connections() < clients && Clock::now() < until;)
    std::this_thread::sleep_for(10ms);

  Figures f;
  for (int i = 0; i < calls; ++i) {
    httplib::Client page("127.0.0.1", port);
    page.set_connection_timeout(10, 0);
    page.set_read_timeout(10, 0);
    auto t0 = Clock::now();
    auto r = page.Post("/api/call/State", bearer, "[]", "application/json");
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    ++f.calls;
    if (!r || r->status != 200) {
      ++f.failed;
      continue;
    }
    f.ms.push_back(ms);
    if (ms <= 1000) ++f.withinOneSecond;
    std::this_thread::sleep_for(50ms);  // a page's pace, not a flood of our own
  }
  std::printf("  the clients made %ld connections\n", attack.Connections());
  return f;
}

void print(const std::string& what, const Figures& f) {
  std::printf("%s: %d of %d State calls answered within 1 s (%.1f %%; target >= 99 %%), %d failed\n", what.c_str(),
              f.withinOneSecond, f.calls, 100.0 * f.withinOneSecond / std::max(1, f.calls), f.failed);
  std::printf("  answered: median %.1f ms, 99th percentile %.1f ms, slowest %.1f ms\n", percentile(f.ms, 0.5),
              percentile(f.ms, 0.99), percentile(f.ms, 1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: vv_web_starvation BIN_DIR [CLIENTS] [CALLS] [BEFORE_CLI]\n";
    return 1;
  }
  const std::string bin = argv[1];
  const int clients = argc > 2 ? std::stoi(argv[2]) : 300;
  const int calls = argc > 3 ? std::stoi(argv[3]) : 200;
  const std::string before = argc > 4 ? argv[4] : "";
  std::printf("%d clients sending half a request and reconnecting when closed\n", clients);
  if (!before.empty()) {
    auto f = measure(before, clients, calls);
    if (!f) return 1;
    print("before (" + before + ")", *f);
  }
  auto f = measure(bin + "/vedadu-vevad-cli", clients, calls);
  if (!f) return 1;
  print("now", *f);
  return 0;
}
