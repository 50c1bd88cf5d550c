#pragma once
// The macOS login start: a launchd property list in ~/Library/LaunchAgents
// that runs the application with "--hidden". It also takes over from the
// earlier command-line edition, whose job under the same label ran its own
// program with "run". Built everywhere so its files and commands are tested.
#include <string>
#include <string_view>

#include "service/autostart.h"

namespace vv::service {

// "&", "<" and ">" as entities, in one pass; nothing else changes.
std::string xmlEscape(std::string_view s);

// The property list for program, the same text for the same path every time.
std::string PlistText(std::string_view program);

class Launchd : public Autostart {
 public:
  // home: the user's home folder; uid: the user's numeric id (the launchd
  // domain); launchctl: the tool, looked up on PATH unless it has a slash.
  Launchd(std::string home, unsigned uid, std::string launchctl = "launchctl");

  // ~/Library/Application Support/VedaduVevad (or the older folder name
  // while only that exists).
  std::string supportDir() const;
  // Where the command-line edition kept its program.
  std::string BinaryPath() const;
  std::string plistPath() const;
  // The desktop application's log file.
  std::string LogPath() const;
  // "gui/UID/io.corvathis.agent"
  std::string serviceTarget() const;

  Result<> EnableApp(const std::string& program) override;
  Result<> DisableApp() override;
  std::string Status() override;
  // Inside an application bundle.
  bool Installable(const std::string& program) const override;

 private:
  std::string home_;
  unsigned uid_;
  std::string launchctl_;
};

}  // namespace vv::service
