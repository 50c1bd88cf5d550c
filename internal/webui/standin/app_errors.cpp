// Until the application service is built alongside, the two command errors
// that the server maps to statuses are defined here.
#include "app/commands.h"

namespace vv::app {

const Error& ErrUnknownCommand() {
  static const Error e = Error::Sentinel("unknown command");
  return e;
}

const Error& ErrBadArguments() {
  static const Error e = Error::Sentinel("bad arguments");
  return e;
}

}  // namespace vv::app
