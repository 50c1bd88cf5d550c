#pragma once
// Small text helpers with the exact semantics the wire formats and messages
// need: UTF-8 decoding that treats every bad byte as one U+FFFD, Go-style %q
// quoting, Unicode-aware trimming and splitting at white space.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vv::text {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at s[0..]. Returns the code point and the number of
// bytes used; an invalid or truncated sequence yields (U+FFFD, 1).
struct Rune {
  char32_t cp;
  int size;
};
Rune DecodeRune(std::string_view s);
bool ValidUTF8(std::string_view s);
size_t CountRunes(std::string_view s);
void AppendRune(std::string& out, char32_t cp);
// Each invalid byte becomes U+FFFD.
std::string ToValidUTF8(std::string_view s);
// Splits s into its code points' byte sequences.
std::vector<std::string_view> Runes(std::string_view s);

bool IsSpace(char32_t cp);
bool IsPrint(char32_t cp);

// Go's strconv.Quote: double quotes, \" \\ \a \b \f \n \r \t \v, \xNN for
// invalid bytes, \uXXXX / \UXXXXXXXX for non-printable code points.
std::string Quote(std::string_view s);
// The same escapes without the quotes ('"' and '\\' kept as they are): for
// text from outside on a terminal or in the log, where a control character
// would end a line or start an escape sequence.
std::string EscapeControls(std::string_view s);

std::string_view TrimSpace(std::string_view s);
// Splits at runs of white space; no empty fields.
std::vector<std::string_view> Fields(std::string_view s);
std::string ToLowerASCII(std::string_view s);
bool EqualFoldASCII(std::string_view a, std::string_view b);
// Unicode simple case folding for the letters of the scripts we meet (Latin,
// Greek, Cyrillic, Georgian Mtavruli), used for case-insensitive JSON keys.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace vv::text
