#include "update/trial.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "base/fs.h"
#include "base/text.h"

namespace vv::update {
namespace {

constexpr char kConfirmed = 'R', kCancelled = 'C', kArmed = 'A', kSwapped = 'S';
// How long a confirmed program waits for the watcher's swap: two renames
// and three folder syncs, on a slow disk.
constexpr int kSwapAnswerLimitMs = 30'000;
constexpr const char* kStopped = "stopped";
constexpr const char* kHung = "hung";

// What the watcher needs, every byte of it prepared before the fork.
struct Watch {
  std::string folder, parent, staged, stagedParent, aside;
  bool twoRenames = false;
  std::string rejectedFile, rejectedTmp, rejectedDir, rejectedContent;
  std::string program;
  std::vector<std::string> args, stoppedEnv, hungEnv;
  std::vector<char*> argv, stoppedEnvp, hungEnvp;
  std::vector<int> keep;     // sorted: all the watcher keeps open
  std::vector<int> inherit;  // what of it the previous release inherits
  int ready = -1, armed = -1;
  long long limitMs = 0;
};

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::string parentOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

std::unique_ptr<Watch> prepare(const TrialPlan& plan) {
  auto w = std::make_unique<Watch>();
  w->folder = plan.installation.folder;
  w->parent = parentOf(w->folder);
  w->staged = plan.staged;
  w->stagedParent = parentOf(plan.staged);
  w->aside = SwapAsidePath(plan.staged);
  w->twoRenames = plan.twoRenames;
  if (!plan.rejectedFile.empty()) {
    w->rejectedFile = plan.rejectedFile;
    w->rejectedTmp = plan.rejectedFile + ".trial";
    w->rejectedDir = parentOf(plan.rejectedFile);
    w->rejectedContent = plan.rejectedContent;
  }
  w->program = plan.previous.program;
  w->args = plan.previous.argv;
  auto failed = [&](const char* why) {
    return ReplacementEnvironment(plan.previous.handOverFd,
                                  {std::string(kFailedTrialVariable) + "=" + plan.version + "\n" + why});
  };
  w->stoppedEnv = failed(kStopped);
  w->hungEnv = failed(fmt::format("{} {}", kHung,
                                  std::chrono::duration_cast<std::chrono::seconds>(plan.limit).count()).c_str());
  w->argv = pointers(w->args);
  w->stoppedEnvp = pointers(w->stoppedEnv);
  w->hungEnvp = pointers(w->hungEnv);
  w->inherit = plan.previous.keep;
  w->inherit.push_back(plan.previous.handOverFd);
  w->inherit.push_back(HandedOverListenSocket());
  w->keep = w->inherit;
  w->limitMs = plan.limit.count();
  return w;
}

// ---- What runs in the watcher: system calls only. ----

long long nowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

void sleepMs(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1'000'000};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

void closeAllBut(const std::vector<int>& keep) {
  unsigned from = 3;
  for (int fd : keep) {
    if (fd < static_cast<int>(from)) continue;
    if (static_cast<unsigned>(fd) > from) ::syscall(SYS_close_range, from, static_cast<unsigned>(fd) - 1, 0U);
    from = static_cast<unsigned>(fd) + 1;
  }
  ::syscall(SYS_close_range, from, ~0U, 0U);
}

enum class Outcome { Confirmed, Cancelled, Stopped, Hung };

// Until the watched process confirms, cancels, ends or runs out of time. A
// word on the channel counts before the end: a program may confirm and end.
Outcome await(const Watch& w, pid_t watched) {
  const long long deadline = nowMs() + w.limitMs;
  for (;;) {
    const long long left = deadline - nowMs();
    pollfd p{w.ready, POLLIN, 0};
    if (left > 0 && ::poll(&p, 1, static_cast<int>(std::min(left, 200LL))) > 0) {
      char c = 0;
      ssize_t n = ::read(w.ready, &c, 1);
      if (n < 0) continue;
      if (n == 0) return Outcome::Stopped;
      return c == kConfirmed ? Outcome::Confirmed : Outcome::Cancelled;
    }
    // Once the watched process has ended this one has another parent.
    if (::getppid() != watched) return Outcome::Stopped;
    if (left <= 0) return Outcome::Hung;
  }
}

void endHung(pid_t watched) {
  if (::getppid() == watched) ::kill(watched, SIGKILL);
  for (int i = 0; i < 1000 && ::getppid() == watched; ++i) sleepMs(20);
}

void writeRejected(const Watch& w) {
  if (w.rejectedFile.empty()) return;
  int fd = ::open(w.rejectedTmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  const char* data = w.rejectedContent.data();
  size_t left = w.rejectedContent.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data += n;
    left -= static_cast<size_t>(n);
  }
  const bool written = left == 0 && ::fsync(fd) == 0;
  ::close(fd);
  if (written && ::rename(w.rejectedTmp.c_str(), w.rejectedFile.c_str()) == 0) SyncFolder(w.rejectedDir.c_str());
  else ::unlink(w.rejectedTmp.c_str());
}

[[noreturn]] void watch(const Watch& w) {
  // Signals as a fresh process has them: a stop of the whole program
  // (Ctrl-C, the service manager) ends the watcher too.
  struct sigaction plain{};
  plain.sa_handler = SIG_DFL;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD}) ::sigaction(sig, &plain, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // The program's lock, sockets and files are its own, not the watcher's.
  closeAllBut(w.keep);
  const pid_t watched = ::getppid();
  ::write(w.armed, &kArmed, 1);
  ::close(w.armed);

  const Outcome outcome = await(w, watched);
  if (outcome == Outcome::Confirmed) {
    // The confirmed release into the release folder, the previous one to
    // the staged path, the way back until the new program sweeps the
    // leftovers.
    const SwapFailure failed = SwapFolders(
        {w.folder.c_str(), w.staged.c_str(), w.aside.c_str(), w.parent.c_str(), w.stagedParent.c_str()}, w.twoRenames);
    const char answer = failed.err == 0 ? kSwapped : 'F';
    ::send(w.ready, &answer, 1, MSG_NOSIGNAL);
    ::_exit(0);
  }
  if (outcome == Outcome::Cancelled) ::_exit(0);
  // The release folder was never touched: the previous release in it
  // starts again, and the new one stays a leftover for it to sweep.
  if (outcome == Outcome::Hung) endHung(watched);
  writeRejected(w);
  for (int fd : w.inherit)
    if (fd >= 0) ::fcntl(fd, F_SETFD, 0);
  ::execve(w.program.c_str(), w.argv.data(), (outcome == Outcome::Hung ? w.hungEnvp : w.stoppedEnvp).data());
  ::_exit(127);
}

// ---- The new program's side. ----

struct Inherited {
  int ready = -1;
  std::optional<std::string> failed;
};

// Read as the program starts, before any thread or child exists: the
// variables go, and the channel closes on exec, so nothing this program
// starts holds it open.
const Inherited inherited = [] {
  Inherited in;
  if (const char* v = std::getenv(kReadyVariable)) {
    int fd = std::atoi(v);
    if (fd > 2 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0) in.ready = fd;
    ::unsetenv(kReadyVariable);
  }
  if (const char* v = std::getenv(kFailedTrialVariable)) {
    in.failed = v;
    ::unsetenv(kFailedTrialVariable);
  }
  return in;
}();

std::atomic<int> readyChannel{inherited.ready};
// Set until the watcher has swapped this program's release in: it runs from
// its staging folder, which is no leftover then.
std::atomic<bool> fromStaging{inherited.ready >= 0};

}  // namespace

