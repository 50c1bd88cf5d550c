#pragma once
// The page and its API on one loopback HTTP port, for a browser on the same
// machine (or at the end of an SSH tunnel):
//
//   GET  /?token=SECRET   the page; its runtime.js keeps the secret in the
//                         tab's session storage and clears the address bar
//   GET  /, /FILE         the embedded interface (no secret needed), with
//                         validators so a reload downloads nothing again
//   GET  /runtime.js      the bridge object over this API
//   POST /api/call/NAME   a command with a JSON array of positional arguments
//   GET  /api/events      the application's events as server-sent events
//
// Every /api/ request needs "Authorization: Bearer SECRET" and, from a
// browser, "Sec-Fetch-Site: same-origin". No cookie is ever set: browsers
// send loopback cookies to every port of the machine. A Host header other
// than this server's own address (DNS rebinding) or a foreign Origin is
// refused on every path.
//
// Any program on the computer can connect, so nothing is taken on trust:
// only a call's body is read, after the secret was checked, and at most
// maxBody of it; a request must arrive within kHeadTime of the connection
// (or of the previous answer on a kept-alive one); Stop closes every
// client's socket.
//
// A connection is "waiting" until one of its requests has shown the secret.
// At most kMaxWaiting of them are kept: a new one pushes out the oldest, so
// that clients which connect and send half a request cannot keep the page's
// own calls out, however many they are. Connections that have shown the
// secret are never pushed out; with them at most kMaxConnections are served,
// more are closed as soon as they are accepted.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include <microhttpd.h>

#include "app/commands.h"
#include "base/error.h"
#include "base/listen_address.h"
#include "base/log.h"
#include "webui/embedded_files.h"
#include "webui/event_hub.h"


namespace vv::webui {

// The server binds an address literal: "127.0.0.1", "::1".
using net::ListenAddress;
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
  // A socket already listening on listen.host (handed over by the program
  // this one replaced); -1: bind listen itself. The server owns it once
  // started; a failed start leaves it to the caller.
  int listenSocket = -1;
};

class Server {
 public:
  static constexpr size_t kMaxWaiting = 256;
  static constexpr size_t kMaxConnections = kMaxWaiting + 64;
  static constexpr std::chrono::seconds kHeadTime{5};
  // How long Stop lets an answer already being sent go out.
  static constexpr std::chrono::milliseconds kAnswerGrace{500};

  // Fails with "HOST:PORT is already in use" when another socket listens there.
  static Result<std::unique_ptr<Server>> Start(const ServerOptions& options, app::CommandTarget& commands,
                                               EventHub& events);
  ~Server();
  // Ends every event stream, closes every client connection and stops
  // serving; returns when all is stopped.
  void Stop();

  int Port() const { return port_; }
  // The listening socket, for handing over to a program that replaces this one.
  int ListenSocket() const { return listenFd_; }
  // "http://127.0.0.1:PORT"
  std::string Origin() const;
  // The address to open: Origin() + "/?token=SECRET".
  std::string PageAddress() const;
  const std::string& Secret() const { return options_.secret; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Request;
  struct Connection {
    int fd = -1;                 // -1 once shut down
    Clock::time_point deadline;  // for the next request to have arrived
    uint64_t serial = 0;         // the order of arrival
    bool admitted = false;       // a request of it has shown the secret
  };

  Server(const ServerOptions& options, app::CommandTarget& commands, EventHub& events);
  static MHD_Result onRequest(void* cls, MHD_Connection* conn, const char* url, const char* method,
                              const char* version, const char* upload, size_t* uploadSize, void** state);
  static void onConnection(void* cls, MHD_Connection* conn, void** socketState, MHD_ConnectionNotificationCode code);
  static void onCompleted(void* cls, MHD_Connection* conn, void** state, MHD_RequestTerminationCode code);
  std::optional<MHD_Result> refuse(MHD_Connection* conn, std::string_view path, std::string_view method);
  MHD_Result route(MHD_Connection* conn, std::string_view path, std::string_view method);
  MHD_Result sendFile(MHD_Connection* conn, const EmbeddedFile& f, const char* cacheControl);
  MHD_Result call(MHD_Connection* conn, std::string_view name, std::string_view args);
  MHD_Result openEvents(MHD_Connection* conn);
  void answering(MHD_Connection* conn);
  void admit(MHD_Connection* conn);
  bool pushOutOldestWaiting();
  void watch();

  ServerOptions options_;
  app::CommandTarget& commands_;
  EventHub& events_;
  std::unordered_map<const EmbeddedFile*, std::string> tags_;  // ETag of every file
  // "/r/<tag>/": where this build's files are kept for good; the tag
  // changes with any of them.
  std::string releasePrefix_;
  std::string indexPage_;  // index.html, its base set to releasePrefix_
  EmbeddedFile indexFile_;
  MHD_Daemon* daemon_ = nullptr;
  int listenFd_ = -1;
  int port_ = 0;

  std::mutex mu_;
  std::condition_variable wake_;
  std::map<MHD_Connection*, Connection> connections_;
  uint64_t arrivals_ = 0;
  bool stopping_ = false;
  std::thread watchdog_;
};

}  // namespace vv::webui
