#include "render/render.h"

#include <gtest/gtest.h>

#include <thread>

#include "render/face_set.h"
#include "render/wrap.h"

namespace vv::render {
namespace {

const faceSet& faces(int width) {
  auto set = facesFor(width);
  EXPECT_TRUE(set.has_value());
  return **set;
}

pageLayout layoutOf(const Document& doc, int width) {
  const faceSet& set = faces(width);
  std::lock_guard lock(renderLock());
  auto page = layoutDocument(doc, set, width);
  EXPECT_TRUE(page.has_value()) << page.error().Message();
  return page.value_or(pageLayout{});
}

int measure(Face& f, std::string_view s) {
  std::lock_guard lock(renderLock());
  return f.measure(s);
}

Document docOf(std::vector<Block> blocks) { return Document{1, std::move(blocks), false, false}; }

TEST(WidthFor, MapsPaperToDots) {
  for (auto [paper, dots] : {std::pair{58, 384}, {80, 576}, {0, 576}, {76, 576}, {57, 576}})
    EXPECT_EQ(WidthFor(paper), dots) << paper;
}

TEST(FaceSet, MetricsMatchTheLayoutTable) {
  struct Row {
    int width;
    bool large;
    int size64, h, a;
  };
  for (auto [width, large, size64, h, a] :
       {Row{384, false, 1344, 25, 20}, {384, true, 1814, 33, 27}, {576, false, 1536, 28, 23}, {576, true, 2074, 38, 31}}) {
    const faceSet& set = faces(width);
    for (bool bold : {false, true}) {
      Face& f = set.pick(large ? "large" : "", bold);
      EXPECT_EQ(f.size64(), size64) << width << large << bold;
      EXPECT_EQ(f.lineHeight(), h) << width << large << bold;
      EXPECT_EQ(f.ascent(), a) << width << large << bold;
    }
  }
}

TEST(FaceSet, PickChoosesByExactSizeAndBold) {
  const faceSet& set = faces(576);
  EXPECT_EQ(&set.pick("large", true), set.largeBold.get());
  EXPECT_EQ(&set.pick("large", false), set.large.get());
  EXPECT_EQ(&set.pick("", true), set.bold.get());
  EXPECT_EQ(&set.pick("normal", false), set.normal.get());
  EXPECT_EQ(&set.pick("Large", false), set.normal.get());
  EXPECT_EQ(facesFor(576).value(), &set);  // built once per width
  // The large faces come from the two different fonts.
  EXPECT_NE(measure(*set.large, "Итого 1234"), measure(*set.largeBold, "Итого 1234"));
}

TEST(Face, MeasureAppliesKerningAndRoundsUp) {
  Face& f = *faces(576).normal;
  EXPECT_EQ(measure(f, ""), 0);
  EXPECT_LT(measure(f, "AV"), measure(f, "A") + measure(f, "V"));
  EXPECT_GT(measure(f, "AA"), 2 * measure(f, "A"));  // the font spaces this pair apart
  EXPECT_EQ(measure(f, "0000"), 4 * measure(f, "0"));
}

TEST(Render, SingleFeedIsAllWhite) {
  auto r = Render(docOf({Block{.T = "feed"}}), 576);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->width, 576);
  EXPECT_EQ(r->height, 43);
  EXPECT_EQ(std::count(r->pixels.begin(), r->pixels.end(), 255), 576 * 43);
}

TEST(Render, SeparatorDashesSitOnTwoRows) {
  auto r = Render(docOf({Block{.T = "sep"}}), 384);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->width, 384);
  ASSERT_EQ(r->height, 28);
  for (int y = 0; y < r->height; ++y)
    for (int x = 0; x < r->width; ++x) {
      bool dash = (y == 12 || y == 13) && x >= 4 && x <= 379 && (x / 6) % 2 == 0;
      ASSERT_EQ(r->at(x, y), dash ? 0 : 255) << x << "," << y;
    }
  // The first dash is the two dots at columns 4-5, the last covers 372-377.
  EXPECT_EQ(r->at(4, 12), 0);
  EXPECT_EQ(r->at(6, 12), 255);
  EXPECT_EQ(r->at(377, 13), 0);
  EXPECT_EQ(r->at(378, 13), 255);
}