Result<std::unique_ptr<Trial>> Trial::Start(const TrialPlan& plan) {
  const std::unique_ptr<Watch> prepared = prepare(plan);
  Watch& w = *prepared;
  // The confirmation goes one way and the watcher's answer, once it has
  // swapped the release in, the other.
  int ready[2], armed[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ready) != 0)
    return Fail(fs::SysError("socketpair", "update watcher", errno));
  if (::pipe2(armed, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(ready[0]);
    ::close(ready[1]);
    return Fail(fs::SysError("pipe", "update watcher", err));
  }
  w.ready = ready[0];
  w.armed = armed[1];
  w.keep.push_back(ready[0]);
  w.keep.push_back(armed[1]);
  std::sort(w.keep.begin(), w.keep.end());
  // No fork handlers: the copy of a program with threads (and a web
  // engine) runs none of their code before it execs.
  pid_t pid = ::_Fork();
  if (pid == 0) watch(w);
  int err = errno;
  ::close(ready[0]);
  ::close(armed[1]);
  bool watching = false;
  if (pid > 0) {
    // Until the watcher has closed its copies, the lock and the sockets are
    // still held: the new program would find them taken.
    pollfd p{armed[0], POLLIN, 0};
    char c = 0;
    watching = ::poll(&p, 1, 10'000) == 1 && ::read(armed[0], &c, 1) == 1 && c == kArmed;
    if (!watching) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  ::close(armed[0]);
  if (!watching) {
    ::close(ready[1]);
    return Fail(pid < 0 ? fs::SysError("fork", "update watcher", err) : Error::New("the update watcher did not start"));
  }
  return std::unique_ptr<Trial>(new Trial(ready[1], pid));
}

Trial::~Trial() { Cancel(); }

std::string Trial::ReadyVariable() const { return std::string(kReadyVariable) + "=" + std::to_string(ready_); }

void Trial::Cancel() {
  if (ready_ < 0) return;
  (void)!::send(ready_, &kCancelled, 1, MSG_NOSIGNAL);
  ::close(ready_);
  ready_ = -1;
  ::waitpid(watcher_, nullptr, 0);
}

bool ConfirmStarted() {
  int fd = readyChannel.exchange(-1);
  if (fd < 0) return false;
  char answer = 0;
  pollfd p{fd, POLLIN, 0};
  if (::send(fd, &kConfirmed, 1, MSG_NOSIGNAL) == 1 && ::poll(&p, 1, kSwapAnswerLimitMs) == 1 &&
      ::read(fd, &answer, 1) == 1 && answer == kSwapped)
    fromStaging = false;
  // Not swapped in: this program goes on running from its staging folder,
  // and the next start runs the previous release, which offers the update
  // again.
  ::close(fd);
  return true;
}

bool RunsFromStaging() { return fromStaging; }

const std::string& ReleaseProgram() {
  // Read by whichever part of the program asks first, during static
  // initialisation; the variable goes, so nothing this program starts sees it.
  static const std::string program = [] {
    std::string p;
    if (const char* v = std::getenv(kReleaseProgramVariable)) p = v;
    ::unsetenv(kReleaseProgramVariable);
    return p;
  }();
  return program;
}

std::optional<std::string> FailedTrial() {
  if (!inherited.failed) return std::nullopt;
  const std::string version = inherited.failed->substr(0, inherited.failed->find('\n'));
  std::string_view reason = std::string_view(*inherited.failed).substr(version.size());
  const std::string hungPrefix = std::string("\n") + kHung + " ";
  std::string what = "stopped before it was ready";
  if (reason.starts_with(hungPrefix))
    what = fmt::format("did not start within {} s", reason.substr(hungPrefix.size()));
  return fmt::format("version {} {}; the previous version runs again", text::Quote(version), what);
}

}  // namespace vv::update
