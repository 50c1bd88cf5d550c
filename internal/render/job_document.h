#pragma once
// The two steps every caller of the receipt pipeline shares: turning a job's
// raw JSON into a checked Document, and turning a Document into printer bytes.
#include <string>
#include <string_view>

#include "base/error.h"
#include "render/document.h"

namespace vv::render {

inline constexpr size_t kMaxDocumentBytes = 524288;

// Size check, decode, Validate. Errors: "document too large",
// "bad document: <decoder message>" (the decoder's error stays reachable) or
// Validate's error unchanged.
Result<Document> DecodeJobDocument(std::string_view json);

// Renders at the raster width for the paper and encodes the raster as ESC/POS.
Result<std::string> RenderESCPOS(const Document& doc, int paperWidthMm);

}  // namespace vv::render
