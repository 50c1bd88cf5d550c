// The vedadu-sandbox program itself, run as a child process.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <thread>

#include "base/proc.h"
#include "base/test_child_process.h"

namespace vv::sandbox {
namespace {

// Without VV_BIN_DIR the path is relative to the directory the tests are started from.
std::string program() {
  const char* dir = std::getenv("VV_BIN_DIR");
  return std::string(dir ? dir : "build/bin") + "/vedadu-sandbox";
}

// The program in the background, its standard output read line by line.
class Child : public test_support::ChildProcess {
 public:
  explicit Child(std::vector<std::string> args) : ChildProcess(withProgram(std::move(args)), {}, Stderr::kInherited) {}

 private:
  static std::vector<std::string> withProgram(std::vector<std::string> args) {
    args.insert(args.begin(), program());
    return args;
  }
};

TEST(Program, AnnouncesAddressAndCodeServesAndStopsCleanly) {
  for (int sig : {SIGTERM, SIGINT}) {
    // Port 0 lets the system choose a free port; the announced line is then the only source for
    // the port the client connects to.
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
    // Run waits for the program to end, so a bad address must be refused before serving starts.
    auto out = proc::Run(Context::Background(), {{program(), "--listen", c.listen}});
    EXPECT_EQ(out.exitCode, 2) << c.listen;
    EXPECT_EQ(out.err, std::string("vedadu-sandbox: ") + c.error + "\n") << c.listen;
  }
}

}  // namespace
}  // namespace vv::sandbox
