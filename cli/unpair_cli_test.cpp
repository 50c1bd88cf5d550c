// The unpair command, run as a child process against the real sandbox
// service: the server is told when it can be reached, and the pairing and
// what it brought are forgotten here either way.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "base/json.h"
#include "printer/raw_sink.h"
#include "sandbox_fixture.h"
#include "test_process.h"

namespace vv::cli {
namespace {

using testing::Home;
using testing::RunCLI;

class UnpairCLI : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_->Started()) << sandbox_->Output();
    auto failed = sandbox_->PairAgent(home_);
    ASSERT_FALSE(failed) << *failed;
    ASSERT_TRUE(paired());
    serverURL_ = sandbox_->URL();
    ASSERT_FALSE(config()->Find("venue_name")->text.empty()) << "the sandbox's venue was saved";
    // A kept picture of this venue's printing.
    auto env = home_.Env();
    env.push_back(Home::PatientStatusAnswers());
    auto printed = RunCLI({"test-print", "--printer", "tcp://" + sink_.Addr()}, env);
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    ASSERT_TRUE(std::filesystem::exists(appDir_ + "/job-pictures"));
  }

  bool paired() {
    auto r = RunCLI({"status", "--json"}, home_.Env());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto v = json::Parse(r.out);
    EXPECT_TRUE(v) << r.out;
    return v && v->Find("paired")->boolean;
  }
  const json::Value* config() {
    auto r = RunCLI({"status", "--json"}, home_.Env());
    status_ = json::Parse(r.out).value();
    return status_.Find("config");
  }

  // What must be gone after an unpair, whether the server heard of it or not.
  void expectForgotten() {
    EXPECT_FALSE(paired());
    EXPECT_FALSE(std::filesystem::exists(appDir_ + "/token"));
    const json::Value* cfg = config();
    EXPECT_EQ(cfg->Find("device_id")->text, "0");
    for (const char* field : {"device_name", "venue_name"}) EXPECT_EQ(cfg->Find(field)->text, "") << field;
    EXPECT_EQ(cfg->Find("server")->text, serverURL_) << "the server stays for the next pairing";
    EXPECT_FALSE(std::filesystem::exists(appDir_ + "/job-pictures")) << "the venue's receipts go with it";
  }

  Home home_;
  std::string appDir_ = home_.Dir() + "/config/VedaduVevad";
  std::optional<testing::Sandbox> sandbox_{std::in_place, home_, "UNP123"};
  printer::RawSink sink_;
  json::Value status_;
  std::string serverURL_;
};

TEST_F(UnpairCLI, TellsTheServerAndForgetsThePairing) {
  auto r = RunCLI({"unpair"}, home_.Env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "unpaired\n");
  expectForgotten();
  const json::Value devices = sandbox_->Admin("GET", "/admin/api/devices");
  ASSERT_EQ(devices.Find("devices")->items.size(), 1u);
  EXPECT_EQ(devices.Find("devices")->items[0].Find("status")->text, "unpaired");

  // Unpairing again, with nothing paired, is no error.
  auto again = RunCLI({"unpair"}, home_.Env());
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "unpaired\n");
}

TEST_F(UnpairCLI, WithTheServerGoneStillForgetsThePairing) {
  sandbox_.reset();
  auto r = RunCLI({"unpair"}, home_.Env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "unpaired\n");
  expectForgotten();
}

}  // namespace
}  // namespace vv::cli
