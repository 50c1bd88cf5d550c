// Measures `vedadu-vevad-cli web` as a browser meets it: the State command's
// latency over the page's API (with a private CUPS scheduler holding 10
// queues, so every State lists real printers), and the program's CPU time
// and peak resident memory while it sits idle, paired, with a page open.
// Given an earlier build's program (BEFORE_CLI), its State latency is
// measured in the same run against the same scheduler, for comparison.
//
//   vv_web_measure BIN_DIR [IDLE_SECONDS] [CALLS] [BEFORE_CLI]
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

// One `web` program, paired with a sandbox server of its own, with the
// private scheduler's queues in its environment.
class Session {
 public:
  Session(const std::string& bin, const std::string& cli, const std::string& cupsServer, const std::string& code)
      : env_(home_.Env()) {
    env_.emplace_back("CUPS_SERVER", cupsServer);
    sandbox_.emplace(std::vector<std::string>{bin + "/vedadu-sandbox", "--listen", "127.0.0.1:0", "--code", code},
                     env_);
    auto line = sandbox_->WaitFor("listening on ");
    if (!line) {
      error_ = "sandbox did not start: " + sandbox_->Output();
      return;
    }
    const std::string server = line->substr(line->find("http://"));
    std::filesystem::create_directories(home_.Dir() + "/config/VedaduVevad");
    std::ofstream(home_.Dir() + "/config/VedaduVevad/config.json") << R"({"server": ")" << server << R"("})";

    web_.emplace(std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" web 2>>\"$1\"", cli, home_.Dir() + "/web.log"},
                 env_);
    auto address = web_->ReadLine(20s);
    std::smatch m;
    if (!address || !std::regex_match(*address, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=(\S+))"))) {
      error_ = cli + " web did not print its address";
      return;
    }
    url_ = *address;
    port_ = std::stoi(m[1]);
    bearer_ = {{"Authorization", "Bearer " + m[2].str()}};
    client_.emplace("127.0.0.1", port_);
    client_->set_keep_alive(true);
    client_->set_tcp_nodelay(true);  // as browsers do; otherwise a POST waits on delayed acknowledgements
    client_->set_read_timeout(30, 0);
    auto paired = client_->Post("/api/call/Pair", bearer_, "[\"" + code + "\", \"Till 1\"]", "application/json");
    if (!paired || paired->body.find("\"ok\":true") == std::string::npos)
      error_ = "pairing failed: " + (paired ? paired->body : "no answer");
  }

  ~Session() {
    if (web_) {
      web_->Signal(SIGTERM);
      web_->Wait(10s);
    }
    if (sandbox_) {
      sandbox_->Signal(SIGTERM);
      sandbox_->Wait(5s);
    }
  }

  const std::string& Error() const { return error_; }
  Process& Web() { return *web_; }
  int Port() const { return port_; }
  const httplib::Headers& Bearer() const { return bearer_; }
  const std::string& LastBody() const { return lastBody_; }

  // The first State drawn after navigation in Chromium, median of runs
  // reloads (bench/first_draw.mjs); the script's complaint when it fails.
  std::string FirstDraw(int runs) {
    auto [ctx, cancel] = vv::WithTimeout(vv::Context::Background(), 180s);
    auto r = vv::proc::Run(ctx, {.argv = {"node", std::string(VV_SOURCE_DIR) + "/bench/first_draw.mjs", url_,
                                          std::to_string(runs)},
                                 .mergeStderr = true});
    cancel();
    std::smatch m;
    if (r.Ok() && std::regex_search(r.out, m, std::regex(R"(median (\d+) ms)")))
      return m[1].str() + " ms (runs:" + r.out.substr(4, r.out.find('\n') - 4) + ")";
    return "not measured: " + r.out.substr(0, 300);
  }
  bool StopCleanly() {
    web_->Signal(SIGTERM);
    bool clean = web_->Wait(10s) == std::optional<int>(0);
    web_.reset();
    return clean;
  }

  // A command over the API, as the page calls it: milliseconds per call,
  // after a short warm-up.
  std::optional<std::vector<double>> Time(const std::string& name, int n) {
    std::vector<double> ms;
    for (int i = 0; i < n + 10; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      auto r = client_->Post("/api/call/" + name, bearer_, "[]", "application/json");
      auto t1 = std::chrono::steady_clock::now();
      if (!r || r->status != 200) return std::nullopt;
      lastBody_ = r->body;
      if (i >= 10) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return ms;
  }

 private:
  Home home_;
  std::vector<std::pair<std::string, std::string>> env_;
  std::optional<Process> sandbox_, web_;
  std::optional<httplib::Client> client_;
  httplib::Headers bearer_;
  int port_ = 0;
  std::string url_, error_, lastBody_;
};

