#pragma once
// ESC/POS output of a rendered document: initialise, optional drawer pulse,
// the raster in bands, feed, optional partial cut.
#include <string>

#include "render/document.h"
#include "render/raster.h"

namespace vv::render {

inline constexpr int kBandRows = 128;

// Pixels below this gray value print as dots.
inline constexpr uint8_t kInkThreshold = 128;

// The whole stream, built in memory. Reads only doc's Drawer and Cut flags.
std::string Encode(const Raster& raster, const Document& doc);

}  // namespace vv::render
