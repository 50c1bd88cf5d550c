#include "agent/identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/build_settings.h"
#include "base/fs.h"
#include "config/secret.h"
#include "config/test_home.h"

namespace vv::agent {
namespace {

// A keyring behind a stand-in secret-tool first on PATH: it holds whatever
// is in its folder's "item" and notes every run in "runs".
class ShowsPairedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools = home.root() + "/bin";
    std::filesystem::create_directories(tools);
    std::ofstream(tools + "/secret-tool") << "#!/bin/sh\n"
                                             "d=$(dirname \"$0\")\n"
                                             "echo \"$1\" >> \"$d/runs\"\n"
                                             "[ \"$1\" = lookup ] && [ -f \"$d/item\" ] && exec cat \"$d/item\"\n"
                                             "exit 1\n";
    ::chmod((tools + "/secret-tool").c_str(), 0755);
    home.set("PATH", tools + ":/usr/bin:/bin");
    cfg.DeviceID = 7;
    cfg.Server = "http://127.0.0.1:9";
    config::DeleteToken();  // forgets what an earlier test left known
  }

  int lookups() {
    auto runs = fs::ReadFile(tools + "/runs");
    if (!runs) return 0;
    int n = 0;
    for (size_t at = 0; (at = runs->find("lookup", at)) != std::string::npos; ++at) ++n;
    return n;
  }

  config::testing::TempHome home;
  std::string tools;
  config::Config cfg;
  const std::string token = std::string(build::kTokenPrefix) + "Zq8Xw3Lp9Tn2Vb7Rk4Md6Hs1Gf5Jc0Ae";
};

TEST_F(ShowsPairedTest, AsksTheKeychainOncePerPairing) {
  std::ofstream(tools + "/item") << token;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ShowsPaired(&cfg));
  EXPECT_EQ(lookups(), 1);
  EXPECT_EQ(ShowsPaired(&cfg), IsPaired(&cfg));

  // Another pairing (say, by the command line in another process) is asked
  // about afresh.
  cfg.DeviceID = 8;
  std::filesystem::remove(tools + "/item");
  int before = lookups();
  EXPECT_FALSE(ShowsPaired(&cfg));
  EXPECT_FALSE(ShowsPaired(&cfg));
  EXPECT_EQ(lookups(), before + 1);

  // A token this process stores is seen at once; the stand-in refuses to
  // store, so it lands in the token file, which is read every time.
  ASSERT_TRUE(config::SaveToken(token));
  before = lookups();
  EXPECT_TRUE(ShowsPaired(&cfg));
  EXPECT_EQ(lookups(), before);

  // Deleting it is seen at once too.
  config::DeleteToken();
  EXPECT_FALSE(ShowsPaired(&cfg));
  EXPECT_FALSE(IsPaired(&cfg));
}

TEST_F(ShowsPairedTest, NeedsADeviceAndAServer) {
  std::ofstream(tools + "/item") << token;
  for (auto change : {+[](config::Config& c) { c.DeviceID = 0; }, +[](config::Config& c) { c.Server.clear(); }}) {
    config::Config c = cfg;
    change(c);
    EXPECT_FALSE(ShowsPaired(&c));
  }
  EXPECT_FALSE(ShowsPaired(nullptr));
}

}  // namespace
}  // namespace vv::agent
