/*
 * Walks byte strings as UTF-8 and builds validation, repair, quoting, trimming, splitting and
 * case-insensitive comparison on top of that walk. DecodeRune is the shared step: callers pass the
 * remaining bytes and advance by the size it returns, which is at least 1 for non-empty input, so
 * the loops end. Invalid input shows up as U+FFFD with size 1. The functions keep no shared state;
 * those returning string_view point into the caller's bytes, which must outlive the result.
 */
#include "base/text.h"

#include <cstdio>

namespace vv::text {

Rune DecodeRune(std::string_view s) {
  // Size 0 occurs only here, so a loop must check for remaining bytes before decoding or it would
  // not advance.
  if (s.empty()) return {kReplacement, 0};
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1};
  auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  // 0xC0 and 0xC1 are left out because they could only encode ASCII in overlong form; they reach
  // the final return as bad bytes.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (!cont(1)) return {kReplacement, 1};
    return {static_cast<char32_t>((c0 & 0x1F) << 6 | (b(1) & 0x3F)), 2};
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    if (s.size() < 2) return {kReplacement, 1};
    unsigned char c1 = b(1);
    // The second byte carries the limits: after 0xE0 it starts at 0xA0 to refuse overlong forms
    // below U+0800, and after 0xED it stops at 0x9F to refuse surrogates. E2 82 AC gives 0x2000 |
    // 0x80 | 0x2C = U+20AC.
    unsigned lo = c0 == 0xE0 ? 0xA0 : 0x80, hi = c0 == 0xED ? 0x9F : 0xBF;
    if (c1 < lo || c1 > hi || !cont(2)) return {kReplacement, 1};
    return {static_cast<char32_t>((c0 & 0x0F) << 12 | (c1 & 0x3F) << 6 | (b(2) & 0x3F)), 3};
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    if (s.size() < 2) return {kReplacement, 1};
    unsigned char c1 = b(1);
    // After 0xF0 a second byte below 0x90 would be an overlong form of a code point under U+10000;
    // after 0xF4 one above 0x8F would pass U+10FFFF.
    unsigned lo = c0 == 0xF0 ? 0x90 : 0x80, hi = c0 == 0xF4 ? 0x8F : 0xBF;
    if (c1 < lo || c1 > hi || !cont(2) || !cont(3)) return {kReplacement, 1};
    return {static_cast<char32_t>((c0 & 0x07) << 18 | (c1 & 0x3F) << 12 | (b(2) & 0x3F) << 6 |
                                  (b(3) & 0x3F)),
            4};
  }
  return {kReplacement, 1};
}

namespace {
// A real U+FFFD in the input decodes to (U+FFFD, 3); a bad byte to (U+FFFD, 1).
bool isBad(Rune r) { return r.cp == kReplacement && r.size == 1; }
}  // namespace

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    Rune r = DecodeRune(s.substr(i));
    if (isBad(r)) return false;
    i += r.size;
  }
  return true;
}

size_t CountRunes(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) i += DecodeRune(s.substr(i)).size;
  return n;
}

void AppendRune(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF have no valid UTF-8 form, so U+FFFD (EF BF BD) is written
  // instead and DecodeRune accepts what is appended.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Rune r = DecodeRune(s.substr(i));
    if (isBad(r))
      AppendRune(out, kReplacement);
    else
      out.append(s.substr(i, r.size));
    i += r.size;
  }
  return out;
}

std::vector<std::string_view> Runes(std::string_view s) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < s.size();) {
    int n = DecodeRune(s.substr(i)).size;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

bool IsSpace(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool IsPrint(char32_t c) {
  // Printable as Go's unicode.IsPrint understands it for the code points that
  // occur in practice: controls, separators other than the ASCII space,
  // format characters, surrogates, private use and non-characters are not.
  // (Unassigned code points are treated as printable.)
  if (c == ' ') return true;
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  if (IsSpace(c)) return false;
  if (c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F ||
      c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
      (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
      c == 0x110BD || (c >= 0x1D173 && c <= 0x1D17A) || c == 0xE0001 ||
      (c >= 0xE0020 && c <= 0xE007F))
    return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return false;
  // The mask matches the last two code points of every plane, such as U+FFFE and U+1FFFF.
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return false;
  return c <= 0x10FFFF;
}

namespace {

// Appends s with every byte that is no valid UTF-8 and every code point
// that is not printable written as an escape; with quoting, '"' and '\\'
// too.
void appendEscaped(std::string& out, std::string_view s, bool quoting) {
  // The longest escape is \U with eight digits: 10 characters plus the terminating null.
  char buf[16];
  for (size_t i = 0; i < s.size();) {
    Rune r = DecodeRune(s.substr(i));
    if (isBad(r)) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += buf;
      i += 1;
      continue;
    }
    char32_t c = r.cp;
    // Must come before the switch, which would escape both. Each is one ASCII byte, hence the step
    // of 1.
    if (!quoting && (c == '"' || c == '\\')) {
      out += static_cast<char>(c);
      i += 1;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (IsPrint(c)) {
          out.append(s.substr(i, r.size));
        } else if (c < 0x20 || c == 0x7F) {
          std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
          out += buf;
        } else if (c < 0x10000) {
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        } else {
          std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
          out += buf;
        }
    }
    i += r.size;
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  appendEscaped(out, s, true);
  out += '"';
  return out;
}

std::string EscapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  appendEscaped(out, s, false);
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    Rune r = DecodeRune(s.substr(b));
    if (!IsSpace(r.cp) || isBad(r)) break;
    b += r.size;
  }
  size_t e = s.size();
  while (e > b) {
    // Step back to the start of the last code point.
    size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && e - start < 4) --start;
    Rune r = DecodeRune(s.substr(start, e - start));
    // The decoded size must cover exactly the bytes stepped over. For 'a' followed by 0x80 the
    // step back reaches 'a', which decodes to 1 byte of 2, so trimming stops and the bad byte
    // stays.
    if (r.size != static_cast<int>(e - start) || !IsSpace(r.cp)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  // npos means no field is open; otherwise start is the offset where the current one began.
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    Rune r = DecodeRune(s.substr(i));
    bool space = !isBad(r) && IsSpace(r.cp);
    if (space && start != std::string_view::npos) {
      out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += r.size;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ToLowerASCII(a) == ToLowerASCII(b);
}

namespace {
char32_t foldRune(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  // Upper and lower case alternate here. Outside two stretches a pair starts even, so c | 1 gives
  // the lower one (0x100 to 0x101). In 0x139..0x148 and 0x179..0x17E it starts odd, so an odd c
  // moves up by one (0x139 to 0x13A). The excluded code points do not follow this pairing.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
      c != 0x178 && c != 0x17F)
    return (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E) ? ((c & 1) ? c + 1 : c)
                                                                      : (c | 1);
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  // These sit 80 below their lower case forms, not 32 like the block after them: U+0401 becomes
  // U+0451.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x460 && c <= 0x4FF && (c < 0x482 || c > 0x489)) return c | 1;
  if (c >= 0x1C90 && c <= 0x1CBF && c != 0x1CBB && c != 0x1CBC) return c - 0x1C90 + 0x10D0;
  if (c >= 0x10A0 && c <= 0x10C5) return c - 0x10A0 + 0x2D00;
  return c;
}
}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    Rune ra = DecodeRune(a.substr(i)), rb = DecodeRune(b.substr(j));
    if (foldRune(ra.cp) != foldRune(rb.cp)) return false;
    i += ra.size;
    j += rb.size;
  }
  // Both must be used up, otherwise "paper" would equal "papers".
  return i == a.size() && j == b.size();
}

}  // namespace vv::text
