// The print command, run as a child process: documents reach a network
// printer (a test listener) and a real CUPS queue as exactly the bytes the
// agent's pipeline makes of them.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/fs.h"
#include "base/proc.h"
#include "test_process.h"
#include "printer/cups_fixture.h"
#include "printer/raw_sink.h"
#include "render/job_document.h"

namespace vv::cli {
namespace {

using testing::Home;
using testing::RunCLI;

// A small receipt in the three scripts the agent prints.
constexpr std::string_view kReceipt = R"({"v": 1, "cut": true, "blocks": [
  {"t": "text", "text": "Кафе ქართული", "align": "center", "bold": true, "size": "large"},
  {"t": "sep"},
  {"t": "row", "left": "Хачапури", "right": "12.50"},
  {"t": "text", "text": "Thank you"}]})";

// Builds the reference bytes inside the test process with the same render calls, so the tests
// compare the command with the library instead of with stored output. paper is the number --paper
// takes, 58 or 80 here.
std::string expectedBytes(const std::string& json, int paper) {
  auto doc = render::DecodeJobDocument(json);
  EXPECT_TRUE(doc) << doc.error().Message();
  auto bytes = render::RenderESCPOS(*doc, paper);
  EXPECT_TRUE(bytes) << bytes.error().Message();
  return *bytes;
}

class PrintCLI : public ::testing::Test {
 protected:
  void SetUp() override {
    json_ = kReceipt;
    ASSERT_TRUE(fs::WriteFileAtomic(receipt_, json_));
    // A copy that a test may extend before it calls print(), for example with CUPS_SERVER. What is
    // appended later reaches the runs after it.
    env_ = home_.Env();
  }
  void writeConfig(const std::string& content) {
    std::string dir = home_.Dir() + "/config/VedaduVevad";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(fs::WriteFileAtomic(dir + "/config.json", content));
  }
  // Puts "print" in front of args, and RunCLI puts the program's path before that, so print({})
  // runs the command with no document at all. An input given here becomes the child's standard
  // input.
  proc::Output print(std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
    args.insert(args.begin(), "print");
    return RunCLI(args, env_, std::move(input));
  }

  // Must stay above receipt_, whose initializer calls home_.Dir(); members are built in the order
  // they are declared.
  Home home_;
  std::vector<std::pair<std::string, std::string>> env_;
  std::string receipt_ = home_.Dir() + "/receipt.json";
  std::string json_;
  printer::RawSink sink_;
};

TEST_F(PrintCLI, ToNetworkPrinterFromFileAndStandardInput) {
  auto fromFile = print({receipt_, "--printer", "tcp://" + sink_.Addr()});
  ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
  // Neither a flag nor a configuration gives a width here, so this also pins 80 as the default.
  EXPECT_EQ(sink_.NextJob(), expectedBytes(json_, 80));

  // "-" stands for standard input. The width differs from the first job's, so a lost --paper would
  // show in the bytes.
  auto fromStdin = print({"-", "--printer", "tcp://" + sink_.Addr(), "--paper", "58"}, json_);
  ASSERT_EQ(fromStdin.exitCode, 0) << fromStdin.err;
  EXPECT_EQ(sink_.NextJob(), expectedBytes(json_, 58));
}

TEST_F(PrintCLI, ConfiguredPrinterAndWidthAreTheDefaults) {
  writeConfig(R"({"printer": "tcp://)" + sink_.Addr() + R"(", "paper_width": 58})");
  auto r = print({receipt_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(sink_.NextJob(), expectedBytes(json_, 58));
}

TEST_F(PrintCLI, ToRealCupsQueue) {
  auto cups = printer::CupsServer::Start();
  ASSERT_TRUE(cups) << cups.error().Message();
  // The queue delivers to this test's sink, so the job passes through lp and the scheduler before
  // it is compared.
  ASSERT_TRUE((*cups)->AddRawQueue("Receipt", sink_.Port()));
  env_.emplace_back("CUPS_SERVER", (*cups)->Server());
  auto r = print({receipt_, "--printer", "Receipt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(sink_.NextJob(), expectedBytes(json_, 80));
}

TEST_F(PrintCLI, Failures) {
  // The listener is a temporary that is gone at the end of this statement, which leaves a port
  // that was free a moment ago and that nobody answers.
  std::string dead = "127.0.0.1:" + std::to_string(net::Listener::Listen("127.0.0.1:0")->Port());
  env_.emplace_back("PATH", home_.Dir());  // no printing system: no queue exists
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> input;
    std::string err;
  };
  // The first two cases name a live sink, so their failures come from the document and not from
  // the printer. {receipt_} alone has neither a flag nor a configured printer to fall back on.
  for (const auto& c : std::vector<Case>{
           {{"-", "--printer", "tcp://" + sink_.Addr()}, "not json", "print: bad document: "},
           {{home_.Dir() + "/missing.json", "--printer", "tcp://" + sink_.Addr()}, std::nullopt, "print: open "},
           {{receipt_}, std::nullopt, "print: no printer selected\n"},
           {{receipt_, "--printer", "Kitchen"}, std::nullopt,
            "print: printer \"Kitchen\" is not available on this computer\n"},
           {{receipt_, "--printer", "tcp://" + dead}, std::nullopt,
            "print: connect " + dead + ": dial tcp " + dead + ": connect: connection refused\n"},
       }) {
    auto r = print(c.args, c.input);
    EXPECT_EQ(r.exitCode, 1) << c.args[0];
    // A prefix is compared because the first two messages go on with details of the parser or the
    // system.
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  EXPECT_EQ(sink_.Received(), 0u);

  // Wrong usage exits with 2, unlike the failures above with 1: here no document is named, and
  // below the width is not an accepted one.
  EXPECT_EQ(print({}).exitCode, 2);
  EXPECT_EQ(print({receipt_, "--paper", "76"}).exitCode, 2);
}

TEST_F(PrintCLI, InterruptKillsLpBeforeItSubmits) {
  // A slow lp: it reads the job, then takes its time before submitting.
  std::string tools = home_.Dir() + "/tools";
  std::filesystem::create_directories(tools);
  // The queue is real (a private scheduler); only lp is slow.
  auto cups = printer::CupsServer::Start();
  ASSERT_TRUE(cups) << cups.error().Message();
  ASSERT_TRUE((*cups)->AddRawQueue("Receipt", 1));
  env_.emplace_back("CUPS_SERVER", (*cups)->Server());
  ASSERT_TRUE(fs::WriteFileAtomic(tools + "/lp", "#!/bin/sh\ncat > /dev/null\necho $$ > " + home_.Dir() +
                                                     "/lp.pid\necho $PPID > " + home_.Dir() + "/cli.pid\nsleep 600\n"));
  std::filesystem::permissions(tools + "/lp", std::filesystem::perms::owner_all);
  env_.emplace_back("PATH", tools + ":/usr/bin:/bin");

  std::jthread interrupter([this] {
    for (int i = 0; i < 500; ++i) {
      if (auto pid = fs::ReadFile(home_.Dir() + "/cli.pid"); pid && !pid->empty()) {
        kill(std::stoi(*pid), SIGINT);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  auto start = std::chrono::steady_clock::now();
  auto r = print({receipt_, "--printer", "Receipt"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "print: interrupted\n");
  // The program had waited for lp, so an lp still alive was never killed.
  auto lp = fs::ReadFile(home_.Dir() + "/lp.pid");
  ASSERT_TRUE(lp && !lp->empty());
  EXPECT_TRUE(test_support::ProcessGone(std::stoi(*lp))) << "lp outlived the program";
}

}  // namespace
}  // namespace vv::cli
