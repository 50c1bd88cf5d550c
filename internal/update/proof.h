#pragma once
// Proof that a staged release can run before it takes the running one's
// place: its program is an ELF program for this machine, starts from the
// staging folder, and names the version that was offered.
#include <chrono>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace vv::update {

inline constexpr std::chrono::seconds kProofLimit{10};

// program: the staged program's path; folder: its release folder, where it
// is started. Fails saying which check failed.
Result<> ProveProgram(const Context& ctx, const std::string& program, const std::string& folder,
                      std::string_view version);

// Whether the file at path is a regular file (not a link) with an execute
// bit, and an ELF program for this machine's architecture.
Result<> CheckProgramFile(const std::string& path);

}  // namespace vv::update