TEST(Render, BlockHeights) {
  struct Case {
    std::vector<Block> blocks;
    int width, height;
  };
  for (auto& [blocks, width, height] : std::vector<Case>{
           {{Block{.T = "text"}, Block{.T = "feed"}}, 576, 43},       // empty text takes no space
           {{Block{.T = "row"}}, 576, 6 + 31 + 6},                    // empty row takes one line
           {{Block{.T = "row", .Size = "large"}}, 384, 6 + 36 + 6},   // in its own face
           {{Block{.T = "text", .Text = "x", .Bold = true, .Size = "large"}}, 576, 6 + 41 + 6},
           {{Block{.T = "feed", .Size = "large"}}, 384, 6 + 28 + 6},  // feeds are always normal
           {{Block{.T = "sep"}, Block{.T = "sep"}}, 576, 6 + 32 + 6},
       }) {
    auto r = Render(docOf(blocks), width);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->height, height) << blocks.size() << " blocks at " << width;
  }
}

// A right column about 300 dots wide: too wide to share a line at 384 dots
// (limit 237), narrow enough at 576 (limit 365).
std::string rightOf300(Face& f) {
  std::string s;
  while (measure(f, s + "0") <= 300) s += "0";
  return s;
}

TEST(Layout, RowSharesTheLineOnlyWhenTheRightTextFits) {
  for (int width : {384, 576}) {
    Face& f = *faces(width).normal;
    std::string right = rightOf300(f);
    int wr = measure(f, right);
    ASSERT_GT(wr, 237);
    auto page = layoutOf(docOf({Block{.T = "row", .Left = "Хачапури", .Right = right}}), width);
    ASSERT_EQ(page.ops.size(), 2u);
    EXPECT_EQ(page.ops[0].text, "Хачапури");
    EXPECT_EQ(page.ops[0].x, 4);
    EXPECT_EQ(page.ops[0].y, 6 + f.ascent());
    EXPECT_EQ(page.ops[1].text, right);
    EXPECT_EQ(page.ops[1].x, width - wr - 4);  // flush right
    int lines = width == 384 ? 2 : 1;
    EXPECT_EQ(page.ops[1].y, 6 + (lines - 1) * (f.lineHeight() + 3) + f.ascent()) << width;
    EXPECT_EQ(page.height, 6 + lines * (f.lineHeight() + 3) + 6) << width;
  }
}

TEST(Layout, SharedRowWrapsTheLeftBesideTheRight) {
  Face& f = *faces(576).normal;
  std::string left = "Хинкали с бараниной и зеленью, большая порция на двоих";
  auto page = layoutOf(docOf({Block{.T = "row", .Left = left, .Right = "1 250.00"}}), 576);
  int t = 576 - measure(f, "1 250.00");
  ASSERT_GE(page.ops.size(), 3u);  // at least two left lines and the right text
  EXPECT_EQ(page.ops[1].text, "1 250.00");
  EXPECT_EQ(page.ops[1].y, page.ops[0].y);  // on the first line
  for (auto& op : page.ops)
    if (op.text != "1 250.00") {
      EXPECT_LE(measure(f, op.text), t - 22) << op.text;
    }
}

TEST(Layout, RowWithoutRightTextWrapsAtWidthLess22) {
  Face& f = *faces(384).normal;
  // Words that fit the printable width (376) but not 384 - 22 = 362.
  std::string words = "ab";
  while (measure(f, words + " ab") <= 362) words += " ab";
  while (measure(f, words) <= 362) words += "b";
  ASSERT_LE(measure(f, words), 376);
  auto text = layoutOf(docOf({Block{.T = "text", .Text = words}}), 384);
  auto row = layoutOf(docOf({Block{.T = "row", .Left = words}}), 384);
  EXPECT_EQ(text.ops.size(), 1u);
  EXPECT_EQ(row.ops.size(), 3u);  // two left lines plus the empty right text
  EXPECT_EQ(row.height, 6 + 2 * 28 + 6);
}

TEST(Layout, AlignsTextLines) {
  for (int width : {384, 576}) {
    Face& f = *faces(width).normal;
    for (std::string s : {"Итого", "Итого:", "ქართული"}) {
      int w = measure(f, s);
      auto at = [&](std::string align) { return layoutOf(docOf({Block{.T = "text", .Text = s, .Align = align}}), width).ops.at(0).x; };
      EXPECT_EQ(at(""), 4);
      EXPECT_EQ(at("left"), 4);
      EXPECT_EQ(at("right") + w, width - 4);
      int x = at("center");
      int leftGap = x - 4, rightGap = width - 4 - (x + w);
      // An odd remainder puts the extra dot on the right.
      EXPECT_EQ(rightGap - leftGap, (width - 8 - w) % 2) << s << " at " << width;
    }
  }
}

