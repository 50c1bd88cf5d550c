/*
 * Turns text into pixels at one font size. Measuring and drawing both go through walk(), which
 * decodes text rune by rune, maps each to a glyph index, adds kerning against the previous glyph
 * and hands over the cached glyph with its pen position. Pen positions are in 1/64 pixel. Caches
 * fill on first use, so even measuring changes the object, and a cache miss for a glyph or kerning
 * pair must activate this face's size first.
 */
#include "render/face.h"

#include <fmt/format.h>

#include <algorithm>

#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include "base/text.h"

namespace vv::render {
namespace {

// Halves go up: 95 gives 64 and 96 gives 128. The mask clears the low six bits, which hold the
// fraction.
int32_t roundToPixel(int32_t v64) { return (v64 + 32) & -64; }

// Font units scaled to 1/64 pixel (rounded to nearest), then rounded up to a
// whole pixel.
int scaledPixelsUp(long units, int size64, int unitsPerEm) {
  // With 1901 units, size64 1344 and 2048 units per em this gives 1248, or 19.5 pixels, and the
  // return rounds that up to 20.
  long long v64 = (2LL * units * size64 + unitsPerEm) / (2LL * unitsPerEm);
  return static_cast<int>((v64 + 63) / 64);
}

Error freetypeError(std::string_view what, FT_Error err) {
  // FreeType builds without error strings return null here, so the number is reported instead.
  const char* s = FT_Error_String(err);
  return Error::New(s ? fmt::format("{}: {}", what, s) : fmt::format("{}: freetype error {}", what, err));
}

}  // namespace

int sizeIn64ths(double pixels) { return static_cast<int>(pixels * 72 * 64 / 72 + 0.5); }

Result<std::unique_ptr<Face>> Face::Open(FT_Face font, int size64) {
  FT_Size size = nullptr;
  if (FT_Error err = FT_New_Size(font, &size)) return Fail(freetypeError("new font size", err));
  // FT_Set_Char_Size changes the font's active size, so without this it would resize another face
  // sharing the font.
  FT_Activate_Size(size);
  if (FT_Error err = FT_Set_Char_Size(font, 0, size64, 72, 72)) {
    // No Face owns the size yet, so each failure path frees it by hand; once constructed, the
    // destructor does.
    FT_Done_Size(size);
    return Fail(freetypeError("set font size", err));
  }
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(font, FT_SFNT_HHEA));
  // units_per_EM is the divisor in scaledPixelsUp, so zero must be refused here.
  if (!hhea || font->units_per_EM == 0) {
    FT_Done_Size(size);
    return Fail("font has no horizontal header");
  }
  std::unique_ptr<Face> face(new Face(font, size, size64));
  face->lineHeight_ =
      scaledPixelsUp(hhea->Ascender - hhea->Descender + hhea->Line_Gap, size64, font->units_per_EM);
  face->ascent_ = scaledPixelsUp(hhea->Ascender, size64, font->units_per_EM);
  return face;
}

Face::Face(FT_Face font, FT_Size size, int size64)
    : font_(font), size_(size), size64_(size64), hasKerning_(FT_HAS_KERNING(font)) {
  // At least one slot, because glyph() falls back to index 0.
  glyphs_.resize(static_cast<size_t>(std::max<FT_Long>(font->num_glyphs, 1)));
}

Face::~Face() { FT_Done_Size(size_); }

// Several faces share one parsed font; each owns a size that must be the
// font's active one while FreeType works for it.
void Face::activate() {
  if (font_->size != size_) FT_Activate_Size(size_);
}

uint32_t Face::glyphIndex(char32_t cp) {
  if (cp < kDirectIndexes) {
    uint32_t& index = directIndex_[cp];
    if (index == kUnknownIndex) index = FT_Get_Char_Index(font_, cp);  // 0, the missing-glyph box, when absent
    return index;
  }
  auto it = otherIndex_.find(cp);
  if (it != otherIndex_.end()) return it->second;
  uint32_t index = FT_Get_Char_Index(font_, cp);
  otherIndex_.emplace(cp, index);
  return index;
}

