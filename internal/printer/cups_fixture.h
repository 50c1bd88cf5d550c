#pragma once
// For tests: a private CUPS scheduler on a loopback port, with every file it
// uses in a temporary folder, so tests print through the real lp/lpstat/
// lpadmin without touching the machine's own printing system. Needs root (as
// in CI) and the cups packages; Start says clearly when cupsd is missing.
// Point the tools at it with CUPS_SERVER=Server().
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/fs.h"
#include "base/net.h"
#include "base/proc.h"
#include "base/text.h"

namespace vv::printer {

struct CupsOptions {
  // Stand-in backends by scheme ("usb"), each a shell script's body. When
  // any is given the scheduler's ServerBin holds these and no other
  // backend, so no real one runs (a network backend would reach beyond
  // loopback). They run as root: they may write anywhere the test says.
  std::map<std::string, std::string> backends;
  // Rules put in the default policy before the one that allows everything
  // ("<Limit CUPS-Add-Modify-Printer> Require user nobody </Limit>").
  std::string policy;
};

class CupsServer {
 public:
  static std::string sbinPath() { return std::string(getenv("PATH") ? getenv("PATH") : "") + ":/usr/sbin:/sbin"; }

  static Result<std::unique_ptr<CupsServer>> Start(const CupsOptions& options = {}) {
    auto cupsd = proc::LookPath("cupsd", sbinPath());
    if (!cupsd) return Fail("cupsd is not installed (scripts/setup installs the cups package): " + cupsd.error().Message());
    Error last = Error::New("cupsd did not start");
    // The port is picked free just before cupsd binds it; another process
    // may take it in between, so a failed start is tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::unique_ptr<CupsServer> s(new CupsServer());
      auto started = s->launch(*cupsd, options);
      if (started) return s;
      last = started.error();
    }
    return Fail(last);
  }

  ~CupsServer() {
    cancel_();
    if (thread_.joinable()) thread_.join();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The value for CUPS_SERVER.
  std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& Dir() const { return dir_; }

  // Runs a CUPS tool (lpadmin, cupsdisable, lp...) against this scheduler.
  Result<std::string> Tool(std::vector<std::string> argv, std::optional<std::string> input = std::nullopt) const {
    // The administration tools live in sbin, which a test's narrowed PATH
    // may leave out.
    if (auto path = proc::LookPath(argv[0], sbinPath())) argv[0] = *path;
    auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::seconds(30));
    auto r = proc::Run(ctx, proc::Command{.argv = std::move(argv),
                                          .env = {{"CUPS_SERVER", Server()}},
                                          .stdinData = std::move(input),
                                          .mergeStderr = true});
    if (!r.Ok()) return Fail(r.error->Message() + ": " + std::string(text::TrimSpace(r.out)));
    return r.out;
  }

  // A raw queue (bytes passed through unchanged) whose device is a TCP port.
  Result<> AddRawQueue(const std::string& name, int devicePort) const {
    auto r = Tool({"lpadmin", "-p", name, "-E", "-v", "socket://127.0.0.1:" + std::to_string(devicePort), "-m", "raw"});
    if (!r) return Fail(r.error());
    return {};
  }

 private:
  CupsServer() {
    char tmpl[] = "/tmp/vv-cups-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }

  // A ServerBin of the scheduler's own helpers and the given backends only.
  std::string standInServerBin(const std::map<std::string, std::string>& backends) {
    namespace sfs = std::filesystem;
    std::string bin = dir_ + "/bin";
    sfs::create_directories(bin + "/backend");
    sfs::copy("/usr/lib/cups/daemon", bin + "/daemon", sfs::copy_options::recursive);
    for (const char* sub : {"filter", "notifier", "monitor", "cgi-bin"})
      if (sfs::exists(std::string("/usr/lib/cups/") + sub))
        sfs::create_directory_symlink(std::string("/usr/lib/cups/") + sub, bin + "/" + sub);
    for (const auto& [scheme, body] : backends) {
      std::string path = bin + "/backend/" + scheme;
      std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
      // Not executable by others: the scheduler runs it as root.
      sfs::permissions(path, sfs::perms::owner_all, sfs::perm_options::replace);
    }
    return bin;
  }

  Result<> launch(const std::string& cupsd, const CupsOptions& options) {
    auto probe = net::Listener::Listen("127.0.0.1:0");
    if (!probe) return Fail(probe.error());
    port_ = probe->Port();
    probe->Close();
    for (const char* sub : {"spool", "cache", "state", "tmp", "log"}) std::filesystem::create_directories(dir_ + "/" + sub);
    std::ofstream(dir_ + "/cupsd.conf") << "Listen 127.0.0.1:" << port_ << "\n"
                                        << "DefaultAuthType None\n"
                                           "Browsing Off\n"
                                           "WebInterface No\n"
                                           "LogLevel warn\n"
                                           "<Policy default>\n"
                                        << options.policy << "\n"
                                        << "  <Limit All>\n"
                                           "    Order allow,deny\n"
                                           "    Allow all\n"
                                           "  </Limit>\n"
                                           "</Policy>\n";
    std::string serverBin = options.backends.empty() ? "/usr/lib/cups" : standInServerBin(options.backends);
    std::ofstream(dir_ + "/cups-files.conf") << "ServerRoot " << dir_ << "\n"
                                             << "RequestRoot " << dir_ << "/spool\n"
                                             << "CacheDir " << dir_ << "/cache\n"
                                             << "StateDir " << dir_ << "/state\n"
                                             << "TempDir " << dir_ << "/tmp\n"
                                             << "AccessLog " << dir_ << "/log/access_log\n"
                                             << "ErrorLog " << dir_ << "/log/error_log\n"
                                             << "PageLog " << dir_ << "/log/page_log\n"
                                             << "ServerBin " << serverBin << "\n"
                                             << "DataDir /usr/share/cups\n";
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto output = std::make_shared<proc::Output>();
    thread_ = std::jthread([this, cupsd, done, output] {
      *output = proc::Run(ctx_, proc::Command{.argv = {cupsd, "-f", "-c", dir_ + "/cupsd.conf", "-s",
                                                       dir_ + "/cups-files.conf"},
                                              .mergeStderr = true});
      *done = true;
    });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until && !*done) {
      if (net::Dial(Context::Background(), Server(), std::chrono::seconds(1))) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    cancel_();
    thread_.join();
    auto log = fs::ReadFile(dir_ + "/log/error_log");
    return Fail("cupsd did not start on " + Server() + ": " + output->out + (log ? *log : ""));
  }

  std::string dir_;
  int port_ = 0;
  std::pair<Context, CancelFunc> ctxPair_ = WithCancel(Context::Background());
  Context ctx_ = ctxPair_.first;
  CancelFunc cancel_ = ctxPair_.second;
  std::jthread thread_;
};

}  // namespace vv::printer
