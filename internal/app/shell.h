#pragma once
// What the application service needs of a front end. The desktop program's
// agent process and the browser front end both implement it; tests use a fake that records each call.
// Every method may be called from any thread; the implementation moves the
// work to its GUI thread where it must.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vv::app {

// Texts of the tray menu and the application menu in the current language.
struct MenuLabels {
  std::string status;  // the disabled status line of the tray menu
  std::string open, settings, about, quit;  // tray items
  // Application menu: about_app and hide_app already carry " Vedadu Vevad".
  std::string about_app, hide_app, hide_others, show_all, quit_app;
  std::string menu_edit, undo, redo, cut, copy, paste, select_all;
  std::string menu_window, minimize, zoom, bring_all_front;
};

enum class Appearance { System, Light, Dark };

class Shell {
 public:
  virtual ~Shell() = default;

  // False while the front end has no window (a headless bridge, or before
  // the window exists).
  virtual bool HasWindow() const = 0;
  // Shows the window, restores it when minimised, focuses and raises it.
  virtual void ShowWindow() = 0;
  // Hides the window on the GUI thread and returns once it is hidden.
  virtual void HideWindow() = 0;

  // Tray: the status line, the tooltip, the item labels and the icon itself.
  virtual void SetTrayStatus(const std::string& label) = 0;
  virtual void SetTrayTooltip(const std::string& tooltip) = 0;
  virtual void SetMenuLabels(const MenuLabels& labels) = 0;
  virtual void SetTrayVisible(bool visible) = 0;

  // Sends an event ("state", "navigate") with a JSON payload to every page.
  virtual void Emit(std::string_view event, std::string_view json) = 0;
  // Opens an address in the system browser.
  virtual void OpenURL(const std::string& url) = 0;
  // Light or dark look of the native parts; the page themes itself.
  virtual void SetAppearance(Appearance appearance) = 0;
  // The Dock icon; a no-op off macOS.
  virtual void SetDockVisible(bool visible) = 0;
  // Runs fn on the GUI thread, without waiting for it.
  virtual void RunOnMainThread(std::function<void()> fn) = 0;
  // Ends the front end's main loop; the front end then shuts the App down.
  virtual void Quit() = 0;
  // Just before the program replaces itself with an installed update (the
  // App has stopped its runner and lock): give up what the new program
  // takes over, such as the single-instance channel or a listening address,
  // and hand back what the new program is to be given privately (a page
  // session's secret, the window's state), if anything. Everything not
  // given up here is closed when the program is replaced.
  virtual Result<std::optional<std::string>> PrepareRestart() { return std::optional<std::string>(); }
  // The restart failed after PrepareRestart: this program goes on, so it
  // takes back what it gave up there.
  virtual void RestartAbandoned() {}
};

}  // namespace vv::app
