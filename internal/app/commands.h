#pragma once
// Calling the application's commands by name: the one entry point that both
// front ends (the Qt bridge and the browser bridge) use.
#include <string>
#include <string_view>

#include "base/error.h"

namespace vv::app {

// No command has that name (the browser bridge answers 404).
const Error& ErrUnknownCommand();
// The arguments are not a JSON array of the right count and types (400).
const Error& ErrBadArguments();

// The page reaches this through the bridge object that the page server's
// /runtime.js installs, in a browser and in the desktop window alike:
//   window.vvBridge.call("App.NAME", ...args)  -> Promise of the JSON result
//                                                 (rejects with an Error whose
//                                                 message is the failure text)
//   window.vvBridge.on(eventName, handler)     -> handler({name, data}) for
//                                                 "state" and "navigate", data
//                                                 already parsed from JSON
// "App" is the name the application service is registered under; the bridge
// strips it and hands NAME to Call.
//
// Runs a command with a JSON array of positional arguments ("" or "[]" for
// none) and returns its result as JSON text ("null" for commands without one).
class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  virtual Result<std::string> Call(std::string_view name, std::string_view json_args) = 0;
};

}  // namespace vv::app
