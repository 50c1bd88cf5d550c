/*
 * Finds the process behind a file lock by reading system text files. FindHolder takes the device
 * and inode of "agent.lock", matches them against /proc/locks, then describes the process found
 * from its cmdline and cgroup files. The parsers work on text alone and share no state. A file
 * that cannot be read counts as empty text, which the parsers turn into nullopt or "".
 */
#include "lock/holder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

namespace vv::lock {
namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

template <class T>
bool parseNumber(std::string_view s, T& out, int base = 10) {
  // from_chars stops quietly at the first character it cannot use, so the end pointer is checked
  // too: "42x" is refused, not read as 42.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  return ec == std::errc() && p == s.data() + s.size();
}

std::string_view baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<int> exclusiveHolder(std::string_view procLocks, dev_t device, ino_t inode) {
  // "1: FLOCK  ADVISORY  WRITE 14362 fe:00:10953831 0 EOF"; lines of
  // processes waiting for a lock carry "->" after the number and are skipped.
  while (!procLocks.empty()) {
    size_t nl = procLocks.find('\n');
    std::string_view line = procLocks.substr(0, nl);
    procLocks = nl == std::string_view::npos ? std::string_view() : procLocks.substr(nl + 1);
    auto f = fields(line);
    // The split gives the number, kind, "ADVISORY", mode, pid and file id as f[0] to f[5]. On a
    // waiting line "->" lands in f[1], so it fails the FLOCK test.
    if (f.size() < 6 || f[1] != "FLOCK" || f[3] != "WRITE") continue;
    std::string_view id = f[5];
    size_t c1 = id.find(':'), c2 = id.find(':', c1 + 1);
    if (c1 == std::string_view::npos || c2 == std::string_view::npos) continue;
    unsigned maj = 0, min = 0;
    unsigned long long ino = 0;
    int pid = 0;
    // Device numbers are hexadecimal but the inode is decimal: "fe:01:42" means major 254, minor
    // 1, inode 42.
    if (!parseNumber(id.substr(0, c1), maj, 16) || !parseNumber(id.substr(c1 + 1, c2 - c1 - 1), min, 16) ||
        !parseNumber(id.substr(c2 + 1), ino) || !parseNumber(f[4], pid))
      continue;
    if (maj == major(device) && min == minor(device) && ino == inode) return pid;
  }
  return std::nullopt;
}

std::string programFrom(std::string_view cmdline) {
  std::vector<std::string_view> args;
  size_t start = 0;
  // The loop goes one step past the end so that a last argument without a closing NUL is still
  // collected.
  for (size_t i = 0; i <= cmdline.size(); ++i) {
    if (i < cmdline.size() && cmdline[i] != '\0') continue;
    if (i > start) args.push_back(cmdline.substr(start, i - start));
    start = i + 1;
  }
  if (args.empty()) return "";
  std::string program(baseName(args[0]));
  if (args.size() > 1 && !args[1].starts_with("-")) program += " " + std::string(args[1]);
  return program;
}

std::string serviceFrom(std::string_view cgroup) {
  // The unified hierarchy's line: "0::/user.slice/.../app.slice/NAME.service".
  size_t at = cgroup.find("0::");
  if (at == std::string_view::npos) return "";
  std::string_view path = cgroup.substr(at + 3);
  path = path.substr(0, path.find('\n'));
  std::string_view last = baseName(path);
  if (!last.ends_with(".service") || last.starts_with("user@")) return "";
  return std::string(last);
}

std::optional<Holder> FindHolder(const std::string& dir) {
  struct stat st{};
  // Any stat failure, not just a missing file, reports no holder.
  if (::stat((dir + "/agent.lock").c_str(), &st) != 0) return std::nullopt;
  auto pid = exclusiveHolder(readAll("/proc/locks"), st.st_dev, st.st_ino);
  if (!pid) return std::nullopt;
  // A holder outside this process's view of the process list shows as 0.
  if (*pid <= 0) return Holder{};
  std::string proc = "/proc/" + std::to_string(*pid);
  // If the process ends before these reads, pid is still set while program and service come back
  // empty.
  return Holder{.pid = *pid, .program = programFrom(readAll(proc + "/cmdline")),
                .service = serviceFrom(readAll(proc + "/cgroup"))};
}

}  // namespace vv::lock
