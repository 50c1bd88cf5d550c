/*
 * Turns JSON text into a tree of Value nodes and writes such trees back as text. Parse builds a
 * Parser for one run; its methods recurse over the input, share one cursor and one error slot, and
 * report failure by returning false up the chain. The writers append to a string the caller owns,
 * with WriteValue recursing and leaving quoting to WriteString. Compact joins the two halves,
 * while Indent works on characters alone and relies on its input being compact already.
 */
#include "base/json.h"

#include <fmt/format.h>

#include "base/text.h"

namespace vv::json {

Value Value::Bool(bool b) {
  Value v;
  v.kind = Kind::Bool;
  v.boolean = b;
  return v;
}
Value Value::Int(int64_t n) {
  Value v;
  v.kind = Kind::Number;
  v.text = std::to_string(n);
  return v;
}
Value Value::String(std::string s) {
  Value v;
  v.kind = Kind::String;
  v.text = std::move(s);
  return v;
}
Value Value::Array(std::vector<Value> items) {
  Value v;
  v.kind = Kind::Array;
  v.items = std::move(items);
  return v;
}
Value Value::Object(std::vector<std::pair<std::string, Value>> members) {
  Value v;
  v.kind = Kind::Object;
  v.members = std::move(members);
  return v;
}

// Scans to the end instead of stopping at the first match, so {"v":1,"v":2} yields 2. Returns null
// when the key is absent, and also for a non-object, whose members are normally empty. The pointer
// refers into members and is invalid once that vector reallocates.
const Value* Value::Find(std::string_view key) const {
  const Value* found = nullptr;
  for (auto& [k, v] : members)
    if (k == key) found = &v;
  return found;
}

namespace {

// The outermost value has depth 0, so 1001 nested brackets still parse and the next one fails.
// This bounds the parser's recursion on the call stack.
constexpr int kMaxDepth = 1000;

std::string describe(char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  if (static_cast<unsigned char>(c) < 0x20) return fmt::format("'\\x{:02x}'", static_cast<unsigned char>(c));
  return fmt::format("'{}'", c);
}

// Single use: nothing resets pos_ or err_. The text is only viewed, so it must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  Result<Value> Run() {
    Value v;
    skipSpace();
    if (!parseValue(v, 0)) return Fail(err_);
    skipSpace();
    if (pos_ < s_.size()) return Fail("invalid character " + describe(s_[pos_]) + " after top-level value");
    return v;
  }

 private:
  // Keeps the first message, so a later call cannot hide the original cause.
  bool fail(std::string msg) {
    if (err_.empty()) err_ = std::move(msg);
    return false;
  }
  // Tests for the end first, which lets callers join "no byte left" and "wrong byte" in one
  // condition and still get the right message.
  bool unexpected(std::string_view context) {
    if (pos_ >= s_.size()) return fail("unexpected end of JSON input");
    return fail("invalid character " + describe(s_[pos_]) + " " + std::string(context));
  }
  void skipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  bool literal(std::string_view word) {
    // pos_ moves with i, so on a mismatch it rests on the offending byte: "trux" reports 'x',
    // expecting 'e'.
    for (size_t i = 0; i < word.size(); ++i, ++pos_)
      if (pos_ >= s_.size() || s_[pos_] != word[i]) return unexpected("in literal " + std::string(word) + " (expecting '" + std::string(1, word[i]) + "')");
    return true;
  }

