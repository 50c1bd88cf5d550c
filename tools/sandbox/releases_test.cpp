// Publishing a release and the agent's side of self-update, with the real
// update component fetching from the sandbox.
#include <gtest/gtest.h>

#include <filesystem>

#include "sandbox/test_support.h"
#include "update/archive.h"
#include "update/test_support.h"
#include "update/updater.h"
#include "update/verify.h"

namespace vv::sandbox {
namespace {

using testing::Answer;
using testing::Sandbox;
namespace ut = update::testing;
namespace stdfs = std::filesystem;

// Release 1.0.0 installed in a temporary apps folder, 1.1.0 ready to publish.
class Releases : public ::testing::Test {
 protected:
  Sandbox sb;
  ut::TempDir dir;
  std::string apps = dir / "apps";
  std::string folder = apps + "/vedadu-vevad";
  std::string next = dir / "vedadu-vevad-1.1.0.tar.gz";

  void SetUp() override {
    ut::WriteArchive(dir / "installed.tgz", ut::ReleaseEntries("vedadu-vevad", "vedadu-vevad-cli", "1.0.0"));
    stdfs::create_directories(apps);
    ASSERT_TRUE(update::ExtractSingleFolder(dir / "installed.tgz", apps));
    ut::WriteArchive(next, ut::ReleaseEntries("vedadu-vevad-1.1.0", "vedadu-vevad-cli", "1.1.0"));
  }

  Answer publish(const std::string& extra = "") {
    return sb.Admin("POST", "releases", R"({"version":"v1.1.0","file":")" + next + "\"" + extra + "}");
  }

  std::unique_ptr<update::Updater> updater() {
    update::Options o;
    o.currentVersion = "1.0.0";
    o.source = *update::ManifestSource::New(update::UpdateSource(sb.server().URL() + "/", ""), "stable");
    o.executable = folder + "/vedadu-vevad-cli";
    return std::make_unique<update::Updater>(std::move(o));
  }

  std::string installed() { return ut::ReadFile(folder + "/.vedadu-vevad-release"); }
};

TEST_F(Releases, PublishedReleaseIsOfferedAndInstalls) {
  EXPECT_EQ(sb.Call("GET", "/print-agent/update-manifest").status, 404) << "nothing published yet";

  Answer published = publish(R"(,"notes":"faster")");
  ASSERT_EQ(published.status, 200) << published.body;
  std::string bytes = ut::ReadFile(next);
  const json::Value* release = published.json.Find("release");
  ASSERT_TRUE(release);
  EXPECT_EQ(release->Find("version")->text, "1.1.0");
  EXPECT_EQ(release->Find("size")->text, std::to_string(bytes.size()));
  auto digest = update::FileDigest(next, "sha256");
  EXPECT_EQ(release->Find("digest")->text, update::EncodeBase64(*digest));

  Answer manifest = sb.Call("GET", "/print-agent/update-manifest?version=1.0.0");
  ASSERT_EQ(manifest.status, 200);
  auto parsed = update::ParseManifest(manifest.body);
  ASSERT_TRUE(parsed) << manifest.body;
  EXPECT_EQ(parsed->notes, "faster");
  ASSERT_EQ(parsed->artifacts.size(), 1u);
  EXPECT_EQ(parsed->artifacts[0].url, "releases/1.1.0/vedadu-vevad-1.1.0.tar.gz");

  auto u = updater();
  auto found = u->Check(Context::Background());
  ASSERT_TRUE(found && *found) << (found ? "no update" : found.error().Message());
  ASSERT_TRUE(u->DownloadAndInstall(Context::Background()));
  EXPECT_EQ(installed(), "1.1.0\n");

  Answer state = sb.Admin("GET", "state");
  EXPECT_EQ(testing::At(state.json, {"release", "downloads"})->text, "1");
  EXPECT_EQ(testing::At(state.json, {"requests"})->items.back().Find("path")->text,
            "/print-agent/releases/1.1.0/vedadu-vevad-1.1.0.tar.gz");
}

TEST_F(Releases, FaultsLeaveTheOldReleaseInstalled) {
  ASSERT_EQ(publish().status, 200);
  struct Case {
    const char* what;
    const char* path;  // admin endpoint
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {"wrong digest", "releases/faults", R"({"wrong_digest":true})", "artifact digest mismatch"},
      {"dropped halfway", "releases/faults", R"({"wrong_digest":false,"drop_downloads":1})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(sb.Admin("POST", c.path, c.body).status, 200);
    auto u = updater();
    ASSERT_TRUE(u->Check(Context::Background()));
    auto r = u->DownloadAndInstall(Context::Background());
    ASSERT_FALSE(r);
    if (c.error) {
      EXPECT_EQ(r.error().Message(), c.error);
    }
    EXPECT_EQ(installed(), "1.0.0\n");
  }
  // With the faults used up, the same release installs.
  auto u = updater();
  ASSERT_TRUE(u->Check(Context::Background()));
  EXPECT_TRUE(u->DownloadAndInstall(Context::Background()));
  EXPECT_EQ(installed(), "1.1.0\n");
}

TEST_F(Releases, ManifestFaultsAndValidation) {
  ASSERT_EQ(publish().status, 200);
  for (int status : {404, 500}) {
    ASSERT_EQ(sb.Admin("POST", "faults",
                       R"({"status":)" + std::to_string(status) + R"(,"path_prefix":"/print-agent/update-manifest"})")
                  .status,
              200);
    auto r = updater()->Check(Context::Background());
    if (status == 404) {
      ASSERT_TRUE(r);
      EXPECT_FALSE(r->has_value());
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), "endpoint: manifest request failed: HTTP 500");
    }
  }
  EXPECT_EQ(sb.Admin("POST", "releases", R"({"version":"1.x","file":"/etc/hostname"})").status, 422);
  EXPECT_EQ(sb.Admin("POST", "releases", R"({"version":"1.2.0","file":"/nonexistent"})").status, 422);
  EXPECT_EQ(sb.Admin("POST", "releases", R"({"version":"1.2.0","file":")" + next + R"(","filename":"../x"})").status,
            422);
  EXPECT_EQ(sb.Admin("DELETE", "releases").status, 200);
  EXPECT_EQ(sb.Call("GET", "/print-agent/update-manifest").status, 404);
  EXPECT_EQ(sb.Admin("POST", "releases/faults", R"({"wrong_digest":true})").status, 404);
}

}  // namespace
}  // namespace vv::sandbox
