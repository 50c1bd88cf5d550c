#pragma once
// The four faces a receipt of one raster width uses, built once per width and
// kept for the life of the process, and the lock that serializes rendering.
#include <memory>
#include <mutex>
#include <string_view>

#include "base/error.h"
#include "render/face.h"

namespace vv::render {

struct faceSet {
  std::unique_ptr<Face> normal;
  std::unique_ptr<Face> bold;
  std::unique_ptr<Face> large;
  std::unique_ptr<Face> largeBold;

  // "large" picks the 1.35x faces; any other size is normal.
  Face& pick(std::string_view size, bool isBold) const;
};

// Base pixel size: 21 below 500 dots of width, 24 otherwise.
double basePixelSize(int width);

// The face set for a raster width, or the error of parsing the fonts (which
// is remembered: every later call returns it too). Takes the render lock.
Result<const faceSet*> facesFor(int width);

// Guards the face cache and every render: faces are never used by two callers
// at once.
std::mutex& renderLock();

}  // namespace vv::render
