#pragma once
// Test support for driving the built programs: a private home, a one-shot
// run that collects output and exit status, and a long-running child.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/proc.h"
#include "base/test_child_process.h"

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

// A program in the background, its output read while it runs.
using Process = test_support::ChildProcess;

}  // namespace vv::cli::testing
