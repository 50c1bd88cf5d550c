// Publishing a release and the agent's side of self-update, with the real
// update component fetching from the sandbox.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/proc.h"
#include "base/base64.h"
#include "sandbox/releases.h"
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
  // Members are initialised in the order they are declared: apps needs dir, and folder needs apps,
  // so they must not be reordered.
  std::string apps = dir / "apps";
  std::string folder = apps + "/vedadu-vevad";
  std::string next = dir / "vedadu-vevad-1.1.0.tar.gz";

  // The installed archive stays on disk after unpacking, because HostileAndBrokenReleases unpacks
  // it again for each of its cases.
  void SetUp() override {
    ut::WriteArchive(dir / "installed.tgz", ut::ReleaseEntries("vedadu-vevad", "vedadu-vevad-cli", "1.0.0"));
    stdfs::create_directories(apps);
    ASSERT_TRUE(update::ExtractSingleFolder(dir / "installed.tgz", apps));
    ut::WriteArchive(next, ut::ReleaseEntries("vedadu-vevad-1.1.0", "vedadu-vevad-cli", "1.1.0"));
  }

  // extra is pasted in just before the closing brace, so it must be empty or start with a comma:
  // ,"sign":true gives {"version":"v1.1.0","file":"...","sign":true}.
  Answer publish(const std::string& extra = "") {
    return sb.Admin("POST", "releases", R"({"version":"v1.1.0","file":")" + next + "\"" + extra + "}");
  }

  update::Options options() {
    update::Options o;
    o.currentVersion = "1.0.0";
    o.source = *update::ManifestSource::New(update::UpdateSource(sb.server().URL() + "/", ""), "stable");
    o.executable = folder + "/vedadu-vevad-cli";
    // The restart only swaps the release in; starting it is recorded.
    o.exec = [](const update::ExecPlan&) -> Result<> { return {}; };
    return o;
  }
  std::unique_ptr<update::Updater> updater() { return std::make_unique<update::Updater>(options()); }

  // The marker file's text includes its line break, so expected values end in "\n".
  std::string installed() { return ut::ReadFile(folder + "/.vedadu-vevad-release"); }
};

TEST_F(Releases, PublishedReleaseIsOfferedAndInstalls) {
  EXPECT_EQ(sb.Call("GET", "/print-agent/update-manifest").status, 404) << "nothing published yet";

  Answer published = publish(R"(,"notes":"faster")");
  ASSERT_EQ(published.status, 200) << published.body;
  std::string bytes = ut::ReadFile(next);
  const json::Value* release = published.json.Find("release");
  ASSERT_TRUE(release);
  // Published as v1.1.0, reported without the v.
  EXPECT_EQ(release->Find("version")->text, "1.1.0");
  EXPECT_EQ(release->Find("size")->text, std::to_string(bytes.size()));
  // FileDigest gives raw bytes, while the release carries them in Base64, so the expected value is
  // encoded before comparing.
  auto digest = update::FileDigest(next, "sha256");
  EXPECT_EQ(release->Find("digest")->text, base64::Encode(*digest));

  Answer manifest = sb.Call("GET", "/print-agent/update-manifest?version=1.0.0");
  ASSERT_EQ(manifest.status, 200);
  auto parsed = update::ParseManifest(manifest.body);
  ASSERT_TRUE(parsed) << manifest.body;
  EXPECT_EQ(parsed->notes, "faster");
  ASSERT_EQ(parsed->artifacts.size(), 1u);
  // The address is relative. The request path checked at the end of this test shows it resolved
  // below /print-agent/, next to the manifest.
  EXPECT_EQ(parsed->artifacts[0].url, "releases/1.1.0/vedadu-vevad-1.1.0.tar.gz");

  auto u = updater();
  auto found = u->Check(Context::Background());
  // Two layers are tested: the outer one is empty when the check failed, the inner one when it
  // succeeded but found no update.
  ASSERT_TRUE(found && *found) << (found ? "no update" : found.error().Message());
  ASSERT_TRUE(u->DownloadAndInstall(Context::Background()));
  ASSERT_TRUE(u->Restart(Context::Background(), nullptr));
  EXPECT_EQ(installed(), "1.1.0\n");

  Answer state = sb.Admin("GET", "state");
  EXPECT_EQ(testing::At(state.json, {"release", "downloads"})->text, "1");
  // The last request listed is the updater's download, not the admin call that reads the state.
  EXPECT_EQ(testing::At(state.json, {"requests"})->items.back().Find("path")->text,
            "/print-agent/releases/1.1.0/vedadu-vevad-1.1.0.tar.gz");
}

