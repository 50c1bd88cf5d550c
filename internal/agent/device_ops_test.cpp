/*
 * Runs the pairing, settings and printer-list operations against a scripted local server and a
 * private home, then checks both the requests that went out and the configuration and token left
 * behind. Tests that need a paired device write the pairing straight into the home with
 * PrivateHome::Pair, so the server's log holds only what the operation under test sent. Results
 * are read back through config::Load, which shows what was saved rather than what a call returned.
 */
#include "agent/device_ops.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/identity.h"
#include "agent/test_server.h"
#include "config/secret.h"

namespace vv::agent {
namespace {

using testing::PrivateHome;
using testing::TestServer;

const Context bg = Context::Background();

// gtest builds a new fixture for each test, so request logs and scripted replies do not carry over
// from one test to the next.
class DeviceOpsTest : public ::testing::Test {
 protected:
  PrivateHome home;
  TestServer server;
};

TEST_F(DeviceOpsTest, PairStoresTokenAndDeviceFields) {
  std::string body;
  // The handler writes to a local of this test, so no pairing request may arrive after the test
  // body ends.
  server.On("POST /api/print-agent/pair", [&](const httplib::Request& req, httplib::Response& res) {
    body = req.body;
    res.set_content(R"({"token": ")" + PrivateHome::ValidToken() + R"(", "device": {"id": 12, "name": "Till"},
        "venue": {"name": "Cafe", "logo_url": " https://x/l.png "}, "config": {"printer": "", "paper_width": 58}})",
                    "application/json");
  });
  // A printer left from before must give way to the empty one in the pairing answer. Settings
  // answers differ: there an empty printer keeps the stored one.
  config::Update([](config::Config& c) { c.Printer = "OLD"; });
  // The trailing slash must be gone from the saved server, and the spaces around the code from the
  // request.
  auto r = Pair(bg, server.URL() + "/", "  ABC123 ", "Till");
  ASSERT_TRUE(r) << r.error().Message();
  // Compares the whole text, so it holds only on Linux and while nothing in the test program has
  // called SetVersion.
  EXPECT_EQ(body, R"({"code":"ABC123","name":"Till","os":"linux","version":"dev"})");
  auto cfg = *config::Load();
  EXPECT_EQ(cfg.Server, server.URL());
  EXPECT_EQ(cfg.DeviceID, 12);
  EXPECT_EQ(cfg.VenueLogoURL, "https://x/l.png");
  EXPECT_EQ(cfg.Printer, "");
  EXPECT_EQ(cfg.PaperWidth, 58);
  EXPECT_TRUE(IsPaired(&cfg));
  // Requests after pairing carry the token.
  server.Reply("POST /api/print-agent/heartbeat", 200, "{}");
  ASSERT_TRUE(PingServer(bg));
  EXPECT_EQ(server.Log().back().authorization, "Bearer " + PrivateHome::ValidToken());
  // The first logged request is the pairing itself, sent before there was a token to carry.
  EXPECT_EQ(server.Log().front().authorization, "");
}

TEST_F(DeviceOpsTest, PairWithoutAValidTokenStoresNothing) {
  // The status is 200 and a device is named, yet without a token the device number must not be
  // saved either.
  server.Reply("POST /api/print-agent/pair", 200, R"({"device": {"id": 12}})");
  auto r = Pair(bg, server.URL(), "ABC", "Till");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "invalid token format");
  EXPECT_EQ(config::Load()->DeviceID, 0);
  EXPECT_FALSE(config::LoadToken());
  EXPECT_EQ(Pair(bg, "http://example.com", "ABC", "Till").error().Message(), "only https:// servers are allowed");
}

TEST_F(DeviceOpsTest, APairingWhoseConfigurationCannotBeSavedLeavesNoToken) {
  server.Reply("POST /api/print-agent/pair", 200,
               R"({"token": ")" + PrivateHome::ValidToken() + R"(", "device": {"id": 12, "name": "Till"}})");
  // The configuration's place is taken by a folder: the token can be saved
  // beside it, the configuration cannot.
  auto dir = config::Dir();
  ASSERT_TRUE(dir);
  std::filesystem::create_directories(*dir + "/config.json");
  auto r = Pair(bg, server.URL(), "ABC123", "Till");
  ASSERT_FALSE(r);
  EXPECT_FALSE(config::LoadToken());
  EXPECT_FALSE(std::filesystem::exists(*dir + "/token"));
}

TEST_F(DeviceOpsTest, UnpairForgetsEvenWhenTheServerIsGone) {
  // Normally nothing listens on port 1 of the loopback address, so telling the server fails
  // without leaving the computer.
  PrivateHome::Pair("http://127.0.0.1:1");
  config::Update([](config::Config& c) {
    c.Printer = "EPSON";
    c.PaperWidth = 58;
    c.NetworkPrinters = std::vector<std::string>{"10.0.0.5:9100"};
  });
  Unpair(bg);
  auto cfg = *config::Load();
  EXPECT_EQ(cfg.DeviceID, 0);
  EXPECT_EQ(cfg.DeviceName, "");
  EXPECT_EQ(cfg.VenueName, "");
  EXPECT_EQ(cfg.Printer, "");
  EXPECT_EQ(cfg.Server, "http://127.0.0.1:1");
  EXPECT_EQ(cfg.PaperWidth, 58);
  EXPECT_EQ(cfg.NetworkPrinters, (std::vector<std::string>{"10.0.0.5:9100"}));
  EXPECT_FALSE(config::LoadToken());
  // The server is still stored at this point, so it is the deleted token that makes this
  // ErrNotPaired.
  EXPECT_TRUE(Is(pairedClient(), ErrNotPaired()));
}

