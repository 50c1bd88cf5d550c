// The render command, run as a child process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/context.h"
#include "base/fs.h"
#include "base/proc.h"
#include "render/escpos.h"
#include "render/job_document.h"
#include "render/png.h"
#include "render/render.h"

namespace vv::cli {
namespace {

// The fallback applies when the variable is unset; one that is set but empty is returned as it is.
std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}
std::string cliPath() { return env("VV_BIN_DIR", "build/bin") + "/vedadu-vevad-cli"; }
// The source tree: from the test environment, else as the build gave it.
std::string sourceDir() { return env("VV_SOURCE_DIR", VV_SOURCE_DIR); }
std::string example(const std::string& name) { return sourceDir() + "/examples/" + name; }

// Runs the program with a limit of 60 seconds, so a hanging command cannot hold up the tests for
// ever. input, when given, becomes its standard input.
proc::Output runCLI(std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::seconds(60));
  proc::Command cmd;
  cmd.argv = {cliPath()};
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.stdinData = std::move(input);
  return proc::Run(ctx, cmd);
}

class RenderCLI : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/vv-render-cli-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Returns the full path so that the call can stand directly in an argument list.
  std::string write(const std::string& name, std::string_view data) const {
    EXPECT_TRUE(fs::WriteFileAtomic(path(name), data));
    return path(name);
  }
  std::string dir_;
};

TEST_F(RenderCLI, WritesExactlyWhatTheAgentWouldPrint) {
  auto json = fs::ReadFile(example("receipt.json"));
  ASSERT_TRUE(json);
  for (int paper : {58, 80}) {
    auto doc = render::DecodeJobDocument(*json);
    ASSERT_TRUE(doc);
    // The expected raster is made in this process; the command's PNG must match it pixel for
    // pixel, and its ESC/POS file must equal the encoding of that same raster.
    auto raster = render::Render(*doc, render::WidthFor(paper));
    ASSERT_TRUE(raster);
    auto out = runCLI({"render", example("receipt.json"), "--paper", std::to_string(paper), "--png",
                       path("r.png"), "--escpos", path("r.bin")});
    ASSERT_EQ(out.exitCode, 0) << out.err;
    auto png = render::ReadPNG(path("r.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, render::WidthFor(paper));
    EXPECT_EQ(png->pixels, raster->pixels);
    // A file that is missing reads as "" and so fails the comparison instead of stopping the test.
    EXPECT_EQ(fs::ReadFile(path("r.bin")).value_or(""), render::Encode(*raster, *doc));
  }
}

TEST_F(RenderCLI, PrintsTheRasterSizeAndReadsStandardInput) {
  auto file = runCLI({"render", example("kitchen.json")});
  ASSERT_EQ(file.exitCode, 0) << file.err;
  // 576 dots is the width without --paper. The height depends on the example document, so it is
  // left open.
  EXPECT_TRUE(file.out.starts_with("576x")) << file.out;
  auto in = runCLI({"render", "-", "--paper", "58"}, R"({"v":1,"blocks":[{"t":"feed"}]})");
  ASSERT_EQ(in.exitCode, 0) << in.err;
  // Here the whole size is known: 384 dots across for paper 58, and 40 rows for a document with a
  // single feed.
  EXPECT_EQ(in.out, "384x40\n");
  auto bytes = runCLI({"render", "-", "--escpos", "-"}, R"({"v":1,"blocks":[{"t":"feed"}]})");
  ASSERT_EQ(bytes.exitCode, 0) << bytes.err;
  // With "-" the bytes go to standard output. The exact count would change if anything more were
  // written there.
  EXPECT_EQ(bytes.out.size(), 3109u);
}

TEST_F(RenderCLI, FailsWithTheDocumentsError) {
  struct Case {
    std::string input;
    std::string message;
  };
  // The last input is 512 * 1024 + 1 = 524289 spaces. That is no JSON either, so its message shows
  // that the size is checked before the text is parsed.
  for (auto& [input, message] : std::vector<Case>{
           {R"({"v":1,"blocks":[{"t":"sep","size":"small"}]})", "block 0: bad size"},
           {R"({"v":2,"blocks":[{"t":"feed"}]})", "unsupported document version 2"},
           {"{oops", "bad document: "},
           {std::string(524289, ' '), "document too large"},
       }) {
    auto out = runCLI({"render", write("doc.json", input), "--png", path("never.png")});
    EXPECT_EQ(out.exitCode, 1) << message;
    EXPECT_NE(out.err.find(message), std::string::npos) << out.err;
    // A document that fails must not leave an output file behind. The name is shared by all the
    // cases, so a file from one would also fail the next.
    EXPECT_FALSE(std::filesystem::exists(path("never.png")));
  }
  auto missing = runCLI({"render", path("missing.json")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("missing.json"), std::string::npos) << missing.err;
}

TEST_F(RenderCLI, RejectsBadUsage) {
  // No document, a width that is not accepted, and two documents. The size printed on failure
  // tells them apart: 1, 4 and 3 arguments.
  for (auto args : std::vector<std::vector<std::string>>{
           {"render"}, {"render", example("receipt.json"), "--paper", "70"}, {"render", "a", "b"}}) {
    EXPECT_EQ(runCLI(args).exitCode, 2) << args.size();
  }
}

}  // namespace
}  // namespace vv::cli
