#pragma once
// The sandbox service: one HTTP server on a loopback address serving the
// agent API, the admin JSON API and the admin page, over one Store.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "base/context.h"
#include "base/error.h"
#include "base/net.h"
#include "sandbox/store.h"

namespace vv::sandbox {

struct Options {
  std::string host = "127.0.0.1";  // must be a loopback address
  int port = 0;                    // 0: any free port
  std::string state_path;          // empty: nothing survives a restart
  std::string code;                // the first pairing code; empty: a random one
};

class Server {
 public:
  // Loads the state, binds and starts serving on a background thread.
  static Result<std::unique_ptr<Server>> Start(const Options& options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Stops serving; requests held by an injected delay are let go at once.
  void Stop();

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT" ("http://[::1]:PORT" for IPv6).
  std::string URL() const;
  // The pairing code created at start.
  const std::string& PairingCode() const { return code_; }

 private:
  Server(const Options& options);
  httplib::Server::HandlerResponse guard(const httplib::Request& req, httplib::Response& res);
  void logRequest(const httplib::Request& req, const httplib::Response& res);

  Options options_;
  Store store_;
  httplib::Server http_;
  std::thread thread_;
  std::atomic<bool> listenEnded_{false};  // the listening thread has returned
  Context ctx_;
  CancelFunc cancel_;
  int port_ = 0;
  std::string code_;
};

using net::IsLoopbackHost;

// Why a --listen address outside loopback is refused.
inline constexpr const char* kLoopbackOnly = "the sandbox binds loopback addresses only";

}  // namespace vv::sandbox
