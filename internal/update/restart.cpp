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

namespace vv::update {
namespace {

Result<int> handOverFile(std::string_view content) {
  int fd = ::memfd_create("vv-handoff", 0);  // no MFD_CLOEXEC: the new program inherits it
  if (fd < 0) return Fail(fs::SysError("memfd_create", "handoff", errno));
  if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
      ::lseek(fd, 0, SEEK_SET) != 0) {
    int err = errno;
    ::close(fd);
    return Fail(fs::SysError("write", "handoff", err));
  }
  return fd;
}

std::atomic<int> listenSocket{-1};

// Nothing else of this process leaks into the new program: every other
// descriptor above standard error closes on exec.
void closeOthersOnExec(int keep) {
  const int socket = listenSocket.load();
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 4096; ++fd)
      if (fd != keep && fd != socket) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (keep >= 0) ::fcntl(keep, F_SETFD, 0);
  if (socket >= 0) ::fcntl(socket, F_SETFD, 0);
}

}  // namespace

std::vector<std::string> OwnArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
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
  int fd = -1;
  if (plan.handOver) {
    auto made = handOverFile(*plan.handOver);
    if (!made) return made.error();
    fd = *made;
  }
  // The new program's environment is this one's with the descriptor's
  // variable set; built here rather than with setenv, which other threads
  // reading the environment could trip over.
  const std::string prefix = std::string(kHandoffVariable) + "=";
  const std::string socketPrefix = std::string(kListenSocketVariable) + "=";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with(prefix) && !std::string_view(*e).starts_with(socketPrefix))
      env.emplace_back(*e);
  if (fd >= 0) env.push_back(prefix + std::to_string(fd));
  if (listenSocket >= 0) env.push_back(socketPrefix + std::to_string(listenSocket));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const auto& a : plan.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  closeOthersOnExec(fd);
  ::execve(plan.program.c_str(), argv.data(), envp.data());
  int err = errno;
  if (fd >= 0) ::close(fd);
  return fs::SysError("exec", plan.program, err);
}

std::optional<std::string> TakeHandedOver() {
  const char* var = std::getenv(kHandoffVariable);
  if (!var) return std::nullopt;
  int fd = std::atoi(var);
  ::unsetenv(kHandoffVariable);
  if (fd < 3) return std::nullopt;
  std::string content;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) content.append(buf, n);
  ::close(fd);
  return content;
}

void HandOverListenSocket(int fd) { listenSocket = fd; }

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
  std::thread([children] {
    for (pid_t pid : children)
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
  }).detach();
}

}  // namespace vv::update
