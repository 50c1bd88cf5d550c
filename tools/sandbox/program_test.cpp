// The vedadu-sandbox program itself, run as a child process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <thread>

#include "base/proc.h"

namespace vv::sandbox {
namespace {

std::string program() {
  const char* dir = std::getenv("VV_BIN_DIR");
  return std::string(dir ? dir : "build/bin") + "/vedadu-sandbox";
}

// The program running in the background with its standard output on a pipe.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    args.insert(args.begin(), program());
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    fd_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }

  std::optional<std::string> ReadLine() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (buf_.find('\n') == std::string::npos) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count());
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) return std::nullopt;
      char chunk[512];
      ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<size_t>(n));
    }
    auto nl = buf_.find('\n');
    std::string line = buf_.substr(0, nl);
    buf_.erase(0, nl + 1);
    return line;
  }

  // The exit status after sig, or nullopt when it did not end within 5 s.
  std::optional<int> StopWith(int sig) {
    kill(pid_, sig);
    for (int i = 0; i < 250; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool exited_ = false;
  std::string buf_;
};

TEST(Program, AnnouncesAddressAndCodeServesAndStopsCleanly) {
  for (int sig : {SIGTERM, SIGINT}) {
    Child child({"--listen", "127.0.0.1:0", "--code", "DEMO42"});
    auto first = child.ReadLine();
    ASSERT_TRUE(first);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*first, m, std::regex(R"(sandbox listening on http://127\.0\.0\.1:(\d+))"))) << *first;
    EXPECT_EQ(child.ReadLine(), "pairing code: DEMO42");

    httplib::Client client("127.0.0.1", std::stoi(m[1]));
    auto r = client.Post("/api/print-agent/pair", R"({"code":"DEMO42","name":"x"})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(child.StopWith(sig), 0);
  }
}

TEST(Program, RandomCodeWhenNoneIsGiven) {
  Child child({"--listen", "localhost:0"});
  ASSERT_TRUE(child.ReadLine());
  auto code = child.ReadLine();
  ASSERT_TRUE(code);
  EXPECT_TRUE(std::regex_match(*code, std::regex("pairing code: [A-Z0-9]{4}-[A-Z0-9]{4}"))) << *code;
}

// The address forms are the shared parser's: here, that a refused or
// malformed address is a usage error with the reason.
TEST(Program, BadListenAddressesAreUsageErrors) {
  struct Case {
    const char *listen, *error;
  };
  for (Case c : {Case{"0.0.0.0:8787", "refusing to listen on 0.0.0.0: the sandbox binds loopback addresses only"},
                 Case{"127.0.0.1:70000", "bad port \"70000\""}}) {
    auto out = proc::Run(Context::Background(), {{program(), "--listen", c.listen}});
    EXPECT_EQ(out.exitCode, 2) << c.listen;
    EXPECT_EQ(out.err, std::string("vedadu-sandbox: ") + c.error + "\n") << c.listen;
  }
}

}  // namespace
}  // namespace vv::sandbox
