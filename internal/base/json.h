#pragma once
// The JSON reader and writer under every file and wire format.
//
// Reading: a strict RFC 8259 parser into Value; strings come out as valid
// UTF-8 (bad bytes and lone surrogates become U+FFFD); every value remembers
// the span of source bytes it came from, so raw members keep their bytes.
//
// Writing: the standard escaping of the service's peers: '<' '>' '&' as
// \u003c \u003e \u0026, U+2028 and U+2029 escaped, invalid UTF-8 written as
// \ufffd, control characters as \b \f \n \r \t or \u00XX.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace vv::json {

enum class Kind { Null, Bool, Number, String, Array, Object };

struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a string's content, or a number's literal
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;  // in source order
  size_t begin = 0, end = 0;                           // source span

  static Value Null() { return {}; }
  static Value Bool(bool b);
  static Value Int(int64_t n);
  static Value String(std::string s);
  static Value Array(std::vector<Value> items);
  // Members are written in the order given.
  static Value Object(std::vector<std::pair<std::string, Value>> members);

  const Value* Find(std::string_view key) const;  // exact match, last wins
};

// Parses one complete JSON text (surrounding white space allowed).
Result<Value> Parse(std::string_view text);

// Low-level writers.
void WriteString(std::string& out, std::string_view s);
void WriteValue(std::string& out, const Value& v);
// Re-writes valid JSON text without insignificant white space and with the
// standard escaping of '<', '>', '&', U+2028 and U+2029 inside strings.
Result<std::string> Compact(std::string_view text);
// Go-style indentation of compact JSON: one member per line, empty arrays and
// objects stay "[]" and "{}", no trailing newline.
std::string Indent(std::string_view compact, std::string_view indent = "  ");

}  // namespace vv::json
