#pragma once
// Record <-> JSON through one field table per record type.
//
// A record declares its members once:
//
//   struct Block {
//     std::string T;
//     bool Bold = false;
//     static auto jsonFields() {
//       return std::tuple{json::F("t", &Block::T), json::F("bold", &Block::Bold, json::OmitEmpty)};
//     }
//   };
//
// Decoding matches a key exactly, else case-insensitively; unknown keys are
// ignored; null leaves a member untouched (and empties a list, map or
// optional); a value of the wrong type fails the whole decode. Encoding writes
// members in declaration order, map keys sorted, and skips OmitEmpty members
// whose value is empty (empty text, false, 0, empty list or map, no value).
//
// Member types: std::string, bool, integers, double, std::vector<T>,
// std::optional<T> (null when absent), std::map<std::string, T>, Raw (the
// member's bytes kept unchanged), Value, and other records.
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "base/text.h"

namespace vv::json {

// Raw JSON bytes of one member, kept exactly as received.
struct Raw {
  std::string bytes;
  bool operator==(const Raw&) const = default;
};

inline constexpr bool OmitEmpty = true;

template <class C, class M>
struct Field {
  std::string_view key;
  M C::*member;
  bool omitEmpty;
};

template <class C, class M>
constexpr Field<C, M> F(std::string_view key, M C::*member, bool omitEmpty = false) {
  return {key, member, omitEmpty};
}

template <class T>
concept Record = requires { T::jsonFields(); };

namespace detail {

template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsMap : std::false_type {};
template <class T> struct IsMap<std::map<std::string, T, std::less<>>> : std::true_type {};
template <class T> struct IsMap<std::map<std::string, T>> : std::true_type {};

inline const char* kindName(Kind k) {
  switch (k) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "value";
}

struct DecodeState {
  std::string_view source;
  std::string error;
  std::string path;  // the member being decoded, for messages

