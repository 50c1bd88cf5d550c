#pragma once
// Reads back the ESC/POS streams this program sends (documents and payment
// slips): the raster bands stacked into one picture, the drawer and cut
// commands, plain text bytes, and whatever it did not understand. Never
// fails: problems are listed instead.
#include <string>
#include <string_view>
#include <vector>

#include "render/raster.h"

namespace vv::render {

struct DecodedESCPOS {
  Raster raster;     // bands stacked top to bottom; dots black (0), rest white (255)
  bool drawer = false;
  bool cut = false;
  int feedLines = 0;  // sum of ESC d feeds
  std::string text;   // plain text bytes in the order received
  std::vector<std::string> problems;
};

// Pictures larger than this many dots are cut off, so a hostile stream cannot
// exhaust memory.
inline constexpr size_t kMaxDecodedDots = size_t{64} << 20;

DecodedESCPOS DecodeESCPOS(std::string_view bytes);

}  // namespace vv::render
