/*
 * Feeds small JSON manifests through ParseManifest and Evaluate and checks the offer, the chosen
 * artifact or the exact error text. The evaluate helper fixes the build, the running version
 * 1.2.30 and the manifest's address, so a case spells out just what it varies. A last test covers
 * the other end, how the request address for the manifest is put together.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>

#include "update/source.h"

namespace vv::update {
namespace {

const Target kMac{"darwin", "amd64"};
const Target kLinux{"linux", "amd64"};
// Base for relative artifact addresses. Its folder and its query are there to show which parts a
// resolved address takes over.
const char* kURL = "https://updates.example/print-agent/update-manifest?version=1.2.30";

// Errors of both steps come back through the same result, so a case need not say which one refuses
// the manifest.
Result<std::optional<Release>> evaluate(const std::string& body, const Target& target = kLinux,
                                        const std::string& current = "1.2.30") {
  auto m = ParseManifest(body);
  if (!m) return Fail(m.error());
  return Evaluate(*m, current, target, kURL);
}

// Success gives "", so comparing with an expected message also fails when no error occurred.
std::string errorOf(const Result<std::optional<Release>>& r) { return r ? "" : r.error().Message(); }

TEST(Manifest, OffersOnlyNewerStableReleases) {
  // Without platform and architecture this artifact fits each build, which leaves version and
  // channel to decide.
  const std::string artifacts = R"("artifacts":[{"url":"https://cdn.example/a.tar.gz"}])";
  struct Case {
    std::string body;
    const char* offered;  // nullptr: nothing offered
  };
  // 1.2.4 against 1.2.30 shows that the parts compare as numbers: 4 is below 30, although as text
  // "1.2.4" sorts after "1.2.30". A version that cannot be read is passed over without an error.
  const Case cases[] = {
      {R"({"version":"v1.2.31",)" + artifacts + "}", "1.2.31"},
      {R"({"version":"1.2.30",)" + artifacts + "}", nullptr},
      {R"({"version":"1.2.4",)" + artifacts + "}", nullptr},
      {R"({"version":"1.3.0","channel":"beta",)" + artifacts + "}", nullptr},
      {R"({"version":"1.3.0","channel":"Stable",)" + artifacts + "}", "1.3.0"},
      {R"({"version":"not-a-version",)" + artifacts + "}", nullptr},
      // Nothing offered needs no artifact at all.
      {R"({"version":"1.0.0","artifacts":[]})", nullptr},
  };
  for (const auto& c : cases) {
    auto r = evaluate(c.body);
    // Two layers are checked: the result must be free of errors in each case, and the optional
    // inside tells whether something is offered.
    ASSERT_TRUE(r) << c.body << ": " << r.error().Message();
    if (c.offered) {
      ASSERT_TRUE(r->has_value()) << c.body;
      EXPECT_EQ((*r)->version, c.offered);
    } else {
      EXPECT_FALSE(r->has_value()) << c.body;
    }
  }
}

TEST(Manifest, ReadErrors) {
  struct Case {
    const char* body;
    const char* error;
  };
  // The artifact cases use 9.0.0, well above 1.2.30, because an older version would end in
  // "nothing offered" before its artifacts were looked at. The last one starts from v9.0.0 to show
  // that messages drop the "v".
  const Case cases[] = {
      {R"({"schemaVersion":2,"version":"9.0.0"})", "endpoint: manifest schemaVersion 2 is newer than supported version 1"},
      {R"({"schemaVersion":1,"artifacts":[]})", "endpoint: manifest missing version"},
      {R"({"version":"  "})", "endpoint: manifest missing version"},
      {R"({"version":"9.0.0","artifacts":[{"arch":"arm64","url":"x"}]})",
       "endpoint: manifest 9.0.0 has no artifact for linux/amd64"},
      {R"({"version":"9.0.0","artifacts":[{"platform":"linux"}]})", "endpoint: artifact for linux/amd64 has no url"},
      {R"({"version":"v9.0.0","artifacts":[{"url":"ftp://files.example/a.tgz"}]})",
       "endpoint: manifest 9.0.0, artifact for linux/amd64: unsupported scheme \"ftp\""},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(evaluate(c.body)), c.error) << c.body;
  auto bad = ParseManifest(R"({"version":1})");
  ASSERT_FALSE(bad);
  // Compares just the beginning, leaving the rest of the decoder's wording free.
  EXPECT_TRUE(bad.error().Message().starts_with("endpoint: decode manifest: json: cannot unmarshal number"));
}

TEST(Manifest, ChoosesFirstMatchingArtifact) {
  // The order matters: the general entry stands last, since in front it would win for both builds.
  // The windows entry names no architecture, so its platform alone rules it out.
  const char* body = R"({"version":"9.0.0","artifacts":[
      {"platform":"windows","url":"https://cdn.example/win.zip"},
      {"platform":"MacOS","arch":"x86_64","url":"https://cdn.example/mac.zip"},
      {"url":"https://cdn.example/any.tgz"}]})";
  // MacOS and x86_64 match darwin and amd64 through the synonyms, regardless of case.
  auto mac = evaluate(body, kMac);
  ASSERT_TRUE(mac && *mac);
  EXPECT_EQ((*mac)->artifact.url, "https://cdn.example/mac.zip");
  // Here the mac artifact does not fit; the one without platform does.
  auto linux = evaluate(body, kLinux);
  ASSERT_TRUE(linux && *linux);
  EXPECT_EQ((*linux)->artifact.url, "https://cdn.example/any.tgz");

  // No platform is named here, so the architecture alone excludes the artifact.
  auto armOnly = evaluate(R"({"version":"9.0.0","artifacts":[{"arch":"arm64","url":"a"}]})", kMac);
  EXPECT_EQ(errorOf(armOnly), "endpoint: manifest 9.0.0 has no artifact for darwin/amd64");
  for (const char* word : {"x64", "AMD64", "x86_64"}) EXPECT_TRUE(ArchMatches(word, "amd64")) << word;
  for (const char* word : {"aarch64", "ARM64"}) EXPECT_TRUE(ArchMatches(word, "arm64")) << word;
  for (const char* word : {"darwin", "macos", "Mac", "OSX"}) EXPECT_TRUE(PlatformMatches(word, "darwin")) << word;
  EXPECT_FALSE(PlatformMatches("darwin", "linux"));
}

TEST(Manifest, ResolvesAddressAndNames) {
  auto r = evaluate(R"({"version":"9.0.0","name":"Nine","publishedAt":"2026-12-01T10:00:00Z",
      "metadata":{"k":[1]},"artifacts":[{"url":"../files/Agent-9.TGZ?sig=1"}]})");
  ASSERT_TRUE(r && *r) << errorOf(r);
  const Release& rel = **r;
  // From /print-agent/update-manifest, ".." climbs to the root. The artifact's own query stays,
  // while the manifest's version parameter is not carried over.
  EXPECT_EQ(rel.artifact.url, "https://updates.example/files/Agent-9.TGZ?sig=1");
  // The name is cut from the path without the query and keeps its case; the type derived from it
  // is lowered.
  EXPECT_EQ(rel.artifact.filename, "Agent-9.TGZ");
  EXPECT_EQ(rel.artifact.filetype, "tgz");
  EXPECT_EQ(rel.name, "Nine");
  EXPECT_EQ(rel.publishedAt, std::chrono::sys_days{std::chrono::December / 1 / 2026} + std::chrono::hours(10));
  // Metadata is handed through as parsed JSON: k is still a list with one element.
  EXPECT_EQ(rel.metadata.Find("k")->items.size(), 1u);

  // Given names win; an unreadable time is unknown, not an error.
  auto named = evaluate(R"({"version":"9.0.0","publishedAt":"yesterday",
      "artifacts":[{"url":"/dl/x","filename":"agent.zip","filetype":"zip"}]})");
  ASSERT_TRUE(named && *named);
  // A leading slash replaces the whole path of the manifest's address and keeps its host.
  EXPECT_EQ((*named)->artifact.url, "https://updates.example/dl/x");
  EXPECT_EQ((*named)->artifact.filename, "agent.zip");
  EXPECT_FALSE((*named)->publishedAt.has_value());
  auto bare = evaluate(R"({"version":"9.0.0","artifacts":[{"url":"https://cdn.example/dl/agent"}]})");
  ASSERT_TRUE(bare && *bare);
  // The last segment "agent" has no dot, and the dots in the host name must not count.
  EXPECT_EQ((*bare)->artifact.filetype, "");
}

TEST(ManifestSource, BuildsRequestAddress) {
  // Surrounding spaces and all trailing slashes go before the fixed path is added; an empty
  // address falls back to the default.
  EXPECT_EQ(UpdateSource("  https://api.example//  ", "https://default.example"),
            "https://api.example/print-agent/update-manifest");
  EXPECT_EQ(UpdateSource("", "https://default.example/"), "https://default.example/print-agent/update-manifest");

  // The space in the version makes the encoding visible: it must arrive as "+" in the query.
  const ManifestQuery q{"amd64", "stable", "linux", "1.2.3 beta"};
  struct Case {
    const char* address;
    const char* url;
  };
  // A parameter the address already has keeps its value, so channel=beta is not joined by
  // channel=stable. A value used through a placeholder is not repeated as a parameter:
  // {{platform}} and {{arch}} leave just channel and version to add.
  const Case cases[] = {
      {"https://a.example/m", "https://a.example/m?arch=amd64&channel=stable&platform=linux&version=1.2.3+beta"},
      {"https://a.example/m?key=v&channel=beta",
       "https://a.example/m?key=v&channel=beta&arch=amd64&platform=linux&version=1.2.3+beta"},
      {"https://a.example/{{platform}}/{{arch}}/m.json",
       "https://a.example/linux/amd64/m.json?channel=stable&version=1.2.3+beta"},
      {"https://a.example/m?v={{version}}", "https://a.example/m?v=1.2.3+beta&arch=amd64&channel=stable&platform=linux"},
  };
  for (const auto& c : cases) {
    auto source = ManifestSource::New(c.address, "stable");
    ASSERT_TRUE(source) << c.address;
    EXPECT_EQ(source->RequestURL(q), c.url);
  }
  // Unusable addresses are refused when the source is created, before a request is built.
  EXPECT_FALSE(ManifestSource::New("ftp://a.example/m", "stable"));
  EXPECT_FALSE(ManifestSource::New("not an address", "stable"));
}

}  // namespace
}  // namespace vv::update
