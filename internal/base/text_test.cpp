/*
 * Checks the text helpers against literal inputs, with invalid and boundary UTF-8 spelled as hex
 * escapes. The two escaping tests run tables of input and expected output, where raw strings show
 * the expected escapes as they are printed; the others assert results directly.
 */
#include <gtest/gtest.h>

#include "base/text.h"

namespace vv::text {
namespace {

TEST(Quote, GoStyle) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Text", R"("Text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\x1b[0m", R"("\x1b[0m")"},
      {"\x7f", R"("\x7f")"},
      {"bad\xff", R"("bad\xff")"},
      {"Привет ქართ", "\"Привет ქართ\""},
      {"nbsp\xc2\xa0", R"("nbsp\u00a0")"},
      {"zw\xe2\x80\x8b", R"("zw\u200b")"},
      {"\xc2\x85", R"("\u0085")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"😀", "\"😀\""},
  };
  for (auto& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.in;
}

TEST(EscapeControls, OnlyWhatCouldEndALineOrDriveATerminal) {
  struct Case {
    std::string in, out;
  };
  // One input is split into two adjacent literals because a hex escape takes every hex digit that
  // follows: written together, \x9b would swallow the 1.
  const Case cases[] = {
      {R"(a "quoted" C:\path)", R"(a "quoted" C:\path)"},
      {"Привет ქართ 😀", "Привет ქართ 😀"},
      {"title\x1b]0;owned\a", R"(title\x1b]0;owned\a)"},
      {"\x1b[2Jline\nFORGED\r\t", R"(\x1b[2Jline\nFORGED\r\t)"},
      {"csi\xc2\x9b" "1m bad\xff", R"(csi\u009b1m bad\xff)"},
      {"sep\xe2\x80\xa8", R"(sep\u2028)"},
  };
  for (auto& c : cases) EXPECT_EQ(EscapeControls(c.in), c.out) << c.in;
}

TEST(UTF8, DecodingTreatsEachBadByteAlone) {
  EXPECT_TRUE(ValidUTF8("Тест ქ €😀"));
  EXPECT_FALSE(ValidUTF8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(ValidUTF8("\xc0\xaf"));      // overlong
  // Would decode to U+110000, one past the last code point.
  EXPECT_FALSE(ValidUTF8("\xf4\x90\x80\x80"));
  EXPECT_TRUE(ValidUTF8("\xef\xbf\xbd"));   // a real U+FFFD is fine
  EXPECT_EQ(CountRunes("Тест"), 4u);
  EXPECT_EQ(CountRunes("a\xff\xfe"), 3u);
  // The lead byte and its one continuation lack a third byte, so each becomes U+FFFD, and z is
  // kept.
  EXPECT_EQ(ToValidUTF8("a\xe2\x82z"), "a\xef\xbf\xbd\xef\xbf\xbdz");
  EXPECT_EQ(Runes("aЖ€").size(), 3u);
}

TEST(Text, TrimAndFields) {
  // The trailing no-break space (C2 A0) goes too, while the space between x and y stays.
  EXPECT_EQ(TrimSpace(" \t\n x y \xc2\xa0\r\n"), "x y");
  EXPECT_EQ(TrimSpace("   "), "");
  EXPECT_EQ(TrimSpace("Ж"), "Ж");
  auto f = Fields("  printer  EPSON   is idle\n");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0], "printer");
  EXPECT_EQ(f[3], "idle");
  EXPECT_TRUE(Fields(" \t ").empty());
}

TEST(Text, EqualFold) {
  EXPECT_TRUE(EqualFold("paper_width", "PAPER_WIDTH"));
  EXPECT_TRUE(EqualFold("Имя", "иМЯ"));
  EXPECT_FALSE(EqualFold("paper", "papers"));
  EXPECT_FALSE(EqualFold("a_b", "a-b"));
}

}  // namespace
}  // namespace vv::text
