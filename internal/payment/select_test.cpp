/*
 * Checks adapter selection against a temporary home directory, where each test writes its own
 * configuration and sets or clears the simulation variable. Adapters come back as the base type,
 * so the tests use dynamic_cast to find the concrete class and then read its public fields. The
 * last test goes further and runs shell scripts through DynamicAdapter to show that a changed
 * configuration takes effect on the next call.
 */
#include "payment/select.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/test_home.h"
#include "payment/cli_adapter.h"
#include "payment/devadapter.h"
#include "payment/dynamic.h"
#include "payment/file_exchange.h"
#include "payment/lan_ecr.h"
#include "payment/test_support.h"

namespace vv::payment {
namespace {

using namespace std::chrono_literals;
using config::PaymentTerminalEntry;

const Request kReq{"op-1", "att-1", 1250, "GEL", ""};

class SelectTest : public ::testing::Test {
 protected:
  // A value inherited from the shell would win over the configuration that a test writes.
  void SetUp() override { home_.set("ORVENA_PAY_DEV", std::nullopt); }

  // A failed ASSERT leaves only this helper; the calling test carries on after it.
  void configure(const std::function<void(config::Config&)>& fn) {
    auto u = config::Update(fn);
    ASSERT_TRUE(u.ok()) << u.error->Message();
  }
  // Replaces the whole terminal list, then syncs the primary fields, because AdapterMode reads
  // PayProvider and not the list.
  static void setTerminal(config::Config& c, PaymentTerminalEntry e) {
    c.PaymentTerminals = {std::move(e)};
    c.SyncPrimaryPayFromTerminals();
  }

  config::testing::TempHome home_;
};

TEST_F(SelectTest, TimeoutFromConfig) {
  EXPECT_EQ(timeoutFromCfg(nullptr), 120s);
  for (int bad : {0, -5}) {
    config::Config c;
    c.PayTimeoutSec = bad;
    EXPECT_EQ(timeoutFromCfg(&c), 120s) << bad;
  }
  config::Config c;
  c.PayTimeoutSec = 45;
  EXPECT_EQ(timeoutFromCfg(&c), 45s);
}

TEST_F(SelectTest, AdapterForEachProvider) {
  config::Config cfg;
  cfg.PayTimeoutSec = 45;

  // Padding and upper case check the clean-up of both fields, and the missing transport checks the
  // "lan" default.
  PaymentTerminalEntry lan{.Provider = " LAN_ECR ", .Address = " 10.0.0.5:2000 "};
  auto a = SelectAdapterFromEntry(nullptr, &cfg, &lan);
  auto* l = dynamic_cast<LanECRAdapter*>(a.get());
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Transport, "lan");
  EXPECT_EQ(l->Address, "10.0.0.5:2000");

  lan.Transport = " TCP ";
  // This assignment destroys the first adapter, so l must not be used from here on.
  a = SelectAdapterFromEntry(nullptr, &cfg, &lan);
  EXPECT_EQ(dynamic_cast<LanECRAdapter*>(a.get())->Transport, "tcp");

  // The provider is an alias that normalizes to "file_exchange". The 45 s timeout comes from cfg.
  PaymentTerminalEntry file{.Provider = "arcus2", .ExchangeDir = " /srv/arcus "};
  a = SelectAdapterFromEntry(nullptr, &cfg, &file);
  auto* f = dynamic_cast<FileExchangeAdapter*>(a.get());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Root, "/srv/arcus");
  EXPECT_EQ(f->Timeout, 45s);
  EXPECT_EQ(f->OpCode, "");

  PaymentTerminalEntry cli{.Provider = "pinpad", .CLIPath = " /opt/bank/pos ", .CLIArgs = " /a={amount} "};
  // With a null cfg the timeout falls back to 120 s, although the local cfg holds 45. Trimming
  // touches only the ends of the arguments, so the {amount} placeholder stays as written.
  a = SelectAdapterFromEntry(nullptr, nullptr, &cli);
  auto* c = dynamic_cast<CLIAdapter*>(a.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Path, "/opt/bank/pos");
  EXPECT_EQ(c->Args, "/a={amount}");
  EXPECT_EQ(c->Timeout, 120s);

  // An unknown provider and a null entry both end at the stub.
  PaymentTerminalEntry foo{.Provider = "foo"};
  EXPECT_NE(dynamic_cast<StubAdapter*>(SelectAdapterFromEntry(nullptr, &cfg, &foo).get()), nullptr);
  EXPECT_NE(dynamic_cast<StubAdapter*>(SelectAdapterFromEntry(nullptr, &cfg, nullptr).get()), nullptr);
}

TEST_F(SelectTest, SimulationSwitch) {
  configure([](config::Config& c) { c.PayDevScenario = " Approved "; });
  EXPECT_EQ(DevScenario(), "approved");
  home_.set("ORVENA_PAY_DEV", "  ");
  EXPECT_EQ(DevScenario(), "approved") << "a blank variable leaves the configuration in charge";
  // The configuration still says "Approved", so an empty result proves that an off word in the
  // variable stops the lookup there.
  home_.set("ORVENA_PAY_DEV", "OFF");
  EXPECT_EQ(DevScenario(), "");
  for (auto off : {"stub", "0", "False"}) {
    home_.set("ORVENA_PAY_DEV", off);
    EXPECT_EQ(DevScenario(), "") << off;
  }
  home_.set("ORVENA_PAY_DEV", " Lost_Then_Declined ");
  EXPECT_EQ(DevScenario(), "lost_then_declined");
  EXPECT_EQ(AdapterMode(), "dev:lost_then_declined");
}

