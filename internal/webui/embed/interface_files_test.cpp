// The embedded interface against the source tree it was built from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/build_settings.h"
#include "webui/embedded_files.h"

namespace vv::webui {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as "" rather than throwing, so a missing source shows up as a
// difference in the comparison.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Files of frontend/ that are the interface (not its tests or build files).
bool isInterfaceFile(const std::string& rel) {
  const std::string name = fs::path(rel).filename().string();
  // The search for "/." refuses a file below a hidden folder, such as "js/.cache/a.js", whose own
  // name has no leading dot.
  return !rel.starts_with("tests/") && !rel.starts_with("node_modules/") && !name.starts_with(".") &&
         rel.find("/.") == std::string::npos && name != "CMakeLists.txt" && !name.ends_with(".cmake") &&
         rel != "icons.txt";
}

TEST(InterfaceFiles, CarryEveryFrontendFileByteForByte) {
  const fs::path src = VV_FRONTEND_SOURCE;
  const auto& files = InterfaceFiles();
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    // The generic form has "/" between folders on every platform, as the embedded paths and the
    // prefixes in isInterfaceFile do.
    const std::string rel = fs::relative(entry.path(), src).generic_string();
    const EmbeddedFile* f = files.Find(rel);
    if (!isInterfaceFile(rel)) {
      EXPECT_EQ(f, nullptr) << rel << " is a build or test file and must not be embedded";
      continue;
    }
    ASSERT_NE(f, nullptr) << rel;
    // With app.svg present the embedded icon need not equal the one in the source tree, so only
    // its presence counts here; its size and type are checked by AppIconIs128PixelsSquarePNG.
    if (rel == "appicon.png" && fs::exists(fs::path(VV_FRONTEND_SOURCE) / "../desktop/icons/app.svg")) continue;
    EXPECT_EQ(f->data, readFile(entry.path())) << rel;
  }
}

// The reverse of the test above: it starts from the embedded set, so it catches a file that has no
// source, which a walk over the source tree cannot see.
TEST(InterfaceFiles, CarryNothingButTheInterface) {
  // The staging folder is shared with the build's own files of frontend/.
  for (const auto& f : InterfaceFiles().All()) {
    const std::string path(f.path);
    // These need no counterpart at the same path in the source tree; the tests below look at them.
    if (path.starts_with("icons/") || path == "appicon.png" || path == "build-settings.js") continue;
    EXPECT_TRUE(fs::exists(fs::path(VV_FRONTEND_SOURCE) / path) && isInterfaceFile(path)) << path;
  }
}

TEST(InterfaceFiles, CarryTheListedIconsWithTheirLicence) {
  // If the list cannot be opened, the loop runs zero times without failing; the count checked
  // after it catches that.
  std::ifstream list(fs::path(VV_FRONTEND_SOURCE) / "icons.txt");
  const fs::path solid = fs::path(VV_FONT_AWESOME) / "svgs/solid";
  int icons = 0;
  for (std::string name; std::getline(list, name);) {
    if (name.empty() || name.starts_with("#")) continue;
    const EmbeddedFile* f = InterfaceFiles().Find("icons/" + name + ".svg");
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(f->contentType, "image/svg+xml");
    EXPECT_EQ(f->data, readFile(solid / (name + ".svg"))) << name;
    ++icons;
  }
  ASSERT_GT(icons, 0) << "icons.txt lists no icon";
  const EmbeddedFile* licence = InterfaceFiles().Find("icons/FONT_AWESOME_LICENSE.txt");
  ASSERT_NE(licence, nullptr);
  EXPECT_EQ(licence->data, readFile(fs::path(VV_FONT_AWESOME) / "LICENSE.txt"));
}

TEST(InterfaceFiles, CarryTheBuildSettingsThePageShows) {
  const EmbeddedFile* f = InterfaceFiles().Find("build-settings.js");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->contentType, "text/javascript; charset=utf-8");
  // Matching from the name to the closing quote and semicolon makes a cut-off or longer value fail
  // too.
  EXPECT_NE(f->data.find(std::string("SUPPORT_EMAIL = \"") + vv::build::kSupportEmail + "\";"), std::string::npos) << f->data;
  EXPECT_NE(f->data.find(std::string("PRODUCTION_ORIGIN = \"") + vv::build::kProductionServer + "\";"), std::string::npos) << f->data;
}

TEST(InterfaceFiles, AppIconIs128PixelsSquarePNG) {
  const EmbeddedFile* icon = InterfaceFiles().Find("appicon.png");
  ASSERT_NE(icon, nullptr) << "the application icon was not drawn into the interface";
  // The height ends at byte 24 (8 of signature, 4 of length, 4 of chunk type, 4 of width, 4 of
  // height), so a shorter file must stop the test before be32 indexes it.
  ASSERT_GE(icon->data.size(), 24u);
  EXPECT_EQ(icon->data.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(icon->contentType, "image/png");
  auto be32 = [&](size_t at) {
    // Without the step through uint8_t, a signed char would extend its sign: the last byte of 128
    // is 0x80, which would become 0xFFFFFF80 and spoil the combined number.
    auto b = [&](size_t i) { return uint32_t(uint8_t(icon->data[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
  };
  EXPECT_EQ(be32(16), 128u);  // IHDR width
  EXPECT_EQ(be32(20), 128u);  // IHDR height
}

TEST(InterfaceFiles, FindMissesWhatIsNotThere) {
  EXPECT_EQ(InterfaceFiles().Find(""), nullptr);
  // The binary search can stop at the first icon here, since its path sorts just after "icons/";
  // the equality check in Find turns that into a miss.
  EXPECT_EQ(InterfaceFiles().Find("icons/"), nullptr);
  EXPECT_EQ(InterfaceFiles().Find("no-such-file.js"), nullptr);
}

}  // namespace
}  // namespace vv::webui
