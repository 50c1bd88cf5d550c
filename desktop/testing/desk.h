#pragma once
// Test support for running the real desktop program as a child process: a
// private home plus the runtime folder where its single-instance socket lives.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/test_process.h"

namespace vv::desktop::testing {

struct Desk {
  // The program's server is a closed loopback port unless a test writes
  // its own configuration: its update check and pairing never look up or
  // reach a real address.
  Desk() {
    std::filesystem::create_directories(Run());
    chmod(Run().c_str(), 0700);
    std::filesystem::create_directories(AppDir());
    std::ofstream(AppDir() + "/config.json") << R"({"server":"http://127.0.0.1:9"})";
  }
  std::string Run() const { return home.Dir() + "/run"; }
  std::string AppDir() const { return home.Dir() + "/config/VedaduVevad"; }
  std::string LogFile() const { return home.Dir() + "/state/VedaduVevad/VedaduVevad.log"; }
  std::string Socket() const { return Run() + "/io.corvathis.agent"; }
  std::vector<std::pair<std::string, std::string>> Env() const {
    auto env = home.Env();
    env.emplace_back("XDG_RUNTIME_DIR", Run());
    return env;
  }
  cli::testing::Home home;
};

// Whether a program listens on the single-instance socket.
inline bool Listening(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace vv::desktop::testing
