#pragma once
// A receipt-like picture for the tests of kept pictures: white with a few
// black rows.
#include "render/raster.h"

namespace vv::agent::testing {

inline render::Raster Receipt(int height = 200) {
  render::Raster r(576, height);
  for (int y = 10; y < height; y += 20)
    for (int x = 0; x < 400; ++x) r.row(y)[x] = 0;
  return r;
}

}  // namespace vv::agent::testing
