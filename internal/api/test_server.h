#pragma once
// For tests: a real HTTP server on a free loopback port that records every
// request and answers as the test tells it.
#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vv::api::testing {

struct RecordedRequest {
  std::string method;
  std::string path;    // decoded
  std::string target;  // as sent, with its escapes
  std::string body;
  httplib::Headers headers;
  int remotePort = 0;

  bool HasHeader(const std::string& name) const { return headers.count(name) > 0; }
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

class TestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // server is an httplib::Server or an httplib::SSLServer set up by the caller.
  explicit TestServer(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
      : server_(std::move(server)) {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      Handler handler;
      {
        std::lock_guard lk(mu_);
        requests_.push_back({req.method, req.path, req.target, req.body, req.headers, req.remote_port});
        handler = handler_;
      }
      handler(req, res);
    };
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    server_->Put(".*", handle);
    server_->Delete(".*", handle);
    // Answers go out at once instead of waiting for the client's delayed ACK.
    server_->set_tcp_nodelay(true);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing to a server that has not started listening yet.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TestServer() {
    server_->stop();
    thread_.join();
  }

  int Port() const { return port_; }
  std::string URL(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }

  void OnRequest(Handler handler) {
    std::lock_guard lk(mu_);
    handler_ = std::move(handler);
  }
  // Answers every request with this status and body.
  void Answer(int status, std::string body, std::string contentType = "application/json") {
    OnRequest([=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      if (!body.empty() || status != 204) res.set_content(body, contentType);
    });
  }

  std::vector<RecordedRequest> Requests() const {
    std::lock_guard lk(mu_);
    return requests_;
  }
  RecordedRequest Last() const {
    std::lock_guard lk(mu_);
    return requests_.empty() ? RecordedRequest{} : requests_.back();
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  Handler handler_ = [](const httplib::Request&, httplib::Response& res) { res.status = 204; };
  std::vector<RecordedRequest> requests_;
};

}  // namespace vv::api::testing
