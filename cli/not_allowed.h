#pragma once
// What the commands that add printers say where this user may not: the
// page's words in English, then the administrator's commands, one a line.
#include <string>
#include <vector>

#include "output.h"

namespace vv::cli {

inline constexpr const char* kNotAllowedText =
    "This user may not add printers. An administrator can run one of these commands "
    "(joining the group takes effect at the next sign-in):";

inline void PrintNotAllowed(const std::vector<std::string>& commands) {
  Err("{}\n", kNotAllowedText);
  for (const auto& c : commands) Err("  {}\n", c);
}

}  // namespace vv::cli
