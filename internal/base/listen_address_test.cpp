/*
 * Runs tables of listen addresses through the parsers and compares the host, the port and the
 * whole error text. The first test covers splitting, the one spelling given to address literals,
 * short IPv4 forms and the port range; the second covers the loopback check laid on top of that
 * parsing. No socket is opened, so the ports need not be free.
 */
#include "base/listen_address.h"

#include <gtest/gtest.h>

#include <vector>

namespace vv::net {
namespace {

TEST(ListenAddress, HostAndNumericPort) {
  struct Case {
    std::string text, host;
    int port;
  };
  // The host is compared after canonicalHost: in "[::ffff:7f00:2]" the last four bytes are 7f 00
  // 00 02, which gives 127.0.0.2. A name such as localhost is no literal and comes back unchanged.
  for (const Case& c : std::vector<Case>{{"127.0.0.1:8787", "127.0.0.1", 8787},
                                         {"[::1]:0", "::1", 0},
                                         {"localhost:65535", "localhost", 65535},
                                         {"0.0.0.0:9100", "0.0.0.0", 9100},
                                         {":9100", "", 9100},
                                         // other spellings of one address
                                         {"[0:0:0:0:0:0:0:1]:80", "::1", 80},
                                         {"[0000::0001]:80", "::1", 80},
                                         {"[::FFFF:127.0.0.1]:80", "127.0.0.1", 80},
                                         {"[::ffff:7f00:2]:80", "127.0.0.2", 80},
                                         {"[FE80::1]:80", "fe80::1", 80}}) {
    auto a = ParseListenAddress(c.text);
    ASSERT_TRUE(a) << c.text << ": " << a.error().Message();
    EXPECT_EQ(a->host, c.host) << c.text;
    EXPECT_EQ(a->port, c.port) << c.text;
  }
  struct Bad {
    std::string text, error;
  };
  // The checks run in order: split, short IPv4 form, port. "65536" and "-1" parse as numbers and
  // fail the range check, while "80a" fails because parsing stops before the a.
  for (const Bad& c : std::vector<Bad>{
           {"127.0.0.1", R"(--listen needs HOST:PORT, got "127.0.0.1": address 127.0.0.1: missing port in address)"},
           {"::1:80", R"(--listen needs HOST:PORT, got "::1:80": address ::1:80: too many colons in address)"},
           {"127.0.0.1:", R"(bad port "")"},
           {"127.0.0.1:65536", R"(bad port "65536")"},
           {"127.0.0.1:-1", R"(bad port "-1")"},
           {"127.0.0.1:80a", R"(bad port "80a")"},
           {"127.0.0.1:http", R"(bad port "http")"},
           {"127.1:80", R"(--listen needs the address written in full, such as 127.0.0.1, got "127.1")"},
           {"0x7f.0.0.1:80", R"(--listen needs the address written in full, such as 127.0.0.1, got "0x7f.0.0.1")"},
           {"2130706433:80", R"(--listen needs the address written in full, such as 127.0.0.1, got "2130706433")"}}) {
    auto a = ParseListenAddress(c.text);
    ASSERT_FALSE(a) << c.text;
    EXPECT_EQ(a.error().Message(), c.error);
  }
}

TEST(ListenAddress, LoopbackOnlyWhereAsked) {
  for (const char* ok : {"127.0.0.1:0", "127.0.0.3:9100", "[::1]:80", "[::ffff:127.0.0.1]:80", "LocalHost:1",
                         "[0:0:0:0:0:0:0:1]:80"})
    EXPECT_TRUE(ParseLoopbackListenAddress(ok, "why")) << ok;
  struct Outside {
    std::string text, host;
  };
  // The message names the parsed host, so ":8080", which stands for every address, leaves nothing
  // between "on " and the colon.
  for (const Outside& c : std::vector<Outside>{{"0.0.0.0:8080", "0.0.0.0"},
                                               {"192.168.1.20:8080", "192.168.1.20"},
                                               {"[::]:0", "::"},
                                               {"example.com:80", "example.com"},
                                               {":8080", ""}}) {
    auto a = ParseLoopbackListenAddress(c.text, "loopback only");
    ASSERT_FALSE(a) << c.text;
    EXPECT_EQ(a.error().Message(), "refusing to listen on " + c.host + ": loopback only");
  }
  EXPECT_EQ(ParseLoopbackListenAddress("127.0.0.1:x", "why").error().Message(), R"(bad port "x")")
      << "a malformed address is reported as such, not as outside loopback";
}

}  // namespace
}  // namespace vv::net
