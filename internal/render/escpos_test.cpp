/*
 * Pins the encoder's output at byte level, so a change in command order, header or bit order fails
 * here without the decoder's help. The rasters are mostly blank, which leaves the framing as the
 * main thing compared.
 */
#include "render/escpos.h"

#include <gtest/gtest.h>

#include "render/escpos_decode.h"
#include "render/render.h"

namespace vv::render {
namespace {

// Takes ints so that zero bytes and values above 0x7F can be listed without casts.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

Document flags(bool drawer, bool cut) { return Document{1, {}, drawer, cut}; }

TEST(Encode, WhiteFeedRasterByteForByte) {
  std::string out = Encode(Raster(576, 43), flags(false, false));
  // 576 dots are 72 bytes, 0x48, and 43 rows are 0x2B. The total is 2 + 8 + 43 * 72 + 3 = 3109.
  std::string want = bytes({0x1B, 0x40, 0x1D, 0x76, 0x30, 0x00, 0x48, 0x00, 0x2B, 0x00});
  want += std::string(43 * 72, '\0');
  want += bytes({0x1B, 0x64, 0x04});
  EXPECT_EQ(out.size(), 3109u);
  EXPECT_EQ(out, want);
}

TEST(Encode, FlagsFramePicture) {
  std::string out = Encode(Raster(384, 1), flags(true, true));
  EXPECT_TRUE(out.starts_with(bytes({0x1B, 0x40, 0x1B, 0x70, 0x00, 0x19, 0xFA, 0x1D, 0x76, 0x30, 0x00, 0x30, 0x00, 0x01, 0x00})));
  EXPECT_TRUE(out.ends_with(bytes({0x1B, 0x64, 0x04, 0x1D, 0x56, 0x42, 0x00})));
  // Init and pulse make 7, then come the header, one row of 384 / 8 = 48 bytes, the feed and the
  // cut.
  EXPECT_EQ(out.size(), 7u + 8 + 48 + 3 + 4);
  EXPECT_EQ(Encode(Raster(384, 1), flags(false, true)).substr(0, 3), bytes({0x1B, 0x40, 0x1D}));
}

TEST(Encode, SplitsIntoBandsOf128Rows) {
  struct Case {
    int height;
    std::vector<int> bands;
  };
  for (auto& [height, bands] : std::vector<Case>{{128, {128}}, {129, {128, 1}}, {300, {128, 128, 44}}, {1, {1}}}) {
    std::string out = Encode(Raster(576, height), flags(false, false));
    // Starts after the two init bytes and steps from band to band, so a band of the wrong length
    // also spoils the next comparison.
    size_t at = 2;
    for (int rows : bands) {
      ASSERT_EQ(out.substr(at, 8), bytes({0x1D, 0x76, 0x30, 0x00, 0x48, 0x00, rows, 0x00})) << height;
      at += 8 + static_cast<size_t>(rows) * 72;
    }
    EXPECT_EQ(out.substr(at), bytes({0x1B, 0x64, 0x04})) << height;
  }
}

TEST(Encode, PacksDotsMostSignificantBitFirst) {
  Raster r(20, 1);  // not a multiple of 8: 3 bytes, trailing bits 0
  r.pixels[0] = 0;     // column 0 -> 0x80 of byte 0
  r.pixels[7] = 127;   // prints
  r.pixels[8] = 128;   // does not print
  r.pixels[9] = 5;     // column 9 -> 0x40 of byte 1
  r.pixels[19] = 0;    // column 19 -> 0x10 of byte 2
  std::string out = Encode(r, flags(false, false));
  EXPECT_EQ(out.substr(2, 8), bytes({0x1D, 0x76, 0x30, 0x00, 0x03, 0x00, 0x01, 0x00}));
  // Columns 0 and 7 share byte 0: 0x80 | 0x01 = 0x81.
  EXPECT_EQ(out.substr(10, 3), bytes({0x81, 0x40, 0x10}));
}

// With no rows, not even a band header is sent.
TEST(Encode, EmptyRasterHasNoBands) {
  EXPECT_EQ(Encode(Raster(576, 0), flags(false, true)), bytes({0x1B, 0x40, 0x1B, 0x64, 0x04, 0x1D, 0x56, 0x42, 0x00}));
}

}  // namespace
}  // namespace vv::render
