#include "render/job_document.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "base/fs.h"
#include "render/escpos_decode.h"
#include "render/pipeline_properties.h"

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

namespace vv::render {
namespace {

// Random damage to a real receipt must end in a clean error or a picture
// that keeps every property of a printed job, never a crash, a hang or an
// oversized raster.
TEST(ReceiptPipeline, SurvivesMutatedDocuments) {
  // The source tree: from the test environment, else as the build gave it.
  const char* src = std::getenv("VV_SOURCE_DIR");
  std::string root = src ? src : VV_SOURCE_DIR;
  auto json = fs::ReadFile(root + "/examples/receipt.json");
  ASSERT_TRUE(json) << json.error().Message();
  std::mt19937 rng(20261216);
  const std::string alphabet = "{}[]\":,\\ 0123456789tfnule-+.\x1b\xff\xd0\xe1\x80";
  int rendered = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string s = *json;
    for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) {
      size_t at = rng() % s.size();
      switch (rng() % 3) {
        case 0: s[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: s.erase(at, 1 + rng() % 8); break;
        default: s.insert(at, s.substr(rng() % s.size(), rng() % 64)); break;
      }
      if (s.empty()) s = "{";
    }
    bool printed = false;
    auto broken = properties::JobDocumentBroken(s, i % 2 ? 58 : 80, &printed);
    ASSERT_FALSE(broken) << *broken << " for input " << i;
    rendered += printed;
  }
  EXPECT_GT(rendered, 100);  // the mutations leave many documents valid
}

}  // namespace
}  // namespace vv::render
