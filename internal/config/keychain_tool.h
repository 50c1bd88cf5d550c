#pragma once
// Running a keychain's command-line tool; shared by the keychain kinds.
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace vv::config::detail {

struct ToolRun {
  bool ok;
  std::string out;    // standard output (with standard error when merged)
  std::string error;  // the tool's failure ("exit status 1") when !ok
};

ToolRun runTool(std::vector<std::string> argv, std::optional<std::string> input, bool mergeStderr);

// "keychain: <tool error> <output>" with the token cut out of the output.
Error storeError(const ToolRun& run, const std::string& token);

}  // namespace vv::config::detail
