// The printers command, run as a child process against a private CUPS
// scheduler and a configuration with network printers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/fs.h"
#include "base/proc.h"
#include "test_process.h"
#include "printer/cups_fixture.h"

namespace vv::cli {
namespace {

using testing::Home;
using testing::RunCLI;

TEST(PrintersCLI, ListsQueuesThenConfiguredNetworkPrinters) {
  auto cups = printer::CupsServer::Start();
  ASSERT_TRUE(cups) << cups.error().Message();
  // Added in reverse of the order expected below, so the listing cannot simply follow the order of
  // creation. Port 1 will do, as nothing is printed.
  for (std::string queue : {"Receipt", "Office_PDF"}) ASSERT_TRUE((*cups)->AddRawQueue(queue, 1));

  Home home;
  std::string dir = home.Dir() + "/config/VedaduVevad";
  std::filesystem::create_directories(dir);
  // Four entries become two lines: the bare address gains :9100 and then equals the second entry,
  // so they merge; the blank one is dropped; "bad host" is kept as written, without a port.
  ASSERT_TRUE(fs::WriteFileAtomic(
      dir + "/config.json", R"({"network_printers": ["192.168.1.50", "192.168.1.50:9100", " ", "bad host"]})"));
  auto env = home.Env();
  env.emplace_back("CUPS_SERVER", (*cups)->Server());

  auto text = RunCLI({"printers"}, env);
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out,
            "Office_PDF\t(virtual)\n"
            "Receipt\n"
            "tcp://192.168.1.50:9100\t(network)\n"
            "tcp://bad host\t(network)\n");

  auto json = RunCLI({"printers", "--json"}, env);
  ASSERT_EQ(json.exitCode, 0) << json.err;
  // Compared as exact text, so the order of the keys and the indentation are part of what is
  // tested, not just the values.
  EXPECT_EQ(json.out,
            "[\n"
            "  {\n    \"name\": \"Office_PDF\",\n    \"virtual\": true,\n    \"network\": false\n  },\n"
            "  {\n    \"name\": \"Receipt\",\n    \"virtual\": false,\n    \"network\": false\n  },\n"
            "  {\n    \"name\": \"tcp://192.168.1.50:9100\",\n    \"virtual\": false,\n    \"network\": true\n  },\n"
            "  {\n    \"name\": \"tcp://bad host\",\n    \"virtual\": false,\n    \"network\": true\n  }\n"
            "]\n");
}

TEST(PrintersCLI, NothingToListAndBadUsage) {
  Home home;
  auto env = home.Env();
  // The home folder holds no programs, so no printing tool can be found through this PATH.
  env.emplace_back("PATH", home.Dir());  // no printing system at all
  auto none = RunCLI({"printers", "--json"}, env);
  EXPECT_EQ(none.exitCode, 0) << none.err;
  // Finding nothing is a success, and the output stays valid JSON for a program that reads it.
  EXPECT_EQ(none.out, "[]\n");
  auto plain = RunCLI({"printers"}, env);
  EXPECT_EQ(plain.exitCode, 0);
  // The notice goes to standard error, apart from the list itself.
  EXPECT_EQ(plain.err, "no printers found\n");

  // An unknown option is wrong usage, even where there would be nothing to list.
  EXPECT_EQ(RunCLI({"printers", "--yaml"}, env).exitCode, 2);
}

}  // namespace
}  // namespace vv::cli
