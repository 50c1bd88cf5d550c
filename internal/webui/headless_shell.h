#pragma once
// The application's front end when the page is shown in an ordinary browser:
// there is no window and no tray, events go to every open page, and quitting
// ends the process the way SIGINT does.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "app/shell.h"
#include "base/log.h"
#include "webui/event_hub.h"

namespace vv::webui {

class HeadlessShell : public app::Shell {
 public:
  // quit is called (once per Quit) to end the process's main wait.
  HeadlessShell(EventHub& events, Logger& log, std::function<void()> quit);
  ~HeadlessShell() override;

  bool HasWindow() const override { return false; }
  void ShowWindow() override {}
  void HideWindow() override {}
  void SetTrayStatus(const std::string&) override {}
  void SetTrayTooltip(const std::string&) override {}
  void SetMenuLabels(const app::MenuLabels&) override {}
  void SetTrayVisible(bool) override {}
  void SetAppearance(app::Appearance) override {}
  void SetDockVisible(bool) override {}

  void Emit(std::string_view event, std::string_view json) override;
  // Logs the address and hands it to xdg-open when there is one (only
  // http and https addresses; nothing else is passed to another program).
  void OpenURL(const std::string& url) override;
  // Runs fn on the shell's one "main" thread, in the order given.
  void RunOnMainThread(std::function<void()> fn) override;
  void Quit() override;
  // Before a restart into an installed update: what the new program is
  // handed (set by the web command; nothing when not set).
  std::function<Result<std::optional<std::string>>()> onRestart;
  Result<std::optional<std::string>> PrepareRestart() override {
    return onRestart ? onRestart() : std::optional<std::string>();
  }

 private:
  void mainLoop();

  EventHub& events_;
  Logger& log_;
  std::function<void()> quit_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread main_;
};

}  // namespace vv::webui
