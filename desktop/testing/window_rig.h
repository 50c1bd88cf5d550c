#pragma once
// The window, its page, the bridge, the tray and the shell, wired the way
// the program wires them, and taken down in the order the web engine needs
// (pages before their profile).
#include <QIcon>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <memory>
#include <vector>

#include "bridge.h"
#include "main_window.h"
#include "qt_shell.h"
#include "tray.h"
#include "web_page.h"
#include "web_scheme.h"

namespace vv::desktop::testing {

struct WindowRig {
  void Build(std::unique_ptr<WebFiles> files, app::CommandTarget& commands, Logger& pageLog,
             WindowActions windowActions, TrayActions trayActions) {
    profile = std::make_unique<QWebEngineProfile>();
    profile->installUrlSchemeHandler(kScheme, new SchemeHandler(std::move(files), profile.get()));
    page = std::make_unique<WebPage>(profile.get(), pageLog, nullptr,
                                     [this](const QUrl& url) { openedOutside.push_back(url); });
    bridge = std::make_unique<Bridge>(commands, nullptr);
    channel.registerObject("bridge", bridge.get());
    page->setWebChannel(&channel);
    window = std::make_unique<MainWindow>(page.get(), std::move(windowActions));
    tray = std::make_unique<Tray>(QIcon(":/vv/icons/tray.png"), std::move(trayActions), nullptr);
    shell = std::make_unique<QtShell>(*window, *tray, *bridge);
  }
  ~WindowRig() {
    shell.reset();
    tray.reset();
    window.reset();
    page.reset();
    bridge.reset();
    profile.reset();
  }

  std::unique_ptr<QWebEngineProfile> profile;
  std::unique_ptr<WebPage> page;
  std::unique_ptr<Bridge> bridge;
  QWebChannel channel;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<Tray> tray;
  std::unique_ptr<QtShell> shell;
  std::vector<QUrl> openedOutside;  // what the system browser was asked to open
};

}  // namespace vv::desktop::testing
