#pragma once
// Release versions: major.minor.patch with optional pre-release and build
// parts, ordered by semantic-version precedence. A missing minor or patch
// counts as 0, so "2" and "2.0.0" are the same release.
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vv::update {

struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
  std::string build;                    // ignored for ordering

  // Precedence: numbers first, then a release above any of its pre-releases,
  // then pre-release identifiers one by one (numeric ones as numbers and
  // below alphanumeric ones; a longer list wins when all shared ones tie).
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// Nullopt when the text is not a version (one leading "v" or "V" is allowed).
std::optional<Version> ParseVersion(std::string_view text);

// The text without its one leading "v" or "V".
std::string_view StripV(std::string_view text);

// True only when both texts are versions and candidate is strictly greater:
// a text that is not a version is never newer.
bool IsNewer(std::string_view candidate, std::string_view current);

}  // namespace vv::update
