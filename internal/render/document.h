#pragma once
// The print document: a small JSON object describing a receipt or ticket as a
// list of text blocks plus the cash-drawer and cutter flags. Documents from
// the server pass Validate before they are rendered.
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json_codec.h"

namespace vv::render {

inline constexpr int kMaxBlocks = 400;
inline constexpr size_t kMaxTextRunes = 500;

struct Block {
  std::string T;      // "text", "row", "sep" or "feed"
  std::string Text;   // content of a "text" block
  std::string Left;   // left column of a "row"
  std::string Right;  // right column of a "row"
  std::string Align;  // "", "left", "right", "center"
  bool Bold = false;
  std::string Size;  // "", "normal", "large"

  static auto jsonFields() {
    return std::tuple{json::F("t", &Block::T),         json::F("text", &Block::Text, json::OmitEmpty),
                      json::F("left", &Block::Left, json::OmitEmpty),
                      json::F("right", &Block::Right, json::OmitEmpty),
                      json::F("align", &Block::Align, json::OmitEmpty),
                      json::F("bold", &Block::Bold, json::OmitEmpty),
                      json::F("size", &Block::Size, json::OmitEmpty)};
  }
};

struct Document {
  int V = 0;
  std::vector<Block> Blocks;
  bool Drawer = false;
  bool Cut = false;

  static auto jsonFields() {
    return std::tuple{json::F("v", &Document::V), json::F("blocks", &Document::Blocks),
                      json::F("drawer", &Document::Drawer), json::F("cut", &Document::Cut)};
  }

  // Checks the document and cleans the texts of every block in place.
  // Returns the first problem found; blocks before the failing one are
  // already cleaned by then.
  Result<> Validate();
};

// Turns TAB, LF and CR into spaces and drops the other C0/C1 control
// characters, so a document can neither break lines inside a block nor smuggle
// printer commands into the output.
std::string clean(std::string_view s);

}  // namespace vv::render
