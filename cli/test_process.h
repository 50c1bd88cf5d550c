#pragma once
// Test support for driving the built programs: a long-running child process
// whose standard output is read line by line while it runs, and a one-shot
// run that collects its output and exit status.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/proc.h"

namespace vv::cli::testing {

inline std::string BinDir() {
  const char* d = std::getenv("VV_BIN_DIR");
  return d ? d : "build/bin";
}
// The repository: as the test runner says, else as the build gave it, else
// from this file's place (which a compiler cache may have made relative).
inline std::string SourceDir() {
  const char* d = std::getenv("VV_SOURCE_DIR");
#ifdef VV_SOURCE_DIR
  return d ? d : VV_SOURCE_DIR;
#else
  return d ? d : std::filesystem::path(__FILE__).parent_path().parent_path().string();
#endif
}
inline std::string CLI() { return BinDir() + "/vedadu-vevad-cli"; }

// A private HOME and XDG folders for the programs under test.
class Home {
 public:
  Home() {
    char tmpl[] = "/tmp/vv-e2e-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~Home() { std::filesystem::remove_all(dir_); }
  const std::string& Dir() const { return dir_; }
  // A status answer limit that a virtual printer meets on a busy machine:
  // for the programs that print to one, never for tests of a silent printer's
  // limit itself.
  static std::pair<std::string, std::string> PatientStatusAnswers() { return {"VV_STATUS_ANSWER_MS", "3000"}; }

  std::vector<std::pair<std::string, std::string>> Env() const {
    return {{"HOME", dir_},
            {"XDG_CONFIG_HOME", dir_ + "/config"},
            {"XDG_STATE_HOME", dir_ + "/state"},
            {"TMPDIR", dir_},
            {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
  }

 private:
  std::string dir_;
};

// Runs a program to its end (at most 60 s).
inline proc::Output RunProgram(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> env,
                               std::optional<std::string> input = std::nullopt) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::seconds(60));
  proc::Command cmd;
  cmd.argv = std::move(argv);
  cmd.env = std::move(env);
  cmd.stdinData = std::move(input);
  auto out = proc::Run(ctx, cmd);
  cancel();
  return out;
}

// Runs the command-line program with args.
inline proc::Output RunCLI(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env,
                           std::optional<std::string> input = std::nullopt) {
  args.insert(args.begin(), CLI());
  return RunProgram(std::move(args), std::move(env), std::move(input));
}

// A background child whose standard output (and error, merged) is readable
// while it runs. Killed on destruction if still running.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      setpgid(0, 0);
      for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(fds[1]);
    fd_ = fds[0];
  }
  ~Process() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      Wait(std::chrono::seconds(5));
    }
    if (fd_ >= 0) close(fd_);
  }

  // The next line of output, or nullopt after the timeout or at its end.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        all_ += line + "\n";
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Reads lines until one contains needle; returns that line.
  std::optional<std::string> WaitFor(const std::string& needle,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      auto line = ReadLine(left);
      if (!line) return std::nullopt;
      if (line->find(needle) != std::string::npos) return line;
    }
    return std::nullopt;
  }
  // Everything read so far plus whatever is left once the process ended.
  std::string Output() {
    while (ReadLine(std::chrono::milliseconds(50))) {
    }
    return all_ + buf_;
  }

  void Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }
  // The exit status, -1 on a signal, nullopt when still running at the timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool exited_ = false;
  std::string buf_, all_;
};

}  // namespace vv::cli::testing
