#pragma once
// 8-bit grayscale PNG files of rasters: previews of receipts and what the
// virtual printer received.
#include <string>

#include "base/error.h"
#include "render/raster.h"

namespace vv::render {

// The PNG file's bytes; fails for an empty raster.
Result<std::string> EncodePNG(const Raster& raster);
// A 1-bit PNG of what a printer makes of the raster: each pixel black or
// white by kInkThreshold, as the ESC/POS encoding decides. Made for keeping
// many receipts: several times smaller and faster to write than EncodePNG.
Result<std::string> EncodeInkPNG(const Raster& raster);
// Writes the PNG atomically (temporary file, then rename).
Result<> WritePNG(const Raster& raster, const std::string& path);
// Reads any PNG as 8-bit grayscale.
Result<Raster> ReadPNG(const std::string& path);

}  // namespace vv::render
