#pragma once
// The manifest's address: the server's update source plus the query that
// tells it who asks.
#include <string>
#include <string_view>

#include "base/error.h"

namespace vv::update {

struct ManifestQuery {
  std::string arch, channel, platform, version;
};

// The configured server (trimmed; defaultOrigin when empty) without trailing
// "/", followed by "/print-agent/update-manifest".
std::string UpdateSource(std::string_view configuredServer, std::string_view defaultOrigin);

// A manifest source for one channel, checked once when it is made.
class ManifestSource {
 public:
  // Fails when the address is not an http or https address.
  static Result<ManifestSource> New(std::string address, std::string channel);

  const std::string& Channel() const { return channel_; }

  // The address to request: each "{{name}}" placeholder replaced by its
  // escaped value, the other parameters added to the query (sorted by name)
  // after those the address already has, which stay as they are.
  std::string RequestURL(const ManifestQuery& query) const;

 private:
  ManifestSource(std::string address, std::string channel)
      : address_(std::move(address)), channel_(std::move(channel)) {}
  std::string address_, channel_;
};

}  // namespace vv::update
