/*
 * Checks a parsed document and stops at the first fault. Validate takes each block in turn and
 * cleans its three texts only after that block has passed its checks, so clean is given nothing
 * that failed the UTF-8 check there.
 */
#include "render/document.h"

#include <fmt/format.h>

#include "base/text.h"

namespace vv::render {
namespace {

bool knownType(const std::string& t) { return t == "text" || t == "row" || t == "sep" || t == "feed"; }

bool knownAlign(const std::string& a) { return a.empty() || a == "left" || a == "right" || a == "center"; }

bool knownSize(const std::string& s) { return s.empty() || s == "normal" || s == "large"; }

bool acceptableText(const std::string& s) {
  return text::ValidUTF8(s) && text::CountRunes(s) <= kMaxTextRunes;
}

}  // namespace

Result<> Document::Validate() {
  if (V != 1) return Fail(fmt::format("unsupported document version {}", V));
  if (Blocks.empty() || Blocks.size() > static_cast<size_t>(kMaxBlocks)) return Fail("invalid number of blocks");
  for (size_t i = 0; i < Blocks.size(); ++i) {
    Block& b = Blocks[i];
    if (!knownType(b.T)) return Fail(fmt::format("block {}: unknown type {}", i, text::Quote(b.T)));
    if (!knownAlign(b.Align)) return Fail(fmt::format("block {}: bad align", i));
    if (!knownSize(b.Size)) return Fail(fmt::format("block {}: bad size", i));
    // All three texts are checked whatever the block's type, and their length is counted before
    // cleaning, so a control character that would be dropped still counts.
    for (const std::string* s : {&b.Text, &b.Left, &b.Right})
      if (!acceptableText(*s)) return Fail(fmt::format("block {}: bad text", i));
    b.Text = clean(b.Text);
    b.Left = clean(b.Left);
    b.Right = clean(b.Right);
  }
  return {};
}

std::string clean(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto r = text::DecodeRune(s);
    // Compares code points, not bytes: U+0085 is stored as C2 85 and goes as one rune.
    if (r.cp == U'\t' || r.cp == U'\n' || r.cp == U'\r')
      out += ' ';
    else if (r.cp <= 0x1F || (r.cp >= 0x7F && r.cp <= 0x9F))
      ;  // other control characters are dropped
    else
      out.append(s.substr(0, r.size));
    s.remove_prefix(r.size);
  }
  return out;
}

}  // namespace vv::render
