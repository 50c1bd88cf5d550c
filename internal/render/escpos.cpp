#include "render/escpos.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vv::render {
namespace {

constexpr char kInit[] = {0x1B, 0x40};
// Pulse on drawer pin 2: 50 ms on, 500 ms off.
constexpr char kDrawerPulse[] = {0x1B, 0x70, 0x00, 0x19, static_cast<char>(0xFA)};
constexpr char kFeed[] = {0x1B, 0x64, 0x04};
// Feed to the cutter and cut partially.
constexpr char kPartialCut[] = {0x1D, 0x56, 0x42, 0x00};

template <size_t N>
void put(std::string& out, const char (&bytes)[N]) {
  out.append(bytes, N);
}

void putLE16(std::string& out, int v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

// Eight pixels to one byte of dots: a pixel prints when its top bit is clear
// (value below 128). The multiplication gathers the eight flags, one per
// byte, into the top byte with the leftmost pixel in the highest bit.
static_assert(std::endian::native == std::endian::little);
unsigned char packEight(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  uint64_t dark = (~v & 0x8080808080808080ULL) >> 7;
  return static_cast<unsigned char>((dark * 0x8040201008040201ULL) >> 56);
}

// One raster row as dots, leftmost column in the high bit; bits past the
// width stay 0.
void packRow(const uint8_t* px, int width, char* out) {
  int full = width / 8;
  for (int j = 0; j < full; ++j) out[j] = static_cast<char>(packEight(px + 8 * j));
  if (width % 8) {
    uint8_t tail[8];
    std::memset(tail, 255, sizeof tail);
    std::memcpy(tail, px + 8 * full, static_cast<size_t>(width % 8));
    out[full] = static_cast<char>(packEight(tail));
  }
}

}  // namespace

std::string Encode(const Raster& raster, const Document& doc) {
  const int bytesPerRow = (raster.width + 7) / 8;
  const int bands = (raster.height + kBandRows - 1) / kBandRows;
  std::string out;
  out.reserve(2 + 5 + static_cast<size_t>(bands) * 8 + static_cast<size_t>(bytesPerRow) * raster.height + 3 + 4);
  put(out, kInit);
  if (doc.Drawer) put(out, kDrawerPulse);
  for (int top = 0; top < raster.height; top += kBandRows) {
    int rows = std::min(kBandRows, raster.height - top);
    out += "\x1D\x76\x30";
    out += '\0';  // mode 0: normal density
    putLE16(out, bytesPerRow);
    putLE16(out, rows);
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(rows) * bytesPerRow);
    for (int r = 0; r < rows; ++r) packRow(raster.row(top + r), raster.width, out.data() + at + static_cast<size_t>(r) * bytesPerRow);
  }
  put(out, kFeed);
  if (doc.Cut) put(out, kPartialCut);
  return out;
}

}  // namespace vv::render
