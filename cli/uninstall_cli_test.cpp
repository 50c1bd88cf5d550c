// uninstall as a child process with a private home: everything the product
// wrote for the user goes, the desktop program's login start included, even
// when the server cannot be reached.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/build_settings.h"
#include "test_process.h"

namespace vv::cli {
namespace {

namespace fsys = std::filesystem;
using testing::Home;
using testing::RunProgram;

TEST(UninstallCLI, RemovesThePairingTheLoginStartAndTheData) {
  Home home;
  const std::string config = home.Dir() + "/config";
  const std::string appDir = config + "/VedaduVevad";
  const std::string entry = config + "/autostart/io.corvathis.agent.desktop";
  fsys::create_directories(appDir);
  fsys::create_directories(config + "/autostart");
  std::ofstream(appDir + "/config.json") << R"({"server":"http://127.0.0.1:9","device_id":7})";
  // A token of the valid form, so the computer counts as paired.
  std::ofstream(appDir + "/token") << build::kTokenPrefix << "Unreachable0Server0Token0000000000";
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=/usr/bin/vedadu-vevad --hidden\n";
  const std::string other = config + "/autostart/someone-else.desktop";
  std::ofstream(other) << "[Desktop Entry]\n";

  auto out = RunProgram({testing::CLI(), "uninstall"}, home.Env());
  EXPECT_EQ(out.exitCode, 0) << out.out << out.err;
  EXPECT_EQ(out.out, "uninstalled: pairing removed, login start removed and local data deleted\n");
  EXPECT_FALSE(fsys::exists(appDir));
  EXPECT_FALSE(fsys::exists(entry)) << "the desktop program's login start is ours too";
  EXPECT_TRUE(fsys::exists(other)) << "other programs' entries stay";

  // Nothing left: uninstalling again is fine.
  out = RunProgram({testing::CLI(), "uninstall"}, home.Env());
  EXPECT_EQ(out.exitCode, 0) << out.err;
}

TEST(UninstallCLI, TellsHowToTurnOffAnEnabledService) {
  Home home;
  const std::string wants = home.Dir() + "/config/systemd/user/default.target.wants";
  fsys::create_directories(wants);
  fsys::create_symlink("/usr/lib/systemd/user/vedadu-vevad-agent.service", wants + "/vedadu-vevad-agent.service");
  // The link's target need not exist (the package may be gone already).
  auto out = RunProgram({testing::CLI(), "uninstall"}, home.Env());
  EXPECT_EQ(out.exitCode, 0) << out.err;
  EXPECT_NE(out.out.find("systemctl --user disable --now vedadu-vevad-agent.service"), std::string::npos) << out.out;
}

}  // namespace
}  // namespace vv::cli
