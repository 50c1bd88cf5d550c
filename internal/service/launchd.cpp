/*
 * Manages the login start through one property list. EnableApp builds the wanted text, compares it
 * with the file on disk and writes only on a difference, first retiring a job of the command-line
 * edition if the old text shows one. Status combines the file's presence with launchctl's answer,
 * while DisableApp only deletes the file. Paths are worked out from home_ on each call, so they
 * follow folders and files that appear or vanish in between.
 */
#include "service/launchd.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "base/proc.h"
#include "service/entry_file.h"

namespace vv::service {
namespace {

using namespace std::chrono_literals;
// Applies to each launchctl call separately, so a hanging tool can't block the caller for good.
constexpr auto kLaunchctlLimit = 10s;

// stat follows symbolic links, so a dangling link counts as absent.
bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}
bool isDir(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The newer path unless only the older one exists.
std::string newerOrOlder(const std::string& newer, const std::string& older, bool olderMustBeDir) {
  if (exists(newer)) return newer;
  return (olderMustBeDir ? isDir(older) : exists(older)) ? older : newer;
}

}  // namespace

std::string xmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Reading from s and appending to out means the "&" of an entity just written is never escaped
  // again.
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string PlistText(std::string_view program) {
  std::string t;
  t += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  t += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  t += "<plist version=\"1.0\">\n";
  t += "<dict>\n";
  t += std::string("  <key>Label</key><string>") + kLabel + "</string>\n";
  t += "  <key>ProgramArguments</key>\n";
  t += "  <array>\n";
  t += "    <string>" + xmlEscape(program) + "</string>\n";
  t += "    <string>--hidden</string>\n";
  t += "  </array>\n";
  t += "  <key>RunAtLoad</key><true/>\n";
  // launchd restarts the program after a failed exit but leaves it stopped after a successful one,
  // so a normal quit stays a quit.
  t += "  <key>KeepAlive</key><dict><key>SuccessfulExit</key><false/></dict>\n";
  // Seconds launchd leaves at least between two starts, which slows down a crash loop.
  t += "  <key>ThrottleInterval</key><integer>10</integer>\n";
  t += "  <key>ProcessType</key><string>Interactive</string>\n";
  // Aqua limits the job to graphical login sessions.
  t += "  <key>LimitLoadToSessionType</key><string>Aqua</string>\n";
  t += "</dict>\n";
  t += "</plist>\n";
  return t;
}

Launchd::Launchd(std::string home, unsigned uid, std::string launchctl)
    : home_(std::move(home)), uid_(uid), launchctl_(std::move(launchctl)) {}

std::string Launchd::supportDir() const {
  std::string base = home_ + "/Library/Application Support/";
  std::string newer = base + "VedaduVevad", older = base + "DudiriVazudUzizi";
  // The older folder is used only while the newer one is absent; if both or neither exist, the
  // newer wins.
  return !isDir(newer) && isDir(older) ? older : newer;
}

std::string Launchd::BinaryPath() const {
  std::string dir = supportDir();
  return newerOrOlder(dir + "/vedadu-vevad", dir + "/dudiri-vazud-uzizi", false);
}

std::string Launchd::plistPath() const { return home_ + "/Library/LaunchAgents/" + kLabel + ".plist"; }

std::string Launchd::LogPath() const {
  std::string dir = home_ + "/Library/Logs/";
  return newerOrOlder(dir + "VedaduVevad.log", dir + "DudiriVazudUzizi.log", false);
}

std::string Launchd::serviceTarget() const { return "gui/" + std::to_string(uid_) + "/" + kLabel; }

Result<> Launchd::EnableApp(const std::string& program) {
  std::string text = PlistText(program);
  std::string current = readOrEmpty(plistPath());
  if (current == text) return {};
  // This argument marks a job of the command-line edition; the text from PlistText passes
  // "--hidden" instead.
  if (current.find("<string>run</string>") != std::string::npos) {
    // The command-line edition's job: stop it and delete its program.
    auto [ctx, cancel] = WithTimeout(Context::Background(), kLaunchctlLimit);
    // The result is ignored, so a job that isn't loaded doesn't stop the takeover. The property
    // list is replaced last: if that write fails before the old file is replaced, the marker
    // remains and the next EnableApp repeats these steps.
    proc::Run(ctx, {.argv = {launchctl_, "bootout", serviceTarget()}});
    cancel();
    std::remove(BinaryPath().c_str());
  }
  return writeEntry(plistPath(), text);
}

// launchctl isn't called, so a job already loaded is not stopped by this.
Result<> Launchd::DisableApp() { return removeEntry(plistPath()); }

std::string Launchd::Status() {
  // Without the property list the answer is settled and launchctl isn't run.
  if (!exists(plistPath())) return kNotInstalled;
  auto [ctx, cancel] = WithTimeout(Context::Background(), kLaunchctlLimit);
  auto out = proc::Run(ctx, {.argv = {launchctl_, "print", serviceTarget()}});
  cancel();
  // A failed or timed-out call counts as not running, the same as a job that reports another
  // state.
  if (!out.Ok() || out.out.find("state = running") == std::string::npos) return kInstalledNotRunning;
  return kRunning;
}

bool Launchd::Installable(const std::string& program) const {
  return program.find(".app/Contents/MacOS/") != std::string::npos;
}

}  // namespace vv::service
