#pragma once
// The sample receipt (examples/receipt.json) as the printer receives it:
// rendered 80 mm wide and encoded as ESC/POS.
#include <stdexcept>
#include <string>

#include "base/fs.h"
#include "render/job_document.h"

namespace vv::bench {

inline std::string SampleReceipt() {
  auto doc = fs::ReadFile(std::string(VV_SOURCE_DIR) + "/examples/receipt.json");
  if (!doc) throw std::runtime_error(doc.error().Message());
  auto decoded = render::DecodeJobDocument(*doc);
  if (!decoded) throw std::runtime_error(decoded.error().Message());
  auto bytes = render::RenderESCPOS(*decoded, 80);
  if (!bytes) throw std::runtime_error(bytes.error().Message());
  return *bytes;
}

}  // namespace vv::bench
