/*
 * Tests document checking, text cleaning and the JSON form. Most cases go through decode and then
 * Validate, so the JSON must parse before its content can be judged. The table compares exact
 * messages, which also fixes the order in which faults are found. The later tests cover what the
 * table does not: bytes that are not UTF-8, the state left behind after a failure, and writing a
 * document back out.
 */
#include "render/document.h"

#include <gtest/gtest.h>

#include "base/json_codec.h"

namespace vv::render {
namespace {

// A parse failure is recorded but does not stop the test: it goes on with an empty document, whose
// version 0 Validate rejects.
Document decode(std::string_view json) {
  auto doc = json::Decode<Document>(json);
  EXPECT_TRUE(doc.has_value()) << json;
  return doc.value_or(Document{});
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The comma goes before each block but the first, so the array stays valid JSON for any count from
// 0 up.
std::string blocks(int n) {
  std::string out = R"({"v":1,"blocks":[)";
  for (int i = 0; i < n; ++i) out += std::string(i ? "," : "") + R"({"t":"feed"})";
  return out + "]}";
}

struct Case {
  std::string name;
  std::string json;
  std::string error;  // empty: valid
};

class ValidateTest : public testing::TestWithParam<Case> {};

TEST_P(ValidateTest, ReportsTheFirstProblem) {
  Document doc = decode(GetParam().json);
  auto r = doc.Validate();
  // For a document that passes by mistake the compared value is "", so the test fails without
  // reading an error that is not there.
  if (GetParam().error.empty())
    EXPECT_TRUE(r.has_value()) << r.error().Message();
  else
    EXPECT_EQ(r ? "" : r.error().Message(), GetParam().error);
}

// Limits are tested from both sides, 400 and 401 blocks, 500 and 501 letters. "Ж" takes two bytes,
// so 500 of them pass only if runes are counted. In controls_count 499 letters and two escapes
// make 501 runes, which fail although cleaning would leave 499.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateTest,
    testing::Values(
        Case{"minimal", R"({"v":1,"blocks":[{"t":"text","text":"hi"}]})", ""},
        Case{"no_version", R"({"blocks":[{"t":"feed"}]})", "unsupported document version 0"},
        Case{"version_two", R"({"v":2,"blocks":[{"t":"feed"}]})", "unsupported document version 2"},
        Case{"no_blocks", R"({"v":1,"blocks":[]})", "invalid number of blocks"},
        Case{"blocks_absent", R"({"v":1})", "invalid number of blocks"},
        Case{"blocks_400", blocks(400), ""},
        Case{"blocks_401", blocks(401), "invalid number of blocks"},
        Case{"type_case_sensitive", R"({"v":1,"blocks":[{"t":"Text"}]})", "block 0: unknown type \"Text\""},
        Case{"type_missing", R"({"v":1,"blocks":[{"t":"feed"},{"text":"x"}]})", "block 1: unknown type \"\""},
        Case{"type_quoted", R"({"v":1,"blocks":[{"t":"a\"b\u001b"}]})", "block 0: unknown type \"a\\\"b\\x1b\""},
        Case{"align_on_sep", R"({"v":1,"blocks":[{"t":"sep","align":"Center"}]})", "block 0: bad align"},
        Case{"size_on_feed", R"({"v":1,"blocks":[{"t":"feed","size":"small"}]})", "block 0: bad size"},
        Case{"align_before_size", R"({"v":1,"blocks":[{"t":"row","align":"x","size":"y"}]})", "block 0: bad align"},
        Case{"all_aligns_sizes",
             R"({"v":1,"blocks":[{"t":"text","align":"left","size":"normal"},{"t":"text","align":"right","size":"large"},)"
             R"({"t":"text","align":"center","size":""},{"t":"row","bold":true}]})",
             ""},
        Case{"cyrillic_500", R"({"v":1,"blocks":[{"t":"text","text":")" + repeat("Ж", 500) + R"("}]})", ""},
        Case{"cyrillic_501", R"({"v":1,"blocks":[{"t":"text","text":")" + repeat("Ж", 501) + R"("}]})",
             "block 0: bad text"},
        Case{"controls_count", R"({"v":1,"blocks":[{"t":"row","left":")" + repeat("a", 499) + R"(\u001b\u001b"}]})",
             "block 0: bad text"},
        Case{"right_too_long_on_sep", R"({"v":1,"blocks":[{"t":"sep","right":")" + repeat("x", 501) + R"("}]})",
             "block 0: bad text"}),
    [](const auto& info) { return info.param.name; });

// Built directly, not from JSON, so that the broken bytes reach Validate itself. C3 opens a
// two-byte sequence that the end of the string cuts off.
TEST(ValidateTest, RejectsInvalidUTF8) {
  Document doc{1, {Block{.T = "text"}, Block{.T = "row", .Right = std::string("ok\xC3", 3)}}};
  auto r = doc.Validate();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "block 1: bad text");
}

// The third block fails on its size before its own text is cleaned, so its tab stays. In the first
// block U+0085 is dropped, while U+00A0, just above the dropped range, is kept.
TEST(ValidateTest, CleansTextsInPlaceUpToTheFailingBlock) {
  Document doc = decode(
      R"({"v":1,"blocks":[{"t":"text","text":"a\tb\nc\rd\u001be\u007ff\u0085g\u00a0h"},)"
      R"({"t":"row","left":"x\u0000y","right":"№ 5"},{"t":"text","size":"huge","text":"z\tz"}]})");
  auto r = doc.Validate();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "block 2: bad size");
  EXPECT_EQ(doc.Blocks[0].Text, "a b c de" "f" "g\u00a0h");
  EXPECT_EQ(doc.Blocks[1].Left, "xy");
  EXPECT_EQ(doc.Blocks[1].Right, "№ 5");
  EXPECT_EQ(doc.Blocks[2].Text, "z\tz");  // never reached
}

// Names match whatever their case and unknown members are skipped. Writing uses the lower-case
// names and leaves out the empty text, align and size.
TEST(DocumentJSON, ReadsMembersLenientlyAndWritesThemBack) {
  Document doc = decode(R"({"V":1,"Blocks":[{"T":"row","Left":"a","right":"b","bold":true,"x":[1]}],"drawer":true,"cut":true,"extra":{}})");
  EXPECT_EQ(doc.V, 1);
  ASSERT_EQ(doc.Blocks.size(), 1u);
  EXPECT_EQ(doc.Blocks[0].T, "row");
  EXPECT_EQ(doc.Blocks[0].Left, "a");
  EXPECT_EQ(doc.Blocks[0].Right, "b");
  EXPECT_TRUE(doc.Blocks[0].Bold);
  EXPECT_TRUE(doc.Drawer);
  EXPECT_TRUE(doc.Cut);
  EXPECT_EQ(json::Encode(doc), R"({"v":1,"blocks":[{"t":"row","left":"a","right":"b","bold":true}],"drawer":true,"cut":true})");
}

}  // namespace
}  // namespace vv::render
