#pragma once
// Test support: an App in a private home against the sandbox service,
// paired through the App's own Pair command.
#include "app/test_support.h"
#include "sandbox/test_support.h"

namespace vv::app::testing {

class PairedAppTest : public AppTest {
 protected:
  // Points the configuration at the sandbox and pairs through the command.
  json::Value PairThroughApp(const std::string& name = "Till 1") {
    EXPECT_TRUE(config::Update([&](config::Config& c) { c.Server = sandbox.server().URL(); }).ok());
    std::string code = sandbox.Admin("POST", "codes").Text("code");
    return Call("Pair", "[\"" + code + "\", \"" + name + "\"]");
  }

  // Attaches the shell, pairs, and waits until the runner is online.
  void StartPaired() {
    MakeApp();
    app->attach(shell);
    json::Value r = PairThroughApp();
    ASSERT_TRUE(Flag(r, "ok")) << Text(r, "error") << " " << Text(r, "detail");
    ASSERT_TRUE(WaitOnline());
  }

  bool WaitOnline() {
    return shell.WaitForState([](const json::Value& s) { return Flag(s, "running") && Flag(s, "online"); });
  }

  sandbox::testing::Sandbox sandbox;
};

}  // namespace vv::app::testing
