#include "webui/embed/content_policy.h"

#include <openssl/evp.h>

#include <vector>

#include "base/base64.h"

namespace vv::webui {
namespace {

std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), size);
}

// The contents of every <script> element of page without a src attribute,
// byte for byte, as a browser hashes them. The page is our own markup: tags
// in lower case, no comments holding tags.
std::vector<std::string_view> inlineScripts(std::string_view page) {
  std::vector<std::string_view> out;
  const std::string_view open = "<script", close = "</script>";
  for (size_t at = page.find(open); at != std::string_view::npos; at = page.find(open, at + 1)) {
    const char after = at + open.size() < page.size() ? page[at + open.size()] : '\0';
    if (after != '>' && after != ' ') continue;  // <scripts>
    const size_t headEnd = page.find('>', at);
    const size_t end = page.find(close, headEnd);
    if (headEnd == std::string_view::npos || end == std::string_view::npos) break;
    if (page.substr(at, headEnd - at).find(" src=") == std::string_view::npos)
      out.push_back(page.substr(headEnd + 1, end - headEnd - 1));
  }
  return out;
}

std::string scriptHashes(std::string_view page) {
  std::string out;
  for (std::string_view script : inlineScripts(page)) out += " 'sha256-" + base64::Encode(sha256(script)) + "'";
  return out;
}

}  // namespace

std::string ContentSecurityPolicy(std::string_view page) {
  // base-uri: a <base> slipped into the page would move every script the
  // page names by a relative address to another origin.
  return "script-src 'self'" + scriptHashes(page) +
         "; connect-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'self'; frame-ancestors 'none'";
}

}  // namespace vv::webui
