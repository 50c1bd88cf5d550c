#pragma once
// Files the agent writes are private (0600) and replaced atomically.
#include <string>
#include <string_view>

#include "base/error.h"

namespace vv::fs {

// Writes data to path + ".tmp" (created 0600, never through a symbolic
// link), flushes it, renames it over path and sets path to 0600. On a failed
// rename the temporary file is removed and the previous file stays intact.
Result<> WriteFileAtomic(const std::string& path, std::string_view data);

Result<std::string> ReadFile(const std::string& path);

// The system error text of errno, for messages ("permission denied").
std::string ErrnoText(int err);
// The payload of errors made from a failed system call.
struct Errno {
  int code;
};
// "op path: text of err", carrying Errno.
Error SysError(std::string_view op, const std::string& path, int err);
bool IsNotExist(const Error& e);

}  // namespace vv::fs
