#include "render/escpos.h"

#include <algorithm>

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

// One raster row as dots, leftmost column in the high bit; bits past the
// width stay 0.
void packRow(const uint8_t* px, int width, char* out) {
  int full = width / 8;
  for (int j = 0; j < full; ++j) {
    const uint8_t* p = px + 8 * j;
    unsigned b = 0;
    for (int k = 0; k < 8; ++k) b |= static_cast<unsigned>(p[k] < kInkThreshold) << (7 - k);
    out[j] = static_cast<char>(b);
  }
  if (width % 8) {
    unsigned b = 0;
    for (int k = 0; k < width % 8; ++k) b |= static_cast<unsigned>(px[8 * full + k] < kInkThreshold) << (7 - k);
    out[full] = static_cast<char>(b);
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
