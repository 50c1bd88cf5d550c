/*
 * Checks that identity and payloads survive wrapping, and that both work through Result.
 */
#include <gtest/gtest.h>

#include "base/error.h"

namespace vv {
namespace {

struct Status {
  int code;
};

// The function-local static gives every call the same identity; a fresh error per call would match
// nothing.
const Error& ErrSentinel() {
  static const Error e = Error::Sentinel("thing not found");
  return e;
}

TEST(Error, SentinelIdentitySurvivesWrapping) {
  Error wrapped = Error::Wrap(Error::Wrap(ErrSentinel(), "load"), "start");
  EXPECT_EQ(wrapped.Message(), "start: load: thing not found");
  EXPECT_TRUE(wrapped.Is(ErrSentinel()));
  // Same text, different identity.
  EXPECT_FALSE(Error::New("thing not found").Is(ErrSentinel()));
  // Is walks from an error to its causes, not back, so the sentinel does not match its own
  // wrapper.
  EXPECT_FALSE(ErrSentinel().Is(wrapped));
  // A full custom message still keeps the cause reachable.
  Error custom = Error::WrapWith(ErrSentinel(), "nothing there");
  EXPECT_EQ(custom.Message(), "nothing there");
  EXPECT_TRUE(Is(custom, ErrSentinel()));
}

TEST(Error, PayloadReachableThroughWraps) {
  // The payload sits on the inner error, so As has to step past the "heartbeat" wrapper.
  Error e = Error::Wrap(Error::WithPayload("server error 429", Status{429}), "heartbeat");
  ASSERT_NE(e.As<Status>(), nullptr);
  EXPECT_EQ(e.As<Status>()->code, 429);
  EXPECT_EQ(Error::New("x").As<Status>(), nullptr);
}

TEST(Error, ResultCarriesErrors) {
  auto f = [](bool ok) -> Result<int> {
    if (!ok) return Fail(ErrSentinel());
    return 7;
  };
  EXPECT_EQ(*f(true), 7);
  EXPECT_TRUE(Is(f(false), ErrSentinel()));
  // A successful Result matches no target.
  EXPECT_FALSE(Is(f(true), ErrSentinel()));
}

}  // namespace
}  // namespace vv
