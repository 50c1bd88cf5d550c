/*
 * Derives the log's path from the environment and opens the file there. The two functions share no
 * state: OpenLog takes whatever path it is given.
 */
#include "service/log_path.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "service/launchd.h"

namespace vv::service {

namespace {
constexpr std::uintmax_t kRotateAbove = 1048576;
}

Result<std::string> LogPath() {
#ifdef __APPLE__
  const char* home = std::getenv("HOME");
  if (!home || !*home) return Fail("log path: home directory unknown");
  return Launchd(home, ::getuid()).LogPath();
#else
  std::string base;
  if (const char* s = std::getenv("XDG_STATE_HOME"); s && *s) {
    base = s;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    base = std::string(h) + "/.local/state";
  } else {
    return Fail("log path: home directory unknown");
  }
  return base + "/VedaduVevad/VedaduVevad.log";
#endif
}

std::unique_ptr<FileLogger> OpenLog(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  auto dir = fs::path(path).parent_path();
  fs::create_directories(dir, ec);
  // Applied to an existing folder too, since create_directories leaves its mode as it was.
  fs::permissions(dir, fs::perms::owner_all, ec);
  // Runs before the open, so the new logger never holds the renamed file. Exactly 1048576 bytes
  // stays; 1048577 moves.
  if (fs::exists(path, ec) && fs::file_size(path, ec) > kRotateAbove) fs::rename(path, path + ".1", ec);
  return FileLogger::Open(path);
}

}  // namespace vv::service
