/*
 * Picks the login-start facility at compile time and hands out one process-wide instance, built on
 * the first call.
 */
#include "service/autostart.h"

#include <unistd.h>

#include <cstdlib>

#include "service/launchd.h"
#include "service/xdg_autostart.h"

namespace vv::service {

Autostart& SystemAutostart() {
#ifdef __APPLE__
  static Launchd launchd(std::getenv("HOME") ? std::getenv("HOME") : "", ::getuid());
  return launchd;
#else
  static XdgAutostart xdg;
  return xdg;
#endif
}

}  // namespace vv::service
