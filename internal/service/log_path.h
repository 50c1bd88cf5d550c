#pragma once
// Where the agent's log file lives, and opening it with the one rotation
// that happens at start.
#include <memory>
#include <string>

#include "base/error.h"
#include "base/log.h"

namespace vv::service {

// $XDG_STATE_HOME/VedaduVevad/VedaduVevad.log, else under ~/.local/state;
// on macOS ~/Library/Logs/VedaduVevad.log (or its older name).
Result<std::string> LogPath();

// Creates the folder (0700), moves a file over 1 MiB aside to "<path>.1",
// and opens the log for appending (0600). nullptr when it cannot be opened.
std::unique_ptr<FileLogger> OpenLog(const std::string& path);

}  // namespace vv::service
