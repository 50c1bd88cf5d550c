#pragma once
// Starting the program at login with "--hidden". macOS uses a per-user
// launchd agent; Linux desktops an XDG autostart entry. The rest of the
// program sees only this interface.
#include <string>

#include "base/error.h"

namespace vv::service {

inline constexpr const char* kLabel = "io.corvathis.agent";

// The three answers of Status.
inline constexpr const char* kRunning = "running";
inline constexpr const char* kInstalledNotRunning = "installed, not running";
inline constexpr const char* kNotInstalled = "not installed";

// A file that only the release packages put beside the program (or in the
// folder above it), so an unpacked release can be told from a build tree.
inline constexpr const char* kReleaseMarker = ".vedadu-vevad-release";

class Autostart {
 public:
  virtual ~Autostart() = default;
  // Installs the login start of program (written only when it differs).
  virtual Result<> EnableApp(const std::string& program) = 0;
  // Removes it; nothing installed is not an error.
  virtual Result<> DisableApp() = 0;
  // kRunning, kInstalledNotRunning or kNotInstalled.
  virtual std::string Status() = 0;
  // Whether a program at this path is an installed copy that may start at
  // login (a build tree or a loose binary never is).
  virtual bool Installable(const std::string& program) const = 0;
};

// The facility of this operating system for the current user.
Autostart& SystemAutostart();

}  // namespace vv::service
