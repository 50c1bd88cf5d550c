// vedadu-sandbox: a local stand-in for the service, for demos and tests.
//
//   vedadu-sandbox --listen 127.0.0.1:PORT [--state FILE] [--code CODE]
//
// Prints "sandbox listening on http://127.0.0.1:PORT" and "pairing code: CODE"
// and serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <iostream>

#include <CLI/CLI.hpp>

#include "base/listen_address.h"
#include "base/shutdown_signal.h"
#include "sandbox/server.h"

int main(int argc, char** argv) {
  CLI::App app{"Local stand-in for the service's agent API, with an admin page"};
  std::string listen = "127.0.0.1:8787";
  vv::sandbox::Options options;
  app.add_option("--listen", listen, "loopback address and port (port 0: any free port)");
  app.add_option("--state", options.state_path, "JSON file that keeps devices, jobs and payments across restarts");
  app.add_option("--code", options.code, "the first pairing code instead of a random one");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    return rc == 0 ? 0 : 2;  // --help is no error; anything else is bad usage
  }

  auto address = vv::net::ParseLoopbackListenAddress(listen, vv::sandbox::kLoopbackOnly);
  if (!address) {
    std::cerr << "vedadu-sandbox: " << address.error().Message() << "\n";
    return 2;
  }
  options.host = address->host;
  options.port = address->port;

  // The first SIGINT or SIGTERM stops the server in order, a second one ends
  // the process at once; the server's threads inherit the blocked signals.
  vv::BlockShutdownSignals();
  vv::Context stop = vv::ShutdownContext();
  std::signal(SIGPIPE, SIG_IGN);

  auto server = vv::sandbox::Server::Start(options);
  if (!server) {
    std::cerr << "vedadu-sandbox: " << server.error().Message() << "\n";
    return 1;
  }
  std::printf("sandbox listening on %s\n", (*server)->URL().c_str());
  std::printf("pairing code: %s\n", (*server)->PairingCode().c_str());
  std::fflush(stdout);

  stop.Wait();
  (*server)->Stop();
  return 0;
}
