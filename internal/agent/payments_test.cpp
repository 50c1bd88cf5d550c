#include "agent/payments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent/runner_fixture.h"
#include "payjournal/journal.h"
#include "payment/slip.h"

namespace vv::agent {
namespace {

using namespace std::chrono_literals;
using testing::PrivateHome;
using testing::TestPrinter;
using testing::TestServer;

constexpr const char* kOkHeartbeat = R"({"config": {"printer": "", "paper_width": 80}})";
constexpr const char* kSlipOutput = "APPROVED\nRRN 123456789012";

std::string appDir() {
  auto dir = config::Dir();
  EXPECT_TRUE(dir);
  return dir ? *dir : "";
}

class PaymentHandOffTest : public testing::RunnerFixture {
 protected:
  void SetUp() override {
    unsetenv("ORVENA_PAY_DEV");
    PrivateHome::Pair(server.URL());
    server.Reply("POST /api/print-agent/heartbeat", 200, kOkHeartbeat);
    server.Reply("GET /api/print-agent/jobs/next", 204, "");
    server.Reply("GET /api/payment-agent/operations/next", 204, "");
    server.Reply("POST /api/print-agent/goodbye", 200, "{}");
    runner.payments = PaymentFactory(log);
  }

  // A bank program that approves and prints a slip.
  void configureTerminal(const std::function<void(config::Config&)>& more = nullptr) {
    std::string script = home.Dir() + "/bank.sh";
    std::ofstream(script) << "#!/bin/sh\necho '" << kSlipOutput << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    auto u = config::Update([&](config::Config& c) {
      c.PaymentTerminals = {{.Provider = "cli", .CLIPath = script, .Enabled = true}};
      c.SyncPrimaryPayFromTerminals();
      if (more) more(c);
    });
    ASSERT_TRUE(u.ok());
  }

};

TEST_F(PaymentHandOffTest, JournalThatCannotBeOpenedEndsTheRunAtStart) {
  // A folder where the database file belongs: SQLite cannot open it, root or not.
  std::filesystem::create_directories(appDir() + "/payment_journal.sqlite");
  bool announced = false;
  runner.OnChange = [&] { announced = true; };

  for (int run = 0; run < 2; ++run) {
    auto r = runFor(1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message().rfind("payment journal: ", 0), 0u) << r.error().Message();
  }
  auto snap = runner.Snapshot();
  EXPECT_FALSE(snap.Running);
  EXPECT_EQ(snap.StartedAt, WallTime{});
  EXPECT_FALSE(announced);
  EXPECT_TRUE(server.Log().empty());
}

TEST_F(PaymentHandOffTest, RecoversBeforeTheFirstHeartbeatThenPaysOnAnIdleTurn) {
  TestPrinter printer;
  configureTerminal([&](config::Config& c) { c.Printer = printer.Name(); });
  server.Reply("POST /api/print-agent/heartbeat", 200,
               R"({"config": {"printer": ")" + printer.Name() + R"(", "paper_width": 80}})");
  {
    // A payment an earlier run was in the middle of when it died.
    auto j = payjournal::Journal::Open(appDir());
    ASSERT_TRUE(j);
    ASSERT_TRUE((*j)->EnsureReceived("op-old", "att-1"));
    ASSERT_TRUE((*j)->MarkPayStarted("op-old"));
    ASSERT_TRUE((*j)->Close());
  }
  server.Reply("POST /api/payment-agent/operations/op-old/result", 200, "{}");
  server.Reply("POST /api/payment-agent/operations/op-1/result", 200, "{}");
  bool offered = false;
  server.On("GET /api/payment-agent/operations/next", [&](const httplib::Request&, httplib::Response& res) {
    if (offered) {
      res.status = 204;
      return;
    }
    offered = true;
    res.set_content(R"({"operation": {"id": "op-1", "attempt_id": "a-1", "amount_cents": 990, "currency": "GEL"}})",
                    "application/json");
  });

  ASSERT_TRUE(runFor(3));

  // Recovery first; then heartbeat, an idle poll and its pause, a poll and
  // the payment check, straight on to the next poll, which pauses.
  // (Pushing the local terminal to the server is another task's business.)
  auto seq = server.Sequence();
  std::erase(seq, "POST /api/print-agent/settings");
  std::vector<std::string> want = {"POST /api/payment-agent/operations/op-old/result",
                                   "HB",
                                   "POLL",
                                   "POLL",
                                   "GET /api/payment-agent/operations/next",
                                   "POST /api/payment-agent/operations/op-1/result",
                                   "POLL",
                                   "POLL",
                                   "GET /api/payment-agent/operations/next",
                                   "POST /api/print-agent/goodbye"};
  EXPECT_EQ(seq, want);
  EXPECT_EQ(clock.Sleeps().size(), 3u);

  auto snap = runner.Snapshot();
  ASSERT_TRUE(snap.LastPayment);
  EXPECT_EQ(snap.LastPayment->OperationID, "op-1");
  EXPECT_EQ(snap.LastPayment->Status, "approved");
  EXPECT_EQ(snap.LastPayment->AmountCents, 990);
  EXPECT_EQ(snap.LastPayment->Currency, "GEL");
  EXPECT_EQ(snap.LastPayment->Message, "cli approved");
  ASSERT_EQ(snap.Jobs.size(), 1u);  // the recovered payment is not announced again
  EXPECT_EQ(snap.Jobs[0].Type, "pay");
  EXPECT_TRUE(snap.Jobs[0].OK);

  auto printed = printer.Received();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0], payment::EncodeSlipESCPos(kSlipOutput));

  // The run closed the journal; both outcomes are final in it.
  auto j = payjournal::Journal::Open(appDir());
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)->Get("op-old")->Status, "resolved");
  EXPECT_EQ((*j)->Get("op-1")->Status, "resolved");
}

TEST_F(PaymentHandOffTest, SlipPrinterFollowsTheConfiguration) {
  // Nothing chosen.
  auto none = PrintSlip(Context::Background(), "SLIP");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "no receipt printer");

  // Slips switched off: nothing printed, no error.
  TestPrinter printer;
  configureTerminal([&](config::Config& c) {
    c.PaymentTerminals[0].NoSlip = true;
    c.SyncPrimaryPayFromTerminals();
    c.Printer = printer.Name();
  });
  EXPECT_TRUE(PrintSlip(Context::Background(), "SLIP"));

  // Switched on: the slip bytes reach the printer.
  auto u = config::Update([&](config::Config& c) {
    c.PaymentTerminals[0].NoSlip = false;
    c.SyncPrimaryPayFromTerminals();
  });
  ASSERT_TRUE(u.ok());
  EXPECT_TRUE(PrintSlip(Context::Background(), "SLIP\r\n"));
  auto printed = printer.Received();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0], payment::EncodeSlipESCPos("SLIP"));

  // A configuration that cannot be read is the slip's error.
  std::filesystem::remove(appDir() + "/config.json");
  std::filesystem::create_directories(appDir() + "/config.json");
  EXPECT_FALSE(PrintSlip(Context::Background(), "SLIP"));
}

}  // namespace
}  // namespace vv::agent
