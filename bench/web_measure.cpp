// Measures `vedadu-vevad-cli web` as a browser meets it: the State command's
// latency over the page's API (with a private CUPS scheduler holding 10
// queues, so every State lists real printers), and the program's CPU time
// and peak resident memory while it sits idle, paired, with a page open.
//
//   vv_web_measure BIN_DIR [IDLE_SECONDS] [CALLS]
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "base/json.h"
#include "printer/cups_fixture.h"
#include "test_process.h"
#include "webui/test_event_reader.h"

namespace {

using namespace std::chrono_literals;
using vv::cli::testing::Home;
using vv::cli::testing::Process;

int fail(const std::string& what) {
  std::cerr << "measure-web: " << what << "\n";
  return 1;
}

// utime + stime of a process, in seconds.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) {
      stime = std::stol(f);
      break;
    }
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// A field of /proc/PID/status in kB ("VmHWM", "VmRSS").
long statusKB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return -1;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fail("usage: vv_web_measure BIN_DIR [IDLE_SECONDS] [CALLS]");
  const std::string bin = argv[1];
  const int idleSeconds = argc > 2 ? std::stoi(argv[2]) : 60;
  const int calls = argc > 3 ? std::stoi(argv[3]) : 500;

  auto cups = vv::printer::CupsServer::Start();
  if (!cups) return fail(cups.error().Message());
  for (int i = 1; i <= 10; ++i)
    if (auto r = (*cups)->AddRawQueue("Queue" + std::to_string(i), 9); !r) return fail(r.error().Message());

  Home home;
  auto env = home.Env();
  env.emplace_back("CUPS_SERVER", (*cups)->Server());

  Process sandbox({bin + "/vedadu-sandbox", "--listen", "127.0.0.1:0", "--code", "MEAS01"}, env);
  auto line = sandbox.WaitFor("listening on ");
  if (!line) return fail("sandbox did not start: " + sandbox.Output());
  const std::string server = line->substr(line->find("http://"));
  std::filesystem::create_directories(home.Dir() + "/config/VedaduVevad");
  std::ofstream(home.Dir() + "/config/VedaduVevad/config.json") << R"({"server": ")" << server << R"("})";

  Process web({"/bin/sh", "-c", "exec \"$0\" web 2>>\"$1\"", bin + "/vedadu-vevad-cli", home.Dir() + "/web.log"}, env);
  auto address = web.ReadLine(20s);
  std::smatch m;
  if (!address || !std::regex_match(*address, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=(\S+))")))
    return fail("web did not print its address");
  const int port = std::stoi(m[1]);
  const httplib::Headers bearer = {{"Authorization", "Bearer " + m[2].str()}};
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_read_timeout(30, 0);

  auto paired = client.Post("/api/call/Pair", bearer, R"(["MEAS01", "Till 1"])", "application/json");
  if (!paired || paired->body.find("\"ok\":true") == std::string::npos)
    return fail("pairing failed: " + (paired ? paired->body : "no answer"));

  // Idle, paired, with one page listening for events.
  vv::webui::testing::EventReader page(port, bearer);
  std::this_thread::sleep_for(2s);  // the runner's start-up is not idling
  const double cpuBefore = cpuSeconds(web.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const double idleCPU = cpuSeconds(web.Pid()) - cpuBefore;
  const long idleHWM = statusKB(web.Pid(), "VmHWM");

  // State over the API, as the page calls it.
  std::vector<double> ms;
  size_t printers = 0;
  for (int i = 0; i < calls + 20; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = client.Post("/api/call/State", bearer, "[]", "application/json");
    auto t1 = std::chrono::steady_clock::now();
    if (!r || r->status != 200) return fail("State failed");
    if (i < 20) {  // warm-up
      auto st = vv::json::Parse(r->body);
      if (st && st->Find("printers")) printers = st->Find("printers")->items.size();
      continue;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  const long finalHWM = statusKB(web.Pid(), "VmHWM");

  std::printf("State over the page's API (%d calls, %zu printers listed from a private CUPS)\n", calls, printers);
  std::printf("  median             %.2f ms   (target <= 20 ms)\n", percentile(ms, 0.5));
  std::printf("  95th percentile    %.2f ms\n", percentile(ms, 0.95));
  std::printf("idle for %d s, paired, one page open\n", idleSeconds);
  std::printf("  cpu time           %.2f s (%.3f%% of one core)\n", idleCPU, 100 * idleCPU / idleSeconds);
  std::printf("  peak resident      %.1f MB   (target <= 25 MB)\n", double(idleHWM) / 1024);
  std::printf("  peak after the State calls  %.1f MB\n", double(finalHWM) / 1024);
  std::printf("  events received    %zu bytes\n", page.Received().size());

  web.Signal(SIGTERM);
  if (web.Wait(10s) != std::optional<int>(0)) return fail("web did not stop cleanly");
  sandbox.Signal(SIGTERM);
  sandbox.Wait(5s);
  return 0;
}
