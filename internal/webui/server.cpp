#include "webui/server.h"

#include <algorithm>
#include <charconv>

#include <httplib.h>

#include "base/json.h"
#include "base/net.h"
#include "base/text.h"
#include "webui/embedded_files.h"
#include "webui/secret.h"

namespace vv::webui {

// The browser's own runtime script (generated from browser/).
const EmbeddedFiles& BrowserFiles();

namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

constexpr std::string_view kCallPrefix = "/api/call/";
constexpr int kWorkers = 24;

std::string errorBody(std::string_view message) {
  std::string out = "{\"error\":";
  json::WriteString(out, message);
  out += "}";
  return out;
}

// Answers go out uncompressed. Given a whole body, httplib compresses every
// text answer for a browser that accepts it, with brotli at its slowest
// setting: 170 ms for app.js and about 10 ms for a State, where sending the
// bytes over loopback takes well under one. It leaves alone answers from a
// content provider of known length, and JSON labelled with its charset (it
// compresses only the bare "application/json").
constexpr const char* kJSON = "application/json; charset=utf-8";

void sendError(Response& res, int status, std::string_view message) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(errorBody(message), kJSON);
}

// The files come from a content provider. Command results do not: httplib
// drops a provider's body once the server is stopping, which would cut off
// the answer to Quit.
void sendFile(Response& res, const EmbeddedFile& f) {
  res.set_header("Cache-Control", "no-cache");
  const std::string_view data = f.data;  // embedded: lives as long as the program
  if (data.empty()) return res.set_content("", std::string(f.contentType));
  res.set_content_provider(data.size(), std::string(f.contentType), [data](size_t offset, size_t length, httplib::DataSink& sink) {
    return sink.write(data.data() + offset, std::min(length, data.size() - offset));
  });
}

}  // namespace

Result<ListenAddress> ParseListenAddress(std::string_view text) {
  auto hp = net::SplitHostPort(text);
  if (!hp) return Fail("--listen needs HOST:PORT, got " + text::Quote(text) + ": " + hp.error().Message());
  ListenAddress out{hp->host, 0};
  const std::string& port = hp->port;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), out.port);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || out.port < 0 || out.port > 65535)
    return Fail("bad port " + text::Quote(port));
  if (text::EqualFoldASCII(out.host, "localhost")) out.host = "127.0.0.1";
  if (!net::IsLoopbackHost(out.host))
    return Fail("refusing to listen on " + out.host + ": the page is served on loopback addresses only");
  return out;
}

Server::Server(const ServerOptions& options, app::CommandTarget& commands, EventHub& events)
    : options_(options), commands_(commands), events_(events), http_(std::make_unique<httplib::Server>()) {}

Server::~Server() { Stop(); }

Result<std::unique_ptr<Server>> Server::Start(const ServerOptions& options, app::CommandTarget& commands,
                                              EventHub& events) {
  if (!net::IsLoopbackHost(options.listen.host) || text::EqualFoldASCII(options.listen.host, "localhost"))
    return Fail("refusing to listen on " + options.listen.host + ": the page is served on loopback addresses only");
  if (options.secret.empty()) return Fail("the page needs a secret");
  std::unique_ptr<Server> s(new Server(options, commands, events));
  auto& http = *s->http_;
  http.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  http.set_tcp_nodelay(true);
  http.set_payload_max_length(options.maxBody);
  s->routes();

  const std::string& host = options.listen.host;
  if (options.listen.port == 0) {
    s->port_ = http.bind_to_any_port(host);
  } else if (http.bind_to_port(host, options.listen.port)) {
    s->port_ = options.listen.port;
  }
  if (s->port_ <= 0)
    return Fail("listen tcp " + net::JoinHostPort(host, std::to_string(options.listen.port)) +
                ": cannot bind (is the port in use?)");
  s->thread_ = std::thread([p = s.get()] { p->http_->listen_after_bind(); });
  return s;
}

void Server::Stop() {
  events_.Close();
  if (http_) http_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string Server::Origin() const {
  return "http://" + net::JoinHostPort(options_.listen.host, std::to_string(port_));
}

std::string Server::PageAddress() const { return Origin() + "/?token=" + options_.secret; }

void Server::call(std::string_view name, std::string_view args, httplib::Response& res) {
  auto result = commands_.Call(name, args);
  if (!result) {
    const Error& e = result.error();
    int status = e.Is(app::ErrUnknownCommand()) ? 404 : e.Is(app::ErrBadArguments()) ? 400 : 500;
    return sendError(res, status, e.Message());
  }
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::move(*result), kJSON);
}

