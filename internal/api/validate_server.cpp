#include "api/validate_server.h"

#include <optional>

#include "base/text.h"

namespace vv::api {
namespace {

const char* const kInvalid = "invalid server URL";
const char* const kJustHost = "server URL must be just https://host";
const char* const kHTTPSOnly = "only https:// servers are allowed";

// The pieces of an absolute URL that the check looks at.
struct URLParts {
  std::string scheme;  // lower-cased
  std::string host;    // as typed, with port and IPv6 brackets
  bool hasUserInfo = false;
  bool hasQuery = false;
  bool hasFragment = false;
  std::string path;
};

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool hasControlChar(std::string_view s) {
  // Unsigned, so that bytes from 0x80 up do not turn negative and count as control characters.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// A scheme is a letter followed by letters, digits, '+', '-' or '.'.
bool validScheme(std::string_view s) {
  if (s.empty() || !isAlpha(s[0])) return false;
  for (char c : s)
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// Characters allowed in a host as typed. Non-ASCII bytes pass so that
// internationalised names work; percent escapes are not accepted.
bool validHostChar(unsigned char c) {
  if (c >= 0x80 || isAlpha(c) || isDigit(c)) return true;
  return std::string_view("-._~!$&'()*+,;=:[]").find(c) != std::string_view::npos;
}

bool validOptionalPort(std::string_view colonPort) {
  if (colonPort.empty()) return true;
  if (colonPort[0] != ':') return false;
  for (char c : colonPort.substr(1))
    if (!isDigit(c)) return false;
  return true;
}

bool validHost(std::string_view host) {
  for (unsigned char c : host)
    if (!validHostChar(c)) return false;
  // The colons inside brackets belong to the IPv6 address, so only what follows ']' is checked as
  // a port: "[::1]:8080" leaves ":8080".
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    return validOptionalPort(host.substr(close + 1));
  }
  if (host.find_first_of("[]") != std::string_view::npos) return false;
  size_t colon = host.rfind(':');
  return colon == std::string_view::npos || validOptionalPort(host.substr(colon));
}

bool validUserInfo(std::string_view s) {
  for (unsigned char c : s)
    if (!isAlpha(c) && !isDigit(c) && std::string_view("-._:~!$&'()*+,;=%@").find(c) == std::string_view::npos)
      return false;
  return true;
}

std::optional<URLParts> parseURL(std::string_view s) {
  if (hasControlChar(s)) return std::nullopt;
  URLParts u;
  if (size_t hash = s.find('#'); hash != std::string_view::npos) {
    u.hasFragment = hash + 1 < s.size();
    s = s.substr(0, hash);
  }
  if (size_t q = s.find('?'); q != std::string_view::npos) {
    u.hasQuery = q + 1 < s.size();
    s = s.substr(0, q);
  }
  size_t colon = s.find(':');
  if (colon == std::string_view::npos || !validScheme(s.substr(0, colon))) return std::nullopt;
  u.scheme = text::ToLowerASCII(s.substr(0, colon));
  std::string_view rest = s.substr(colon + 1);
  if (!rest.starts_with("//")) return u;  // no authority, so no host
  rest.remove_prefix(2);
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  if (slash != std::string_view::npos) u.path = rest.substr(slash);
  // The last '@' ends the user info, so "a@b@host" gives the host "host".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    if (!validUserInfo(authority.substr(0, at))) return std::nullopt;
    u.hasUserInfo = true;
    authority = authority.substr(at + 1);
  }
  if (!validHost(authority)) return std::nullopt;
  u.host = authority;
  return u;
}

// The host name without port and without IPv6 brackets.
std::string_view hostName(std::string_view host) {
  // validHost has made sure of the ']'. For "[::1]:8080" it is at 4, and substr(1, 3) gives "::1".
  if (host.starts_with('[')) return host.substr(1, host.find(']') - 1);
  return host.substr(0, host.rfind(':'));
}

bool isLoopbackName(std::string_view name) {
  return name == "localhost" || name == "127.0.0.1" || name == "::1";
}

}  // namespace

Result<std::string> ValidateServer(std::string_view input) {
  std::string_view s = text::TrimSpace(input);
  while (s.ends_with('/')) s.remove_suffix(1);

  auto u = parseURL(s);
  if (!u || u->host.empty()) return Fail(kInvalid);
  if (u->hasUserInfo || u->hasQuery || u->hasFragment || (!u->path.empty() && u->path != "/"))
    return Fail(kJustHost);
  bool httpAllowed = u->scheme == "http" && isLoopbackName(hostName(u->host));
  if (u->scheme != "https" && !httpAllowed) return Fail(kHTTPSOnly);
  return u->scheme + "://" + u->host;
}

}  // namespace vv::api