TEST(Wrap, CutsLongWordsIntoPiecesThatFit) {
  Face& f = *faces(384).normal;
  std::string code(60, 'W');
  std::lock_guard lock(renderLock());
  auto lines = wrap(f, "  abc " + code + "\t xyz  ", 376);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "abc");  // the line under construction goes first
  std::string joined;
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_LE(f.measure(lines[i]), 376) << lines[i];
    if (i + 1 < lines.size()) {
      EXPECT_GT(f.measure(lines[i] + "W"), 376) << "piece " << i << " is not as long as it could be";
      joined += lines[i];
    }
  }
  // The last piece starts the next line and the short word joins it.
  ASSERT_TRUE(lines.back().ends_with(" xyz"));
  joined += lines.back().substr(0, lines.back().size() - 4);
  EXPECT_EQ(joined, code);
}

TEST(Wrap, EdgeCases) {
  Face& f = *faces(576).normal;
  std::lock_guard lock(renderLock());
  EXPECT_TRUE(wrap(f, " \t  ", 568).empty());
  EXPECT_EQ(wrap(f, "a   b", 568), (std::vector<std::string>{"a b"}));
  // A head always holds one code point, even when that is too wide.
  EXPECT_EQ(splitToWidth(f, "ЖЖЖ", 1), (std::pair<std::string, std::string>{"Ж", "ЖЖ"}));
  EXPECT_EQ(wrap(f, "ЖЖ", 1), (std::vector<std::string>{"Ж", "Ж"}));
}

TEST(Render, RefusesDocumentsPastRow40000) {
  // 6 + 6 feeds of 31 + 2488 rules of 16 reaches row 40000 exactly.
  std::vector<Block> blocks(6, Block{.T = "feed"});
  blocks.insert(blocks.end(), 2488, Block{.T = "sep"});
  auto ok = Render(docOf(blocks), 576);
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(ok->height, 40006);
  blocks.push_back(Block{.T = "feed"});
  auto tooLong = Render(docOf(blocks), 576);
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().Message(), "document is too long");
}

// Dark pixels of a raster inside the box [x0, x1) x [y0, y1).
int inkIn(const Raster& r, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += r.at(x, y) < 128;
  return n;
}

TEST(Render, DrawsTextInsideItsLine) {
  Face& f = *faces(576).normal;
  std::string s = "Итого ქართული 123";
  int w = measure(f, s);
  auto r = Render(docOf({Block{.T = "text", .Text = s}}), 576);
  ASSERT_TRUE(r);
  int total = inkIn(*r, 0, 0, r->width, r->height);
  EXPECT_GT(total, 200);
  // Nothing outside the line and its gap to the next one.
  EXPECT_EQ(inkIn(*r, 3, 6, 4 + w + 1, 6 + f.lineHeight() + 3), total);
}

TEST(Render, GeorgianAndCyrillicHaveRealGlyphs) {
  // A private-use character draws the font's missing-glyph box; real letters
  // must look different from it.
  auto draw = [](std::string s) {
    auto r = Render(docOf({Block{.T = "text", .Text = s}}), 576);
    EXPECT_TRUE(r);
    return r->pixels;
  };
  auto missing = draw("\uE000");
  for (std::string letter : {"ქ", "ა", "Ж", "я"}) EXPECT_NE(draw(letter), missing) << letter;
}

TEST(Render, ConcurrentRendersAgree) {
  Document doc = docOf({Block{.T = "text", .Text = "Ресторан «Мзиури»", .Align = "center", .Bold = true, .Size = "large"},
                        Block{.T = "row", .Left = "ხაჭაპური აჭარული", .Right = "18.50"}, Block{.T = "sep"},
                        Block{.T = "row", .Left = "Итого", .Right = "18.50", .Bold = true}});
  auto want = Render(doc, 384);
  ASSERT_TRUE(want);
  std::vector<std::vector<uint8_t>> got(4);
  {
    std::vector<std::jthread> threads;
    for (auto& g : got)
      threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) g = Render(doc, i % 2 ? 384 : 576).value().pixels;
      });
  }
  for (auto& g : got) EXPECT_EQ(g, want->pixels);
}

}  // namespace
}  // namespace vv::render
