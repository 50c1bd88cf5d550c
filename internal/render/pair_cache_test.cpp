/*
 * Checks that kerning pairs survive table growth, that inserting an existing pair replaces its
 * value, and that absent pairs are not found.
 */
#include "render/pair_cache.h"

#include <gtest/gtest.h>

namespace vv::render {
namespace {

TEST(PairCache, KeepsEveryPairThroughGrowth) {
  PairCache cache;
  EXPECT_FALSE(cache.find(1, 2));
  // These 5000 pairs grow the table from 256 slots to 16384, rehashing everything each time.
  for (uint32_t l = 0; l < 100; ++l)
    for (uint32_t r = 0; r < 50; ++r) cache.insert(l, r, static_cast<int32_t>(l * 1000 + r) - 7000);
  cache.insert(3, 4, -64);  // replaces
  for (uint32_t l = 0; l < 100; ++l)
    for (uint32_t r = 0; r < 50; ++r) {
      auto v = cache.find(l, r);
      ASSERT_TRUE(v) << l << "," << r;
      EXPECT_EQ(*v, l == 3 && r == 4 ? -64 : static_cast<int32_t>(l * 1000 + r) - 7000);
    }
  EXPECT_FALSE(cache.find(2, 1000));
  EXPECT_FALSE(cache.find(1000, 2));
}

}  // namespace
}  // namespace vv::render
