/*
 * Chains the pipeline's steps, from JSON to checked document and from document to printer bytes,
 * stopping at the first error.
 */
#include "render/job_document.h"

#include "render/escpos.h"
#include "render/render.h"

namespace vv::render {

Result<Document> DecodeJobDocument(std::string_view json) {
  // Checked first, so oversized input never reaches the decoder.
  if (json.size() > kMaxDocumentBytes) return Fail("document too large");
  auto doc = json::Decode<Document>(json);
  if (!doc) return Fail(Error::Wrap(doc.error(), "bad document"));
  if (auto ok = doc->Validate(); !ok) return Fail(ok.error());
  return doc;
}

Result<std::string> RenderESCPOS(const Document& doc, int paperWidthMm) {
  auto raster = Render(doc, WidthFor(paperWidthMm));
  if (!raster) return Fail(raster.error());
  return Encode(*raster, doc);
}

}  // namespace vv::render