void Server::routes() {
  auto& http = *http_;

  // Before routing and before any body is read: who may ask at all.
  http.set_pre_routing_handler([this](const Request& req, Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");

    const std::string port = std::to_string(port_);
    const std::string host = req.get_header_value("Host");
    const bool ownHost = text::EqualFoldASCII(host, net::JoinHostPort(options_.listen.host, port)) ||
                         text::EqualFoldASCII(host, "localhost:" + port);
    if (!ownHost) {
      sendError(res, 403, "this page answers only to its own address");
      return HandlerResponse::Handled;
    }
    if (req.has_header("Origin") && !text::EqualFoldASCII(req.get_header_value("Origin"), "http://" + host)) {
      sendError(res, 403, "requests from other sites are refused");
      return HandlerResponse::Handled;
    }
    if (req.path.starts_with("/api/")) {
      // A browser says where a request comes from; only the page itself may call.
      if (req.has_header("Sec-Fetch-Site") && req.get_header_value("Sec-Fetch-Site") != "same-origin") {
        sendError(res, 403, "requests from other sites are refused");
        return HandlerResponse::Handled;
      }
      const std::string auth = req.get_header_value("Authorization");
      std::string_view given;
      if (auth.size() > 7 && text::EqualFoldASCII(std::string_view(auth).substr(0, 7), "Bearer "))
        given = std::string_view(auth).substr(7);
      if (!SameSecret(given, options_.secret)) {
        res.set_header("WWW-Authenticate", "Bearer");
        sendError(res, 401, "open the address that the agent printed when it started");
        return HandlerResponse::Handled;
      }
      // A POST without any body (no length, not chunked) is a call without
      // arguments; the library itself would refuse it as malformed.
      if (req.method == "POST" && req.path.starts_with(kCallPrefix) && !req.has_header("Content-Length") &&
          !req.has_header("Transfer-Encoding")) {
        call(req.path.substr(kCallPrefix.size()), "", res);
        return HandlerResponse::Handled;
      }
    }
    return HandlerResponse::Unhandled;
  });

  // The page itself takes the secret from the address (runtime.js); the
  // server never hands it back, so nothing that grants the API leaves this
  // origin.
  http.Get("/", [](const Request&, Response& res) {
    if (auto* f = InterfaceFiles().Find("index.html")) return sendFile(res, *f);
    sendError(res, 404, "the interface is not built into this program");
  });

  http.Get("/runtime.js", [](const Request&, Response& res) { sendFile(res, *BrowserFiles().Find("runtime.js")); });

  http.Get("/api/events", [this](const Request&, Response& res) {
    auto stream = events_.Open();
    if (!stream) return sendError(res, 503, "the agent is stopping");
    res.set_header("Cache-Control", "no-store");
    auto started = std::make_shared<bool>(false);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream, started](size_t, httplib::DataSink& sink) {
          std::string out;
          if (!*started) {
            *started = true;
            out = "retry: 2000\n: connected\n\n";
          } else {
            auto next = stream->Next(options_.keepAlive);
            if (!next) {
              sink.done();
              return true;
            }
            out = next->empty() ? ": keep-alive\n\n" : std::move(*next);
          }
          return sink.write(out.data(), out.size());
        },
        [this, stream](bool) { events_.Drop(stream); });
  });

  http.Post(R"(/api/call/([A-Za-z0-9_.]+))",
            [this](const Request& req, Response& res) { call(req.matches[1].str(), req.body, res); });

  http.Get(R"(/(.+))", [](const Request& req, Response& res) {
    const std::string path = req.matches[1].str();
    if (auto* f = InterfaceFiles().Find(path)) return sendFile(res, *f);
    sendError(res, 404, "no such file");
  });

  // Statuses the library sets itself (no route, body too large, malformed
  // request) get the same JSON shape as ours.
  http.set_error_handler(httplib::Server::HandlerWithResponse([](const Request& req, Response& res) {
    if (!res.body.empty()) return HandlerResponse::Unhandled;
    std::string_view message = res.status == 404   ? (req.path.starts_with("/api/") ? "no such command or endpoint" : "no such file")
                               : res.status == 413 ? "the request body is too large"
                               : res.status == 400 ? "malformed request"
                                                   : "request failed";
    sendError(res, res.status, message);
    return HandlerResponse::Handled;
  }));
  http.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
    sendError(res, 500, "internal error");
  });
}

}  // namespace vv::webui
