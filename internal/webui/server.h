#pragma once
// The page and its API on one loopback HTTP port, for a browser on the same
// machine (or at the end of an SSH tunnel):
//
//   GET  /?token=SECRET   the page; its runtime.js keeps the secret in the
//                         tab's session storage and clears the address bar
//   GET  /, /FILE         the embedded interface (no secret needed)
//   GET  /runtime.js      the bridge object over this API
//   POST /api/call/NAME   a command with a JSON array of positional arguments
//   GET  /api/events      the application's events as server-sent events
//
// Every /api/ request needs "Authorization: Bearer SECRET" and, from a
// browser, "Sec-Fetch-Site: same-origin". No cookie is ever set: browsers
// send loopback cookies to every port of the machine. A Host header other
// than this server's own address (DNS rebinding) or a foreign Origin is
// refused on every path.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/commands.h"
#include "base/error.h"
#include "base/log.h"
#include "webui/event_hub.h"

namespace httplib {
class Server;
struct Response;
}

namespace vv::webui {

struct ListenAddress {
  std::string host;  // a loopback address literal: "127.0.0.1", "::1"
  int port = 0;      // 0: any free port
};
// "127.0.0.1:8080", "[::1]:0", "localhost:0" (taken as 127.0.0.1). Anything
// that is not loopback is refused.
Result<ListenAddress> ParseListenAddress(std::string_view text);

struct ServerOptions {
  ListenAddress listen{"127.0.0.1", 0};
  std::string secret;  // see NewSecret
  // Comment lines that keep an idle event stream open through proxies.
  std::chrono::milliseconds keepAlive = std::chrono::seconds(15);
  // Largest request body accepted (413 above it).
  size_t maxBody = 1 << 20;
};

class Server {
 public:
  static Result<std::unique_ptr<Server>> Start(const ServerOptions& options, app::CommandTarget& commands,
                                               EventHub& events);
  ~Server();
  // Ends every event stream and stops serving; returns when all is stopped.
  void Stop();

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string Origin() const;
  // The address to open: Origin() + "/?token=SECRET".
  std::string PageAddress() const;

 private:
  Server(const ServerOptions& options, app::CommandTarget& commands, EventHub& events);
  void routes();
  void call(std::string_view name, std::string_view args, httplib::Response& res);

  ServerOptions options_;
  app::CommandTarget& commands_;
  EventHub& events_;
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace vv::webui
