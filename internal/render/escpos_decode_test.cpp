/*
 * Tests the decoder against the encoder, against streams written by hand and against damaged ones,
 * then the PNG files. Rendered receipts go through Encode and DecodeESCPOS and must come back dot
 * for dot. The hand-written streams pin the wording and position of each problem. The last test
 * ties both halves together by comparing the ink picture with the decoded print of the same
 * raster.
 */
#include "render/escpos_decode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "base/fs.h"
#include "render/escpos.h"
#include "render/pipeline_properties.h"
#include "render/png.h"
#include "render/render.h"

namespace vv::render {
namespace {

// Dots are either on or off, so grays must be reduced to 0 and 255 before a raster can equal a
// decoded one.
Raster thresholded(const Raster& r) {
  Raster t = r;
  for (auto& p : t.pixels) p = p < kInkThreshold ? 0 : 255;
  return t;
}

Document receipt(bool drawer, bool cut) {
  return Document{1,
                  {Block{.T = "text", .Text = "Кафе «Сулико»", .Align = "center", .Bold = true, .Size = "large"},
                   Block{.T = "sep"}, Block{.T = "row", .Left = "ხინკალი ×10", .Right = "25.00"},
                   Block{.T = "row", .Left = "Чай", .Right = "4.00"}, Block{.T = "feed"},
                   Block{.T = "row", .Left = "Итого", .Right = "29.00", .Bold = true}},
                  drawer, cut};
}

TEST(DecodeESCPOS, RoundTripsRenderedDocuments) {
  // Both widths are multiples of 8, so no padding is added and the pixel arrays can be compared
  // whole.
  for (int width : {384, 576})
    for (bool flag : {false, true}) {
      // Drawer and cut are set to opposite values, so mixing them up would show.
      Document doc = receipt(flag, !flag);
      auto raster = Render(doc, width);
      ASSERT_TRUE(raster);
      auto back = DecodeESCPOS(Encode(*raster, doc));
      // The message is built only when the check fails, so front() is not called on an empty list.
      EXPECT_TRUE(back.problems.empty()) << back.problems.front();
      EXPECT_EQ(back.drawer, flag);
      EXPECT_EQ(back.cut, !flag);
      EXPECT_EQ(back.feedLines, 4);
      EXPECT_TRUE(back.text.empty());
      EXPECT_EQ(back.raster.width, width);
      EXPECT_EQ(back.raster.height, raster->height);
      EXPECT_EQ(back.raster.pixels, thresholded(*raster).pixels);
    }
}

TEST(DecodeESCPOS, ReadsSlipsWithTextAndFullCut) {
  using namespace std::string_literals;
  // The s suffix keeps the zero byte inside the string. The literal is split before "APPROVED" and
  // "d" because their first letters are hex digits and would be taken into the escape.
  auto back = DecodeESCPOS("\x1B@\x1Bp\x00\x19\xFA" "APPROVED\n  12.00 GEL\r\n\x1B" "d\x03\x1DV\x01"s);
  EXPECT_TRUE(back.problems.empty());
  EXPECT_TRUE(back.drawer);
  EXPECT_TRUE(back.cut);
  EXPECT_EQ(back.feedLines, 3);
  EXPECT_EQ(back.text, "APPROVED\n  12.00 GEL\r\n");
  EXPECT_EQ(back.raster.height, 0);
}

TEST(DecodeESCPOS, ReportsWhatItDoesNotUnderstand) {
  struct Case {
    std::string bytes;
    std::string problem;
  };
  using namespace std::string_literals;
  // Only the first problem is compared, as others may follow: in the first case the 08 is reported
  // too. Positions count from the start of the stream, so "ab" puts the next command at byte 2.
  for (auto& [in, problem] : std::vector<Case>{
           {"\x1B!\x08hi"s, "unknown command 1B 21 at byte 0"},
           {"ab\x1D(k"s, "unknown command 1D 28 at byte 2"},
           {"\x07"s, "unexpected byte 07 at byte 0"},
           {"\x1Bp\x00"s, "truncated ESC p at byte 0"},
           {"\x1B"s, "truncated ESC command at byte 0"},
           {"\x1Dv0\x00\x02\x00"s, "truncated raster band header at byte 0"},
           {"\x1Dv0\x00\x02\x00\x03\x00\xFF\xFF\x0F"s, "truncated raster band at byte 0: 1 of 3 rows"},
       }) {
    auto back = DecodeESCPOS(in);
    ASSERT_FALSE(back.problems.empty()) << problem;
    EXPECT_EQ(back.problems.front(), problem);
  }
  // The complete rows of a truncated band are kept.
  auto partial = DecodeESCPOS("\x1Dv0\x00\x02\x00\x03\x00\xFF\x0F\x0F"s);
  // Two bytes per row make 16 columns. FF 0F sets columns 0 to 7 and 12 to 15, so column 11 is the
  // last white one; the third data byte is not a full row and is dropped.
  EXPECT_EQ(partial.raster.width, 16);
  EXPECT_EQ(partial.raster.height, 1);
  EXPECT_EQ(partial.raster.at(7, 0), 0);
  EXPECT_EQ(partial.raster.at(12, 0), 0);
  EXPECT_EQ(partial.raster.at(11, 0), 255);
}

TEST(DecodeESCPOS, SurvivesRandomAndMutatedStreams) {
  auto raster = Render(receipt(true, true), 384);
  ASSERT_TRUE(raster);
  std::string good = Encode(*raster, receipt(true, true));
  // The fixed seed repeats the same inputs on each run, so a reported input number can be
  // reproduced.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::string s = good.substr(0, rng() % 400);
    // Odd rounds damage up to eight bytes of a good stream, which keeps most of its structure.
    // Even rounds overwrite a prefix of at most 399 bytes.
    if (i % 2) {
      s = good;
      for (int k = 0; k < 8; ++k) s[rng() % s.size()] = static_cast<char>(rng());
    } else {
      // About one byte in four comes from the bytes that start a raster band, so commands turn up
      // far more often than in plain noise.
      for (auto& c : s) c = static_cast<char>(rng() % 4 ? rng() : "\x1B\x1Dv0"[rng() % 4]);
    }
    auto broken = properties::ReadBackBroken(s);
    ASSERT_FALSE(broken) << *broken << " for input " << i;
  }
}

TEST(PNG, WritesAndReadsBackExactly) {
  auto raster = Render(receipt(false, false), 384);
  ASSERT_TRUE(raster);
  // The process id keeps test processes running at the same time out of each other's files.
  auto dir = std::filesystem::temp_directory_path() / ("vv-png-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "r.png").string();
  ASSERT_TRUE(WritePNG(*raster, path));
  auto back = ReadPNG(path);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->width, raster->width);
  EXPECT_EQ(back->height, raster->height);
  EXPECT_EQ(back->pixels, raster->pixels);
  // A picture without pixels and a missing file must be reported as failures.
  EXPECT_FALSE(WritePNG(Raster(0, 0), (dir / "empty.png").string()));
  EXPECT_FALSE(ReadPNG((dir / "missing.png").string()));
  std::filesystem::remove_all(dir);
}

// The kept picture of a job shows the dots the printer got: every pixel on
// the same side of the threshold as in the ESC/POS stream, at any width
// (one that is not a whole number of bytes too) and for grays at the edge.
TEST(PNG, TheInkPictureShowsExactlyThePrintedDots) {
  auto dir = std::filesystem::temp_directory_path() / ("vv-ink-png-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::mt19937 gen(7);
  for (int width : {576, 13, 1}) {
    Raster raster(width, 9);
    // Every third pixel takes one of these values and the rest are random. 127 is the last gray
    // that prints, 128 the first that does not.
    const uint8_t edge[] = {0, 127, 128, 255};
    for (size_t i = 0; i < raster.pixels.size(); ++i)
      raster.pixels[i] = i % 3 ? static_cast<uint8_t>(gen()) : edge[i % 4];
    auto png = EncodeInkPNG(raster);
    ASSERT_TRUE(png);
    std::string path = (dir / "ink.png").string();
    ASSERT_TRUE(fs::WriteFileAtomic(path, *png));
    auto back = ReadPNG(path);
    ASSERT_TRUE(back) << back.error().Message();
    // The printer gets whole bytes: its picture is padded to them.
    auto printed = DecodeESCPOS(Encode(raster, Document{})).raster;
    // At width 13 the decoded picture has 16 columns, so its width is not compared and the loop
    // stops at column 12.
    ASSERT_EQ(back->width, width);
    ASSERT_EQ(back->height, printed.height);
    for (int y = 0; y < back->height; ++y)
      for (int x = 0; x < width; ++x) ASSERT_EQ(back->at(x, y), printed.at(x, y)) << "width " << width << " at " << x << "," << y;
  }
  EXPECT_FALSE(EncodeInkPNG(Raster(0, 0)));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vv::render
