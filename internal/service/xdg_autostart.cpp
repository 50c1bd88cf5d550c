#include "service/xdg_autostart.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "config/config.h"
#include "base/text.h"
#include "lock/holder.h"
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

Result<> checkExecPath(std::string_view program) {
  // An entry's value is one line of text: a line break would end it, and
  // the rules allow no other control character either. Such a path cannot
  // be written, only refused.
  bool control = std::any_of(program.begin(), program.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  if (!control) return {};
  return Fail("the program path " + text::Quote(program) +
              " holds a line break or another control character, which a login start entry cannot carry; "
              "move the program to a folder whose name has none");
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
  if (auto usable = checkExecPath(program); !usable) return usable;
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
  // Looked up in the system's lock table: taking the lock even for a moment
  // could make an agent that starts at that moment find it busy.
  if (dir && lock::FindHolder(*dir)) return kRunning;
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
