#pragma once
// One font at one pixel size: the metrics the layout needs and text drawing.
// Glyph bitmaps, advances and kerning pairs are cached because a receipt
// uses few distinct characters many times.
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/error.h"
#include "render/pair_cache.h"
#include "render/raster.h"

namespace vv::render {

// A size in 1/64 pixel: size * 72 * 64 / 72 + 0.5, truncated (faces are made
// at 72 dots per inch, so points and pixels coincide).
int sizeIn64ths(double pixels);

class Face {
 public:
  // A new size of an already parsed font. The parsed font must outlive it.
  static Result<std::unique_ptr<Face>> Open(FT_Face font, int size64);
  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  int size64() const { return size64_; }
  // Whole pixels from one baseline to the next (ascender - descender + gap).
  int lineHeight() const { return lineHeight_; }
  // Whole pixels from the top of the line to the baseline.
  int ascent() const { return ascent_; }
  // Advance width of text including kerning, rounded up to a whole pixel.
  int measure(std::string_view text);
  // Draws text in black with its baseline starting at (x, baseline),
  // anti-aliased over what is there and clipped to the raster.
  void draw(Raster& raster, int x, int baseline, std::string_view text);

 private:
  struct Glyph {
    int32_t advance = 0;  // 1/64 pixel
    int left = 0;         // bitmap offset from the pen
    int top = 0;          // bitmap rows above the baseline
    int width = 0;
    int rows = 0;
    std::vector<uint8_t> coverage;  // width * rows, 255 = fully inked
  };

  Face(FT_Face font, FT_Size size, int size64);
  uint32_t glyphIndex(char32_t cp);
  const Glyph& glyph(uint32_t index);
  int32_t kerning(uint32_t left, uint32_t right);
  static void blend(Raster& raster, const Glyph& g, int left, int top);
  // Lays text out from pen (1/64 pixel), calling onGlyph(glyph, pen) with
  // each glyph's kerned pen position; returns the pen after the last one.
  template <class OnGlyph>
  int32_t walk(std::string_view text, int32_t pen, OnGlyph&& onGlyph);
  void activate();

  FT_Face font_;
  FT_Size size_;
  int size64_;
  int lineHeight_ = 0;
  int ascent_ = 0;
  bool hasKerning_ = false;
  // Glyph indexes of the scripts a receipt uses (Latin, Cyrillic, Georgian,
  // punctuation, currency signs) in a table, the rest in a map.
  static constexpr char32_t kDirectIndexes = 0x3000;
  static constexpr uint32_t kUnknownIndex = UINT32_MAX;
  std::vector<uint32_t> directIndex_ = std::vector<uint32_t>(kDirectIndexes, kUnknownIndex);
  std::unordered_map<char32_t, uint32_t> otherIndex_;
  std::vector<std::unique_ptr<Glyph>> glyphs_;  // by glyph index, filled on first use
  PairCache kerning_;
};

}  // namespace vv::render
