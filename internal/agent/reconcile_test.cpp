#include "agent/reconcile.h"

#include <gtest/gtest.h>

#include <thread>

#include "agent/test_server.h"
#include "base/fs.h"
#include "base/json_codec.h"

namespace vv::agent {
namespace {

using namespace std::chrono_literals;
using testing::PrivateHome;
using testing::TestServer;

api::HeartbeatResponse answer(const std::string& json) {
  auto r = json::Decode<api::HeartbeatResponse>(json);
  EXPECT_TRUE(r) << r.error().Message();
  return *r;
}

config::Config stored() { return *config::Load(); }

config::PaymentTerminalEntry terminal(std::string provider, int64_t id = 0) {
  config::PaymentTerminalEntry e;
  e.ID = id;
  e.Provider = std::move(provider);
  e.Transport = "lan";
  e.Address = "10.0.0.2";
  e.Enabled = true;
  return e;
}

class ReconcileTest : public ::testing::Test {
 protected:
  // Saves c and returns it as the runner would load it.
  config::Config save(const std::function<void(config::Config&)>& fn) {
    auto u = config::Update(fn);
    EXPECT_TRUE(u.ok());
    return *config::Load();
  }
  PrivateHome home;
  MemoryLogger log;
};

TEST_F(ReconcileTest, HeartbeatReplacesPrinterWidthAndVenue) {
  auto cfg = save([](config::Config& c) {
    c.Printer = "EPSON";
    c.PaperWidth = 58;
    c.VenueName = "Old";
    c.VenueLogoURL = "https://x/logo.png";
    c.Theme = "dark";
  });
  EXPECT_TRUE(applyServerConfig(log, cfg, answer(R"({"config": {"printer": "", "paper_width": 0},
                                                    "venue": {"name": "", "logo_url": "  https://y/l.png "}})")));
  auto s = stored();
  EXPECT_EQ(s.Printer, "");
  EXPECT_EQ(s.PaperWidth, 0);
  EXPECT_EQ(s.VenueName, "Old");
  EXPECT_EQ(s.VenueLogoURL, "https://y/l.png");
  EXPECT_EQ(s.Theme, "dark");
  EXPECT_TRUE(log.Contains("config: printer=\"\" paper=0mm terminals=0"));
  // The same answer again changes nothing and saves nothing.
  EXPECT_FALSE(applyServerConfig(log, cfg, answer(R"({"config": {"printer": "", "paper_width": 0},
                                                     "venue": {"name": "", "logo_url": "https://y/l.png"}})")));
  // No venue at all keeps the name and empties the logo.
  EXPECT_TRUE(applyServerConfig(log, cfg, answer(R"({"config": {}})")));
  EXPECT_EQ(stored().VenueName, "Old");
  EXPECT_EQ(stored().VenueLogoURL, "");
}

TEST_F(ReconcileTest, DefaultNetworkPrinterIsAddedToTheList) {
  auto cfg = save([](config::Config& c) { c.Printer = "tcp://10.0.0.5:9100"; });
  EXPECT_TRUE(applyServerConfig(log, cfg, answer(R"({"config": {"printer": "tcp://10.0.0.5:9100"}})")));
  EXPECT_EQ(stored().NetworkPrinters, (std::vector<std::string>{"10.0.0.5:9100"}));
  EXPECT_FALSE(applyServerConfig(log, cfg, answer(R"({"config": {"printer": "tcp://10.0.0.5:9100"}})")));
}

TEST_F(ReconcileTest, TerminalRules) {
  config::Config cfg;
  // The single object with a blank provider: "no terminal".
  api::ServerConfig none = answer(R"({"config": {"payment_terminal": {"provider": " "}}})").Config;
  EXPECT_FALSE(applyPaymentTerminalsFromServer(cfg, none));
  cfg.PaymentTerminals = {terminal("cli")};
  cfg.SyncPrimaryPayFromTerminals();
  EXPECT_TRUE(applyPaymentTerminalsFromServer(cfg, none));
  EXPECT_TRUE(cfg.PaymentTerminals.empty());
  EXPECT_EQ(cfg.PayProvider, "");

  // A single known terminal is stored enabled, whatever it says.
  auto single = answer(R"({"config": {"payment_terminal": {"id": 3, "provider": " TBC ", "transport": " USB ",
      "address": " 10.0.0.9 ", "print_slip": false, "enabled": false}}})").Config;
  EXPECT_TRUE(applyPaymentTerminalsFromServer(cfg, single));
  ASSERT_EQ(cfg.PaymentTerminals.size(), 1u);
  const auto& t = cfg.PaymentTerminals[0];
  EXPECT_EQ(t.ID, 3);
  EXPECT_EQ(t.Provider, "lan_ecr");
  EXPECT_EQ(t.Transport, "usb");
  EXPECT_EQ(t.Address, "10.0.0.9");
  EXPECT_TRUE(t.NoSlip);
  EXPECT_TRUE(t.Enabled);
  EXPECT_EQ(cfg.PayProvider, "lan_ecr");

  // A list that differs only in the enabled flags is not taken over.
  auto listed = answer(R"({"config": {"payment_terminals": [{"id": 3, "provider": "lan_ecr", "transport": "usb",
      "address": "10.0.0.9", "enabled": false}]}})").Config;
  EXPECT_FALSE(applyPaymentTerminalsFromServer(cfg, listed));
  EXPECT_TRUE(cfg.PaymentTerminals[0].Enabled);

  // Unknown providers are dropped; other transports become "lan".
  auto mixed = answer(R"({"config": {"payment_terminals": [{"provider": "foo"},
      {"id": 4, "provider": "arcus2", "transport": "serial", "print_slip": true, "enabled": true}]}})").Config;
  EXPECT_TRUE(applyPaymentTerminalsFromServer(cfg, mixed));
  ASSERT_EQ(cfg.PaymentTerminals.size(), 1u);
  EXPECT_EQ(cfg.PaymentTerminals[0].Provider, "file_exchange");
  EXPECT_EQ(cfg.PaymentTerminals[0].Transport, "lan");
  EXPECT_FALSE(cfg.PaymentTerminals[0].NoSlip);

