/*
 * Checks both encoders and the decoder against fixed pairs, then the texts that decoding must
 * refuse.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <vector>

namespace vv::base64 {
namespace {

TEST(Base64, KnownEncodings) {
  struct Case {
    std::string bytes, standard, url;
  };
  // The last row passes its length because a plain literal would end at its leading zero byte.
  for (const auto& c : std::vector<Case>{{"", "", ""},
                                         {"f", "Zg==", "Zg"},
                                         {"fo", "Zm8=", "Zm8"},
                                         {"foo", "Zm9v", "Zm9v"},
                                         {"foob", "Zm9vYg==", "Zm9vYg"},
                                         {"\xFB\xFF", "+/8=", "-_8"},
                                         {std::string("\0\xff\x10", 3), "AP8Q", "AP8Q"}}) {
    EXPECT_EQ(Encode(c.bytes), c.standard);
    EXPECT_EQ(EncodeURL(c.bytes), c.url);
    EXPECT_EQ(Decode(c.standard), c.bytes) << c.standard;
    // Padding is optional when decoding.
    std::string unpadded = c.standard.substr(0, c.standard.find('='));
    EXPECT_EQ(Decode(unpadded), c.bytes) << unpadded;
  }
}

// "Zm9vYh==" differs from the valid "Zm9vYg==" only in leftover bits: h is 33 where g is 32.
// "Zm9vY" has five characters, one past a multiple of four.
TEST(Base64, RefusesWhatNoEncodingGives) {
  // A length no encoding has, a foreign character, bits left over, the URL alphabet.
  for (const char* bad : {"Zm9vY", "Zm9v!A==", "Zm9vYh==", "Zm-_"}) EXPECT_FALSE(Decode(bad)) << bad;
}

}  // namespace
}  // namespace vv::base64
