#pragma once
// Test support: a scripted stand-in for the service on 127.0.0.1 and a
// private home for the configuration and token files.
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/build_settings.h"
#include "config/config.h"
#include "config/secret.h"
#include "printer/raw_sink.h"

namespace vv::agent::testing {

// HOME, XDG_CONFIG_HOME, XDG_STATE_HOME and TMPDIR in a fresh temporary
// folder, restored on destruction (CUPS_SERVER is restored too); PATH without
// any keyring tool so that the token goes to the file store.
class PrivateHome {
 public:
  PrivateHome() {
    char tmpl[] = "/tmp/vv-agent-XXXXXX";
    dir_ = mkdtemp(tmpl);
    // CUPS_SERVER too: a test that points it at a private scheduler leaves
    // the next one the test environment's, never the machine's.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "TMPDIR", "PATH", "CUPS_SERVER"}) {
      const char* v = getenv(name);
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
    setenv("TMPDIR", dir_.c_str(), 1);
    std::filesystem::create_directories(dir_ + "/bin");
    setenv("PATH", (dir_ + "/bin:/usr/bin:/bin").c_str(), 1);
  }
  ~PrivateHome() {
    for (auto& [name, v] : saved_) {
      if (v)
        setenv(name.c_str(), v->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    std::filesystem::remove_all(dir_);
  }
  const std::string& Dir() const { return dir_; }

  // A paired configuration for server with a valid token.
  static void Pair(const std::string& server, int64_t deviceID = 7) {
    auto u = config::Update([&](config::Config& c) {
      c.Server = server;
      c.DeviceID = deviceID;
      c.DeviceName = "Till 1";
      c.VenueName = "Cafe";
    });
    (void)u;
    (void)config::SaveToken(ValidToken());
  }
  static std::string ValidToken() { return std::string(build::kTokenPrefix) + std::string(40, 'a'); }

 private:
  std::string dir_;
  std::map<std::string, std::optional<std::string>> saved_;
};

struct Request {
  std::string method, path, body, authorization;
};

// A scripted server: each route answers from a handler the test sets; every
// request is logged in arrival order.
class TestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  TestServer() {
    // Requests are logged on arrival, before the answer goes out, so the log
    // is complete as soon as the client has its answer.
    auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
      Handler h;
      {
        std::lock_guard lk(mu_);
        log_.push_back({req.method, req.path, req.body, req.get_header_value("Authorization")});
        auto it = handlers_.find(req.method + " " + req.path);
        if (it != handlers_.end()) h = it->second;
      }
      if (h)
        h(req, res);
      else
        res.status = 404;
    };
    // Answer without waiting for the client's delayed acknowledgement.
    server_.set_tcp_nodelay(true);
    server_.Get(".*", dispatch);
    server_.Post(".*", dispatch);
    server_.Put(".*", dispatch);
    server_.Delete(".*", dispatch);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TestServer() {
    server_.stop();
    thread_.join();
  }

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void On(const std::string& methodAndPath, Handler h) {
    std::lock_guard lk(mu_);
    handlers_[methodAndPath] = std::move(h);
  }
  void Reply(const std::string& methodAndPath, int status, std::string body) {
    On(methodAndPath, [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      if (!body.empty()) res.set_content(body, "application/json");
    });
  }

  std::vector<Request> Log() {
    std::lock_guard lk(mu_);
    return log_;
  }
  // The paths of the logged requests, "HB" for heartbeats and "POLL" for
  // job polls, so sequences read easily.
  std::vector<std::string> Sequence() {
    std::vector<std::string> out;
    for (auto& r : Log()) {
      if (r.path == "/api/print-agent/heartbeat") out.push_back("HB");
      else if (r.path == "/api/print-agent/jobs/next") out.push_back("POLL");
      else out.push_back(r.method + " " + r.path);
    }
    return out;
  }
  size_t Count(const std::string& path) {
    size_t n = 0;
    for (auto& r : Log()) n += r.path == path;
    return n;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::map<std::string, Handler> handlers_;
  std::vector<Request> log_;
};

// A receipt printer on the network, under the name the agent prints to.
class TestPrinter {
 public:
  std::string Name() const { return "tcp://" + sink_.Addr(); }
  // Everything received so far, once at least n prints have arrived (or
  // after 5 s).
  std::vector<std::string> Received(size_t n = 1) {
    while (got_.size() < n || got_.size() < sink_.Received()) {
      auto job = sink_.NextJob(std::chrono::seconds(5));
      if (!job) break;
      got_.push_back(std::move(*job));
    }
    return got_;
  }

 private:
  printer::RawSink sink_;
  std::vector<std::string> got_;
};

}  // namespace vv::agent::testing
