#pragma once
// Test support: a paired agent runner on the fake clock against a scripted
// service, and running its loop for a number of pauses.
#include <gtest/gtest.h>

#include "agent/runner.h"
#include "agent/test_server.h"

namespace vv::agent::testing {

class RunnerFixture : public ::testing::Test {
 protected:
  // Runs the loop on the fake clock until stopAfter sleeps have happened.
  Result<> runFor(size_t stopAfter) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    clock.onSleep = [&, c = cancel] {
      if (clock.Sleeps().size() >= stopAfter) c();
    };
    auto r = runner.Run(ctx);
    cancel();
    return r;
  }

  PrivateHome home;
  TestServer server;
  MemoryLogger log;
  FakeClock clock;
  Runner runner{log, clock};
};

}  // namespace vv::agent::testing
