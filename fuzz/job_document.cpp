// A print job's document from arbitrary bytes, through the same steps as a
// job from the server (the properties: render/pipeline_properties.h).
#include "check.h"
#include "render/pipeline_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both paper widths get their share of inputs.
  FUZZ_HOLDS(vv::render::properties::JobDocumentBroken(fuzzText(data, size), size % 2 ? 58 : 80));
  return 0;
}
