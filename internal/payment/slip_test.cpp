/*
 * Compares the encoder's exact output bytes for a table of texts, covering line ends, empty input
 * and multi-byte characters.
 */
#include "payment/slip.h"

#include <gtest/gtest.h>

namespace vv::payment {
namespace {

TEST(EncodeSlipESCPos, ResetTextTwoLineFeedsCut) {
  struct Case {
    std::string text, want;
  };
  using namespace std::string_literals;
  // The s suffix keeps the NUL inside the cut command; splitting the first literal stops \x40 from
  // taking A as another hex digit.
  for (const auto& c : std::vector<Case>{
           {"A\r\nB\n\n\n", "\x1b\x40" "A\nB\n\n\x1d\x56\x00"s},
           {"", "\x1b\x40\n\n\x1d\x56\x00"s},
           // A lone CR stays; UTF-8 passes through untouched.
           {"x\ry\r\n\r\n", "\x1b\x40x\ry\n\n\x1d\x56\x00"s},
           {"\xe1\x83\x92\xe1\x83\x94\xe1\x83\x9a", "\x1b\x40\xe1\x83\x92\xe1\x83\x94\xe1\x83\x9a\n\n\x1d\x56\x00"s},
       }) {
    EXPECT_EQ(EncodeSlipESCPos(c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace vv::payment
