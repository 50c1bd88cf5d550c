// The printers announced on the network, as the page gets them.
#include <gtest/gtest.h>

#include "app/test_support.h"
#include "config/config.h"
#include "printer/fake_dnssd.h"

namespace vv::app::testing {
namespace {

using printer::FakeDnsSd;

TEST_F(AppTest, FoundPrintersSayWhichAreAddedAlready) {
  FakeDnsSd fake;
  // The first record carries a "ty" text and the second does not, so the first can show which name
  // wins. The addresses come from the range reserved for documentation.
  fake.records = {{"TM-T20III", "epson.local", "192.0.2.17", 9100, {{"ty", "EPSON TM-T20III"}}},
                  {"Star", "star.local", "192.0.2.30", 9100, {}}};
  // Set before MakeApp, so that the App browses the fake and not the system's DNS-SD service.
  dnssd = &fake;
  MakeApp();
  // Stored without asking the printer: these addresses are never dialled here.
  ASSERT_TRUE(Flag(Call("AddNetworkPrinter", R"(["tcp://192.0.2.30"])"), "ok"));

  json::Value r = Call("FindNetworkPrinters");
  ASSERT_TRUE(Flag(r, "ok"));
  auto printers = At(r, "printers").items;
  ASSERT_EQ(printers.size(), 2u);
  EXPECT_EQ(Text(printers[0], "name"), "EPSON TM-T20III");
  EXPECT_EQ(Text(printers[0], "address"), "192.0.2.17:9100");
  EXPECT_EQ(Text(printers[0], "host"), "epson.local");
  EXPECT_FALSE(Flag(printers[0], "added"));
  EXPECT_EQ(Text(printers[1], "address"), "192.0.2.30:9100");
  // The address was added without a port, yet it matches the announced one with 9100, because the
  // stored form is the normalized one.
  EXPECT_TRUE(Flag(printers[1], "added"));

  fake.records.clear();
  // Compares the raw answer, so an empty result must be an empty list, not null or a missing
  // member.
  auto none = app->Call("FindNetworkPrinters", "");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, R"({"ok":true,"printers":[]})");

  fake.failure = "dns-sd: browse: Bad state";
  r = Call("FindNetworkPrinters");
  EXPECT_FALSE(Flag(r, "ok"));
  EXPECT_EQ(Text(r, "error"), "browse_failed");
  EXPECT_EQ(Text(r, "detail"), "dns-sd: browse: Bad state");
}

}  // namespace
}  // namespace vv::app::testing
