// The system's DNS-SD client against a stand-in discovery daemon on a
// private bus: what its callbacks collect, its time limit and its
// cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
#include <tuple>

#include "printer/dnssd.h"
#include "printer/stand_in_avahi.h"

namespace vv::printer {
namespace {

using namespace std::chrono_literals;
using Resolve = AnnouncedService::Resolve;

// The client gives what it has once the daemon has been browsing this long.
constexpr auto kBrowseLimit = 3s;

std::vector<std::tuple<std::string, std::string, std::string, int>> summary(const std::vector<ServiceRecord>& records) {
  std::vector<std::tuple<std::string, std::string, std::string, int>> out;
  for (const auto& r : records) out.emplace_back(r.name, r.host, r.address, r.port);
  std::ranges::sort(out);
  return out;
}

TEST(AvahiClient, ResolvesEveryAnnouncedInstance) {
  StandInAvahi daemon({.services = {
                           {"EPSON TM-T20III", "EPSON1A2B3C.local", "192.0.2.17", 9100, {"ty=EPSON TM-T20III", "usb_MFG"}},
                           {"Kitchen", "kitchen.local", "fd00::30", 9101, {}},
                           {"Gone", "gone.local", "192.0.2.99", 9100, {}, Resolve::kFailure},
                       }});
  ASSERT_EQ(daemon.Error(), "");
  auto records = SystemDnsSd().Browse(Context::Background(), kRawPrintingService);
  ASSERT_TRUE(records) << records.error().Message();
  EXPECT_EQ(daemon.Browsed(), (std::vector<std::string>{"_pdl-datastream._tcp"}));
  // An instance whose resolver fails is left out; the others come whole.
  EXPECT_EQ(summary(*records), (decltype(summary({})){{"EPSON TM-T20III", "EPSON1A2B3C.local", "192.0.2.17", 9100},
                                                       {"Kitchen", "kitchen.local", "fd00::30", 9101}}));
  auto epson = std::ranges::find(*records, std::string("EPSON TM-T20III"), &ServiceRecord::name);
  ASSERT_NE(epson, records->end());
  EXPECT_EQ(epson->txt, (std::map<std::string, std::string>{{"ty", "EPSON TM-T20III"}, {"usb_MFG", ""}}));
  // Every resolver freed itself as it answered, and the browser was freed.
  EXPECT_TRUE(daemon.WaitFreed("/browser1", 10s));
  EXPECT_EQ(daemon.Freed(), (std::vector<std::string>{"/resolver1", "/resolver2", "/resolver3", "/browser1"}));

  // The same through the printer search, which picks the usable ones.
  auto found = FindNetworkPrinters(Context::Background(), SystemDnsSd());
  ASSERT_TRUE(found) << found.error().Message();
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ(found->at(0).name, "EPSON TM-T20III");
  EXPECT_EQ(found->at(0).address, "192.0.2.17:9100");
}

TEST(AvahiClient, FailuresAndNoDaemon) {
  {
    StandInAvahi daemon({.failure = "org.freedesktop.Avahi.NotPermittedError"});
    ASSERT_EQ(daemon.Error(), "");
    auto records = SystemDnsSd().Browse(Context::Background(), kRawPrintingService);
    ASSERT_FALSE(records);
    EXPECT_EQ(records.error().Message(), "dns-sd: browse: Not permitted");
  }
  {
    // A bus on which no discovery daemon runs: nothing found, no error.
    StandInAvahi bus({.ownName = false});
    ASSERT_EQ(bus.Error(), "");
    auto records = SystemDnsSd().Browse(Context::Background(), kRawPrintingService);
    ASSERT_TRUE(records) << records.error().Message();
    EXPECT_TRUE(records->empty());
  }
  {
    // No bus at all where the address points.
    StandInAvahi noBus({.bus = false});
    auto records = SystemDnsSd().Browse(Context::Background(), kRawPrintingService);
    ASSERT_TRUE(records) << records.error().Message();
    EXPECT_TRUE(records->empty());
  }
}

TEST(AvahiClient, GivesWhatItHasAtTheLimit) {
  const AnnouncedService answers{"Bar", "bar.local", "192.0.2.30", 9100, {}};
  struct Case {
    const char* what;
    BrowseScript script;
  } cases[] = {
      {"the daemon never says it has told everything", {.services = {answers}, .allForNow = false}},
      {"one resolver never answers",
       {.services = {answers, {"Silent", "silent.local", "192.0.2.31", 9100, {}, Resolve::kNever}}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    StandInAvahi daemon(c.script);
    ASSERT_EQ(daemon.Error(), "");
    auto start = std::chrono::steady_clock::now();
    auto records = SystemDnsSd().Browse(Context::Background(), kRawPrintingService);
    // Only the limit can end these browses, and not before it (only a
    // lower bound is safe on a busy machine).
    EXPECT_GE(std::chrono::steady_clock::now() - start, kBrowseLimit - 50ms);
    ASSERT_TRUE(records) << records.error().Message();
    EXPECT_EQ(summary(*records), (decltype(summary({})){{"Bar", "bar.local", "192.0.2.30", 9100}}));
    EXPECT_TRUE(daemon.WaitFreed("/browser1", 10s));
  }
}

TEST(AvahiClient, EndsWhenTheCallerCancels) {
  // A browse that would otherwise run to its limit.
  StandInAvahi daemon({.services = {{"Bar", "bar.local", "192.0.2.30", 9100, {}}}, .allForNow = false});
  ASSERT_EQ(daemon.Error(), "");
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::jthread canceller([&, cancel] {
    daemon.WaitAnnounced(30s);
    cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto records = SystemDnsSd().Browse(ctx, kRawPrintingService);
  // The limit would have ended it no sooner than kBrowseLimit after it began.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kBrowseLimit) << "ended by the cancel, not the limit";
  canceller.join();
  ASSERT_TRUE(records) << records.error().Message();
  EXPECT_TRUE(daemon.WaitFreed("/browser1", 10s)) << "the daemon's browser is freed";
}

}  // namespace
}  // namespace vv::printer
