// The virtual printer's ESC/POS reader on arbitrary bytes (the properties:
// render/pipeline_properties.h).
#include "check.h"
#include "render/pipeline_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_HOLDS(vv::render::properties::ReadBackBroken(fuzzText(data, size)));
  return 0;
}
