#pragma once
// The Linux login start: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/io.corvathis.agent.desktop) that runs the
// program with "--hidden".
#include <string>
#include <string_view>

#include "service/autostart.h"

namespace vv::service {

// One argument of an Exec key, quoted where the Desktop Entry rules need it
// and with "%" doubled (no field codes).
std::string execArg(std::string_view arg);

// Refuses a program path that no entry can hold (a line break or another
// control character), with a message that says why.
Result<> checkExecPath(std::string_view program);

// The entry for program, the same text for the same path every time.
std::string DesktopEntryText(std::string_view program);

class XdgAutostart : public Autostart {
 public:
  // The entry's path; the folders come from the environment at each call.
  std::string entryPath() const;

  Result<> EnableApp(const std::string& program) override;
  Result<> DisableApp() override;
  // kRunning when some process holds the application directory's
  // "agent.lock" (this one included).
  std::string Status() override;
  // The Debian package's /usr/bin, or a folder of an unpacked release.
  bool Installable(const std::string& program) const override;
};

}  // namespace vv::service
