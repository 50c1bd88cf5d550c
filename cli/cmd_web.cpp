// web: the whole application service with its interface served to a browser
// on loopback: the desktop program without a window, for kiosks and POS
// boxes managed from a browser on the same machine or through an SSH tunnel.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "app/app.h"
#include "app/platform.h"
#include "agent_log.h"
#include "command.h"
#include "usage.h"
#include "shutdown_signal.h"
#include "update/restart.h"
#include "webui/headless_shell.h"
#include "webui/secret.h"
#include "webui/server.h"
#include "output.h"

namespace vv::cli {
namespace {

// The login start belongs to the desktop program installed beside this one
// (it understands "--hidden"); without one there is nothing to start at login.
std::string desktopProgram() {
  std::string self = app::executable();
  if (self.empty()) return "";
  auto sibling = std::filesystem::path(self).parent_path() / "vedadu-vevad";
  return access(sibling.c_str(), X_OK) == 0 ? sibling.string() : "";
}

// After the orderly stop has begun, another SIGINT or SIGTERM ends the
// process at once.
void exitOnNextSignal() {
  std::thread([] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int sig = 0;
    sigwait(&set, &sig);
    _exit(128 + sig);
  }).detach();
}

int runWeb(const std::string& listen) {
  auto address = webui::ParseListenAddress(listen);
  if (!address) {
    Err("web: {}\n", address.error().Message());
    return kExitUsage;
  }
  update::ReapInheritedChildren();
  BlockShutdownSignals();
  std::signal(SIGPIPE, SIG_IGN);  // a page closed mid-answer is not our end
  // The signal context must outlive its child: a child does not keep its
  // parent alive, and a parent that is gone cancels nothing.
  Context signalled = ShutdownContext();
  auto [stop, quit] = WithCancel(signalled);

  AgentLog log;

  // Restarted into an installed update: the old process handed over the
  // page's secret and its listening socket, so that the port was never free
  // and an open page reconnects by itself. Should the socket not come
  // through, the port may have been taken meanwhile by anyone: the page
  // then gets a new secret and the new address is printed.
  std::optional<std::string> handedSecret;
  const int handedSocket = update::TakeListenSocket();
  if (auto handed = update::TakeHandedOver(); handed && handed->find('\n') != std::string::npos)
    handedSecret = handed->substr(handed->find('\n') + 1);
  webui::EventHub events;
  auto application = app::newApp(log, {.executable = desktopProgram});
  webui::HeadlessShell shell(events, log, quit);
  Result<std::unique_ptr<webui::Server>> server = Fail("not started");
  if (handedSecret && handedSocket >= 0) {
    server = webui::Server::Start({.listen = *address, .secret = *handedSecret, .listenSocket = handedSocket},
                                  *application, events);
    if (!server) {
      log.Logf("web: the previous run's socket cannot be used: {}", server.error().Message());
      ::close(handedSocket);
    }
  } else if (handedSocket >= 0) {
    ::close(handedSocket);
  }
  if (!server) {
    auto secret = webui::NewSecret();
    if (!secret) {
      Err("web: {}\n", secret.error().Message());
      return kExitFailure;
    }
    server = webui::Server::Start({.listen = *address, .secret = *secret}, *application, events);
  }
  if (!server) {
    Err("web: {}\n", server.error().Message());
    return kExitFailure;
  }
  std::cout << (*server)->PageAddress() << std::endl;
  shell.onRestart = [&]() -> Result<std::optional<std::string>> {
    update::HandOverListenSocket((*server)->ListenSocket());
    return std::optional<std::string>(std::to_string((*server)->Port()) + "\n" + (*server)->Secret());
  };

  application->attach(shell);
  application->started(false);
  stop.Wait();
  exitOnNextSignal();
  const bool ended = application->shutdown();
  // Work that outlived the shutdown's 3 s still uses the App and may hold a
  // connection of the server open: the process ends at once instead.
  if (!ended) _exit(kExitOK);
  (*server)->Stop();
  return kExitOK;
}

Registrar reg("web", [](CLI::App& root) {
  auto* cmd = root.add_subcommand(
      "web", "Run the agent with its management page for a browser on this computer (stops on SIGINT or SIGTERM)");
  auto listen = std::make_shared<std::string>("127.0.0.1:0");
  cmd->add_option("--listen", *listen, "loopback address and port of the page (port 0: any free port)")
      ->type_name("ADDRESS")
      ->capture_default_str();
  Example(cmd, "web --listen 127.0.0.1:8080");
  return [listen] { return runWeb(*listen); };
});

}  // namespace
}  // namespace vv::cli
