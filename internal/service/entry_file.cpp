/*
 * Helpers with which the login-start code reads, replaces and deletes its files; writing and
 * removing report failures, reading turns them into empty text.
 */
#include "service/entry_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/fs.h"

namespace vv::service {

std::string readOrEmpty(const std::string& path) {
  auto r = fs::ReadFile(path);
  return r ? *r : std::string();
}

Result<> writeEntry(const std::string& path, std::string_view text) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  std::error_code ec;
  bool created = std::filesystem::create_directories(dir, ec);
  if (ec) return Fail("mkdir " + dir + ": " + ec.message());
  // A folder that already existed keeps its mode; the explicit chmod makes a new one 0755 whatever
  // the umask.
  if (created) ::chmod(dir.c_str(), 0755);
  if (auto w = fs::WriteFileAtomic(path, text); !w) return w;
  // Login-start files are read by the session manager, not secrets.
  if (::chmod(path.c_str(), 0644) != 0) return Fail(fs::SysError("chmod", path, errno));
  return {};
}

Result<> removeEntry(const std::string& path) {
  // Accepting ENOENT makes removal repeatable.
  if (std::remove(path.c_str()) != 0 && errno != ENOENT) return Fail(fs::SysError("remove", path, errno));
  return {};
}

}  // namespace vv::service
