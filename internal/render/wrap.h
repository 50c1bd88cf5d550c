#pragma once
// Word wrapping for receipt lines.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/face.h"

namespace vv::render {

// Breaks text at runs of white space into lines no wider than maxWidth. A word
// wider than maxWidth is cut into pieces; every piece but the last becomes a
// line of its own. Text without words gives no lines.
std::vector<std::string> wrap(Face& face, std::string_view text, int maxWidth);

// Cuts word after the longest prefix (at least one code point, so wrapping
// always progresses) that fits in maxWidth. Returns (head, rest).
std::pair<std::string, std::string> splitToWidth(Face& face, std::string_view word, int maxWidth);

}  // namespace vv::render
