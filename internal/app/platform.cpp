#include "app/platform.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include "agent/identity.h"
#include "update/trial.h"

namespace vv::app {

namespace {

std::string readExecutable() {
  std::error_code ec;
  // A new release on trial runs from its staging folder: what it stores
  // (the login start, the service unit) names where it belongs.
  if (const std::string& release = update::ReleaseProgram(); !release.empty()) return release;
#ifdef __linux__
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  auto resolved = std::filesystem::canonical(self, ec);
  return ec ? self.string() : resolved.string();
#elif defined(__APPLE__)
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string path(size, '\0');
  if (_NSGetExecutablePath(path.data(), &size) != 0) return "";
  path.resize(std::strlen(path.c_str()));
  auto resolved = std::filesystem::canonical(path, ec);
  return ec ? path : resolved.string();
#else
  return "";
#endif
}

// Read once as the program starts: after an update has swapped the release
// folder, the running program's own path points into the hidden folder that
// holds the replaced release, which is no place to start from.
const std::string startPath = readExecutable();

}  // namespace

std::string executable() { return startPath; }

bool needsMove(std::string_view path) {
  return path.starts_with("/Volumes/") || path.find("/AppTranslocation/") != std::string_view::npos ||
         path.starts_with("/media/") || path.starts_with("/run/media/");
}

std::string hostName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

const char* stateOS() {
#ifdef __APPLE__
  return "darwin";
#else
  return "linux";
#endif
}

const char* stateArch() {
#ifdef __APPLE__
  return "Universal";
#else
  return agent::ArchWord();
#endif
}

}  // namespace vv::app
