// The window, the tray and the menus, as far as they do not need a GUI.
#include "agent/identity.h"
#include "app/app.h"
#include "app/menu_texts.h"
#include "base/json.h"
#include "config/config.h"

namespace vv::app {

// The match is exact: "Dark", an empty string or any unknown theme follows the system.
Appearance appearanceFor(std::string_view theme) {
  if (theme == "dark") return Appearance::Dark;
  if (theme == "light") return Appearance::Light;
  return Appearance::System;
}

// A configuration that cannot be loaded counts as icon shown.
bool App::dockIconEnabled() {
  auto cfg = config::Load();
  return !cfg || !cfg->HideDockIcon;
}

void App::showWindow() {
  Shell* sh = shell();
  if (!sh || !sh->HasWindow()) return;
  sh->SetDockVisible(dockIconEnabled());
  sh->ShowWindow();
  windowShown_ = true;
}

void App::hideWindow() {
  Shell* sh = shell();
  if (!sh) return;
  windowShown_ = false;
  sh->HideWindow();
  sh->SetDockVisible(false);
}

// An empty tab only brings the window up, without navigating.
void App::openTab(const std::string& tab) {
  showWindow();
  Shell* sh = shell();
  if (!sh || tab.empty()) return;
  std::string payload;
  // Written as a JSON string, so quotes in the tab name cannot break the payload.
  json::WriteString(payload, tab);
  sh->Emit("navigate", payload);
}

void App::refreshTray(const State& s) {
  Shell* sh = shell();
  if (!sh) return;
  std::string label = !s.Paired ? tr("status_unpaired") : s.Online ? tr("status_online") : tr("status_offline");
  {
    // The lock must end before refreshTrayLabels, which takes trayMu_ itself to read the label
    // back.
    std::lock_guard lk(trayMu_);
    trayStatus_ = label;
  }
  sh->SetTrayStatus(label);
  refreshTrayLabels();
  // Paired with venue "Bar", the tooltip ends in "Bar"; unpaired or with no venue, it ends in the
  // status label.
  std::string tail = s.Paired && !s.Venue.empty() ? s.Venue : label;
  sh->SetTrayTooltip(std::string(kAppName) + " \u2014 " + tail);
}

// Reuses the status last stored by refreshTray, so relabelling needs no State.
void App::refreshTrayLabels() {
  Shell* sh = shell();
  if (!sh) return;
  std::string status;
  {
    std::lock_guard lk(trayMu_);
    status = trayStatus_;
  }
  sh->SetMenuLabels(menuLabels(getLang(), status));
}

void App::setupAppMenu() {
  // The application menu and the tray menu are labelled together.
  refreshTrayLabels();
}

}  // namespace vv::app
