// Local preferences: login start, language, theme, Dock and tray icons, and
// the help links.
#include "app/app.h"
#include "app/platform.h"
#include "config/config.h"

namespace vv::app {
namespace {

// Russian and Georgian have their own pages; every other language, "en" included, gets the path
// without a prefix.
std::string supportPath(std::string_view lang) {
  if (lang == "ru") return "/ru/contact";
  if (lang == "ka") return "/ka/contact";
  return "/contact";
}

}  // namespace

CommandResult App::SetAutostart(bool on) {
  if (!on) {
    if (auto r = autostart_.DisableApp(); !r) return fail("save_failed", &r.error());
    return ok();
  }
  std::string program = programPath();
  // A login entry made from a disk image, removable media or a translocated copy would point to a
  // path that may be gone at the next login.
  if (program.empty() || needsMove(program)) return fail("save_failed");
  // A path that no login start can hold is worth telling the user about.
  if (auto r = enableAutostart(); !r) return fail("save_failed", &r.error());
  // Success alone is not enough: the status is read back, and a login start that is not installed
  // counts as a failure.
  if (autostart_.Status() == service::kNotInstalled) return fail("save_failed");
  return ok();
}

CommandResult App::SetLanguage(const std::string& lang) {
  if (lang != "ru" && lang != "en" && lang != "ka") return fail("save_failed");
  // Saved first, so when saving fails the running language stays in step with the stored one.
  auto saved = config::Update([&](config::Config& c) { c.Language = lang; });
  if (!saved.ok()) return fail("save_failed", &*saved.error);
  {
    // The braces release langMu_ before the menu calls below, so code there that reads the
    // language under this mutex is not blocked.
    std::lock_guard lk(langMu_);
    lang_ = lang;
  }
  setupAppMenu();
  refreshTrayLabels();
  return ok();
}

CommandResult App::SetTheme(const std::string& theme) {
  if (theme != "system" && theme != "light" && theme != "dark") return fail("save_failed");
  auto saved = config::Update([&](config::Config& c) { c.Theme = theme; });
  if (!saved.ok()) return fail("save_failed", &*saved.error);
  if (Shell* sh = shell()) sh->SetAppearance(appearanceFor(theme));
  return ok();
}

CommandResult App::SetDockIcon(bool visible) {
  // The setting is stored inverted: visible = false saves HideDockIcon = true.
  auto saved = config::Update([&](config::Config& c) { c.HideDockIcon = !visible; });
  if (!saved.ok()) return fail("save_failed", &*saved.error);
  Shell* sh = shell();
  // With no window on show only the setting is saved, since ShowWindow below would otherwise bring
  // up a window the user had hidden.
  if (sh && sh->HasWindow() && windowShown_) {
    sh->SetDockVisible(visible);
    sh->ShowWindow();  // activates the application again
  }
  return ok();
}

CommandResult App::SetTrayIcon(bool visible) {
  auto saved = config::Update([&](config::Config& c) { c.HideTrayIcon = !visible; });
  if (!saved.ok()) return fail("save_failed", &*saved.error);
  if (Shell* sh = shell()) sh->SetTrayVisible(visible);
  return ok();
}

std::string App::websiteURL() {
  auto cfg = config::Load();
  // An unreadable configuration is treated like an empty Server, so the link still opens on the
  // default server.
  std::string server = cfg && !cfg->Server.empty() ? cfg->Server : opts_.defaultServer;
  return server + "/integrations";
}

void App::OpenSupport() {
  if (Shell* sh = shell()) sh->OpenURL(opts_.supportSite + supportPath(getLang()));
}

void App::OpenWebsite() {
  if (Shell* sh = shell()) sh->OpenURL(websiteURL());
}

void App::HideWindow() { hideWindow(); }

void App::Quit() { quit(); }

}  // namespace vv::app
