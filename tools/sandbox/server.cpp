#include "sandbox/server.h"

#include "base/text.h"
#include "sandbox/admin_api.h"
#include "sandbox/admin_page.h"
#include "sandbox/agent_api.h"
#include "sandbox/pairing_codes.h"
#include "sandbox/releases.h"
#include "sandbox/reply.h"

namespace vv::sandbox {
namespace {

constexpr size_t kMaxBodyBytes = 8 << 20;

// What agents request: the API and the update manifest and releases.
bool isAgentPath(std::string_view path) { return path.starts_with("/api/") || path.starts_with("/print-agent/"); }

// The host part of a Host header: "[::1]:8080" -> "::1", "localhost:80" -> "localhost".
std::string_view hostOf(std::string_view header) {
  if (header.starts_with("[")) {
    auto close = header.find(']');
    return close == std::string_view::npos ? header : header.substr(1, close - 1);
  }
  auto colon = header.rfind(':');
  return colon == std::string_view::npos ? header : header.substr(0, colon);
}

}  // namespace

Server::Server(const Options& options)
    : options_(options), store_(options.state_path), ctx_(Context::Background()) {
  std::tie(ctx_, cancel_) = WithCancel(Context::Background());
}

Result<std::unique_ptr<Server>> Server::Start(const Options& options) {
  if (!IsLoopbackHost(options.host))
    return Fail("refusing to listen on " + options.host + ": " + kLoopbackOnly);
  std::unique_ptr<Server> s(new Server(options));
  if (auto r = s->store_.Load(); !r) return Fail(r.error());

  s->code_ = s->store_.Locked([&](State& state) {
    return AddPairingCode(state, std::string(text::TrimSpace(options.code)));
  });

  auto& http = s->http_;
  http.set_payload_max_length(kMaxBodyBytes);
  // Answer at once rather than after the client's delayed acknowledgement.
  http.set_tcp_nodelay(true);
  // Each kept-alive connection and each delayed request holds a worker, so
  // keep enough of them that an open admin page never starves an agent.
  http.new_task_queue = [] { return new httplib::ThreadPool(32); };
  http.set_pre_routing_handler([p = s.get()](const auto& req, auto& res) { return p->guard(req, res); });
  // Logged before the answer goes out, so that whoever got an answer finds
  // the request in the log.
  http.set_post_routing_handler([p = s.get()](const auto& req, auto& res) { p->logRequest(req, res); });
  http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    // Our handlers always write a body; an empty one means no route matched.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    Send(res, res.status == 404   ? NotFound("endpoint")
              : res.status == 413 ? ErrorReply(413, "too_large", "request body is too large")
              : res.status == 400 ? ErrorReply(400, "bad_request", "malformed request (POST and PUT need a body: {} when empty)")
                                  : ErrorReply(res.status, "error", "request failed"));
    return httplib::Server::HandlerResponse::Handled;
  }));
  http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    Send(res, ErrorReply(500, "server_error", "internal error"));
  });
  RegisterAgentAPI(http, s->store_, s->ctx_);
  RegisterAdminAPI(http, s->store_);
  RegisterReleases(http, s->store_, s->ctx_);
  RegisterAdminPage(http);

  std::string bindHost = text::EqualFoldASCII(options.host, "localhost") ? "127.0.0.1" : options.host;
  s->options_.host = bindHost;
  if (options.port == 0) {
    s->port_ = http.bind_to_any_port(bindHost);
    if (s->port_ <= 0) return Fail("cannot listen on " + bindHost);
  } else {
    if (!http.bind_to_port(bindHost, options.port))
      return Fail("cannot listen on " + bindHost + ":" + std::to_string(options.port));
    s->port_ = options.port;
  }
  s->thread_ = std::thread([p = s.get()] {
    p->http_.listen_after_bind();
    p->listenEnded_ = true;
  });
  return s;
}

Server::~Server() { Stop(); }

void Server::Stop() {
  cancel_();
  if (!thread_.joinable()) return;
  // stop() does nothing to a server whose thread has not begun listening
  // yet, and that thread would then listen for ever: a sandbox stopped right
  // after its start waits for that moment first.
  while (!http_.is_running() && !listenEnded_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  http_.stop();
  thread_.join();
}

std::string Server::URL() const {
  bool v6 = options_.host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + options_.host + "]" : options_.host) + ":" + std::to_string(port_);
}

// Runs before routing (and before the body is read): refuses what is not local.
httplib::Server::HandlerResponse Server::guard(const httplib::Request& req, httplib::Response& res) {
  using HR = httplib::Server::HandlerResponse;
  std::string host = req.get_header_value("Host");
  // A web page in the user's browser can reach loopback too: a foreign Host
  // (DNS rebinding) or a foreign Origin (a cross-site form or script) is
  // refused, so only this sandbox's own page and local programs get in.
  if (!IsLoopbackHost(req.remote_addr) || !IsLoopbackHost(hostOf(host))) {
    Send(res, ErrorReply(403, "forbidden", "only local requests are served"));
    return HR::Handled;
  }
  if (req.has_header("Origin") && !isAgentPath(req.path)) {
    std::string origin = req.get_header_value("Origin");
    if (!text::EqualFoldASCII(origin, "http://" + host)) {
      Send(res, ErrorReply(403, "forbidden", "cross-origin requests are refused"));
      return HR::Handled;
    }
  }
  return HR::Unhandled;
}

void Server::logRequest(const httplib::Request& req, const httplib::Response& res) {
  if (!isAgentPath(req.path)) return;
  store_.Locked([&](State& state) {
    state.requests.push_back({req.method, req.path, res.status, store_.ElapsedMs(), req.body});
    if (state.requests.size() > kMaxRequests) state.requests.erase(state.requests.begin());
  });
}

}  // namespace vv::sandbox
