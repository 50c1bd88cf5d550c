/*
 * Greedy wrapping: wrap fills a line word by word and calls splitToWidth only for a word too wide
 * for a line of its own.
 */
#include "render/wrap.h"

#include "base/text.h"

namespace vv::render {

std::pair<std::string, std::string> splitToWidth(Face& face, std::string_view word, int maxWidth) {
  auto runes = text::Runes(word);
  size_t i = 1;
  size_t headBytes = runes.empty() ? 0 : runes[0].size();
  while (i < runes.size()) {
    size_t longer = headBytes + runes[i].size();
    // The whole prefix is measured each time because kerning makes widths non-additive.
    if (face.measure(word.substr(0, longer)) > maxWidth) break;
    headBytes = longer;
    ++i;
  }
  return {std::string(word.substr(0, headBytes)), std::string(word.substr(headBytes))};
}

std::vector<std::string> wrap(Face& face, std::string_view text, int maxWidth) {
  std::vector<std::string> lines;
  std::string cur;
  for (std::string_view field : text::Fields(text)) {
    std::string word(field);
    while (!word.empty() && face.measure(word) > maxWidth) {
      // The unfinished line goes out first to keep the text in order.
      if (!cur.empty()) lines.push_back(std::exchange(cur, {}));
      auto [head, rest] = splitToWidth(face, word, maxWidth);
      lines.push_back(std::move(head));
      word = std::move(rest);
    }
    if (word.empty()) continue;
    std::string candidate = cur.empty() ? word : cur + " " + word;
    if (face.measure(candidate) <= maxWidth)
      cur = std::move(candidate);
    else {
      // cur can't be empty here: candidate would then equal word, which already fits.
      lines.push_back(std::move(cur));
      cur = std::move(word);
    }
  }
  if (!cur.empty()) lines.push_back(std::move(cur));
  return lines;
}

}  // namespace vv::render