  bool parseValue(Value& v, int depth) {
    if (depth > kMaxDepth) return fail("exceeded max depth");
    // Callers have skipped white space by now, so the span starts at the value's own first byte;
    // end is one past its last.
    v.begin = pos_;
    if (pos_ >= s_.size()) return fail("unexpected end of JSON input");
    bool ok;
    switch (s_[pos_]) {
      case '{': ok = parseObject(v, depth); break;
      case '[': ok = parseArray(v, depth); break;
      case '"': v.kind = Kind::String; ok = parseString(v.text); break;
      case 't': v.kind = Kind::Bool; v.boolean = true; ok = literal("true"); break;
      case 'f': v.kind = Kind::Bool; ok = literal("false"); break;
      // Sets no kind, as v arrives freshly constructed and is Null already; "false" relies on the
      // same default for boolean.
      case 'n': ok = literal("null"); break;
      default:
        if (s_[pos_] == '-' || (s_[pos_] >= '0' && s_[pos_] <= '9')) {
          v.kind = Kind::Number;
          ok = parseNumber(v.text);
        } else {
          ok = unexpected("looking for beginning of value");
        }
    }
    v.end = pos_;
    return ok;
  }

  bool parseObject(Value& v, int depth) {
    v.kind = Kind::Object;
    ++pos_;
    skipSpace();
    // The empty object is accepted only here, before the loop. After a comma the loop insists on a
    // key, which is why {"v":1,} fails.
    if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
    for (;;) {
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] != '"') return unexpected("looking for beginning of object key string");
      std::string key;
      if (!parseString(key)) return false;
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] != ':') return unexpected("after object key");
      ++pos_;
      skipSpace();
      Value member;
      if (!parseValue(member, depth + 1)) return false;
      v.members.emplace_back(std::move(key), std::move(member));
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') { ++pos_; continue; }
      if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
      return unexpected("after object key:value pair");
    }
  }

  bool parseArray(Value& v, int depth) {
    v.kind = Kind::Array;
    ++pos_;
    skipSpace();
    // As with objects, ']' straight after a comma is not accepted: in [1,] it reaches parseValue
    // and fails there.
    if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
    for (;;) {
      skipSpace();
      Value item;
      if (!parseValue(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') { ++pos_; continue; }
      if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
      return unexpected("after array element");
    }
  }

  bool digits() {
    size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  // Checks the grammar while moving pos_, then stores the literal as written, so 2.50 keeps its
  // zero and large integers lose no digits.
  bool parseNumber(std::string& out) {
    size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    if (pos_ < s_.size() && s_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return unexpected("in numeric literal");
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (!digits()) return unexpected("after decimal point in numeric literal");
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digits()) return unexpected("in exponent of numeric literal");
    }
    out.assign(s_.substr(start, pos_ - start));
    return true;
  }

  // Reads four hex digits without moving pos_, so a caller can peek ahead. "00e9" gives 233; a
  // short or non-hex group gives -1, which no valid group can produce.
  int hex4(size_t at) {
    if (at + 4 > s_.size()) return -1;
    int v = 0;
    for (size_t i = at; i < at + 4; ++i) {
      char c = s_[i];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return -1;
    }
    return v;
  }

  bool parseString(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      size_t run = pos_;
      while (run < s_.size() && s_[run] != '"' && s_[run] != '\\' && static_cast<unsigned char>(s_[run]) >= 0x20 &&
             static_cast<unsigned char>(s_[run]) < 0x80)
        ++run;
      out.append(s_.substr(pos_, run - pos_));
      pos_ = run;
      if (pos_ >= s_.size()) return fail("unexpected end of JSON input");
      unsigned char c = s_[pos_];
      if (c == '"') return ++pos_, true;
      if (c < 0x20) return unexpected("in string literal");
      if (c >= 0x80) {
        text::Rune r = text::DecodeRune(s_.substr(pos_));
        // Size 1 marks an undecodable byte. A U+FFFD really present in the source takes three
        // bytes and is copied like other characters.
        if (r.cp == text::kReplacement && r.size == 1)
          text::AppendRune(out, text::kReplacement);
        else
          out.append(s_.substr(pos_, r.size));
        pos_ += r.size;
        continue;
      }
      // Backslash escape.
      ++pos_;
      if (pos_ >= s_.size()) return fail("unexpected end of JSON input");
      char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          int u = hex4(pos_);
          if (u < 0) return fail("invalid character in \\u hexadecimal character escape");
          pos_ += 4;
          char32_t cp = static_cast<char32_t>(u);
          if (cp >= 0xD800 && cp < 0xDC00) {
            int lo = (pos_ + 1 < s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') ? hex4(pos_ + 2) : -1;
            if (lo >= 0xDC00 && lo < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
              pos_ += 6;
            } else {
              cp = text::kReplacement;
            }
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            cp = text::kReplacement;
          }
          text::AppendRune(out, cp);
          break;
        }
        default:
          // Steps back onto the escape letter, already consumed, so the message names it.
          --pos_;
          return unexpected("in string escape code");
      }
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
  std::string err_;
};

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

Result<Value> Parse(std::string_view text) { return Parser(text).Run(); }

void WriteString(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
        out += static_cast<char>(c);
      } else {
        switch (c) {
          case '"': out += "\\\""; break;
          case '\\': out += "\\\\"; break;
          case '\b': out += "\\b"; break;
          case '\f': out += "\\f"; break;
          case '\n': out += "\\n"; break;
          case '\r': out += "\\r"; break;
          case '\t': out += "\\t"; break;
          default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
      }
      ++i;
      continue;
    }
    text::Rune r = text::DecodeRune(s.substr(i));
    if (r.cp == text::kReplacement && r.size == 1) {
      out += "\\ufffd";
    } else if (r.cp == 0x2028 || r.cp == 0x2029) {
      out += r.cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, r.size));
    }
    i += r.size;
  }
  out += '"';
}

