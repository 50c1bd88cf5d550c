#include "service/xdg_autostart.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "config/config.h"
#include "service/entry_file.h"

namespace vv::service {
namespace {

// Characters that make the Desktop Entry rules demand a quoted argument.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// The string-value escapes of a desktop file, applied to the whole Exec value.
std::string escapeValue(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

bool lockHeld(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared lock is refused only while someone holds the exclusive one;
  // it is dropped at once so that a starting agent is not kept waiting.
  int rc;
  do rc = ::flock(fd, LOCK_SH | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  bool held = rc != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

}  // namespace

std::string execArg(std::string_view arg) {
  std::string out;
  bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  if (quote) out += '"';
  for (char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string DesktopEntryText(std::string_view program) {
  std::string t;
  t += "[Desktop Entry]\n";
  t += "Type=Application\n";
  t += "Name=Vedadu Vevad\n";
  t += "Comment=Orvena printing and card payments\n";
  t += "Exec=" + escapeValue(execArg(program) + " --hidden") + "\n";
  t += "Terminal=false\n";
  t += "X-GNOME-Autostart-enabled=true\n";
  return t;
}

std::string XdgAutostart::entryPath() const {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.config";
  }
  return base + "/autostart/" + kLabel + ".desktop";
}

Result<> XdgAutostart::EnableApp(const std::string& program) {
  std::string text = DesktopEntryText(program);
  if (readOrEmpty(entryPath()) == text) return {};
  // Any other entry under our name, the command-line edition's "... run"
  // among them, is replaced; that edition's program belongs to the system
  // package and stays.
  return writeEntry(entryPath(), text);
}

Result<> XdgAutostart::DisableApp() { return removeEntry(entryPath()); }

std::string XdgAutostart::Status() {
  struct stat st{};
  if (::stat(entryPath().c_str(), &st) != 0) return kNotInstalled;
  auto dir = config::Dir();
  if (dir && lockHeld(*dir + "/agent.lock")) return kRunning;
  return kInstalledNotRunning;
}

bool XdgAutostart::Installable(const std::string& program) const {
  if (program.starts_with("/usr/bin/")) return true;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path folder = fs::path(program).parent_path();
  return fs::exists(folder / kReleaseMarker, ec) || fs::exists(folder.parent_path() / kReleaseMarker, ec);
}

}  // namespace vv::service
