// The test-print command, run as a child process: the test page reaches a
// real CUPS queue or a network printer (test listeners), and its picture is
// kept with the outcome.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/fs.h"
#include "base/json.h"
#include "base/net.h"
#include "printer/cups_fixture.h"
#include "printer/raw_sink.h"
#include "render/png.h"
#include "test_process.h"

namespace vv::cli {
namespace {

using testing::Home;
using testing::RunCLI;

// A closed loopback port: nothing answers there.
std::string deadAddress() { return "127.0.0.1:" + std::to_string(net::Listener::Listen("127.0.0.1:0")->Port()); }

class TestPrintCLI : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = home_.Env();
    env_.push_back(Home::PatientStatusAnswers());
  }
  void writeConfig(const std::string& content) {
    std::filesystem::create_directories(appDir_);
    ASSERT_TRUE(fs::WriteFileAtomic(appDir_ + "/config.json", content));
  }
  proc::Output testPrint(std::vector<std::string> args) {
    args.insert(args.begin(), "test-print");
    return RunCLI(args, env_);
  }
  // The kept pictures' index entries, newest first.
  std::vector<json::Value> keptJobs() {
    auto text = fs::ReadFile(appDir_ + "/job-pictures/index.json");
    if (!text) return {};
    auto index = json::Parse(*text);
    EXPECT_TRUE(index) << *text;
    return index ? index->Find("jobs")->items : std::vector<json::Value>{};
  }
  int pictureWidth(const json::Value& kept) {
    auto png = render::ReadPNG(appDir_ + "/job-pictures/" + kept.Find("image")->text + ".png");
    EXPECT_TRUE(png) << png.error().Message();
    return png ? png->width : 0;
  }

  Home home_;
  std::string appDir_ = home_.Dir() + "/config/VedaduVevad";
  std::vector<std::pair<std::string, std::string>> env_;
  printer::RawSink sink_;
};

TEST_F(TestPrintCLI, ToAQueueAndToTheConfiguredPrinter) {
  auto cups = printer::CupsServer::Start();
  ASSERT_TRUE(cups) << cups.error().Message();
  ASSERT_TRUE((*cups)->AddRawQueue("Receipt", sink_.Port()));
  env_.emplace_back("CUPS_SERVER", (*cups)->Server());

  auto queued = testPrint({"--printer", "Receipt", "--purpose", "kitchen"});
  ASSERT_EQ(queued.exitCode, 0) << queued.err;
  EXPECT_EQ(queued.out, "test page sent to Receipt\n");
  auto page = sink_.NextJob();
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->starts_with("\x1b@")) << "a receipt printer's job";

  // No printer named: the configured one, at the configured width.
  writeConfig(R"({"printer": "tcp://)" + sink_.Addr() + R"(", "paper_width": 58})");
  auto configured = testPrint({});
  ASSERT_EQ(configured.exitCode, 0) << configured.err;
  EXPECT_EQ(configured.out, "test page sent to tcp://" + sink_.Addr() + "\n");
  EXPECT_TRUE(sink_.NextJob());

  // Both pages are kept as pictures, each as wide as its paper.
  auto kept = keptJobs();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].Find("printer")->text, "tcp://" + sink_.Addr());
  EXPECT_EQ(pictureWidth(kept[0]), 384);
  EXPECT_EQ(kept[1].Find("printer")->text, "Receipt");
  EXPECT_EQ(kept[1].Find("type")->text, "test");
  EXPECT_EQ(kept[1].Find("purpose")->text, "kitchen");
  EXPECT_EQ(kept[1].Find("ok")->kind, json::Kind::Bool);
  EXPECT_EQ(kept[1].Find("ok")->boolean, true);
  EXPECT_EQ(pictureWidth(kept[1]), 576);
}

TEST_F(TestPrintCLI, Failures) {
  const std::string dead = deadAddress();
  env_.emplace_back("CUPS_SERVER", deadAddress());  // no printing system: no queue exists
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const auto& c : std::vector<Case>{
           {{}, "no printer selected\n"},
           {{"--printer", "Kitchen"}, "printer \"Kitchen\" is not available on this computer\n"},
           {{"--printer", "tcp://" + dead}, "connect " + dead + ": dial tcp " + dead + ": connect: connection refused\n"},
       }) {
    auto r = testPrint(c.args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(testPrint({"--paper", "76"}).exitCode, 2);
  EXPECT_EQ(testPrint({"--purpose", "lobby"}).exitCode, 2);
  EXPECT_EQ(sink_.Received(), 0u);

  // A page that was drawn and failed is kept with its error.
  auto kept = keptJobs();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept[0].Find("printer")->text, "tcp://" + dead);
  EXPECT_EQ(kept[0].Find("ok")->boolean, false);
  EXPECT_EQ(kept[0].Find("error")->text, "connect " + dead + ": dial tcp " + dead + ": connect: connection refused");
}

}  // namespace
}  // namespace vv::cli
