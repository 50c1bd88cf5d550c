#pragma once
// What the desktop shell needs of the application service: its commands for
// the page, and the lifecycle calls that the window, tray and menus make.
#include <string>

#include "app/commands.h"
#include "app/shell.h"

namespace vv::desktop {

class AppPort {
 public:
  virtual ~AppPort() = default;
  virtual app::CommandTarget& Commands() = 0;
  // Hands the shell over: menus, tray labels and status, the runner when paired.
  virtual void Attach(app::Shell& shell) = 0;
  // The shell's event loop has started.
  virtual void Started(bool show) = 0;
  virtual void ShowWindow() = 0;
  virtual void HideWindow() = 0;
  virtual void OpenTab(const std::string& tab) = 0;
  // Set once quitting has begun: the window may then really close.
  virtual bool Quitting() const = 0;
  // Asks the shell to end; the shell then calls Shutdown.
  virtual void Quit() = 0;
  // Stops the runner (bounded) and releases the agent lock.
  virtual void Shutdown() = 0;
};

}  // namespace vv::desktop
