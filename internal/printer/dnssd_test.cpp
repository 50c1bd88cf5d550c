#include "printer/dnssd.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "printer/dnssd_avahi.h"
#include "printer/fake_dnssd.h"

namespace vv::printer {
namespace {

std::vector<std::pair<std::string, std::string>> namesAndAddresses(const std::vector<FoundPrinter>& found) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : found) out.emplace_back(f.name, f.address);
  return out;
}

TEST(DnsSd, OnePrinterPerAddressWithItsOwnModelName) {
  FakeDnsSd fake;
  fake.records = {
      // One printer seen on two interfaces and over IPv6 as well.
      {"EPSON TM-T20III", "EPSONA1B2C3.local", "fd00::17", 9100, {{"ty", "EPSON TM-T20III Receipt"}}},
      {"EPSON TM-T20III", "EPSONA1B2C3.local", "192.0.2.17", 9100, {{"ty", "EPSON TM-T20III Receipt"}}},
      {"EPSON TM-T20III", "EPSONA1B2C3.local", "192.0.2.17", 9100, {{"ty", "EPSON TM-T20III Receipt"}}},
      // No model text: the instance name is shown.
      {"Bar printer", "bar.local", "192.0.2.30", 9101, {}},
      // Only reachable over IPv6: kept, in brackets.
      {"Kitchen", "kitchen.local", "fd00::30", 9100, {{"ty", "  "}}},
      // Unusable: a link-local address needs its interface, no port, no address.
      {"Linked", "linked.local", "fe80::1", 9100, {}},
      {"No port", "np.local", "192.0.2.40", 0, {}},
      {"No address", "na.local", "", 9100, {}},
  };
  auto found = FindNetworkPrinters(Context::Background(), fake);
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(fake.asked, (std::vector<std::string>{"_pdl-datastream._tcp"}));
  EXPECT_EQ(namesAndAddresses(*found), (std::vector<std::pair<std::string, std::string>>{
                                           {"Bar printer", "192.0.2.30:9101"},
                                           {"EPSON TM-T20III Receipt", "192.0.2.17:9100"},
                                           {"Kitchen", "[fd00::30]:9100"},
                                       }));
  EXPECT_EQ(found->at(1).host, "EPSONA1B2C3.local");
}

TEST(DnsSd, NothingAnnouncedAndFailures) {
  FakeDnsSd fake;
  auto none = FindNetworkPrinters(Context::Background(), fake);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  fake.failure = "dns-sd: browse: Bad state";
  auto failed = FindNetworkPrinters(Context::Background(), fake);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "dns-sd: browse: Bad state");
}

// The daemon's answer as the client library passes it on, the address
// unparsed (its protocol whatever the daemon sent, or never set).
TEST(DnsSd, AnAddressThatIsNoneIsSkippedNotPrinted) {
  AvahiAddress v4{};
  v4.proto = AVAHI_PROTO_INET;
  ASSERT_EQ(inet_pton(AF_INET, "192.0.2.17", &v4.data.ipv4), 1);
  EXPECT_EQ(AvahiAddressText(&v4), "192.0.2.17");
  AvahiAddress v6{};
  v6.proto = AVAHI_PROTO_INET6;
  ASSERT_EQ(inet_pton(AF_INET6, "fd00::17", &v6.data.ipv6), 1);
  EXPECT_EQ(AvahiAddressText(&v6), "fd00::17");
  for (AvahiProtocol proto : {int{AVAHI_PROTO_UNSPEC}, 2, 77, -5}) {
    AvahiAddress bad = v4;
    bad.proto = proto;
    EXPECT_EQ(AvahiAddressText(&bad), "") << proto;
  }
  EXPECT_EQ(AvahiAddressText(nullptr), "");
}

}  // namespace
}  // namespace vv::printer
