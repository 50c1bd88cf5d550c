/*
 * Parses version texts and orders them by semantic-version precedence. ParseVersion takes the text
 * apart from the outside: leading "v", build part, pre-release part, then the dotted numbers. The
 * comparison relies on what parsing has ensured, above all that numeric identifiers have no
 * leading zeros. IsNewer joins both steps for callers that hold only text.
 */
#include "update/version.h"

#include <charconv>

namespace vv::update {
namespace {

bool isDigits(std::string_view s) {
  // The test for empty is needed because find_first_not_of returns npos for an empty text too.
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool isIdentifier(std::string_view s) {
  constexpr std::string_view allowed =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-";
  return !s.empty() && s.find_first_not_of(allowed) == std::string_view::npos;
}

// A numeric part: digits only, no leading zero unless it is "0".
std::optional<unsigned long long> number(std::string_view s) {
  if (!isDigits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned long long n = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // from_chars reports a number too large for the type, so such a version is refused and does not
  // wrap round.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return n;
}

// Keeps empty parts, so "1..2" gives "1", "" and "2" and is refused later. The parts point into
// the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::strong_ordering compareIdentifiers(const std::string& a, const std::string& b) {
  bool an = isDigits(a), bn = isDigits(b);
  if (an && bn) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
    return a <=> b;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

}  // namespace

std::string_view StripV(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  return text;
}

std::optional<Version> ParseVersion(std::string_view text) {
  text = StripV(text);
  Version v;
  // The build part goes first because it may contain "-": in "1.0.0+a-b" the dash does not start a
  // pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    for (auto id : split(build, '.'))
      if (!isIdentifier(id)) return std::nullopt;
    v.build = build;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      if (!isIdentifier(id) || (isDigits(id) && !number(id))) return std::nullopt;
      v.prerelease.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() > 3) return std::nullopt;
  unsigned long long* fields[] = {&v.major, &v.minor, &v.patch};
  for (size_t i = 0; i < core.size(); ++i) {
    auto n = number(core[i]);
    if (!n) return std::nullopt;
    *fields[i] = *n;
  }
  return v;
}

std::strong_ordering Version::operator<=>(const Version& o) const {
  if (auto c = major <=> o.major; c != 0) return c;
  if (auto c = minor <=> o.minor; c != 0) return c;
  if (auto c = patch <=> o.patch; c != 0) return c;
  // The sides are swapped because an empty list ranks higher. For 1.0.0 against 1.0.0-rc.1 this
  // compares 2 with 0, so the release is greater; two releases give 0 with 0, a tie.
  if (prerelease.empty() || o.prerelease.empty()) return o.prerelease.size() <=> prerelease.size();
  for (size_t i = 0; i < prerelease.size() && i < o.prerelease.size(); ++i)
    if (auto c = compareIdentifiers(prerelease[i], o.prerelease[i]); c != 0) return c;
  return prerelease.size() <=> o.prerelease.size();
}

bool IsNewer(std::string_view candidate, std::string_view current) {
  auto a = ParseVersion(candidate), b = ParseVersion(current);
  return a && b && *a > *b;
}

}  // namespace vv::update
