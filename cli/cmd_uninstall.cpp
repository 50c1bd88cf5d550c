// uninstall: unpair and remove what the agent keeps for this user: the
// pairing, the desktop program's login start and the application directory.
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/app.h"
#include "command.h"
#include "lock/holder.h"
#include "service/autostart.h"
#include "usage.h"
#include "output.h"

namespace vv::cli {
namespace {

// Whether the user turned the headless service on (systemctl --user enable
// links it into a target's ".wants" folder in the user's configuration).
bool serviceEnabled() {
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') base = x;
  else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
  if (base.empty()) return false;
  std::error_code ec;
  std::filesystem::directory_iterator it(base + "/systemd/user", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".wants") continue;
    // The link itself counts, whether or not the package is still there.
    std::error_code linkErr;
    auto link = std::filesystem::symlink_status(it->path() / lock::kServiceUnit, linkErr);
    if (!linkErr && link.type() != std::filesystem::file_type::not_found) return true;
  }
  return false;
}

Registrar reg("uninstall", [](CLI::App& root) {
  auto* cmd = root.add_subcommand("uninstall",
                                  "Unpair this computer and delete all local agent data, the desktop program's "
                                  "login start included");
  Example(cmd, "uninstall");
  return []() -> int {
    if (auto r = app::Uninstall(service::SystemAutostart()); !r) {
      Err("{}\n", r.error().Message());
      return kExitFailure;
    }
    std::cout << "uninstalled: pairing removed, login start removed and local data deleted\n";
    if (serviceEnabled())
      std::cout << "the service " << lock::kServiceUnit << " is still enabled (unpaired, it does not start the "
                << "agent); to turn it off: systemctl --user disable --now " << lock::kServiceUnit << "\n";
    return kExitOK;
  };
});

}  // namespace
}  // namespace vv::cli
