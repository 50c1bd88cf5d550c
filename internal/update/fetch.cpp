/*
 * Sends GET requests in a loop until an answer is no redirect or names no Location, and returns it
 * with the address that gave it. The URL and headers in request carry the state from hop to hop,
 * so a header once removed stays removed.
 */
#include "update/fetch.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "update/url.h"

namespace vv::update {
namespace {

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isAuthorization(const std::string& header) {
  auto colon = header.find(':');
  // Without a colon the whole header is compared, since substr accepts npos.
  return text::EqualFoldASCII(text::TrimSpace(std::string_view(header).substr(0, colon)), "Authorization");
}

// Credentials stay with the host they were meant for, and never travel in
// clear after starting out protected.
bool keepsAuthorization(const URLParts& from, const URLParts& to) {
  if (from.host != to.host) return false;
  // A step up from http to https on the same host keeps the header.
  return !(from.scheme == "https" && to.scheme == "http");
}

}  // namespace

Result<Fetched> Fetch(const Context& ctx, const api::Transport& transport, FetchRequest request) {
  auto sink = request.onBody;
  for (int redirects = 0;; ++redirects) {
    auto here = ParseURL(request.url);
    if (!here) return Fail(here.error());
    // Checked at the top of the loop, so a redirect's target meets the same rule before anything
    // is sent to it.
    if (here->scheme != "http" && here->scheme != "https")
      return Fail(fmt::format("GET {}: unsupported protocol scheme {}", text::Quote(request.url),
                              text::Quote(here->scheme)));

    api::HTTPRequest req{"GET", request.url, request.headers, std::nullopt, nullptr};
    if (sink) {
      // Only the final answer's body is wanted; a redirect's is dropped.
      req.onBody = [&sink](const api::BodyPart& part) { return isRedirect(part.status) || sink(part); };
    }
    api::HTTPResponse res = transport.Send(ctx, req);
    if (res.error) return Fail(*res.error);

    std::string location = res.Header("Location");
    if (!isRedirect(res.status) || location.empty())
      return Fetched{res.status, std::move(res.body), request.url, std::move(res)};

    // Ten redirects are followed; an eleventh fails, after eleven requests in all.
    if (redirects >= kMaxRedirects)
      return Fail(fmt::format("GET {}: stopped after {} redirects", text::Quote(request.url), kMaxRedirects));
    // Location may be relative, so it is resolved against the address just asked.
    auto next = ResolveURL(request.url, location);
    if (!next) return Fail(Error::Wrap(next.error(), "redirect"));
    auto there = ParseURL(*next);
    if (!there) return Fail(Error::Wrap(there.error(), "redirect"));
    if (!keepsAuthorization(*here, *there))
      std::erase_if(request.headers, [](const std::string& h) { return isAuthorization(h); });
    request.url = *next;
  }
}

}  // namespace vv::update
