#pragma once
// The agent process's parts (page server, window host, tray, shell) wired
// the way the program wires them, with each window built in this process on
// its end of the socket (so a test can look into its page), or started as
// the real window program.
#include <QIcon>
#include <QPointer>
#include <memory>
#include <vector>

#include "qt_shell.h"
#include "tray.h"
#include "webui/event_hub.h"
#include "webui/secret.h"
#include "webui/server.h"
#include "window_client.h"
#include "window_host.h"
#include "window_processes.h"
#include "window_starter.h"

namespace vv::desktop::testing {

// Every window built here, as a window process would build it; a window
// whose socket closed is deleted, as its process would end.
class InProcessWindows : public WindowStarter {
 public:
  Result<> Start(int windowEnd) override {
    auto* client = new WindowClient(windowEnd, [this](const QUrl& url) { openedOutside.push_back(url); });
    QObject::connect(client, &WindowClient::ended, client, &QObject::deleteLater);
    clients.emplace_back(client);
    return {};
  }
  void EndAll(std::chrono::milliseconds) override {
    for (auto& c : clients) delete c.data();
  }
  ~InProcessWindows() override { EndAll({}); }

  // The window started last while it lives, else nullptr.
  WindowClient* Current() const { return clients.empty() ? nullptr : clients.back().data(); }
  std::vector<QPointer<WindowClient>> clients;
  std::vector<QUrl> openedOutside;  // what the system browser was asked to open
};

struct DesktopRig {
  // starter: nullptr for windows in this process.
  DesktopRig(app::CommandTarget& commands, WindowRequests requests, TrayActions trayActions,
             WindowStarter* starter = nullptr) {
    server = std::move(*webui::Server::Start({.secret = *webui::NewSecret()}, commands, events));
    WindowStarter& s = starter ? *starter : windows;
    host = std::make_unique<WindowHost>(s, server->PageAddress(), std::move(requests), log);
    tray = std::make_unique<Tray>(QIcon(":/vv/icons/tray.png"), std::move(trayActions), nullptr);
    shell = std::make_unique<QtShell>(*tray, *host, s, events);
  }
  // The server first: its event hub reports to the shell.
  ~DesktopRig() {
    server->Stop();
    host->End();
    windows.EndAll({});
  }

  WindowClient* Client() const { return windows.Current(); }
  MainWindow* Window() const { return Client() ? Client()->Window() : nullptr; }
  WebPage* Page() const { return Client() ? Client()->Page() : nullptr; }

  MemoryLogger log;
  webui::EventHub events;
  std::unique_ptr<webui::Server> server;
  InProcessWindows windows;
  std::unique_ptr<WindowHost> host;
  std::unique_ptr<Tray> tray;
  std::unique_ptr<QtShell> shell;
};

}  // namespace vv::desktop::testing
