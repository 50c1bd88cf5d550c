#pragma once
// Who holds "agent.lock", found in the system's table of file locks without
// touching the lock itself: a look that can never make a starting agent
// find the lock taken.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace vv::lock {

// The name of the systemd user service that runs the headless agent.
inline constexpr std::string_view kServiceUnit = "vedadu-vevad-agent.service";

struct Holder {
  int pid = 0;
  // The program and its command ("vedadu-vevad", "vedadu-vevad-cli run");
  // empty when the process could not be looked at.
  std::string program;
  // The systemd service the process runs in ("vedadu-vevad-agent.service"),
  // empty when it is not one.
  std::string service;
};

// The holder of dir's "agent.lock"; nullopt when nobody holds it, the file
// does not exist, or the system has no lock table to read (then the lock is
// taken for free: a caller that must know for sure tries Acquire).
std::optional<Holder> FindHolder(const std::string& dir);

// The pieces of FindHolder, each over the text of one system file.
// The process holding an exclusive whole-file lock on the file (device,
// inode), from the text of /proc/locks.
std::optional<int> exclusiveHolder(std::string_view procLocks, dev_t device, ino_t inode);
// "name" or "name command" from the NUL-separated text of /proc/PID/cmdline.
std::string programFrom(std::string_view cmdline);
// The service from the text of /proc/PID/cgroup: the last part of the path
// when it names a ".service" (not the user's own service manager).
std::string serviceFrom(std::string_view cgroup);

}  // namespace vv::lock
