#pragma once
// What the commands that add printers say where this user may not: the
// page's words in English, then the administrator's commands, one a line.
#include <ostream>
#include <string>
#include <vector>

namespace vv::cli {

inline constexpr const char* kNotAllowedText =
    "This user may not add printers. An administrator can run one of these commands "
    "(joining the group takes effect at the next sign-in):";

inline void PrintNotAllowed(std::ostream& out, const std::vector<std::string>& commands) {
  out << kNotAllowedText << "\n";
  for (const auto& c : commands) out << "  " << c << "\n";
}

}  // namespace vv::cli
