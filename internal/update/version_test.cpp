#include "update/version.h"

#include <gtest/gtest.h>

namespace vv::update {
namespace {

TEST(Version, NewerByPrecedence) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"v1.2.31", "1.2.30", true},
      {"1.2.30", "1.2.30", false},
      {"1.2.4", "1.2.30", false},       // parts compare as numbers
      {"1.10.0", "1.9.9", true},
      {"V2", "1.99.99", true},          // missing minor and patch are 0
      {"2", "2.0.0", false},
      {"1.3", "1.2.9", true},
      {"1.0.0", "1.0.0-rc.1", true},    // a release is above its pre-releases
      {"1.0.0-rc.1", "1.0.0", false},
      {"1.0.0-rc.2", "1.0.0-rc.1", true},
      {"1.0.0-rc.10", "1.0.0-rc.9", true},      // numeric identifiers as numbers
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},  // alphanumeric above numeric
      {"1.0.0-alpha.1", "1.0.0-alpha", true},   // more identifiers win a tie
      {"1.0.0+build.5", "1.0.0+build.4", false},  // build parts do not order
      {"garbage", "1.0.0", false},      // invalid is never newer
      {"1.2.3.4", "1.0.0", false},
      {"01.2.3", "1.0.0", false},
      {"1.2.3-", "1.0.0", false},
      {"vv1.2.3", "1.0.0", false},      // only one leading v is dropped
      {"", "1.0.0", false},
      {"2.0.0", "dev", false},          // nor is anything newer than an invalid current
  };
  for (const auto& c : cases) EXPECT_EQ(IsNewer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST(Version, ParsesParts) {
  auto v = ParseVersion("v1.2.3-rc.1+sha.abc");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->prerelease, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, "sha.abc");
}

}  // namespace
}  // namespace vv::update
