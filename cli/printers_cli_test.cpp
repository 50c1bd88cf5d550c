// The printers command, run as a child process against a private CUPS
// scheduler and a configuration with network printers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/fs.h"
#include "base/proc.h"
#include "printer/cups_fixture.h"

namespace vv::cli {
namespace {

// The built program, run to its end with a private HOME and XDG folders.
std::string cliPath() {
  const char* dir = std::getenv("VV_BIN_DIR");
  return std::string(dir ? dir : "build/bin") + "/vedadu-vevad-cli";
}

class Home {
 public:
  Home() {
    char tmpl[] = "/tmp/vv-cli-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~Home() { std::filesystem::remove_all(dir_); }
  const std::string& Dir() const { return dir_; }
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

proc::Output runCLI(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env,
                    std::optional<std::string> input = std::nullopt) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::seconds(60));
  args.insert(args.begin(), cliPath());
  return proc::Run(ctx, proc::Command{.argv = std::move(args), .env = std::move(env), .stdinData = std::move(input)});
}

TEST(PrintersCLI, ListsQueuesThenConfiguredNetworkPrinters) {
  auto cups = printer::CupsServer::Start();
  ASSERT_TRUE(cups) << cups.error().Message();
  for (std::string queue : {"Receipt", "Office_PDF"}) ASSERT_TRUE((*cups)->AddRawQueue(queue, 1));

  Home home;
  std::string dir = home.Dir() + "/config/VedaduVevad";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(fs::WriteFileAtomic(
      dir + "/config.json", R"({"network_printers": ["192.168.1.50", "192.168.1.50:9100", " ", "bad host"]})"));
  auto env = home.Env();
  env.emplace_back("CUPS_SERVER", (*cups)->Server());

  auto text = runCLI({"printers"}, env);
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out,
            "Office_PDF\t(virtual)\n"
            "Receipt\n"
            "tcp://192.168.1.50:9100\t(network)\n"
            "tcp://bad host\t(network)\n");

  auto json = runCLI({"printers", "--json"}, env);
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out,
            "[\n"
            "  {\n    \"name\": \"Office_PDF\",\n    \"virtual\": true,\n    \"network\": false\n  },\n"
            "  {\n    \"name\": \"Receipt\",\n    \"virtual\": false,\n    \"network\": false\n  },\n"
            "  {\n    \"name\": \"tcp://192.168.1.50:9100\",\n    \"virtual\": false,\n    \"network\": true\n  },\n"
            "  {\n    \"name\": \"tcp://bad host\",\n    \"virtual\": false,\n    \"network\": true\n  }\n"
            "]\n");
}

TEST(PrintersCLI, NothingToListAndBadUsage) {
  Home home;
  auto env = home.Env();
  env.emplace_back("PATH", home.Dir());  // no printing system at all
  auto none = runCLI({"printers", "--json"}, env);
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(none.out, "[]\n");
  auto plain = runCLI({"printers"}, env);
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.err, "no printers found\n");

  EXPECT_EQ(runCLI({"printers", "--yaml"}, env).exitCode, 2);
}

}  // namespace
}  // namespace vv::cli
