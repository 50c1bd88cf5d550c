/*
 * Checks the form of 100 generated secrets and that comparison accepts only an exact match.
 */
#include "webui/secret.h"

#include <gtest/gtest.h>

#include <set>

namespace vv::webui {
namespace {

TEST(Secret, LongRandomAndURLSafe) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto s = NewSecret();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->size(), 43u) << "43 characters of 6 bits: more than 128 random bits";
    EXPECT_EQ(s->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << *s;
    // A set drops duplicates, so a size of 100 below means no secret repeated.
    seen.insert(*s);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Secret, SameSecretMatchesOnlyTheWholeSecret) {
  EXPECT_TRUE(SameSecret("abc", "abc"));
  // Empty, shorter, longer, and same-length values differing at either end or in case.
  for (const char* other : {"", "ab", "abd", "abcd", "Abc", "xbc"}) EXPECT_FALSE(SameSecret(other, "abc")) << other;
}

}  // namespace
}  // namespace vv::webui
