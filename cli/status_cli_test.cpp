// The status command, run as a child process with a private home and a
// stand-in secret-tool on PATH (never the real user's keyring).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/build_settings.h"
#include "base/fs.h"
#include "config/config.h"
#include "test_process.h"

namespace vv::cli {
namespace {

using testing::CLI;
using testing::Home;
using testing::RunProgram;

class StatusCLI : public ::testing::Test {
 protected:
  void SetUp() override {
    appDir = home.Dir() + "/config/VedaduVevad";
    toolDir = home.Dir() + "/bin";
    std::filesystem::create_directories(appDir);
    std::filesystem::create_directories(toolDir);
    // A keyring that holds whatever is in toolDir/item.
    std::string tool = toolDir + "/secret-tool";
    std::ofstream(tool) << "#!/bin/sh\n"
                           "d=$(dirname \"$0\")\n"
                           "[ \"$1\" = lookup ] && [ -f \"$d/item\" ] && exec cat \"$d/item\"\n"
                           "exit 1\n";
    ::chmod(tool.c_str(), 0755);
    env = home.Env();
    for (auto& [k, v] : env)
      if (k == "PATH") v = toolDir + ":" + v;
  }

  void writeConfig(std::string_view json) { ASSERT_TRUE(fs::WriteFileAtomic(appDir + "/config.json", json)); }
  // Runs with the fixture's env, so files written by a test beforehand are what the command sees.
  proc::Output status(std::vector<std::string> args = {}) {
    std::vector<std::string> argv{CLI(), "status"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, env);
  }

  Home home;
  std::string appDir, toolDir;
  std::vector<std::pair<std::string, std::string>> env;
  const std::string token = std::string(build::kTokenPrefix) + "Zq8Xw3Lp9Tn2Vb7Rk4Md6Hs1Gf5Jc0Ae";
};

TEST_F(StatusCLI, UnpairedComputerShowsEmptyConfiguration) {
  auto r = status({"--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A missing configuration file is no error: the output is the encoding of a default Config.
  EXPECT_EQ(r.out, "{\"paired\": false, \"config\": " + config::EncodeConfig({}) + "}\n");

  auto text = status();
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out, "paired: no\nconfig: " + appDir + "/config.json\n" + config::EncodeConfig({}) + "\n");
}

TEST_F(StatusCLI, PairedWithTokenInFileOrKeyringNeverShowsIt) {
  writeConfig(R"({"server":"https://pos.example","device_id":12,"venue_name":"Cafe <1>","pay_provider":"dev"})");
  config::Config want;
  want.Server = "https://pos.example";
  want.DeviceID = 12;
  want.VenueName = "Cafe <1>";
  want.PayProvider = "dev";
  want.MigratePaymentTerminals();  // the configuration as loaded, not as stored

  auto none = status({"--json"});
  ASSERT_EQ(none.exitCode, 0) << none.err;
  // Server and device are set here, so the missing token alone keeps the computer unpaired.
  EXPECT_EQ(none.out, "{\"paired\": false, \"config\": " + config::EncodeConfig(want) + "}\n") << "no token yet";

  for (std::string where : {"/token", "/item"}) {
    std::string path = (where == "/token" ? appDir : toolDir) + where;
    // The trailing newline must not keep the token from being accepted.
    ASSERT_TRUE(fs::WriteFileAtomic(path, token + "\n"));
    auto r = status({"--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "{\"paired\": true, \"config\": " + config::EncodeConfig(want) + "}\n") << where;
    auto text = status();
    EXPECT_TRUE(text.out.starts_with("paired: yes\n")) << text.out;
    // Searches both output streams of both runs, so neither the JSON nor the text form may show
    // the token.
    EXPECT_EQ((r.out + r.err + text.out + text.err).find(token), std::string::npos) << where;
    // Without this the second round would still find the token file and prove nothing about the
    // keyring.
    std::filesystem::remove(path);
  }
}

TEST_F(StatusCLI, PairingNeedsServerAndDeviceAsWell) {
  ASSERT_TRUE(fs::WriteFileAtomic(appDir + "/token", token));
  // The token is present throughout. The cases lack the server, lack the device, and give the
  // device as text instead of a number; the last still exits with 0 and counts as unpaired.
  for (std::string json : {R"({"device_id":12})", R"({"server":"https://pos.example"})",
                           R"({"server":"https://pos.example","device_id":"12"})"}) {
    writeConfig(json);
    auto r = status({"--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("{\"paired\": false, ")) << json << "\n" << r.out;
  }
}

TEST_F(StatusCLI, UnreadableConfigurationFailsAndBadUsageIsTwo) {
  // A folder in place of the file makes reading fail whatever the user's rights are, and differs
  // from a missing file, which is accepted.
  std::filesystem::create_directories(appDir + "/config.json");
  auto r = status();
  EXPECT_EQ(r.exitCode, 1);
  // Nothing may reach standard output on failure, so a reader cannot take half a status for a
  // whole one.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("config.json"), std::string::npos) << r.err;

  EXPECT_EQ(status({"--bogus"}).exitCode, 2);
}

}  // namespace
}  // namespace vv::cli
