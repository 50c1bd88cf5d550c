#pragma once
// A sandbox served in-process on a free loopback port, and a small JSON
// client for it: what the tests of the agent API and the admin API share.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>

#include "base/json.h"
#include "sandbox/server.h"

namespace vv::sandbox::testing {

struct Answer {
  int status = 0;  // 0: no answer at all
  std::string body;
  json::Value json;  // null when the body is empty or not JSON

  // The string or number text at a member path, "" when absent.
  std::string Text(std::string_view key) const {
    const json::Value* v = json.Find(key);
    return v ? v->text : "";
  }
};

class Sandbox {
 public:
  explicit Sandbox(Options options = {}) {
    if (options.code.empty()) options.code = "ABC123";
    auto s = Server::Start(options);
    if (!s) {
      ADD_FAILURE() << s.error().Message();
      return;
    }
    server_ = std::move(*s);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
    client_->set_read_timeout(10, 0);
  }

  Server& server() { return *server_; }
  httplib::Client& client() { return *client_; }

  // One request; token adds the bearer header, body is sent as JSON.
  Answer Call(const std::string& method, const std::string& path, const std::string& body = "",
              const std::string& token = "") {
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    httplib::Result r = method == "GET"    ? client_->Get(path, headers)
                        : method == "POST" ? client_->Post(path, headers, body, "application/json")
                        : method == "PUT"  ? client_->Put(path, headers, body, "application/json")
                                           : client_->Delete(path, headers, body, "application/json");
    Answer a;
    if (!r) return a;
    a.status = r->status;
    a.body = r->body;
    if (auto v = json::Parse(a.body)) a.json = *v;
    return a;
  }
  Answer Admin(const std::string& method, const std::string& path, const std::string& body = "{}") {
    return Call(method, "/admin/api/" + path, body);
  }

  // Pairs a device with a fresh code and returns its token.
  std::string Pair(const std::string& name = "Till 1") {
    std::string code = Admin("POST", "codes").Text("code");
    Answer a = Call("POST", "/api/print-agent/pair",
                    R"({"code":")" + code + R"(","name":")" + name + R"(","os":"linux","version":"1.2.3"})");
    EXPECT_EQ(a.status, 200) << a.body;
    return a.Text("token");
  }

 private:
  std::unique_ptr<Server> server_;
  std::unique_ptr<httplib::Client> client_;
};

// Member lookup through a path of keys: At(v, {"config", "printer"}).
inline const json::Value* At(const json::Value& v, std::initializer_list<std::string_view> keys) {
  const json::Value* cur = &v;
  for (auto k : keys) {
    if (!cur) return nullptr;
    cur = cur->Find(k);
  }
  return cur;
}

}  // namespace vv::sandbox::testing
