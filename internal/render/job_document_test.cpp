#include "render/job_document.h"

#include <gtest/gtest.h>

#include "render/escpos_decode.h"

namespace vv::render {
namespace {

// A valid document padded with spaces to exactly n bytes.
std::string paddedDocument(size_t n) {
  std::string doc = R"({"v":1,"blocks":[{"t":"feed"}]})";
  doc.insert(1, n - doc.size(), ' ');
  return doc;
}

TEST(DecodeJobDocument, AcceptsTheLargestDocumentAndRefusesOneByteMore) {
  auto ok = DecodeJobDocument(paddedDocument(kMaxDocumentBytes));
  EXPECT_TRUE(ok.has_value()) << ok.error().Message();
  auto big = DecodeJobDocument(paddedDocument(kMaxDocumentBytes + 1));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().Message(), "document too large");
}

TEST(DecodeJobDocument, WrapsDecoderErrorsAndKeepsTheCause) {
  for (std::string_view bad : {"not json", R"({"v":"1","blocks":[]})", R"({"v":1,"blocks":{}})", ""}) {
    auto r = DecodeJobDocument(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().Message().starts_with("bad document: ")) << r.error().Message();
    ASSERT_NE(r.error().Cause(), nullptr);
    EXPECT_EQ("bad document: " + r.error().Cause()->Message(), r.error().Message());
  }
}

TEST(DecodeJobDocument, ReturnsValidationErrorsUnchangedAndCleansTexts) {
  auto bad = DecodeJobDocument(R"({"v":1,"blocks":[{"t":"sep","size":"small"}]})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "block 0: bad size");

  auto ok = DecodeJobDocument(R"({"v":1,"blocks":[{"t":"text","text":"a\nb\u001b"}]})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->Blocks[0].Text, "a b");
}

TEST(RenderESCPOS, PicksTheRasterWidthFromThePaper) {
  Document doc{1, {Block{.T = "text", .Text = "Итого 100"}}, true, true};
  for (auto [paper, dots] : {std::pair{58, 384}, {80, 576}, {76, 576}, {0, 576}}) {
    auto bytes = RenderESCPOS(doc, paper);
    ASSERT_TRUE(bytes);
    auto back = DecodeESCPOS(*bytes);
    EXPECT_EQ(back.raster.width, dots) << paper;
    EXPECT_TRUE(back.drawer);
    EXPECT_TRUE(back.cut);
    EXPECT_TRUE(back.problems.empty());
  }
}

}  // namespace
}  // namespace vv::render
