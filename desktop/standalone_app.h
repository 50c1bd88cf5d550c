#pragma once
// A small application for running the window before the application
// service is linked in: answers "State" with the program's identity.
#include <atomic>
#include <memory>

#include "app_port.h"
#include "base/log.h"

namespace vv::desktop {

std::unique_ptr<AppPort> NewStandaloneApp(Logger& log);

}  // namespace vv::desktop
