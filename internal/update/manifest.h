#pragma once
// The update manifest the server publishes, and what it means for this
// build: whether it offers a newer release and which artifact to fetch.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json_codec.h"
#include "base/time.h"

namespace vv::update {

inline constexpr int kSupportedSchemaVersion = 1;

struct Artifact {
  std::string url, filename, filetype;
  int64_t size = 0;
  std::string platform, arch;
  std::string digestAlgo, digest;
  std::string signatureAlgo, signature;

  static auto jsonFields() {
    using T = Artifact;
    return std::tuple{json::F("url", &T::url),
                      json::F("filename", &T::filename, json::OmitEmpty),
                      json::F("filetype", &T::filetype, json::OmitEmpty),
                      json::F("size", &T::size, json::OmitEmpty),
                      json::F("platform", &T::platform, json::OmitEmpty),
                      json::F("arch", &T::arch, json::OmitEmpty),
                      json::F("digestAlgo", &T::digestAlgo, json::OmitEmpty),
                      json::F("digest", &T::digest, json::OmitEmpty),
                      json::F("signatureAlgo", &T::signatureAlgo, json::OmitEmpty),
                      json::F("signature", &T::signature, json::OmitEmpty)};
  }
};

struct Manifest {
  int64_t schemaVersion = 0;
  std::string version, channel, name, notes, publishedAt;
  std::vector<Artifact> artifacts;
  json::Value metadata;

  static auto jsonFields() {
    using T = Manifest;
    return std::tuple{json::F("schemaVersion", &T::schemaVersion),
                      json::F("version", &T::version),
                      json::F("channel", &T::channel, json::OmitEmpty),
                      json::F("name", &T::name, json::OmitEmpty),
                      json::F("notes", &T::notes, json::OmitEmpty),
                      json::F("publishedAt", &T::publishedAt, json::OmitEmpty),
                      json::F("artifacts", &T::artifacts),
                      json::F("metadata", &T::metadata, json::OmitEmpty)};
  }
};

// The words this build matches artifacts by ("linux"/"amd64" here).
struct Target {
  std::string platform, arch;
};
Target ThisTarget();
bool PlatformMatches(std::string_view artifactPlatform, std::string_view ours);
bool ArchMatches(std::string_view artifactArch, std::string_view ours);

// A newer release with the artifact chosen for this build; the artifact's
// url is absolute and filename and filetype are filled in.
struct Release {
  std::string version;  // without a leading "v"
  std::string name, notes;
  std::optional<WallTime> publishedAt;  // nullopt when missing or unreadable
  json::Value metadata;
  Artifact artifact;
};

// Reads a manifest body: "endpoint: ..." errors for what cannot be used.
Result<Manifest> ParseManifest(std::string_view body);

// What the manifest offers a build of currentVersion on target: a release
// when it is on the stable channel and strictly newer, nothing otherwise.
// manifestURL is the address the manifest came from; relative artifact
// addresses are read against it.
Result<std::optional<Release>> Evaluate(const Manifest& manifest, std::string_view currentVersion,
                                        const Target& target, std::string_view manifestURL);

}  // namespace vv::update
