#pragma once
// The window process's side of the window: takes its orders from the agent
// over the private socket (the page's address first, then show, hide, menu
// texts and appearance) and tells the agent what the user asked of the
// window's menus and whether the window is on screen. The page itself talks
// to the agent's page server, like a page in any browser.
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>

#include "base/log.h"
#include "main_window.h"
#include "web_page.h"
#include "window_channel.h"

class QWebEngineProfile;

namespace vv::desktop {

class WindowClient : public QObject, private Logger {
  Q_OBJECT
 public:
  using OpenOutside = WebPage::OpenOutside;
  // Takes over fd, the process's end of the socket.
  WindowClient(int fd, OpenOutside openOutside = [](const QUrl& url) { QDesktopServices::openUrl(url); });
  ~WindowClient() override;

  // Nullptr until the agent has named the page.
  MainWindow* Window() const { return window_.get(); }
  WebPage* Page() const { return page_.get(); }

 signals:
  // The agent closed the socket or went away: the window's work is over.
  void ended();

 private:
  void Log(std::string_view message) override;
  void obey(const json::Value& order);
  void openPage(const QUrl& address);

  OpenOutside openOutside_;
  WindowChannel channel_;
  // In this order: the page goes before its profile.
  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<WebPage> page_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace vv::desktop
