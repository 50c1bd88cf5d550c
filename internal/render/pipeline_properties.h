#pragma once
// What must hold for any input at all to the ESC/POS reader and to a job's
// document: the fuzz targets check it on the inputs they generate, the unit
// tests on seeded damage to real receipts. Each check names the first
// property that does not hold, or gives nullopt.
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "render/document.h"
#include "render/escpos.h"
#include "render/escpos_decode.h"
#include "render/job_document.h"
#include "render/render.h"

namespace vv::render::properties {

#define VV_PROPERTY(cond) \
  if (!(cond)) return std::string(#cond)

// The reader never fails, keeps its picture within bounds, and a picture it
// read prints back (through our own encoder) to the same picture, drawer
// and cut.
inline std::optional<std::string> ReadBackBroken(std::string_view bytes) {
  auto decoded = DecodeESCPOS(bytes);
  const auto& r = decoded.raster;
  VV_PROPERTY(r.width >= 0 && r.height >= 0 && r.width % 8 == 0);
  VV_PROPERTY(r.pixels.size() == static_cast<size_t>(r.width) * static_cast<size_t>(r.height));
  VV_PROPERTY(r.pixels.size() <= kMaxDecodedDots);
  for (uint8_t px : r.pixels) VV_PROPERTY(px == 0 || px == 255);

  Document flags;
  flags.Drawer = decoded.drawer;
  flags.Cut = decoded.cut;
  auto again = DecodeESCPOS(Encode(r, flags));
  VV_PROPERTY(again.problems.empty());
  VV_PROPERTY(again.raster.width == r.width && again.raster.height == r.height && again.raster.pixels == r.pixels);
  VV_PROPERTY(again.drawer == decoded.drawer && again.cut == decoded.cut && again.text.empty());
  return std::nullopt;
}

// Printable text only: valid UTF-8, within the length limit, no control
// characters.
inline bool CleanText(const std::string& s) {
  if (!text::ValidUTF8(s) || text::CountRunes(s) > kMaxTextRunes) return false;
  for (std::string_view rune : text::Runes(s)) {
    char32_t cp = text::DecodeRune(rune).cp;
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return false;
  }
  return true;
}

// A job's document through the same steps as a job from the server: an
// accepted document holds only clean text, and what it prints reads back as
// one picture as wide as the paper with the drawer and cut it asked for.
// printed (optional) tells whether the document made it to ESC/POS.
inline std::optional<std::string> JobDocumentBroken(std::string_view json, int paperMm, bool* printed = nullptr) {
  if (printed) *printed = false;
  auto doc = DecodeJobDocument(json);
  if (!doc) {
    VV_PROPERTY(!doc.error().Message().empty());
    return std::nullopt;
  }
  VV_PROPERTY(!doc->Blocks.empty() && doc->Blocks.size() <= static_cast<size_t>(kMaxBlocks));
  for (const auto& b : doc->Blocks) VV_PROPERTY(CleanText(b.Text) && CleanText(b.Left) && CleanText(b.Right));

  auto bytes = RenderESCPOS(*doc, paperMm);
  if (!bytes) {
    VV_PROPERTY(bytes.error().Message() == "document is too long");
    return std::nullopt;
  }
  if (printed) *printed = true;
  auto read = DecodeESCPOS(*bytes);
  VV_PROPERTY(read.problems.empty());
  VV_PROPERTY(read.raster.width == WidthFor(paperMm) && read.raster.height > 0);
  VV_PROPERTY(read.drawer == doc->Drawer && read.cut == doc->Cut);
  VV_PROPERTY(read.text.empty());
  return std::nullopt;
}

#undef VV_PROPERTY

}  // namespace vv::render::properties
