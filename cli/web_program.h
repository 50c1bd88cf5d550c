#pragma once
// Test support: a running `web` command spoken to over real HTTP on
// loopback. Its standard error goes to a file, so what the test reads is
// standard output alone: the page address, printed once per start.
#include <gtest/gtest.h>
#include <httplib.h>

#include <optional>
#include <regex>
#include <string>

#include "base/json.h"
#include "test_process.h"

namespace vv::cli::testing {

class WebProgram {
 public:
  // Runs program (this build's command-line program unless given) with home
  // and extraEnv.
  explicit WebProgram(const Home& home, const std::string& program = CLI(),
                      const std::vector<std::pair<std::string, std::string>>& extraEnv = {}) {
    auto env = home.Env();
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    process_.emplace(std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" web --listen 127.0.0.1:0 2>>\"$1\"",
                                              program, home.Dir() + "/web.stderr"},
                     env);
    auto line = process_->ReadLine(std::chrono::seconds(20));
    if (!line) return;
    address_ = *line;
    std::smatch m;
    if (std::regex_match(address_, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([A-Za-z0-9_-]+))"))) {
      port_ = std::stoi(m[1]);
      secret_ = m[2];
    }
  }

  bool Started() const { return port_ > 0; }
  const std::string& Address() const { return address_; }
  const std::string& Secret() const { return secret_; }
  int Port() const { return port_; }
  Process& Proc() { return *process_; }

  httplib::Client Client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30, 0);
    return c;
  }
  httplib::Headers Bearer() const { return {{"Authorization", "Bearer " + secret_}}; }

  // A command through the bridge's endpoint, with the secret as a bearer.
  httplib::Result Call(const std::string& name, const std::string& args = "[]") const {
    return Client().Post("/api/call/" + name, Bearer(), args, "application/json");
  }
  // A command that must answer 200; its decoded result.
  json::Value Result(const std::string& name, const std::string& args = "[]") const {
    auto r = Call(name, args);
    EXPECT_TRUE(r) << name;
    if (!r) return {};
    EXPECT_EQ(r->status, 200) << name << ": " << r->body;
    auto v = json::Parse(r->body);
    EXPECT_TRUE(v) << r->body;
    return v ? *v : json::Value{};
  }

 private:
  std::optional<Process> process_;
  std::string address_, secret_;
  int port_ = 0;
};

}  // namespace vv::cli::testing
