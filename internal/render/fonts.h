#pragma once
// The receipt fonts (DejaVu Sans Condensed, regular and bold), compiled into
// the program so that every receipt looks the same on every computer.
#include <string_view>

namespace vv::render {

std::string_view RegularFontData();
std::string_view BoldFontData();

}  // namespace vv::render