void WriteValue(std::string& out, const Value& v) {
  switch (v.kind) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += v.boolean ? "true" : "false"; break;
    // Written unchecked, so code that fills in a Number by hand must supply a valid literal.
    case Kind::Number: out += v.text; break;
    case Kind::String: WriteString(out, v.text); break;
    case Kind::Array:
      out += '[';
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ',';
        WriteValue(out, v.items[i]);
      }
      out += ']';
      break;
    case Kind::Object:
      out += '{';
      for (size_t i = 0; i < v.members.size(); ++i) {
        if (i) out += ',';
        WriteString(out, v.members[i].first);
        out += ':';
        WriteValue(out, v.members[i].second);
      }
      out += '}';
      break;
  }
}

Result<std::string> Compact(std::string_view text) {
  auto v = Parse(text);
  if (!v) return Fail(v.error());
  // Numbers keep their literal text and strings are re-escaped; since the
  // parse already replaced bad bytes, nothing else changes.
  std::string out;
  WriteValue(out, *v);
  return out;
}

// Opening a bracket only sets needIndent; the next character decides whether to break the line.
// For [1], the '1' raises depth to 1 and starts a line, then ']' drops it to 0 and starts another.
// White space outside strings would be copied through, hence the need for compact input.
std::string Indent(std::string_view s, std::string_view indent) {
  std::string out;
  out.reserve(s.size() * 2);
  int depth = 0;
  bool inString = false, needIndent = false;
  auto newline = [&] {
    out += '\n';
    for (int i = 0; i < depth; ++i) out += indent;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (inString) {
      out += c;
      // Takes the escaped character along with its backslash, so \" does not end the string.
      if (c == '\\' && i + 1 < s.size()) out += s[++i];
      else if (c == '"') inString = false;
      continue;
    }
    if (needIndent && c != ']' && c != '}') {
      needIndent = false;
      ++depth;
      newline();
    }
    switch (c) {
      case '"': inString = true; out += c; break;
      case '{': case '[': out += c; needIndent = true; break;
      case ',': out += c; newline(); break;
      case ':': out += ": "; break;
      case '}': case ']':
        if (needIndent) {
          needIndent = false;  // empty: "{}" or "[]"
        } else {
          --depth;
          newline();
        }
        out += c;
        break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace vv::json
