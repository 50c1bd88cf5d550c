#include "base/proc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "base/cancel_fd.h"
#include "base/fs.h"
#include "base/text.h"

extern char** environ;

namespace vv::proc {
namespace {

// A descriptor closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { Close(); }
  int Get() const { return fd_; }
  bool Open() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

Result<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail("pipe: " + fs::ErrnoText(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The agent's environment with the command's additions applied.
std::vector<std::string> buildEnv(const Command& cmd) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto& [key, value] : cmd.env) {
    std::string prefix = key + "=";
    std::erase_if(env, [&](const std::string& s) { return s.starts_with(prefix); });
    env.push_back(prefix + value);
  }
  return env;
}

std::string pathOf(const std::vector<std::string>& env) {
  for (const auto& s : env)
    if (s.starts_with("PATH=")) return s.substr(5);
  return "";
}

// Writes to a pipe whose reader may be gone without letting SIGPIPE end the
// agent: the signal is blocked for this thread and a signal raised by this
// write is consumed.
ssize_t writeIgnoringSigpipe(int fd, const char* data, size_t n) {
  sigset_t pipeSet, old, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  sigpending(&pending);
  bool wasPending = sigismember(&pending, SIGPIPE);
  ssize_t r = ::write(fd, data, n);
  int err = errno;
  if (r < 0 && err == EPIPE && !wasPending) {
    struct timespec zero {};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return r;
}

std::string signalName(int sig) {
  const char* s = ::strsignal(sig);
  std::string name = s ? s : "signal " + std::to_string(sig);
  if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
  return name;
}

Output fromWaitStatus(int status, Output out) {
  if (WIFEXITED(status)) {
    out.exitCode = WEXITSTATUS(status);
    if (out.exitCode != 0)
      out.error = Error::WithPayload("exit status " + std::to_string(out.exitCode), ExitError{out.exitCode, 0});
  } else if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    std::string msg = "signal: " + signalName(sig);
    if (WCOREDUMP(status)) msg += " (core dumped)";
    out.exitCode = -1;
    out.error = Error::WithPayload(msg, ExitError{-1, sig});
  }
  return out;
}

Output startFailure(Error e) {
  Output out;
  out.error = std::move(e);
  return out;
}

// How long output is still read after the child has exited. A background
// process it started may hold the pipes open for good; what the child itself
// wrote is already in the pipe by then.
constexpr auto kAfterExitGrace = std::chrono::milliseconds(100);

// The running child: its pipes and the loop that pumps them until the child
// has exited and its output has been read.
class Child {
 public:
  Child(pid_t pid, Fd in, Fd out, Fd err, std::string_view input)
      : pid_(pid), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)), input_(input) {
    pidfd_ = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    for (const Fd* fd : {&in_, &out_, &err_})
      if (fd->Open()) setNonBlocking(fd->Get());
    if (input_.empty()) in_.Close();
  }

  Output Wait(const Context& ctx) {
    Output result;
    pumpUntilExit(ctx, result);
    readWhatIsLeft(result);
    // Reaped only now: until here the pid (and with it the group id) stays
    // ours, so a kill can never reach a process that reused the number.
    int status = reap();
    return fromWaitStatus(status, std::move(result));
  }

 private:
  void pumpUntilExit(const Context& ctx, Output& result) {
    CancelFd cancel(ctx);
    while (!exited()) {
      std::vector<pollfd> fds;
      addPoll(fds, out_, POLLIN);
      addPoll(fds, err_, POLLIN);
      addPoll(fds, in_, POLLOUT);
      if (!killed_) fds.push_back({cancel.Fd(), POLLIN, 0});
      if (pidfd_.Open()) fds.push_back({pidfd_.Get(), POLLIN, 0});
      int timeout = pidfd_.Open() ? -1 : 20;  // no pidfd: look for the exit now and then
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno == EINTR) continue;
      if (!killed_ && ctx.Done()) kill();
      drain(out_, result.out, result.cut);
      drain(err_, result.err, result.cut);
      feedInput();
    }
    in_.Close();
  }

  void readWhatIsLeft(Output& result) {
    auto until = std::chrono::steady_clock::now() + kAfterExitGrace;
    for (;;) {
      drain(out_, result.out, result.cut);
      drain(err_, result.err, result.cut);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if ((!out_.Open() && !err_.Open()) || left.count() <= 0) break;
      std::vector<pollfd> fds;
      addPoll(fds, out_, POLLIN);
      addPoll(fds, err_, POLLIN);
      ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    }
    out_.Close();
    err_.Close();
  }

  static void addPoll(std::vector<pollfd>& fds, const Fd& fd, short events) {
    if (fd.Open()) fds.push_back({fd.Get(), events, 0});
  }

  // True once the child has ended; it stays a zombie (not reaped).
  bool exited() {
    for (;;) {
      siginfo_t info{};
      int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
      if (r == 0) return info.si_pid == pid_;
      if (errno == EINTR) continue;
      return true;  // ECHILD: someone else reaped it; nothing more to wait for
    }
  }

  int reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }

  void kill() {
    killed_ = true;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);  // in case it had left its group
  }

  // Reads what is there; past kMaxOutput the rest is read and dropped, so the
  // child never blocks on a full pipe.
  static void drain(Fd& fd, std::string& into, bool& cut) {
    if (!fd.Open()) return;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd.Get(), buf, sizeof buf);
      if (n > 0) {
        size_t room = kMaxOutput - std::min(kMaxOutput, into.size());
        size_t keep = std::min(room, static_cast<size_t>(n));
        into.append(buf, keep);
        if (keep < static_cast<size_t>(n)) cut = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      fd.Close();  // end of output or a read error
      return;
    }
  }

  void feedInput() {
    while (in_.Open() && written_ < input_.size()) {
      ssize_t n = writeIgnoringSigpipe(in_.Get(), input_.data() + written_, input_.size() - written_);
      if (n > 0) {
        written_ += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        in_.Close();  // the child stopped reading; what it did read is its business
      }
    }
    in_.Close();
  }

  pid_t pid_;
  Fd in_, out_, err_, pidfd_;
  std::string_view input_;
  size_t written_ = 0;
  bool killed_ = false;
};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

}  // namespace

