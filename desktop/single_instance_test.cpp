// The single-instance channel given up for a restart and taken back when the
// restart fails.
#include "single_instance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "cli/test_process.h"
#include "testing/gui_test.h"

namespace vv::desktop {
namespace {

using namespace testing;

// Points XDG_RUNTIME_DIR at a private folder while it lives.
class PrivateRuntimeDir {
 public:
  PrivateRuntimeDir() {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) old_ = old;
    std::filesystem::create_directories(home_.Dir() + "/run");
    std::filesystem::permissions(home_.Dir() + "/run", std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (home_.Dir() + "/run").c_str(), 1);
  }
  ~PrivateRuntimeDir() {
    if (old_)
      ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }

 private:
  cli::testing::Home home_;
  std::optional<std::string> old_;
};

// A later launch on its own thread (it waits for the first copy's answer,
// which the event loop here gives).
SingleInstance::Role Launch(SingleInstance& later, std::vector<std::string> args) {
  auto role = std::async(std::launch::async, [&] { return later.Claim(args); });
  PumpUntil([&] { return role.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10s);
  auto r = role.get();
  EXPECT_TRUE(r) << r.error().Message();
  return r ? *r : SingleInstance::Role::First;
}

TEST(SingleInstance, ReclaimedAfterAnAbandonedRestartUnlessAnotherCopyStarted) {
  PrivateRuntimeDir runtime;
  SingleInstance first;
  ASSERT_EQ(first.Claim({}), SingleInstance::Role::First);
  std::vector<std::vector<std::string>> launches;
  ASSERT_TRUE(first.Listen([&](const std::vector<std::string>& args) { launches.push_back(args); }));

  first.Release();
  {
    // Given up: a copy started now is the first one, and keeps the channel.
    SingleInstance other;
    ASSERT_EQ(other.Claim({}), SingleInstance::Role::First);
    auto refused = first.Reclaim();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message(), "another copy has started meanwhile");
  }

  ASSERT_TRUE(first.Reclaim());
  SingleInstance later;
  EXPECT_EQ(Launch(later, {"--hidden"}), SingleInstance::Role::Forwarded);
  // Launches are handled in order: once the next one is, a second handling
  // of the first would have come before it.
  SingleInstance next;
  EXPECT_EQ(Launch(next, {"--next"}), SingleInstance::Role::Forwarded);
  PumpUntil([&] { return launches.size() >= 2; }, 20s);
  EXPECT_EQ(launches, (std::vector<std::vector<std::string>>{{"--hidden"}, {"--next"}})) << "handled once, as before";
}

}  // namespace
}  // namespace vv::desktop
