#pragma once
// The window as the agent process sees it: a window process started when
// the window is to be shown and none runs, told what to show over its
// private socket, and ended once the window has been hidden a minute (or
// at quit). A window process that crashes or hangs takes nothing of the
// agent with it; the next show starts a new one.
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell.h"
#include "base/log.h"
#include "window_channel.h"
#include "window_starter.h"

namespace vv::desktop {

// What the window's own menus and close button ask of the application.
struct WindowRequests {
  std::function<void()> hide, about, quit;
};

class WindowHost : public QObject {
  Q_OBJECT
 public:
  static constexpr auto kEndAfter = std::chrono::seconds(60);

  // pageAddress: the page with its secret, handed to each window privately.
  WindowHost(WindowStarter& starter, std::string pageAddress, WindowRequests requests, Logger& log);
  ~WindowHost() override;

  // GUI thread only, all of them.
  void Show();
  void Hide();
  void SetLabels(const app::MenuLabels& labels);
  void SetAppearance(app::Appearance appearance);
  // Whether a window process runs, and whether its window is on screen
  // (shown and not minimised).
  bool Running() const { return channel_ != nullptr; }
  bool OnScreen() const { return Running() && onScreen_; }
  // Ends the window process (its socket is closed).
  void End();
  // For tests: how long a hidden window's process is kept.
  void SetEndDelay(std::chrono::milliseconds delay) { endTimer_.setInterval(delay); }

 signals:
  // A new window process was started: its page boots afresh.
  void windowStarted();

 private:
  bool start();
  void heard(const json::Value& message);
  void windowGone();

  WindowStarter& starter_;
  const std::string pageAddress_;
  WindowRequests requests_;
  Logger& log_;
  std::unique_ptr<WindowChannel> channel_;
  bool onScreen_ = false;
  std::optional<app::MenuLabels> labels_;
  std::optional<app::Appearance> appearance_;
  QTimer endTimer_;
};

}  // namespace vv::desktop