Result<std::string> LookPath(const std::string& name, const std::string& pathEnv) {
  if (name.empty()) return Fail("exec: no command");
  if (name.find('/') != std::string::npos) {
    if (isExecutableFile(name)) return name;
    int err = errno;
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return Fail("exec: " + text::Quote(name) + ": stat " + name + ": " + fs::ErrnoText(err));
    return Fail("exec: " + text::Quote(name) + ": permission denied");
  }
  size_t start = 0;
  for (;;) {
    size_t end = pathEnv.find(':', start);
    std::string dir = pathEnv.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return Fail("exec: " + text::Quote(name) + ": executable file not found in $PATH");
}

Output Run(const Context& ctx, const Command& cmd) {
  if (cmd.argv.empty()) return startFailure(Error::New("exec: no command"));
  if (auto err = ctx.Err()) return startFailure(*err);

  std::vector<std::string> env = buildEnv(cmd);
  std::string program = cmd.argv[0];
  if (program.find('/') == std::string::npos) {
    auto found = LookPath(program, pathOf(env));
    if (!found) return startFailure(found.error());
    program = *found;
  }
  if (!cmd.dir.empty()) {
    struct stat st;
    if (::stat(cmd.dir.c_str(), &st) != 0) return startFailure(fs::SysError("chdir", cmd.dir, errno));
    if (!S_ISDIR(st.st_mode)) return startFailure(fs::SysError("chdir", cmd.dir, ENOTDIR));
  }

  auto outPipe = makePipe();
  if (!outPipe) return startFailure(outPipe.error());
  Pipe errPipe, inPipe;
  if (!cmd.mergeStderr) {
    auto p = makePipe();
    if (!p) return startFailure(p.error());
    errPipe = std::move(*p);
  }
  if (cmd.stdinData) {
    auto p = makePipe();
    if (!p) return startFailure(p.error());
    inPipe = std::move(*p);
  }

  SpawnSetup s;
  if (cmd.stdinData)
    posix_spawn_file_actions_adddup2(&s.actions, inPipe.read.Get(), 0);
  else
    posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&s.actions, outPipe->write.Get(), 1);
  posix_spawn_file_actions_adddup2(&s.actions, cmd.mergeStderr ? outPipe->write.Get() : errPipe.write.Get(), 2);
  // Nothing else of ours reaches the child, whoever opened it without O_CLOEXEC.
  posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
  if (!cmd.dir.empty()) posix_spawn_file_actions_addchdir_np(&s.actions, cmd.dir.c_str());

  // Its own process group, so that a kill reaches whatever it starts; a clean
  // signal state whatever the agent blocks or ignores.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&defaults, sig);
  posix_spawnattr_setpgroup(&s.attr, 0);
  posix_spawnattr_setsigmask(&s.attr, &none);
  posix_spawnattr_setsigdefault(&s.attr, &defaults);
  posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv, envp;
  for (const auto& a : cmd.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &s.actions, &s.attr, argv.data(), envp.data());
  if (rc != 0) return startFailure(Error::WithPayload("fork/exec " + program + ": " + fs::ErrnoText(rc), fs::Errno{rc}));

  outPipe->write.Close();
  errPipe.write.Close();
  inPipe.read.Close();
  Child child(pid, std::move(inPipe.write), std::move(outPipe->read), std::move(errPipe.read),
              cmd.stdinData ? std::string_view(*cmd.stdinData) : std::string_view());
  return child.Wait(ctx);
}

}  // namespace vv::proc