  // No terminal information at all: nothing changes.
  EXPECT_FALSE(applyPaymentTerminalsFromServer(cfg, api::ServerConfig{}));
  EXPECT_EQ(cfg.PaymentTerminals.size(), 1u);
}

// A network printer and a terminal saved by the user while the heartbeat was
// in flight survive the heartbeat's save.
TEST_F(ReconcileTest, ChangesSavedDuringTheHeartbeatAreKept) {
  auto cfg = save([](config::Config& c) { c.PaymentTerminals = {terminal("cli", 1)}; });
  // ... the heartbeat goes out with cfg; meanwhile the user saves:
  save([](config::Config& c) {
    c.NetworkPrinters = std::vector<std::string>{"10.0.0.7:9100"};
    c.PaymentTerminals.push_back(terminal("lan_ecr"));
    c.SyncPrimaryPayFromTerminals();
  });
  // ... and the answer (made before the server heard of the new terminal) arrives.
  EXPECT_TRUE(applyServerConfig(log, cfg, answer(R"({"config": {"printer": "tcp://10.0.0.5",
      "payment_terminals": [{"id": 1, "provider": "cli", "name": "Desk", "enabled": true}]}})")));
  auto s = stored();
  EXPECT_EQ(s.Printer, "tcp://10.0.0.5");
  EXPECT_EQ(s.NetworkPrinters, (std::vector<std::string>{"10.0.0.7:9100", "10.0.0.5:9100"}));
  ASSERT_EQ(s.PaymentTerminals.size(), 2u);
  EXPECT_EQ(s.PaymentTerminals[1].Provider, "lan_ecr");
  // The runner goes on with what was saved.
  EXPECT_EQ(cfg.PaymentTerminals.size(), 2u);

  // Without a local change in between, the server's list is taken.
  EXPECT_TRUE(applyServerConfig(log, cfg, answer(R"({"config": {"printer": "tcp://10.0.0.5",
      "payment_terminals": [{"id": 1, "provider": "cli", "name": "Desk", "enabled": true}]}})")));
  ASSERT_EQ(stored().PaymentTerminals.size(), 1u);
  EXPECT_EQ(stored().PaymentTerminals[0].Name, "Desk");
}

TEST_F(ReconcileTest, LocalTerminalIsPushedWhenTheServerKnowsNone) {
  TestServer server;
  server.Reply("POST /api/print-agent/settings", 200, R"({"config": {}})");
  server.Reply("POST /api/print-agent/payment-terminals", 200,
               R"({"payment_terminals": [{"id": 1, "provider": "cli"}, {"id": 9, "provider": "lan_ecr"}]})");
  PrivateHome::Pair(server.URL());
  auto cfg = save([](config::Config& c) {
    auto first = terminal("cli", 1);
    first.CLIPath = "/opt/pinpad";
    first.NoSlip = true;
    c.PaymentTerminals = {first, terminal("lan_ecr")};
    c.SyncPrimaryPayFromTerminals();
  });
  const std::string before = *fs::ReadFile(*config::FilePath());
  EXPECT_FALSE(applyServerConfig(log, cfg, answer(R"({"config": {}, "venue": {"name": "Cafe"}})")));
  for (int i = 0; i < 3000 && server.Count("/api/print-agent/payment-terminals") == 0; ++i)
    std::this_thread::sleep_for(10ms);
  auto reqs = server.Log();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/api/print-agent/settings");
  EXPECT_EQ(reqs[0].body,
            R"({"pay_address":"10.0.0.2","pay_cli_args":"","pay_cli_path":"/opt/pinpad","pay_exchange_dir":"",)"
            R"("pay_name":"","pay_print_slip":false,"pay_provider":"cli","pay_terminal_id":"","pay_transport":"lan"})");
  EXPECT_EQ(reqs[1].path, "/api/print-agent/payment-terminals");
  // The push never writes the file.
  EXPECT_EQ(*fs::ReadFile(*config::FilePath()), before);
}

}  // namespace
}  // namespace vv::agent
