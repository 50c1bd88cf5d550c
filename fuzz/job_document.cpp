// A print job's document from arbitrary bytes, through the same steps as a
// job from the server: size check, decode, validation, rendering, ESC/POS.
// An accepted document holds only clean text, and what it prints reads back
// as one picture as wide as the paper with the drawer and cut it asked for.
#include "check.h"
#include "base/text.h"
#include "render/escpos_decode.h"
#include "render/job_document.h"
#include "render/render.h"

namespace {

bool cleanText(const std::string& s) {
  if (!vv::text::ValidUTF8(s) || vv::text::CountRunes(s) > vv::render::kMaxTextRunes) return false;
  for (std::string_view rune : vv::text::Runes(s)) {
    char32_t cp = vv::text::DecodeRune(rune).cp;
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = vv::render::DecodeJobDocument(fuzzText(data, size));
  if (!doc) {
    FUZZ_CHECK(!doc.error().Message().empty());
    return 0;
  }
  FUZZ_CHECK(!doc->Blocks.empty() && doc->Blocks.size() <= static_cast<size_t>(vv::render::kMaxBlocks));
  for (const auto& b : doc->Blocks) FUZZ_CHECK(cleanText(b.Text) && cleanText(b.Left) && cleanText(b.Right));

  // Both paper widths get their share of inputs.
  int paper = size % 2 ? 58 : 80;
  auto bytes = vv::render::RenderESCPOS(*doc, paper);
  if (!bytes) {
    FUZZ_CHECK(bytes.error().Message() == "document is too long");
    return 0;
  }
  auto printed = vv::render::DecodeESCPOS(*bytes);
  FUZZ_CHECK(printed.problems.empty());
  FUZZ_CHECK(printed.raster.width == vv::render::WidthFor(paper) && printed.raster.height > 0);
  FUZZ_CHECK(printed.drawer == doc->Drawer && printed.cut == doc->Cut);
  FUZZ_CHECK(printed.text.empty());
  return 0;
}