const Face::Glyph& Face::glyph(uint32_t index) {
  // An index past the table is drawn as glyph 0.
  if (index >= glyphs_.size()) index = 0;
  auto& slot = glyphs_[index];
  if (slot) return *slot;
  // The empty glyph is stored before loading, so a failure is cached too: a failed load leaves no
  // advance and no ink, a failed render keeps the advance.
  slot = std::make_unique<Glyph>();
  activate();
  // Default loading applies the font's full hinting: outlines snap to the
  // pixel grid and advances become whole pixels.
  if (FT_Load_Glyph(font_, index, FT_LOAD_DEFAULT) != 0) return *slot;
  FT_GlyphSlot g = font_->glyph;
  slot->advance = roundToPixel(static_cast<int32_t>(g->advance.x));
  if (FT_Render_Glyph(g, FT_RENDER_MODE_NORMAL) != 0) return *slot;
  const FT_Bitmap& bm = g->bitmap;
  slot->left = g->bitmap_left;
  slot->top = g->bitmap_top;
  slot->width = static_cast<int>(bm.width);
  slot->rows = static_cast<int>(bm.rows);
  slot->coverage.resize(static_cast<size_t>(slot->width) * slot->rows);
  for (int r = 0; r < slot->rows; ++r) {
    // Rows can be padded, so the source steps by pitch while the copy is packed by width. The copy
    // is needed because the next load reuses FreeType's buffer.
    const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
    std::copy(src, src + slot->width, slot->coverage.begin() + static_cast<ptrdiff_t>(r) * slot->width);
  }
  return *slot;
}

int32_t Face::kerning(uint32_t left, uint32_t right) {
  if (!hasKerning_) return 0;
  if (auto cached = kerning_.find(left, right)) return *cached;
  activate();
  FT_Vector v{0, 0};
  FT_Get_Kerning(font_, left, right, FT_KERNING_DEFAULT, &v);
  int32_t k = roundToPixel(static_cast<int32_t>(v.x));
  kerning_.insert(left, right, k);
  return k;
}

template <class OnGlyph>
int32_t Face::walk(std::string_view text, int32_t pen, OnGlyph&& onGlyph) {
  uint32_t prev = 0;
  bool first = true;
  while (!text.empty()) {
    auto r = text::DecodeRune(text);
    text.remove_prefix(r.size);
    uint32_t index = glyphIndex(r.cp);
    // Kerning moves the pen before the glyph is placed; the first glyph has no left neighbour.
    if (!first) pen += kerning(prev, index);
    const Glyph& g = glyph(index);
    onGlyph(g, pen);
    pen += g.advance;
    prev = index;
    first = false;
  }
  return pen;
}

int Face::measure(std::string_view text) {
  return (walk(text, 0, [](const Glyph&, int32_t) {}) + 63) >> 6;
}

// Inks a glyph's coverage over the raster: black with the coverage as alpha,
// clipped to the raster.
void Face::blend(Raster& raster, const Glyph& g, int left, int top) {
  // A glyph 10 wide at left -3 starts at its column 3; at left 380 on a 384-dot raster it stops
  // after 4 columns. Fully outside, the range is empty.
  int x0 = std::max(0, -left), x1 = std::min(g.width, raster.width - left);
  int y0 = std::max(0, -top), y1 = std::min(g.rows, raster.height - top);
  for (int gy = y0; gy < y1; ++gy) {
    uint8_t* dst = raster.row(top + gy);
    const uint8_t* cov = g.coverage.data() + static_cast<size_t>(gy) * g.width;
    for (int gx = x0; gx < x1; ++gx) {
      // White 255 under coverage 100 keeps 155/255 of its value and becomes 155.
      unsigned keep = 255u - cov[gx];
      unsigned v = dst[left + gx] * keep + 128;
      dst[left + gx] = static_cast<uint8_t>((v + (v >> 8)) >> 8);  // v / 255, rounded
    }
  }
}

void Face::draw(Raster& raster, int x, int baseline, std::string_view text) {
  walk(text, x * 64, [&](const Glyph& g, int32_t pen) {
    // top counts upwards from the baseline while raster rows count downwards, hence the
    // subtraction.
    blend(raster, g, ((pen + 32) >> 6) + g.left, baseline - g.top);
  });
}

}  // namespace vv::render