  bool mismatch(const Value& v, std::string_view want) {
    if (error.empty()) {
      error = "json: cannot unmarshal ";
      error += kindName(v.kind);
      if (v.kind == Kind::Number) error += " " + v.text;
      if (path.empty())
        error += " into value of type ";
      else
        error += " into field " + path + " of type ";
      error += want;
    }
    return false;
  }
};

template <class T>
bool decode(const Value& v, T& out, DecodeState& st);

template <class T>
bool decodeRecord(const Value& v, T& out, DecodeState& st) {
  if (v.kind != Kind::Object) return st.mismatch(v, "object");
  const auto fields = T::jsonFields();
  for (const auto& [key, member] : v.members) {
    bool matched = false;
    auto tryField = [&](const auto& f, bool exact) {
      if (matched || !(exact ? f.key == key : text::EqualFold(f.key, key))) return;
      matched = true;
      std::string saved = st.path;
      st.path = saved.empty() ? std::string(f.key) : saved + "." + std::string(f.key);
      decode(member, out.*(f.member), st);
      st.path = std::move(saved);
    };
    // An exact key wins over a case-insensitive one.
    std::apply([&](const auto&... f) { (tryField(f, true), ...); }, fields);
    std::apply([&](const auto&... f) { (tryField(f, false), ...); }, fields);
    if (!st.error.empty()) return false;
  }
  return true;
}

template <class T>
bool decodeInteger(const Value& v, T& out, DecodeState& st) {
  const char* want = std::is_unsigned_v<T> ? "uint" : (sizeof(T) == 8 ? "int64" : "int");
  if (v.kind != Kind::Number) return st.mismatch(v, want);
  const std::string& s = v.text;
  T n{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || p != s.data() + s.size()) return st.mismatch(v, want);
  out = n;
  return true;
}

template <class T>
bool decode(const Value& v, T& out, DecodeState& st) {
  if constexpr (std::is_same_v<T, Raw>) {
    out.bytes.assign(st.source.substr(v.begin, v.end - v.begin));
    return true;
  } else if constexpr (std::is_same_v<T, Value>) {
    out = v;
    return true;
  } else if constexpr (IsOptional<T>::value) {
    if (v.kind == Kind::Null) {
      out.reset();
      return true;
    }
    if (!out) out.emplace();
    return decode(v, *out, st);
  } else {
    if (v.kind == Kind::Null) {
      if constexpr (IsVector<T>::value || IsMap<T>::value) out.clear();
      return true;
    }
    if constexpr (std::is_same_v<T, bool>) {
      if (v.kind != Kind::Bool) return st.mismatch(v, "bool");
      out = v.boolean;
      return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (v.kind != Kind::String) return st.mismatch(v, "string");
      out = v.text;
      return true;
    } else if constexpr (std::is_integral_v<T>) {
      return decodeInteger(v, out, st);
    } else if constexpr (std::is_floating_point_v<T>) {
      if (v.kind != Kind::Number) return st.mismatch(v, "float64");
      out = std::strtod(v.text.c_str(), nullptr);
      return true;
    } else if constexpr (IsVector<T>::value) {
      if (v.kind != Kind::Array) return st.mismatch(v, "array");
      out.clear();
      out.resize(v.items.size());
      for (size_t i = 0; i < v.items.size(); ++i)
        if (!decode(v.items[i], out[i], st)) return false;
      return true;
    } else if constexpr (IsMap<T>::value) {
      if (v.kind != Kind::Object) return st.mismatch(v, "object");
      for (const auto& [key, member] : v.members)
        if (!decode(member, out[key], st)) return false;
      return true;
    } else {
      static_assert(Record<T>, "type has no JSON field table");
      return decodeRecord(v, out, st);
    }
  }
}

template <class T>
bool isEmpty(const T& v) {
  if constexpr (std::is_same_v<T, Raw>) return v.bytes.empty();
  else if constexpr (std::is_same_v<T, Value>) return v.kind == Kind::Null;
  else if constexpr (IsOptional<T>::value) return !v.has_value();
  else if constexpr (std::is_same_v<T, bool>) return !v;
  else if constexpr (std::is_arithmetic_v<T>) return v == 0;
  else if constexpr (std::is_same_v<T, std::string> || IsVector<T>::value || IsMap<T>::value) return v.empty();
  else return false;
}

template <class T>
void encode(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, Raw>) {
    auto compact = Compact(v.bytes);
    out += v.bytes.empty() || !compact ? std::string("null") : *compact;
  } else if constexpr (std::is_same_v<T, Value>) {
    WriteValue(out, v);
  } else if constexpr (IsOptional<T>::value) {
    if (v) encode(out, *v);
    else out += "null";
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::string>) {
    WriteString(out, v);
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, p);
  } else if constexpr (IsVector<T>::value) {
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      encode(out, v[i]);
    }
    out += ']';
  } else if constexpr (IsMap<T>::value) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : v) {
      if (!first) out += ',';
      first = false;
      WriteString(out, key);
      out += ':';
      encode(out, member);
    }
    out += '}';
  } else {
    static_assert(Record<T>, "type has no JSON field table");
    out += '{';
    bool first = true;
    const auto fields = T::jsonFields();
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                const auto& member = v.*(f.member);
                if (f.omitEmpty && isEmpty(member)) return;
                if (!first) out += ',';
                first = false;
                WriteString(out, f.key);
                out += ':';
                encode(out, member);
              }(),
              ...);
        },
        fields);
    out += '}';
  }
}

}  // namespace detail

// Decodes text into out, which keeps the values of members that the text
// does not mention. On failure out may be partly changed.
template <class T>
Result<> DecodeInto(std::string_view text, T& out) {
  auto v = Parse(text);
  if (!v) return Fail(v.error());
  detail::DecodeState st{text, {}, {}};
  if (!detail::decode(*v, out, st)) return Fail(st.error);
  return {};
}

template <class T>
Result<T> Decode(std::string_view text) {
  T out{};
  if (auto r = DecodeInto(text, out); !r) return Fail(r.error());
  return out;
}

// Decodes an already parsed value; source is the text it was parsed from
// (needed only for Raw members).
template <class T>
Result<> DecodeValue(const Value& v, std::string_view source, T& out) {
  detail::DecodeState st{source, {}, {}};
  if (!detail::decode(v, out, st)) return Fail(st.error);
  return {};
}

template <class T>
std::string Encode(const T& v) {
  std::string out;
  detail::encode(out, v);
  return out;
}

template <class T>
std::string EncodeIndent(const T& v, std::string_view indent = "  ") {
  return json::Indent(json::Encode(v), indent);
}

}  // namespace vv::json