// Hostile and broken releases against the real update component: what it
// answers, that the release installed afterwards starts and is the one
// expected, and which versions are remembered as rejected.
TEST_F(Releases, HostileAndBrokenReleases) {
  const std::string name = "vedadu-vevad-1.1.0", program = "vedadu-vevad-cli";
  // Only the version passed on changes; the folder name stays at 1.1.0. Extra entries go after the
  // regular ones, so a case can add to an otherwise complete release.
  auto release = [&](std::vector<ut::Entry> extra = {}, const std::string& version = "1.1.0") {
    auto entries = ut::ReleaseEntries(name, program, version);
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  };
  // The ELF machine field is two bytes at offset 18, low byte first, so 183 and 0 read as 183 + 0
  // * 256 = 183, the number the expected error names.
  auto otherArch = [&] {
    std::string arm = ut::ReleaseProgram("1.1.0");
    arm[18] = static_cast<char>(183);  // e_machine: EM_AARCH64
    arm[19] = 0;
    return std::vector<ut::Entry>{ut::Dir(name + "/"), ut::File(name + "/" + program, arm, 0755),
                                  ut::File(name + "/.vedadu-vevad-release", "1.1.0\n")};
  };
  // Filler of 150 << 10 = 153600 bytes, computed rather than random so that each run packs the
  // same data. For i = 1 the product shifted by 13 is 324027, whose low byte is 187.
  std::string noise(150 << 10, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string key = *base64::Decode(SigningPublicKey());

  // One release to publish and what the updater should make of it. publish follows the comma rule
  // of the fixture's publish(), faults is a whole JSON body or empty for no call, and error is
  // compared as a prefix. The defaults of the last two members suit a release that installs:
  // downloaded once and not rejected.
  struct Case {
    std::string what;
    std::vector<ut::Entry> entries;
    std::string publish, faults;  // extra publish members; release faults
    std::string key;              // the build's update key
    std::string error;            // "" when it installs; "-" when nothing is offered
    bool rejected = false;
    // Refused releases count one download too, since they are turned down only after the file was
    // fetched. Just the case with nothing offered expects 0.
    int downloads = 1;
  };
  // In the row with manifest_version 9.9.9, for example, the file holds program 1.1.0, the updater
  // is offered 9.9.9, and the mismatch shows once the new program reports its version. 9.9.9 is
  // then the version expected to be remembered as rejected.
  const std::vector<Case> cases = {
      {"no file ending in the address", release(), "", R"({"unnamed_url":true})", "", ""},
      {"manifest version is not the program's", release(), "", R"({"manifest_version":"9.9.9"})", "",
       "the new program reports version \"1.1.0\", not the offered \"9.9.9\"", true},
      {"an older program under a newer version", release({}, "0.9.0"), "", "", "",
       "the new program reports version \"0.9.0\", not the offered \"1.1.0\"", true},
      {"an older version", release(), "", R"({"manifest_version":"0.9.0"})", "", "-", false, 0},
      {"another architecture", otherArch(), "", "", "",
       "the new program \"" + apps + "/.vedadu-vevad-update-vedadu-vevad-XXXXXX/unpacked/" + name + "/" + program +
           "\" is built for another architecture (ELF machine 183)",
       true},
      {"chained links", release({ut::Dir(name + "/d/"), ut::Symlink(name + "/d/up", ".."),
                                 ut::Symlink(name + "/out", "d/up/../../etc")}),
       "", "", "", "archive entry \"" + name + "/d/up\" is a link", true},
      {"a link as the program",
       {ut::Dir(name + "/"), ut::File(name + "/real", ut::ReleaseProgram("1.1.0"), 0755),
        ut::Symlink(name + "/" + program, "real"), ut::File(name + "/.vedadu-vevad-release", "1.1.0\n")},
       "", "", "", "archive entry \"" + name + "/" + program + "\" is a link", true},
      {"signed for the build", release(), R"(,"sign":true)", "", key, ""},
      {"signed over another version", release(), R"(,"sign":true)", R"({"signed_version":"1.0.9"})", key,
       "artifact signature does not match", true},
      {"unsigned for a build with a key", release(), "", "", key, "artifact has no signature", true},
      {"a hex digest", release(), "", R"({"hex_digest":true})", "", ""},
      {"served at 50 KB/s, longer than any request limit", release({ut::File(name + "/noise", noise)}), "",
       R"({"rate":51200})", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Release 1.0.0 installed afresh, nothing remembered.
    stdfs::remove_all(apps);
    stdfs::create_directories(apps);
    ASSERT_TRUE(update::ExtractSingleFolder(dir / "installed.tgz", apps));
    // Most cases offer the same 1.1.0, so a rejection left over from an earlier one would falsify
    // the Rejected check below.
    stdfs::remove(dir / "rejected");
    ut::WriteArchive(next, c.entries);
    // Publishing comes before setting faults, which need a release to apply to. The table also
    // relies on a new publish dropping the previous case's faults and download count: each row
    // states its own values from zero.
    ASSERT_EQ(publish(c.publish).status, 200);
    if (!c.faults.empty()) {
      ASSERT_EQ(sb.Admin("POST", "releases/faults", c.faults).status, 200);
    }

    update::Options o = options();
    o.publicKey = c.key;
    o.rejectedFile = dir / "rejected";
    // Far below the time the slow download takes: only a stall may end it.
    o.requestTimeout = o.stallTimeout = std::chrono::seconds(1);
    // The options are moved into the updater, so o must not be read after this line.
    update::Updater u(std::move(o));
    auto found = u.Check(Context::Background());
    ASSERT_TRUE(found) << found.error().Message();
    if (c.error == "-") {
      EXPECT_FALSE(found->has_value());
    } else {
      ASSERT_TRUE(found->has_value());
      auto r = u.DownloadAndInstall(Context::Background());
      if (c.error.empty()) {
        EXPECT_TRUE(r) << r.error().Message();
        // Installing alone does not change the apps folder's release for these checks; Restart
        // swaps it in. Refused releases never get here, so 1.0.0 must still be in place.
        EXPECT_TRUE(u.Restart(Context::Background(), nullptr));
      } else if (r) {
        ADD_FAILURE() << "installed";
      } else {
        // The text searched for is 34 characters long, so the six characters from at + 34 are the
        // random part. They become XXXXXX, as the table writes them.
        std::string got = r.error().Message();
        // The staging folder's name is random.
        if (auto at = got.find(".vedadu-vevad-update-vedadu-vevad-"); at != std::string::npos)
          got.replace(at + 34, 6, "XXXXXX");
        EXPECT_TRUE(got.starts_with(c.error)) << got;
      }
      // Asked by the offered version, which a manifest_version fault can make differ from the one
      // in the archive.
      EXPECT_EQ(u.Rejected((*found)->version), c.rejected);
    }
    // Whatever happened, the release in the folder starts and is the one expected.
    const std::string expected = c.error.empty() ? "1.1.0" : "1.0.0";
    EXPECT_EQ(installed(), expected + "\n");
    // Running the program shows more than the marker file does: the two could disagree after a
    // partial swap.
    auto started = proc::Run(Context::Background(), {.argv = {folder + "/" + program, "--version"}});
    EXPECT_EQ(started.out, expected + "\n") << started.Combined();
    EXPECT_EQ(testing::At(sb.Admin("GET", "state").json, {"release", "downloads"})->text,
              std::to_string(c.downloads));
  }
}

// What the download fault switches do to what is served, seen over plain
// HTTP. (How the updater meets such downloads is its own tests' concern.)
TEST_F(Releases, DownloadFaultSwitchesChangeWhatIsServed) {
  ASSERT_EQ(publish().status, 200);
  const std::string bytes = ut::ReadFile(next), digest = *update::FileDigest(next, "sha256");
  // Fetches the manifest anew on each call, so the result reflects the fault switches set just
  // before. A manifest that does not parse is recorded as a failure and yields an empty artifact
  // instead of being dereferenced.
  auto artifact = [&] {
    auto m = update::ParseManifest(sb.Call("GET", "/print-agent/update-manifest").body);
    EXPECT_TRUE(m && m->artifacts.size() == 1);
    return m ? m->artifacts.at(0) : update::Artifact{};
  };
  const std::string path = "/print-agent/" + artifact().url;
  // The bytes that arrive before the connection ends, from offset on.
  auto download = [&](size_t offset) {
    httplib::Headers headers;
    // An open-ended range: offset 100 asks for "bytes=100-", everything from the byte at index 100
    // on.
    if (offset > 0) headers.emplace("Range", "bytes=" + std::to_string(offset) + "-");
    std::string got;
    (void)sb.client().Get(path, headers, [&](const char* data, size_t n) {
      got.append(data, n);
      return true;
    });
    // The request's own result is ignored, because a dropped connection makes it fail although the
    // bytes received until then are what the test compares.
    return got;
  };

  EXPECT_EQ(artifact().digest, base64::Encode(digest));
  ASSERT_EQ(sb.Admin("POST", "releases/faults", R"({"wrong_digest":true})").status, 200);
  const std::string wrong = artifact().digest;
  EXPECT_NE(wrong, base64::Encode(digest));
  // With the right length the digest can fail only by comparison, not by its form. A value that
  // does not decode counts as length 0 and fails here.
  EXPECT_EQ(base64::Decode(wrong).value_or("").size(), digest.size()) << "a digest of the right form";
  // wrong_digest is switched off in the same request, so the hex form is checked against the true
  // digest.
  ASSERT_EQ(sb.Admin("POST", "releases/faults", R"({"wrong_digest":false,"hex_digest":true})").status, 200);
  EXPECT_EQ(artifact().digest, update::EncodeHex(digest));

  // The next two downloads end halfway through what was asked, the third is whole.
  ASSERT_EQ(sb.Admin("POST", "releases/faults", R"({"drop_downloads":2})").status, 200);
  EXPECT_EQ(download(0), bytes.substr(0, bytes.size() / 2));
  // Half of what remains after the offset, rounded down: a file of 1001 bytes would give (1001 -
  // 100) / 2 = 450 bytes, starting at index 100.
  EXPECT_EQ(download(100), bytes.substr(100, (bytes.size() - 100) / 2));
  EXPECT_EQ(download(0), bytes);
  // Both cut downloads count as well as the whole one; the manifest requests in between do not.
  EXPECT_EQ(testing::At(sb.Admin("GET", "state").json, {"release", "downloads"})->text, "3");
}

TEST_F(Releases, ManifestFaultsAndValidation) {
  ASSERT_EQ(publish().status, 200);
  for (int status : {404, 500}) {
    // The rule gives no number of uses and must be spent by the one check that follows: TakeFault
    // picks the first match, so a leftover 404 would hide the 500 of the next round.
    ASSERT_EQ(sb.Admin("POST", "faults",
                       R"({"status":)" + std::to_string(status) + R"(,"path_prefix":"/print-agent/update-manifest"})")
                  .status,
              200);
    auto r = updater()->Check(Context::Background());
    // A 404 reads as no update being available, while a 500 is reported as an error of the check.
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
  // The file exists and the version is well formed, so the refusal comes from the filename, which
  // would step out of its folder.
  EXPECT_EQ(sb.Admin("POST", "releases", R"({"version":"1.2.0","file":")" + next + R"(","filename":"../x"})").status,
            422);
  EXPECT_EQ(sb.Admin("DELETE", "releases").status, 200);
  EXPECT_EQ(sb.Call("GET", "/print-agent/update-manifest").status, 404);
  // Release faults belong to a published release, so after the deletion there is nothing to set
  // them on.
  EXPECT_EQ(sb.Admin("POST", "releases/faults", R"({"wrong_digest":true})").status, 404);
}

}  // namespace
}  // namespace vv::sandbox
