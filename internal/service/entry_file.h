#pragma once
// Reading and writing the small login-start files of both facilities.
#include <string>
#include <string_view>

#include "base/error.h"

namespace vv::service {

// The file's content; "" when it is missing or unreadable.
std::string readOrEmpty(const std::string& path);

// Creates the parent folder (0755) if needed, then replaces the file
// atomically with text and gives it mode 0644.
Result<> writeEntry(const std::string& path, std::string_view text);

// Deletes path; a missing file is not an error.
Result<> removeEntry(const std::string& path);

}  // namespace vv::service
