/*
 * Pins down the JSON layer end to end: the parser, the string and value writers, Indent, and the
 * record codec. Inner and Outer serve as the sample records, with Outer holding members of many of
 * the kinds the codec handles. Encoding tests compare complete output strings where they can;
 * decoding tests check the resulting members or the error text. Each test builds its own records,
 * so they share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <map>

#include "base/json_codec.h"

namespace vv::json {
namespace {

// An id of 0 counts as empty and is left out of the output, while name is written even when blank.
struct Inner {
  std::string name;
  int64_t id = 0;
  static auto jsonFields() { return std::tuple{F("name", &Inner::name), F("id", &Inner::id, OmitEmpty)}; }
};

// Members with and without OmitEmpty are mixed: an empty items prints as [], an empty counts
// disappears.
struct Outer {
  int v = 0;
  std::string text;
  bool flag = false;
  std::vector<Inner> items;
  std::optional<std::vector<std::string>> maybeList;
  std::optional<Inner> maybe;
  std::map<std::string, int> counts;
  Raw raw;
  std::string omitted;
  static auto jsonFields() {
    return std::tuple{F("v", &Outer::v),
                      F("text", &Outer::text),
                      F("flag", &Outer::flag, OmitEmpty),
                      F("items", &Outer::items),
                      F("maybe_list", &Outer::maybeList),
                      F("maybe", &Outer::maybe, OmitEmpty),
                      F("counts", &Outer::counts, OmitEmpty),
                      F("raw", &Outer::raw, OmitEmpty),
                      F("omitted", &Outer::omitted, OmitEmpty)};
  }
};

TEST(JSONEncode, DeclarationOrderOmitRulesAndNullList) {
  Outer o;
  o.v = 1;
  o.text = "x";
  EXPECT_EQ(Encode(o), R"({"v":1,"text":"x","items":[],"maybe_list":null})");
  o.flag = true;
  // A set but empty list prints as [], unlike the unset optional above, which printed null.
  o.maybeList = std::vector<std::string>{};
  // Keys sort by byte value, so "B" (0x42) comes before "a" (0x61).
  o.counts = {{"b", 2}, {"a", 1}, {"B", 3}};
  o.items = {{"n", 0}, {"m", 7}};
  EXPECT_EQ(Encode(o),
            R"({"v":1,"text":"x","flag":true,"items":[{"name":"n"},{"name":"m","id":7}],"maybe_list":[],)"
            R"("counts":{"B":3,"a":1,"b":2}})");
}

TEST(JSONEncode, StringEscaping) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"<a href='x'>&</a>", R"("\u003ca href='x'\u003e\u0026\u003c/a\u003e")"},
      {"q\"b\\s", R"("q\"b\\s")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"bad\xff\xfe end", R"("bad\ufffd\ufffd end")"},
      {"cut \xd0", R"("cut \ufffd")"},
      {"Тест ქართული €", "\"Тест ქართული €\""},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
  };
  for (auto& c : cases) {
    std::string out;
    WriteString(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(JSONEncode, IndentMatchesTwoSpaceLayout) {
  Outer o;
  o.v = 2;
  o.items = {{"a", 1}};
  EXPECT_EQ(EncodeIndent(o),
            "{\n  \"v\": 2,\n  \"text\": \"\",\n  \"items\": [\n    {\n      \"name\": \"a\",\n      \"id\": 1\n"
            "    }\n  ],\n  \"maybe_list\": null\n}");
  Outer empty;
  empty.maybeList = std::vector<std::string>{};
  EXPECT_EQ(EncodeIndent(empty), "{\n  \"v\": 0,\n  \"text\": \"\",\n  \"items\": [],\n  \"maybe_list\": []\n}");
  // Punctuation inside strings is not layout.
  EXPECT_EQ(Indent(R"({"a":"[x, {y}: z]"})"), "{\n  \"a\": \"[x, {y}: z]\"\n}");
}

TEST(JSONDecode, KeysMatchExactlyThenCaseInsensitively) {
  // No field matches "unknown", so its nested value is skipped without a type check.
  auto o = Decode<Outer>(R"({"V": 3, "TEXT": "t", "Items": [{"NAME": "n", "Id": 5}], "unknown": {"deep": [1]}})");
  ASSERT_TRUE(o) << o.error().Message();
  EXPECT_EQ(o->v, 3);
  EXPECT_EQ(o->text, "t");
  ASSERT_EQ(o->items.size(), 1u);
  EXPECT_EQ(o->items[0].name, "n");
  EXPECT_EQ(o->items[0].id, 5);
  // Keys are applied in order, so a later case variant overrides.
  auto p = Decode<Outer>(R"({"text": "exact", "Text": "folded"})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->text, "folded");
  // Duplicate keys: the last one wins.
  EXPECT_EQ(Decode<Outer>(R"({"v": 1, "v": 2})")->v, 2);
}

// Starts from a filled record, because a fresh one could not show whether null kept a value or
// reset it.
TEST(JSONDecode, NullLeavesScalarsAndEmptiesContainers) {
  Outer o;
  o.v = 9;
  o.text = "keep";
  o.items = {{"a", 1}};
  o.maybe = Inner{"m", 2};
  ASSERT_TRUE(DecodeInto(R"({"v": null, "text": null, "items": null, "maybe": null})", o));
  EXPECT_EQ(o.v, 9);
  EXPECT_EQ(o.text, "keep");
  EXPECT_TRUE(o.items.empty());
  EXPECT_FALSE(o.maybe.has_value());
}

// 1.5 and 1e2 are valid JSON, yet integer decoding must consume the whole literal and stops at '.'
// or 'e'. 99999999999 overflows a 32-bit int. The bare [] fails at the top, where the message has
// no field path.
TEST(JSONDecode, WrongTypeFailsTheWholeDecode) {
  const char* bad[] = {
      R"({"v": "1"})",          R"({"v": 1.5})",        R"({"v": 1e2})",
      R"({"v": 99999999999})",  R"({"text": 5})",       R"({"flag": "true"})",
      R"({"items": {}})",       R"({"items": [1]})",    R"([])",
      R"({"counts": {"a": "x"}})", R"({"maybe": []})",
  };
  for (const char* text : bad) {
    auto r = Decode<Outer>(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().Message().rfind("json: cannot unmarshal", 0), 0u) << r.error().Message();
  }
  auto r = Decode<Outer>(R"({"items": [{"id": "7"}]})");
  ASSERT_FALSE(r);
  // The path joins keys only, with no list index; int64 is named because id is eight bytes wide.
  EXPECT_EQ(r.error().Message(), "json: cannot unmarshal string into field items.id of type int64");
}

TEST(JSONDecode, SyntaxErrors) {
  struct Case {
    std::string in, msg;
  };
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {"{\"v\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"{\"v\" 1}", "invalid character '1' after object key"},
      {"[1 2]", "invalid character '2' after array element"},
      {"{} x", "invalid character 'x' after top-level value"},
      {"tru", "unexpected end of JSON input"},
      {"01", "invalid character '1' after top-level value"},
      {"\"a\nb\"", "invalid character '\\x0a' in string literal"},
      {"\"\\q\"", "invalid character 'q' in string escape code"},
      {"-", "unexpected end of JSON input"},
  };
  for (auto& c : cases) {
    auto r = Parse(c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().Message(), c.msg) << c.in;
  }
  // Well past the parser's depth limit, so the brackets balance but parsing still fails.
  EXPECT_FALSE(Parse(std::string(2000, '[') + std::string(2000, ']')));
}

// A surrogate pair joins into one character; half a pair becomes one U+FFFD and the text after it
// survives.
TEST(JSONDecode, StringsBecomeValidUTF8) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {R"("\u0041\u00e9\u20ac")", "Aé€"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\ud83d x")", "\xef\xbf\xbd x"},
      {R"("\ude00")", "\xef\xbf\xbd"},
      {"\"a\xff" "b\"", "a\xef\xbf\xbd" "b"},
      {R"("\/\"\\")", "/\"\\"},
  };
  for (auto& c : cases) {
    auto r = Parse(c.in);
    ASSERT_TRUE(r) << c.in;
    EXPECT_EQ(r->text, c.out) << c.in;
  }
}

TEST(JSONDecode, RawKeepsTheExactBytes) {
  const std::string text = R"({"raw" : { "b":[1, 2.50,"\u00e9"] } , "v":1})";
  auto o = Decode<Outer>(text);
  ASSERT_TRUE(o);
  // The span runs from '{' to its '}', so spaces inside stay and those around it do not.
  EXPECT_EQ(o->raw.bytes, R"({ "b":[1, 2.50,"\u00e9"] })");
  // Encoding a raw member compacts it but keeps numbers as written.
  Outer e;
  e.raw.bytes = "{ \"a\" : [1.50, \"<\"] }";
  EXPECT_NE(Encode(e).find(R"("raw":{"a":[1.50,"\u003c"]})"), std::string::npos);
}

// The keys z, a, m are not sorted, so equal output shows that source order is kept.
TEST(JSONRoundTrip, ValueObjectsKeepOrder) {
  auto v = Parse(R"({"z":1,"a":[true,false,null],"m":{"k":"v"}})");
  ASSERT_TRUE(v);
  std::string out;
  WriteValue(out, *v);
  EXPECT_EQ(out, R"({"z":1,"a":[true,false,null],"m":{"k":"v"}})");
}

}  // namespace
}  // namespace vv::json
