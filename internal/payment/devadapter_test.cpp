/*
 * Drives the simulated terminal through its named scenarios and pins down the outcome, code,
 * message and log lines it gives. The table test makes a charge and then a status check on one
 * adapter per scenario, the order in which a lost answer would be recovered. The others take an
 * unknown scenario name, short operation ids and the slow scenarios, where real time passes while
 * the charge waits.
 */
#include "payment/devadapter.h"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/text.h"

namespace vv::payment {
namespace {

using ::testing::MatchesRegex;

// The operation id is longer than eight bytes, so the cut in the transaction id shows:
// "op-12345678" gives "dev-op-12345-" and the seconds.
const Request kReq{"op-12345678", "att-1", 1250, "GEL", ""};

struct DevCase {
  std::string scenario;
  std::string payStatus, payCode, payMessage;
  std::string statusStatus, statusCode, statusMessage;
};

TEST(DevAdapterTest, Scenarios) {
  // The odd blanks and capitals in two names check that a scenario is normalised before it is
  // matched. In the last two rows the charge loses its answer and only the status check brings the
  // real outcome.
  const DevCase cases[] = {
      {" Approved ", "approved", "DEV_APPROVED", "Dev adapter: approved", "approved", "DEV_STATUS_APPROVED",
       "Dev adapter: approved"},
      {"declined", "declined", "DEV_DECLINED", "Payment declined (dev)", "declined", "DEV_STATUS_DECLINED",
       "Payment declined (dev status)"},
      {"unknown", "unknown", "DEV_UNKNOWN", "Payment status unknown (dev)", "unknown", "DEV_STATUS_UNKNOWN",
       "Status still unknown (dev)"},
      {"recover_approved", "unknown", "DEV_LOST_RESPONSE", "Simulated lost response after Pay; use GetStatus",
       "approved", "DEV_RECOVER_APPROVED", "Dev adapter: approved"},
      {"LOST_THEN_DECLINED", "unknown", "DEV_LOST_RESPONSE", "Simulated lost response after Pay; use GetStatus",
       "declined", "DEV_RECOVER_DECLINED", "Payment declined (dev recover)"},
  };
  for (const auto& c : cases) {
    // A fresh logger per case lets the log be compared whole. It is declared before the adapter,
    // which keeps only a pointer to it.
    MemoryLogger log;
    DevAdapter dev(c.scenario, &log);
    Reply pay = dev.Pay(Context::Background(), kReq);
    Reply st = dev.GetStatus(Context::Background(), kReq);
    EXPECT_FALSE(pay.error.has_value()) << c.scenario;
    EXPECT_FALSE(st.error.has_value()) << c.scenario;
    EXPECT_EQ(pay.result.Status, c.payStatus) << c.scenario;
    EXPECT_EQ(pay.result.ResultCode, c.payCode) << c.scenario;
    EXPECT_EQ(pay.result.ResultMessage, c.payMessage) << c.scenario;
    EXPECT_EQ(st.result.Status, c.statusStatus) << c.scenario;
    EXPECT_EQ(st.result.ResultCode, c.statusCode) << c.scenario;
    EXPECT_EQ(st.result.ResultMessage, c.statusMessage) << c.scenario;
    for (const Result& r : {pay.result, st.result}) {
      // The seconds are matched by pattern, since the clock may tick between the two calls.
      EXPECT_THAT(r.ProviderReference, MatchesRegex("dev-op-12345-[0-9]+"));
      // An unknown outcome has no transaction id, yet its reference is still filled.
      EXPECT_EQ(r.ProviderTransactionID, r.Status == "unknown" ? "" : r.ProviderReference);
      EXPECT_EQ(r.TerminalReference, "dev-terminal");
      EXPECT_EQ(r.SlipText, "");
    }
    std::string scenario(text::ToLowerASCII(text::TrimSpace(c.scenario)));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "[pay-dev] dev Pay op=op-12345678 scenario=" + scenario + " amount=1250 GEL",
                               "[pay-dev] dev GetStatus op=op-12345678 scenario=" + scenario}));
  }
}

// The result's message quotes and escapes the name, while the error carries it raw. A status check
// with the same name is merely unknown, without an error.
TEST(DevAdapterTest, UnknownScenarioIsAnErrorForPayOnly) {
  DevAdapter dev("bo\"gus", nullptr);
  Reply pay = dev.Pay(Context::Background(), kReq);
  EXPECT_EQ(pay.result, (Result{"unknown", "", "", "", "DEV_BAD_SCENARIO", R"(unknown dev scenario "bo\"gus")", ""}));
  ASSERT_TRUE(pay.error.has_value());
  EXPECT_EQ(pay.error->Message(), "unknown dev scenario: bo\"gus");
  Reply st = dev.GetStatus(Context::Background(), kReq);
  EXPECT_EQ(st.result.ResultCode, "DEV_STATUS_UNKNOWN");
  EXPECT_FALSE(st.error.has_value());
}

TEST(DevAdapterTest, ShortOperationIdStandsWhole) {
  EXPECT_THAT(devTxn("op1"), MatchesRegex("dev-op1-[0-9]+"));
  EXPECT_THAT(devTxn(""), MatchesRegex("dev--[0-9]+"));
}

TEST(DevAdapterTest, SlowPayEndsEarlyWhenCancelled) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  // The cancel comes from a second thread because Pay blocks this one. The thread is joined when
  // the test ends, before the context goes away.
  std::jthread stopper([cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel();
  });
  DevAdapter dev("slow", nullptr);
  // Had the wait run out instead, the pay would have been approved.
  Reply pay = dev.Pay(ctx, kReq);
  EXPECT_EQ(pay.result.Status, "unknown");
  EXPECT_EQ(pay.result.ResultCode, "DEV_CANCELLED");
  EXPECT_EQ(pay.result.ResultMessage, "Pay cancelled");
  ASSERT_TRUE(pay.error.has_value());
  EXPECT_TRUE(pay.error->Is(ErrCanceled()));
}

TEST(DevAdapterTest, SlowPayApprovesAfterItsWait) {
  DevAdapter dev("slow_approved", nullptr);
  Reply pay = dev.Pay(Context::Background(), kReq);
  EXPECT_EQ(pay.result.Status, "approved");
  EXPECT_EQ(pay.result.ResultCode, "DEV_SLOW_APPROVED");
  EXPECT_FALSE(pay.error.has_value());
}

}  // namespace
}  // namespace vv::payment