TEST_F(DeviceOpsTest, ChecksBeforeAnyRequest) {
  // Paired first, so that the refusals below come from the argument checks and not from a missing
  // pairing.
  PrivateHome::Pair(server.URL());
  EXPECT_EQ(SetPrinter(bg, "  ").error().Message(), "empty printer");
  EXPECT_EQ(SetPrinter(bg, "Nowhere").error().Message(), "printer not found");
  EXPECT_EQ(SetPaperWidth(bg, 70).error().Message(), "invalid paper width");
  EXPECT_TRUE(server.Log().empty());
}

TEST_F(DeviceOpsTest, SetPrinterAnnouncesThenSavesTheAnswer) {
  PrivateHome::Pair(server.URL());
  ASSERT_TRUE(AddNetworkPrinter("10.0.0.5"));
  server.Reply("POST /api/print-agent/heartbeat", 200, "{}");
  server.Reply("POST /api/print-agent/settings", 200, R"({"config": {"printer": "tcp://10.0.0.5:9100", "paper_width": 0}})");
  config::Update([](config::Config& c) { c.PaperWidth = 58; });
  ASSERT_TRUE(SetPrinter(bg, " tcp://10.0.0.5:9100 "));
  auto log = server.Log();
  ASSERT_EQ(log.size(), 2u);
  // The heartbeat comes first and lists the printer, so the server has heard of it before the
  // settings request chooses it.
  EXPECT_NE(log[0].body.find(R"("printers":["tcp://10.0.0.5:9100"])"), std::string::npos) << log[0].body;
  EXPECT_EQ(log[1].body, R"({"printer":"tcp://10.0.0.5:9100"})");
  auto cfg = *config::Load();
  EXPECT_EQ(cfg.Printer, "tcp://10.0.0.5:9100");
  EXPECT_EQ(cfg.PaperWidth, 58);  // a width of 0 in the answer keeps the stored one
}

TEST_F(DeviceOpsTest, SettingsAnswerWithEmptyPrinterKeepsTheStoredOne) {
  config::Update([](config::Config& c) { c.Printer = "EPSON"; });
  api::ServerConfig sc;
  sc.PaperWidth = 80;
  ASSERT_TRUE(applyServerConfigLocal(&sc));
  EXPECT_EQ(config::Load()->Printer, "EPSON");
  EXPECT_EQ(config::Load()->PaperWidth, 80);
  // No answer to merge counts as success, not as an error.
  EXPECT_TRUE(applyServerConfigLocal(nullptr));
}

TEST_F(DeviceOpsTest, AddVenuePrinterRegistersNetworkAddressAndDefaultsWidth) {
  PrivateHome::Pair(server.URL());
  server.Reply("POST /api/print-agent/heartbeat", 200, "{}");
  server.Reply("POST /api/print-agent/printers", 200,
               R"({"printers": [{"id": 5, "name": "Bar", "system_name": "tcp://10.0.0.8:9100"}], "config": {}})");
  auto r = AddVenuePrinter(bg, " tcp://10.0.0.8 ", "bar", 0);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].ID, 5);
  // The width of 0 went out as 80. The address is sent trimmed but without a port, while the local
  // list below stores it with :9100.
  EXPECT_EQ(server.Log().back().body, R"({"paper_width":80,"purpose":"bar","system_name":"tcp://10.0.0.8"})");
  EXPECT_EQ(config::Load()->NetworkPrinters, (std::vector<std::string>{"10.0.0.8:9100"}));
}

TEST_F(DeviceOpsTest, NetworkPrinterListUpkeep) {
  auto a = AddNetworkPrinter("192.168.1.50");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->address, "192.168.1.50:9100");
  EXPECT_FALSE(a->known);
  auto b = AddNetworkPrinter(" tcp://192.168.1.50:9100 ");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->known);
  EXPECT_EQ(config::Load()->NetworkPrinters, (std::vector<std::string>{"192.168.1.50:9100"}));
  EXPECT_EQ(AddNetworkPrinter("my printer").error().Message(), "invalid address \"my printer\"");

  config::Update([](config::Config& c) { c.Printer = "tcp://10.0.0.9"; });
  auto healed = PersistHealedNetwork(*config::Load());
  ASSERT_TRUE(healed);
  EXPECT_EQ(config::Load()->NetworkPrinters,
            (std::vector<std::string>{"192.168.1.50:9100", "10.0.0.9:9100"}));

  ASSERT_TRUE(RemoveNetworkPrinter("192.168.1.50"));
  EXPECT_EQ(config::Load()->NetworkPrinters, (std::vector<std::string>{"10.0.0.9:9100"}));
  EXPECT_EQ(config::Load()->Printer, "tcp://10.0.0.9");
}

}  // namespace
}  // namespace vv::agent
