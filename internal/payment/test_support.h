#pragma once
// Helpers for the adapter tests: a private temporary folder, executable
// scripts written into it, and a script run as a background child process
// (playing a bank program) that is always killed and reaped.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

#include "base/test_temp_dir.h"

namespace vv::payment::testing {

using test_support::TempDir;

inline void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  ::chmod(path.c_str(), mode);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes an executable /bin/sh script and returns its path.
inline std::string writeScript(const TempDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir / name;
  writeFile(path, "#!/bin/sh\n" + body, 0755);
  return path;
}

// Waits until a file appears: how a test learns that a program it started
// got to a given point. Gives up (and fails) only after a minute.
inline void waitForFile(const std::string& path) {
  for (int i = 0; i < 6000 && !std::filesystem::exists(path); ++i) ::usleep(10000);
  EXPECT_TRUE(std::filesystem::exists(path)) << path << " never appeared";
}

// A child process running until the test ends.
class Background {
 public:
  explicit Background(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    int rc = ::posix_spawn(&pid_, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    EXPECT_EQ(rc, 0) << "spawn " << argv[0];
    if (rc != 0) pid_ = -1;
  }
  ~Background() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace vv::payment::testing
