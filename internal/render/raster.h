#pragma once
// An 8-bit grayscale picture: 0 is black, 255 white, rows top to bottom.
#include <cstdint>
#include <vector>

namespace vv::render {

struct Raster {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height values, row by row

  Raster() = default;
  Raster(int w, int h, uint8_t fill = 255)
      : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), fill) {}

  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * width; }
  const uint8_t* row(int y) const { return pixels.data() + static_cast<size_t>(y) * width; }
};

}  // namespace vv::render
