#pragma once
// The folder for this user's private run-time files, such as the socket a
// later launch of the desktop program uses to reach the running one.
#include <sys/types.h>

#include <string>

#include "base/error.h"

namespace vv::service {

// $XDG_RUNTIME_DIR when it is a folder that only this user can enter;
// otherwise "VedaduVevad/run" in the user's state folder ($XDG_STATE_HOME,
// else ~/.local/state), created with mode 0700. Never a name under the
// shared temporary folder, where another account could create it first.
Result<std::string> RuntimeDir();

// A real folder (not a link) owned by uid that no one else may use.
Result<> checkPrivate(const std::string& dir, uid_t uid);

}  // namespace vv::service
