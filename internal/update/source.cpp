/*
 * Builds the address a manifest is requested from. UpdateSource turns a server setting into a base
 * address, and ManifestSource pairs an address with a channel after a trial expansion has parsed
 * as http or https with a host. RequestURL then expands a copy for each query, so one source
 * serves many requests unchanged.
 */
#include "update/source.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "base/text.h"
#include "update/url.h"

namespace vv::update {
namespace {

bool queryHas(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // Without "=", the whole pair is the name: "a=1&arch" has arch.
    if (pair.substr(0, pair.find('=')) == name) return true;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}

}  // namespace

std::string UpdateSource(std::string_view configuredServer, std::string_view defaultOrigin) {
  // Trimming comes first, so a setting of only spaces also falls back to the default.
  std::string_view base = text::TrimSpace(configuredServer);
  if (base.empty()) base = text::TrimSpace(defaultOrigin);
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + "/print-agent/update-manifest";
}

Result<ManifestSource> ManifestSource::New(std::string address, std::string channel) {
  // Placeholders are not part of an address's syntax: check it with them
  // filled in.
  ManifestSource probe(address, channel);
  auto parts = ParseURL(probe.RequestURL({"x", "x", "x", "x"}));
  if (!parts) return Fail(parts.error());
  if (parts->scheme != "http" && parts->scheme != "https")
    return Fail("unsupported scheme " + text::Quote(parts->scheme));
  if (parts->host.empty()) return Fail("update source " + text::Quote(address) + " has no host");
  // The stored address keeps its placeholders; only the trial URL had them filled.
  return probe;
}

std::string ManifestSource::RequestURL(const ManifestQuery& q) const {
  // Sorted by name.
  const std::array<std::pair<std::string_view, const std::string*>, 4> params{
      {{"arch", &q.arch}, {"channel", &q.channel}, {"platform", &q.platform}, {"version", &q.version}}};
  std::string url = address_;
  std::string fragment;
  // The fragment is set aside, since a query appended after "#" would belong to it; placeholders
  // inside it stay unexpanded.
  if (auto hash = url.find('#'); hash != std::string::npos) {
    fragment = url.substr(hash);
    url.resize(hash);
  }
  std::string added;
  for (const auto& [name, value] : params) {
    std::string placeholder = fmt::format("{{{{{}}}}}", name);
    bool replaced = false;
    for (auto at = url.find(placeholder); at != std::string::npos; at = url.find(placeholder, at)) {
      std::string escaped = QueryEscape(*value);
      url.replace(at, placeholder.size(), escaped);
      // Continues behind the inserted value, so this loop never rescans it.
      at += escaped.size();
      replaced = true;
    }
    auto qmark = url.find('?');
    std::string_view existing = qmark == std::string::npos ? "" : std::string_view(url).substr(qmark + 1);
    // A placeholder anywhere, even in the path, counts as sending the parameter.
    if (replaced || queryHas(existing, name)) continue;
    added += fmt::format("{}{}={}", added.empty() ? "" : "&", name, QueryEscape(*value));
  }
  if (!added.empty()) {
    // "/m" gains "?", "/m?a=1" gains "&", and "/m?" needs neither.
    auto qmark = url.find('?');
    if (qmark == std::string::npos) url += "?";
    else if (qmark + 1 < url.size() && !url.ends_with('&')) url += "&";
    url += added;
  }
  return url + fragment;
}

}  // namespace vv::update
