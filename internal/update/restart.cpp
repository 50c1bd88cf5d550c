/*
 * Replaces the running process with execve and passes state to its successor through inherited
 * descriptors, whose numbers travel in environment variables. ExecReplacement prepares the
 * hand-over, environment and arguments, then marks which descriptors survive just before the exec.
 * In the new program, TakeHandedOver and TakeListenSocket each read their variable and remove it.
 * The socket number is shared through listenSocket, so HandOverListenSocket has to run before
 * ExecReplacement for the socket to go along.
 */
#include "update/restart.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "update/trial.h"

namespace vv::update {

Result<int> MakeHandOverFile(std::string_view content) {
  // Kept open across the exec only for the new program (ExecReplacement).
  int fd = ::memfd_create("vv-handoff", MFD_CLOEXEC);
  if (fd < 0) return Fail(fs::SysError("memfd_create", "handoff", errno));
  // Writing leaves the offset at the end; the rewind lets a new program that uses plain reads
  // start at the first byte.
  if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
      ::lseek(fd, 0, SEEK_SET) != 0) {
    // Saved first, since close may overwrite errno.
    int err = errno;
    ::close(fd);
    return Fail(fs::SysError("write", "handoff", err));
  }
  return fd;
}

namespace {

std::atomic<int> listenSocket{-1};

// Nothing else of this process leaks into the new program: every other
// descriptor above standard error closes on exec.
void closeOthersOnExec(const std::vector<int>& keep) {
  // This marks descriptors instead of closing them, so they still work here if the exec fails. The
  // loop does the same for descriptors 3 to 4095 when the system call is refused.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
    for (int fd = 3; fd < 4096; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // Has to follow the sweep above, which marked these too. Entries of -1 stand for nothing to
  // keep.
  for (int fd : keep)
    if (fd >= 0) ::fcntl(fd, F_SETFD, 0);
}

// Variables that only ever describe descriptors of one particular start.
bool isRestartVariable(std::string_view entry) {
  for (const char* name : {kHandoffVariable, kListenSocketVariable, kReadyVariable, kFailedTrialVariable,
                           kReleaseProgramVariable})
    if (entry.starts_with(std::string(name) + "=")) return true;
  return false;
}

}  // namespace

std::vector<std::string> ReplacementEnvironment(int handOverFd, const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!isRestartVariable(*e)) env.emplace_back(*e);
  if (handOverFd >= 0) env.push_back(std::string(kHandoffVariable) + "=" + std::to_string(handOverFd));
  if (int socket = listenSocket; socket >= 0)
    env.push_back(std::string(kListenSocketVariable) + "=" + std::to_string(socket));
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<std::string> OwnArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  // Each argument ends in a NUL: "sh\0-c\0" gives "sh" from 0 to 2, then "-c" from 3 to 5. An
  // empty argument is kept as an empty string.
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

Result<> CheckStartable(const std::string& program) {
  if (::access(program.c_str(), X_OK) != 0) return Fail(fs::SysError("start", program, errno));
  return {};
}

Error ExecReplacement(const ExecPlan& plan) {
  int fd = plan.handOverFd;
  const bool madeHere = plan.handOver.has_value();
  if (madeHere) {
    auto made = MakeHandOverFile(*plan.handOver);
    if (!made) return made.error();
    fd = *made;
  }
  // Built here rather than with setenv, which other threads reading the
  // environment could trip over.
  std::vector<std::string> env = ReplacementEnvironment(fd, plan.env);
  // These pointers lead into the strings of env, which must stay unchanged until execve.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const auto& a : plan.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<int> keep = plan.keep;
  keep.push_back(fd);
  keep.push_back(listenSocket);
  closeOthersOnExec(keep);
  ::execve(plan.program.c_str(), argv.data(), envp.data());
  int err = errno;
  // Only a descriptor made here is closed; one passed in as handOverFd stays open for the caller.
  if (madeHere) ::close(fd);
  return fs::SysError("exec", plan.program, err);
}

std::optional<std::string> TakeHandedOver() {
  const char* var = std::getenv(kHandoffVariable);
  if (!var) return std::nullopt;
  int fd = std::atoi(var);
  ::unsetenv(kHandoffVariable);
  // Numbers below 3 are the standard streams, and atoi gives 0 for text that is no number.
  if (fd < 3) return std::nullopt;
  std::string content;
  char buf[4096];
  // pread leaves the file offset, which is shared with other holders of the same open file, where
  // it was.
  ssize_t n;
  while ((n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(content.size()))) > 0) content.append(buf, n);
  ::close(fd);
  return content;
}

void HandOverListenSocket(int fd) { listenSocket = fd; }
int HandedOverListenSocket() { return listenSocket; }

int TakeListenSocket() {
  const char* var = std::getenv(kListenSocketVariable);
  if (!var) return -1;
  int fd = std::atoi(var);
  ::unsetenv(kListenSocketVariable);
  if (fd < 3) return -1;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // ours now; not for the children this program starts
  return fd;
}

}  // namespace vv::update

namespace vv::update {

void ReapInheritedChildren() {
  // Right after exec this process has one thread, whose children are all of them.
  std::ifstream in("/proc/self/task/" + std::to_string(::getpid()) + "/children");
  std::vector<pid_t> children;
  for (pid_t pid; in >> pid;) children.push_back(pid);
  if (children.empty()) return;
  // Waits for the listed ids one by one, not for any child, so it cannot take the exit status of a
  // child started later. The list is copied because the detached thread outlives this call.
  std::thread([children] {
    for (pid_t pid : children)
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
  }).detach();
}

}  // namespace vv::update
