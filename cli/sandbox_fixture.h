#pragma once
// Test support: the real sandbox service as a child process, its admin API,
// and pairing the command-line agent with it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <optional>
#include <string>

#include "base/json.h"
#include "test_process.h"

namespace vv::cli::testing {

inline std::string After(const std::string& line, const std::string& marker) {
  auto at = line.find(marker);
  return at == std::string::npos ? "" : line.substr(at + marker.size());
}

class Sandbox {
 public:
  // Starts the sandbox with a fixed pairing code; check Started() after.
  Sandbox(const Home& home, const std::string& code) : code_(code) {
    process_.emplace(std::vector<std::string>{BinDir() + "/vedadu-sandbox", "--listen", "127.0.0.1:0", "--code", code},
                     home.Env());
    auto first = process_->WaitFor("listening on ");
    if (!first) return;
    url_ = After(*first, "listening on ");
    admin_.emplace("127.0.0.1", std::stoi(url_.substr(url_.rfind(':') + 1)));
  }

  bool Started() const { return admin_.has_value(); }
  std::string Output() { return process_->Output(); }
  const std::string& URL() const { return url_; }

  // Pairs the agent living in home with this sandbox; the program's output on failure.
  std::optional<std::string> PairAgent(const Home& home) {
    auto paired = RunProgram({CLI(), "pair", code_, "--server", url_, "--name", "Till 1"}, home.Env());
    if (paired.exitCode == 0) return std::nullopt;
    return paired.out + paired.err;
  }

  // One admin request; its JSON answer.
  json::Value Admin(const std::string& method, const std::string& path, const std::string& body = "") {
    httplib::Result r = method == "GET"      ? admin_->Get(path)
                        : method == "DELETE" ? admin_->Delete(path)
                                             : admin_->Post(path, body, "application/json");
    EXPECT_TRUE(r) << method << " " << path;
    if (!r) return {};
    EXPECT_LT(r->status, 300) << path << ": " << r->body;
    auto v = json::Parse(r->body);
    EXPECT_TRUE(v) << r->body;
    return v ? *v : json::Value{};
  }

 private:
  std::string code_, url_;
  std::optional<Process> process_;
  std::optional<httplib::Client> admin_;
};

}  // namespace vv::cli::testing
