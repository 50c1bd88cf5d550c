/*
 * Finds a folder by testing candidates: the session's own first, then one made under the state
 * folder. Both go through checkPrivate, so a path that RuntimeDir returns has passed it.
 */
#include "service/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "base/fs.h"

namespace vv::service {
namespace {

// A relative value counts as unset: XDG_STATE_HOME=state falls through to HOME. An empty result
// means neither was usable.
std::string stateBase() {
  if (const char* s = std::getenv("XDG_STATE_HOME"); s && *s == '/') return s;
  if (const char* h = std::getenv("HOME"); h && *h == '/') return std::string(h) + "/.local/state";
  return "";
}

}  // namespace

Result<> checkPrivate(const std::string& dir, uid_t uid) {
  struct stat st{};
  // lstat, because stat would follow a link and judge its target.
  if (::lstat(dir.c_str(), &st) != 0) return Fail(fs::SysError("stat", dir, errno));
  // Mode 0750 leaves 050 under the mask and is refused; 0700 leaves 0.
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0)
    return Fail("runtime folder " + dir + " is not private to this user");
  return {};
}

Result<std::string> RuntimeDir() {
  const uid_t uid = ::getuid();
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/' && checkPrivate(xdg, uid)) return xdg;

  std::string base = stateBase();
  if (base.empty()) return Fail("runtime folder: the home folder is unknown");
  std::string dir = base + "/VedaduVevad/run";
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ec);
  if (ec) return Fail("mkdir " + dir + ": " + ec.message());
  // EEXIST passes because the folder outlives a run; the final check judges whatever bears the
  // name.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Fail(fs::SysError("mkdir", dir, errno));
  // Ours but too open (made by hand, or by a umask-less tool): closed up.
  struct stat st{};
  if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) != 0)
    ::chmod(dir.c_str(), 0700);
  if (auto ok = checkPrivate(dir, uid); !ok) return Fail(ok.error());
  return dir;
}

}  // namespace vv::service