size_t printersIn(const std::string& body) {
  auto st = vv::json::Parse(body);
  return st && st->Find("printers") ? st->Find("printers")->items.size() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fail("usage: vv_web_measure BIN_DIR [IDLE_SECONDS] [CALLS] [BEFORE_CLI]");
  const std::string bin = argv[1];
  const int idleSeconds = argc > 2 ? std::stoi(argv[2]) : 60;
  const int calls = argc > 3 ? std::stoi(argv[3]) : 500;
  const std::string before = argc > 4 ? argv[4] : "";

  auto cups = vv::printer::CupsServer::Start();
  if (!cups) return fail(cups.error().Message());
  for (int i = 1; i <= 10; ++i)
    if (auto r = (*cups)->AddRawQueue("Queue" + std::to_string(i), 9); !r) return fail(r.error().Message());

  // The earlier program first, so that both meet the scheduler equally warm.
  std::optional<std::vector<double>> beforeState;
  size_t beforePrinters = 0;
  std::string beforeDraw;
  if (!before.empty()) {
    Session earlier(bin, before, (*cups)->Server(), "MEAS02");
    if (!earlier.Error().empty()) return fail("before: " + earlier.Error());
    beforeState = earlier.Time("State", calls);
    if (!beforeState) return fail("before: State failed");
    beforePrinters = printersIn(earlier.LastBody());
    beforeDraw = earlier.FirstDraw(10);
  }

  Session now(bin, bin + "/vedadu-vevad-cli", (*cups)->Server(), "MEAS01");
  if (!now.Error().empty()) return fail(now.Error());
  auto& web = now.Web();

  // Idle, paired, with one page listening for events.
  vv::webui::testing::EventReader page(now.Port(), now.Bearer());
  std::this_thread::sleep_for(2s);  // the runner's start-up is not idling
  const double cpuBefore = cpuSeconds(web.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const double idleCPU = cpuSeconds(web.Pid()) - cpuBefore;
  const long idleHWM = statusKB(web.Pid(), "VmHWM");

  auto state = now.Time("State", calls);
  if (!state) return fail("State failed");
  const size_t printers = printersIn(now.LastBody());
  const long finalHWM = statusKB(web.Pid(), "VmHWM");
  const std::string draw = now.FirstDraw(10);
  // The bridge alone: a command that builds no State.
  auto providers = now.Time("PaymentProviders", calls);
  if (!providers) return fail("PaymentProviders failed");
  // What the printer listing cost when it ran the three lpstat listings.
  std::vector<double> lpstat;
  for (int i = 0; i < 50; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    for (const char* option : {"-e", "-a", "-p"})
      vv::proc::Run(vv::Context::Background(), {.argv = {"lpstat", option}, .env = {{"CUPS_SERVER", (*cups)->Server()}}});
    lpstat.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }

  std::printf("State over the page's API (%d calls, %zu printers listed from a private CUPS)\n", calls, printers);
  std::printf("  median             %.2f ms   (target <= 10 ms)\n", percentile(*state, 0.5));
  std::printf("  95th percentile    %.2f ms   (target <= 20 ms)\n", percentile(*state, 0.95));
  if (beforeState)
    std::printf("  before (%s, %zu printers): median %.2f ms, p95 %.2f ms\n", before.c_str(), beforePrinters,
                percentile(*beforeState, 0.5), percentile(*beforeState, 0.95));
  std::printf("  of which: the bridge (PaymentProviders, no State)  median %.2f ms, p95 %.2f ms\n",
              percentile(*providers, 0.5), percentile(*providers, 0.95));
  std::printf("  for comparison: lpstat -e, -a, -p run one after another  median %.2f ms, p95 %.2f ms\n",
              percentile(lpstat, 0.5), percentile(lpstat, 0.95));
  std::printf("first State drawn after navigation in Chromium, median of 10 reloads\n");
  std::printf("  now                %s   (target <= 150 ms)\n", draw.c_str());
  if (beforeState) std::printf("  before             %s\n", beforeDraw.c_str());
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("  machine load average %.1f on %ld cores\n", load[0], sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("idle for %d s, paired, one page open\n", idleSeconds);
  std::printf("  cpu time           %.2f s (%.3f%% of one core)\n", idleCPU, 100 * idleCPU / idleSeconds);
  std::printf("  peak resident      %.1f MB   (target <= 25 MB)\n", double(idleHWM) / 1024);
  std::printf("  peak after the State calls  %.1f MB\n", double(finalHWM) / 1024);
  std::printf("  events received    %zu bytes\n", page.Received().size());

  if (!now.StopCleanly()) return fail("web did not stop cleanly");
  return 0;
}
