/*
 * Splits and resolves addresses with libcurl's URL parser and escapes query values by hand. Each
 * call parses into a handle of its own, so calls share no state.
 */
#include "update/url.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>

#include "base/text.h"

namespace vv::update {
namespace {

// Frees the handle on every return path, errors included.
struct URLHandle {
  CURLU* u = curl_url();
  ~URLHandle() { curl_url_cleanup(u); }
};

// CURLU_NON_SUPPORT_SCHEME keeps unknown schemes readable, so that the
// caller can name the scheme it refuses.
constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME;

// Returns an empty string for a part that is absent or cannot be read. The text belongs to curl,
// so it is copied before it is freed.
std::string part(CURLU* u, CURLUPart which) {
  char* out = nullptr;
  std::string value;
  if (curl_url_get(u, which, &out, 0) == CURLUE_OK && out) value = out;
  curl_free(out);
  return value;
}

Error urlError(std::string_view url, CURLUcode code) {
  return Error::New(fmt::format("parse {}: {}", text::Quote(url), curl_url_strerror(code)));
}

}  // namespace

Result<URLParts> ParseURL(std::string_view url) {
  URLHandle h;
  // Copied because curl needs a terminating zero, which a view may lack.
  std::string s(url);
  if (auto rc = curl_url_set(h.u, CURLUPART_URL, s.c_str(), kFlags); rc != CURLUE_OK) return Fail(urlError(url, rc));
  URLParts p{text::ToLowerASCII(part(h.u, CURLUPART_SCHEME)), text::ToLowerASCII(part(h.u, CURLUPART_HOST)),
             part(h.u, CURLUPART_PATH)};
  // Strips the brackets of an IPv6 host: [::1] becomes ::1.
  if (p.host.size() > 1 && p.host.front() == '[') p.host = p.host.substr(1, p.host.size() - 2);
  if (p.path.empty()) p.path = "/";
  return p;
}

// A base path /m with files/a gives /files/a; a full address as ref replaces the base.
Result<std::string> ResolveURL(std::string_view base, std::string_view ref) {
  URLHandle h;
  std::string b(base), r(ref);
  if (auto rc = curl_url_set(h.u, CURLUPART_URL, b.c_str(), kFlags); rc != CURLUE_OK) return Fail(urlError(base, rc));
  // Set on a handle that holds a full address, a relative one is resolved
  // against it.
  if (auto rc = curl_url_set(h.u, CURLUPART_URL, r.c_str(), kFlags); rc != CURLUE_OK) return Fail(urlError(ref, rc));
  return part(h.u, CURLUPART_URL);
}

std::string QueryEscape(std::string_view s) {
  std::string out;
  // Unsigned, so bytes above 127 give two hex digits: é in UTF-8 becomes %C3%A9.
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~')
      out += static_cast<char>(c);
    else if (c == ' ')
      out += '+';
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

}  // namespace vv::update