TEST_F(SelectTest, ModeText) {
  EXPECT_EQ(AdapterMode(), "stub");
  // The mode text shows the normalized provider name, not the alias that was configured.
  configure([](config::Config& c) { setTerminal(c, {.Provider = "tinkoff", .ExchangeDir = "/x"}); });
  EXPECT_EQ(AdapterMode(), "ecr:file_exchange");
  configure([](config::Config& c) { setTerminal(c, {.Provider = "foo"}); });
  EXPECT_EQ(AdapterMode(), "stub");
}

TEST_F(SelectTest, PrimarySelection) {
  // Nothing has been configured yet, so this is the stub, which answers a payment with a result
  // code of its own.
  auto stub = SelectAdapter(nullptr);
  Reply r = stub->Pay(Context::Background(), kReq);
  EXPECT_EQ(r.result.ResultCode, "ADAPTER_NOT_CONFIGURED");

  configure([](config::Config& c) {
    setTerminal(c, {.Provider = "cli", .CLIPath = "/bin/true"});
    // The second terminal has a different provider, so getting a CLIAdapter shows that the first
    // one was picked.
    c.PaymentTerminals.push_back({.Provider = "lan_ecr", .Address = "x"});
  });
  EXPECT_NE(dynamic_cast<CLIAdapter*>(SelectAdapter(nullptr).get()), nullptr);

  // The simulation wins over a real terminal, and says so at every selection.
  home_.set("ORVENA_PAY_DEV", "approved");
  // Declared before dev so that it is destroyed after the adapter, which keeps a raw pointer to
  // it.
  MemoryLogger log;
  auto dev = SelectAdapter(&log);
  auto* d = dynamic_cast<DevAdapter*>(dev.get());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Scenario, "approved");
  EXPECT_EQ(d->Logger, &log);
  // The returned adapter is dropped; the call is made for its log line, the second of the two
  // expected below.
  SelectAdapter(&log);
  EXPECT_THAT(log.Lines(), ::testing::ElementsAre("[pay-dev] ORVENA_PAY_DEV=\"approved\"",
                                                  "[pay-dev] ORVENA_PAY_DEV=\"approved\""));
}

TEST_F(SelectTest, UnreadableConfigurationCountsAsNone) {
  std::filesystem::create_directories(home_.appDir() + "/config.json");  // a folder: cannot be read
  EXPECT_NE(dynamic_cast<StubAdapter*>(SelectAdapter(nullptr).get()), nullptr);
  EXPECT_EQ(AdapterMode(), "stub");
  // The variable is read before the configuration, so the simulation works even when the file
  // can't be loaded.
  home_.set("ORVENA_PAY_DEV", "declined");
  EXPECT_NE(dynamic_cast<DevAdapter*>(SelectAdapter(nullptr).get()), nullptr);
}

TEST_F(SelectTest, EntryFromServerSnapshot) {
  EXPECT_FALSE(EntryFromConfigSnapshot({.Provider = "  "}).has_value());
  // The text fields all differ, so a mix-up between two of them would fail the comparison below.
  // PrintSlip false turns into NoSlip true, and Enabled comes out true although it is false here.
  api::PaymentTerminalConfig t{.ID = 7, .Provider = " TBC ", .Name = "Front", .Transport = "lan", .Address = "1.2.3.4",
                               .TerminalID = "T1", .ExchangeDir = "d", .CLIPath = "p", .CLIArgs = "a",
                               .PrintSlip = false, .Enabled = false, .PaymentsEnabled = false};
  auto e = EntryFromConfigSnapshot(t);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(*e, (PaymentTerminalEntry{7, "lan_ecr", "Front", "lan", "1.2.3.4", "T1", "d", "p", "a", true, true}));
  t.PrintSlip = true;
  // An unknown provider still yields an entry, with its name unchanged.
  t.Provider = "foo";
  auto f = EntryFromConfigSnapshot(t);
  EXPECT_EQ(f->Provider, "foo");
  EXPECT_FALSE(f->NoSlip);
}

TEST_F(SelectTest, DynamicAdapterFollowsTheConfigurationAtEveryCall) {
  testing::TempDir t;
  // The rrn value printed by this script is expected back as ProviderTransactionID.
  std::string first = testing::writeScript(t, "first.sh", "echo 'APPROVED'; echo 'rrn=111'");
  std::string second = testing::writeScript(t, "second.sh", "echo 'DECLINED'");
  configure([&](config::Config& c) { setTerminal(c, {.Provider = "cli", .CLIPath = first}); });

  // The same object serves every call below, so each change in the outcome must come from the
  // configuration or the variable.
  DynamicAdapter dyn;
  Reply a = dyn.Pay(Context::Background(), kReq);
  EXPECT_EQ(a.result.Status, "approved");
  EXPECT_EQ(a.result.ProviderTransactionID, "111");

  // "exe" is another name for the command-line provider, so the second script runs and declines.
  configure([&](config::Config& c) { setTerminal(c, {.Provider = "exe", .CLIPath = second}); });
  Reply b = dyn.Pay(Context::Background(), kReq);
  EXPECT_EQ(b.result.Status, "declined");
  EXPECT_EQ(dyn.GetStatus(Context::Background(), kReq).result.ResultCode, "NO_STATUS");

  // The simulation takes over from the configured script without a new DynamicAdapter.
  home_.set("ORVENA_PAY_DEV", "declined");
  EXPECT_EQ(dyn.Pay(Context::Background(), kReq).result.ResultCode, "DEV_DECLINED");
}

}  // namespace
}  // namespace vv::payment
