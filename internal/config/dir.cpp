// Where the application directory lies, and its creation.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/fs.h"
#include "config/config.h"

namespace vv::config {
namespace {

constexpr const char* kDirName = "VedaduVevad";
// The directory's earlier name, still used while the new one does not exist.
constexpr const char* kLegacyDirName = "DudiriVazudUzizi";

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The user's configuration directory of the operating system.
Result<std::string> userConfigDir() {
#ifdef __APPLE__
  std::string home = envValue("HOME");
  if (home.empty()) return Fail("$HOME is not defined");
  return home + "/Library/Application Support";
#else
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG rules say.
  std::string xdg = envValue("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  std::string home = envValue("HOME");
  if (home.empty()) return Fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return home + "/.config";
#endif
}

bool isDirectory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// mkdir -p with 0700 for every folder it creates.
Result<> makeDirs(const std::string& path) {
  if (isDirectory(path)) return {};
  auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto r = makeDirs(path.substr(0, slash)); !r) return r;
  }
  if (::mkdir(path.c_str(), 0700) != 0 && !(errno == EEXIST && isDirectory(path)))
    return Fail(fs::SysError("mkdir", path, errno));
  return {};
}

}  // namespace

Result<std::string> Dir() {
  auto base = userConfigDir();
  if (!base) return Fail(base.error());
  std::string current = *base + "/" + kDirName;
  std::string legacy = *base + "/" + kLegacyDirName;
  std::string chosen = isDirectory(legacy) && !exists(current) ? legacy : current;
  if (auto r = makeDirs(chosen); !r) return Fail(r.error());
  ::chmod(chosen.c_str(), 0700);  // best effort: the folder is usable either way
  return chosen;
}

Result<std::string> FilePath() {
  auto dir = Dir();
  if (!dir) return Fail(dir.error());
  return *dir + "/config.json";
}

Result<> Remove() {
  auto dir = Dir();
  if (!dir) return Fail(dir.error());
  std::error_code ec;
  std::filesystem::remove_all(*dir, ec);
  if (ec) return Fail(fs::SysError("remove", *dir, ec.value()));
  return {};
}

}  // namespace vv::config
