// The virtual printer's ESC/POS reader on arbitrary bytes. It never fails,
// keeps its picture within bounds, and a picture it read prints back (through
// our own encoder) to the same picture, drawer and cut.
#include "check.h"
#include "render/document.h"
#include "render/escpos.h"
#include "render/escpos_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto decoded = vv::render::DecodeESCPOS(fuzzText(data, size));
  const auto& r = decoded.raster;
  FUZZ_CHECK(r.width >= 0 && r.height >= 0 && r.width % 8 == 0);
  FUZZ_CHECK(r.pixels.size() == static_cast<size_t>(r.width) * static_cast<size_t>(r.height));
  FUZZ_CHECK(r.pixels.size() <= vv::render::kMaxDecodedDots);
  for (uint8_t px : r.pixels) FUZZ_CHECK(px == 0 || px == 255);

  vv::render::Document flags;
  flags.Drawer = decoded.drawer;
  flags.Cut = decoded.cut;
  auto again = vv::render::DecodeESCPOS(vv::render::Encode(r, flags));
  FUZZ_CHECK(again.problems.empty());
  FUZZ_CHECK(again.raster.width == r.width && again.raster.height == r.height && again.raster.pixels == r.pixels);
  FUZZ_CHECK(again.drawer == decoded.drawer && again.cut == decoded.cut && again.text.empty());
  return 0;
}
