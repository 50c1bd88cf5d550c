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

// Runs a command with a JSON array of positional arguments ("" or "[]" for
// none) and returns its result as JSON text ("null" for commands without one).
class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  virtual Result<std::string> Call(std::string_view name, std::string_view json_args) = 0;
};

}  // namespace vv::app
