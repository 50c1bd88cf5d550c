#pragma once
// Base64 (RFC 4648): the standard alphabet with padding, for digests, keys
// and data URLs, and the URL-safe alphabet without padding, for secrets that
// travel in URLs.
#include <optional>
#include <string>
#include <string_view>

namespace vv::base64 {

// The standard alphabet, padded with "=" to a multiple of four.
std::string Encode(std::string_view bytes);
// The URL-safe alphabet ("-" and "_"), without padding.
std::string EncodeURL(std::string_view text);
// Decodes the standard alphabet, padding optional; nullopt for any other
// character, a length no encoding has, or leftover bits that are not zero
// (so every text has one reading).
std::optional<std::string> Decode(std::string_view text);

}  // namespace vv::base64
