// Pictures of printed receipts through the application's commands: kept
// with each test print, shown by JobImage, removed with the setting, by
// Unpair and by uninstalling.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/job_pictures.h"
#include "agent/picture_writer.h"
#include "base/base64.h"
#include "app/sandbox_support.h"
#include "config/config.h"
#include "base/fs.h"
#include "render/png.h"
#include "update/verify.h"

namespace vv::app::testing {
namespace {

// Worked out on each call from the current configuration folder, so it follows the private home
// the fixture sets up.
std::string picturesDir() { return *config::Dir() + "/job-pictures"; }

// Permission bits only, with the file type masked off. A path that cannot be read gives -1, which
// no expected mode equals, so a missing file fails the comparison too.
int mode(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Decodes the picture a JobImage answer carries.
render::Raster pictureOf(const json::Value& answer) {
  std::string url = Text(answer, "data_url");
  const std::string prefix = "data:image/png;base64,";
  EXPECT_TRUE(url.starts_with(prefix)) << url.substr(0, 40);
  auto bytes = base64::Decode(url.substr(prefix.size()));
  EXPECT_TRUE(bytes);
  // ReadPNG takes a path, so the decoded bytes go through a file in the test's own configuration
  // folder.
  std::string path = *config::Dir() + "/decoded.png";
  EXPECT_TRUE(fs::WriteFileAtomic(path, bytes.value_or("")));
  auto raster = render::ReadPNG(path);
  EXPECT_TRUE(raster) << (raster ? "" : raster.error().Message());
  // The checks above are non-fatal because this function returns a value. After a failure the
  // caller gets an empty raster, whose size then fails the caller's own checks.
  return raster ? *raster : render::Raster{};
}

// Reads the first row, since the history lists the latest print first. Gives 0 both for an empty
// history and for a row without a picture, so callers can check for "greater than 0".
int64_t newestImage(const json::Value& result) {
  auto jobs = At(At(result, "state"), "jobs").items;
  if (jobs.empty()) return 0;
  const json::Value& image = At(jobs[0], "image");
  return image.kind == json::Kind::Number ? std::stoll(image.text) : 0;
}

// One continuous story: each step relies on the pictures and the setting the steps before it left
// behind, so the order matters.
TEST_F(PairedAppTest, PicturesOfTestPrintsAreKeptShownAndRemovedWithTheSetting) {
  StartPaired();
  agent::testing::TestPrinter printer;
  const std::string args = "[\"" + printer.Name() + "\", \"kitchen\"]";
  EXPECT_TRUE(Flag(Call("State"), "keep_job_pictures")) << "on by default";

  json::Value r = Call("TestPrinter", args);
  ASSERT_TRUE(Flag(r, "ok")) << Text(r, "detail");
  int64_t image = newestImage(r);
  ASSERT_GT(image, 0) << "the history row names its picture";
  // The picture is written in the background, after the print's answer.
  agent::SharedPictureWriter().Await(image);
  EXPECT_EQ(Keys(At(At(r, "state"), "jobs").items[0]).back(), "image") << "the new member comes last";
  EXPECT_EQ(mode(picturesDir()), 0700);
  EXPECT_EQ(mode(picturesDir() + "/" + std::to_string(image) + ".png"), 0600);

  json::Value shown = Call("JobImage", "[" + std::to_string(image) + "]");
  ASSERT_TRUE(Flag(shown, "ok")) << Text(shown, "error");
  EXPECT_EQ(Text(shown, "printer"), printer.Name());
  render::Raster picture = pictureOf(shown);
  EXPECT_EQ(picture.width, 576) << "the receipt at its real width in dots";
  EXPECT_GT(picture.height, 100);

  // A failed print keeps its picture too.
  r = Call("TestPrinter", R"(["tcp://127.0.0.1:1", "bar"])");
  EXPECT_EQ(Text(r, "error"), "print_failed");
  int64_t failedImage = newestImage(r);
  EXPECT_GT(failedImage, image);

  // Zero, a negative number, one far too high and the first number not yet given out must all get
  // the same answer, with no picture data in it.
  for (const std::string& unknown : std::vector<std::string>{"0", "-5", "12345", std::to_string(failedImage + 1)}) {
    json::Value none = Call("JobImage", "[" + unknown + "]");
    EXPECT_FALSE(Flag(none, "ok")) << unknown;
    EXPECT_EQ(Text(none, "error"), "not_found") << unknown;
    EXPECT_EQ(At(none, "data_url").kind, json::Kind::Null);
  }

  // Off: every picture goes, rows no longer offer one, nothing new is kept.
  r = Call("SetKeepJobPictures", "[false]");
  ASSERT_TRUE(Flag(r, "ok"));
  EXPECT_FALSE(Flag(At(r, "state"), "keep_job_pictures"));
  EXPECT_FALSE(std::filesystem::exists(picturesDir()));
  // The member must be absent from the row, not merely null or 0.
  for (const auto& row : At(At(r, "state"), "jobs").items) EXPECT_EQ(row.Find("image"), nullptr);
  EXPECT_EQ(Text(Call("JobImage", "[" + std::to_string(image) + "]"), "error"), "not_found");
  r = Call("TestPrinter", args);
  ASSERT_TRUE(Flag(r, "ok"));
  // The print itself still succeeds; its row just names no picture, which newestImage reports as
  // 0.
  EXPECT_EQ(newestImage(r), 0);
  EXPECT_FALSE(std::filesystem::exists(picturesDir()));
  // The stored setting is the inverse of the one shown: NoJobPictures is true when
  // keep_job_pictures is false.
  EXPECT_TRUE(config::Load()->NoJobPictures);

  // On again: kept from the next print on.
  ASSERT_TRUE(Flag(Call("SetKeepJobPictures", "[true]"), "ok"));
  r = Call("TestPrinter", args);
  // The folder was deleted in between, so the next number cannot come from counting the files in
  // it.
  EXPECT_GT(newestImage(r), failedImage) << "a number is never used twice";

  // Unpairing removes them.
  ASSERT_TRUE(Flag(Call("Unpair"), "ok"));
  // The last picture was not awaited, so the folder must be gone even if its background write was
  // still due when Unpair was called.
  EXPECT_FALSE(std::filesystem::exists(picturesDir()));
}

TEST_F(PairedAppTest, UninstallRemovesThePictures) {
  StartPaired();
  agent::testing::TestPrinter printer;
  const int64_t image = newestImage(Call("TestPrinter", "[\"" + printer.Name() + "\", \"\"]"));
  ASSERT_GT(image, 0);
  agent::SharedPictureWriter().Await(image);  // written in the background
  ASSERT_TRUE(std::filesystem::exists(picturesDir()));
  // The App is destroyed first, so Uninstall runs without a live App in this process.
  app.reset();
  ASSERT_TRUE(Uninstall(autostart));
  EXPECT_FALSE(std::filesystem::exists(picturesDir()));
}

TEST_F(PairedAppTest, PrintAgainSendsTheSameDotsAndTheHistorySaysReprint) {
  StartPaired();
  agent::testing::TestPrinter first, other;
  int64_t image = newestImage(Call("TestPrinter", "[\"" + first.Name() + "\", \"kitchen\"]"));
  ASSERT_GT(image, 0);
  // The bytes of the original print, against which both reprints are compared.
  const std::string printed = first.Received(1).at(0);

  // To the printer the job went to, then to another one chosen.
  json::Value r = Call("PrintAgain", "[" + std::to_string(image) + "]");
  // Nothing awaits the background write here, so PrintAgain has to work even when the picture has
  // only just been handed over.
  ASSERT_TRUE(Flag(r, "ok")) << Text(r, "error") << " " << Text(r, "detail");
  auto again = first.Received(2);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1], printed);
  r = Call("PrintAgain", "[" + std::to_string(image) + ", \"" + other.Name() + "\"]");
  ASSERT_TRUE(Flag(r, "ok")) << Text(r, "error") << " " << Text(r, "detail");
  EXPECT_EQ(other.Received(1).at(0), printed);

  const json::Value& row = At(At(r, "state"), "jobs").items.at(0);
  // The reprint row takes type and purpose from the original job; only the printer and the reprint
  // mark differ.
  EXPECT_EQ(Text(row, "type"), "test");
  EXPECT_EQ(Text(row, "purpose"), "kitchen");
  EXPECT_TRUE(Flag(row, "reprint"));
  EXPECT_EQ(Text(row, "printer"), other.Name()) << "the row names the printer it went to this time";
  EXPECT_EQ(At(row, "image").text, std::to_string(image)) << "the row shows the picture printed again";
  EXPECT_EQ(At(At(r, "state"), "jobs").items.size(), 3u) << "one row per print";

  struct Case {
    std::string args, error;
  };
  // The first case names a picture that does not exist; the second an existing picture and a
  // printer that cannot be reached.
  for (const auto& c : std::vector<Case>{{"[" + std::to_string(image + 100) + "]", "not_found"},
                                         {"[" + std::to_string(image) + ", \"tcp://127.0.0.1:1\"]", "print_failed"}}) {
    json::Value refused = Call("PrintAgain", c.args);
    EXPECT_FALSE(Flag(refused, "ok")) << c.args;
    EXPECT_EQ(Text(refused, "error"), c.error) << c.args;
  }
  // Too many arguments make the call itself fail, unlike the refusals above, which are normal
  // answers with "ok" false.
  EXPECT_FALSE(app->Call("PrintAgain", "[1, \"a\", \"b\"]")) << "at most a picture and a printer";

  ASSERT_TRUE(Flag(Call("SetKeepJobPictures", "[false]"), "ok"));
  // The picture is gone as well, yet the answer names the setting as the reason, where JobImage
  // says "not_found" in the same state.
  EXPECT_EQ(Text(Call("PrintAgain", "[" + std::to_string(image) + "]"), "error"), "pictures_off");
  // The original and the first reprint; the second reprint went to the other printer.
  EXPECT_EQ(first.Received(2).size(), 2u) << "nothing more was sent";
}

}  // namespace
}  // namespace vv::app::testing
