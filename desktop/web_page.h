#pragma once
// The window's page: hands the page's script errors to the program's log,
// and stays on the origin of the agent's page server. A link, a redirect or
// a dropped file or address that leads anywhere else is not loaded in the
// window (which holds the secret to every command); web addresses open in
// the system browser instead, anything else is ignored.
#include <QDesktopServices>
#include <QWebEnginePage>
#include <functional>

#include "base/log.h"

namespace vv::desktop {

class WebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  using OpenOutside = std::function<void(const QUrl&)>;

  // origin: the page server's "http://127.0.0.1:PORT".
  WebPage(QWebEngineProfile* profile, QUrl origin, Logger& log, QObject* parent,
          OpenOutside openOutside = [](const QUrl& url) { QDesktopServices::openUrl(url); })
      : QWebEnginePage(profile, parent), origin_(std::move(origin)), log_(log), openOutside_(std::move(openOutside)) {}

  // Whether url is one of the page's own addresses. The window shows nothing
  // else: any other document would be reached with the page's rights.
  bool IsAppAddress(const QUrl& url) const {
    return url.scheme() == origin_.scheme() && url.host() == origin_.host() && url.port() == origin_.port() &&
           url.userInfo().isEmpty();
  }

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override {
    if (level != ErrorMessageLevel) return;
    log_.Logf("page: {} ({}:{})", message.toStdString(), source.toStdString(), line);
  }

  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    if (IsAppAddress(url)) return true;
    // Only what the user asked for leaves the window, and only to a browser.
    const bool web = url.scheme() == "https" || url.scheme() == "http";
    if (web && isMainFrame && type != NavigationTypeRedirect) openOutside_(url);
    else log_.Logf("page: not opening {}", url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toStdString());
    return false;
  }

  // A link meant for a new window: the request goes through the same rules
  // on a page of its own, which never shows anything.
  QWebEnginePage* createWindow(WebWindowType) override {
    auto* outside = new WebPage(profile(), origin_, log_, this, openOutside_);
    return outside;
  }

 private:
  QUrl origin_;
  Logger& log_;
  OpenOutside openOutside_;
};

}  // namespace vv::desktop
