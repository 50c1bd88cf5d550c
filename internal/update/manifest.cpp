/*
 * Turns the text of an update manifest into an offer for one build. ParseManifest decodes and
 * checks what concerns the manifest as a whole; Evaluate then weighs channel and version, picks an
 * artifact by platform and architecture and completes its address and names. An empty optional
 * means there is nothing to offer, while an error means the manifest cannot serve this build.
 */
#include "update/manifest.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/text.h"
#include "update/url.h"
#include "update/version.h"

namespace vv::update {
namespace {

bool oneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](auto w) { return text::EqualFoldASCII(word, w); });
}

// The synonyms each of our platform and architecture words accepts.
bool matchesWord(std::string_view given, std::string_view ours) {
  // An artifact that names no platform or architecture fits every build. The synonyms apply to the
  // artifact's word alone; ours must be spelled exactly as below to get them.
  if (given.empty()) return true;
  if (ours == "darwin") return oneOf(given, {"darwin", "macos", "mac", "osx"});
  if (ours == "amd64") return oneOf(given, {"amd64", "x86_64", "x64"});
  if (ours == "arm64") return oneOf(given, {"arm64", "aarch64"});
  return text::EqualFoldASCII(given, ours);
}

// The last path segment of an absolute address, without its query.
std::string lastSegment(const std::string& url) {
  auto parts = ParseURL(url);
  if (!parts) return "";
  auto slash = parts->path.rfind('/');
  return slash == std::string::npos ? parts->path : parts->path.substr(slash + 1);
}

// Takes what follows the last dot, so a.tar.gz gives "gz"; a name without a dot gives "".
std::string extensionOf(std::string_view filename) {
  auto dot = filename.rfind('.');
  return dot == std::string_view::npos ? "" : text::ToLowerASCII(filename.substr(dot + 1));
}

// Works on its own copy of the artifact, so the manifest's entry keeps the values the server sent.
Result<Artifact> resolveArtifact(Artifact a, const Manifest& m, const Target& target, std::string_view manifestURL) {
  if (text::TrimSpace(a.url).empty())
    return Fail(fmt::format("endpoint: artifact for {}/{} has no url", target.platform, target.arch));
  auto resolved = ResolveURL(manifestURL, text::TrimSpace(a.url));
  if (!resolved) return Fail(Error::Wrap(resolved.error(), "endpoint: artifact url"));
  auto parts = ParseURL(*resolved);
  if (!parts) return Fail(Error::Wrap(parts.error(), "endpoint: artifact url"));
  // Checked after resolving, because a relative address has no scheme until it takes the
  // manifest's.
  if (parts->scheme != "http" && parts->scheme != "https") {
    auto cause = Error::New("unsupported scheme " + text::Quote(parts->scheme));
    return Fail(Error::Wrap(cause, fmt::format("endpoint: manifest {}, artifact for {}/{}", StripV(m.version),
                                               target.platform, target.arch)));
  }
  a.url = *resolved;
  // The file name must be settled first, since a missing file type is derived from it. Values
  // given in the manifest are kept.
  if (a.filename.empty()) a.filename = lastSegment(a.url);
  if (a.filetype.empty()) a.filetype = extensionOf(a.filename);
  return a;
}

}  // namespace

// Decided when the program is built: what is not Apple counts as linux, and what is not 64-bit ARM
// counts as amd64.
Target ThisTarget() {
#if defined(__APPLE__)
  std::string platform = "darwin";
#else
  std::string platform = "linux";
#endif
#if defined(__aarch64__) || defined(__arm64__)
  std::string arch = "arm64";
#else
  std::string arch = "amd64";
#endif
  return {platform, arch};
}

bool PlatformMatches(std::string_view artifactPlatform, std::string_view ours) {
  return matchesWord(artifactPlatform, ours);
}
bool ArchMatches(std::string_view artifactArch, std::string_view ours) { return matchesWord(artifactArch, ours); }

Result<Manifest> ParseManifest(std::string_view body) {
  auto m = json::Decode<Manifest>(body);
  if (!m) return Fail(Error::Wrap(m.error(), "endpoint: decode manifest"));
  // Comes before the version check, so a newer format is reported as such even if it lacks a
  // version. A manifest without schemaVersion keeps 0 and passes.
  if (m->schemaVersion > kSupportedSchemaVersion)
    return Fail(fmt::format("endpoint: manifest schemaVersion {} is newer than supported version {}",
                            m->schemaVersion, kSupportedSchemaVersion));
  if (text::TrimSpace(m->version).empty()) return Fail("endpoint: manifest missing version");
  return m;
}

Result<std::optional<Release>> Evaluate(const Manifest& m, std::string_view currentVersion, const Target& target,
                                        std::string_view manifestURL) {
  // A manifest without a channel counts as stable.
  if (!m.channel.empty() && !text::EqualFoldASCII(m.channel, "stable")) return std::nullopt;
  std::string version(StripV(text::TrimSpace(m.version)));
  // Decided before the artifacts are looked at, so an old manifest with an empty list is no error.
  if (!IsNewer(version, currentVersion)) return std::nullopt;

  // The first match wins, so a general entry listed early hides a more specific one after it.
  auto it = std::find_if(m.artifacts.begin(), m.artifacts.end(), [&](const Artifact& a) {
    return PlatformMatches(a.platform, target.platform) && ArchMatches(a.arch, target.arch);
  });
  if (it == m.artifacts.end())
    return Fail(fmt::format("endpoint: manifest {} has no artifact for {}/{}", version, target.platform, target.arch));
  // Addresses of artifacts that were not chosen are not examined.
  auto artifact = resolveArtifact(*it, m, target, manifestURL);
  if (!artifact) return Fail(artifact.error());

  // Filled by position, so the order must follow the fields of Release.
  Release r{version, m.name, m.notes, std::nullopt, m.metadata, *artifact};
  if (auto t = ParseRFC3339(m.publishedAt)) r.publishedAt = *t;
  return r;
}

}  // namespace vv::update
