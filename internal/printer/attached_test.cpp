// Finding printers plugged into this computer and setting up their queues,
// against a private scheduler whose backends are stand-ins.
#include "printer/attached.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "base/test_scoped_env.h"

#include "printer/attached_fixture.h"
#include "printer/printer.h"
#include "printer/queue_setup.h"

namespace vv::printer {
namespace {

using namespace std::chrono_literals;

// The rows cover short and long keys in either letter case, blanks around a value, a last field
// without a semicolon, an empty maker that a later one replaces, and a field without a colon that
// is passed over.
TEST(ParseDeviceID, MakerAndModel) {
  struct Case {
    std::string id, maker, model;
  };
  for (const auto& c : std::vector<Case>{
           {"MFG:EPSON;CMD:ESCPOS;MDL:TM-T20III;CLS:PRINTER;", "EPSON", "TM-T20III"},
           {"manufacturer: Star ;model:TSP143IIIU", "Star", "TSP143IIIU"},
           {"MFG:;MDL:X;MFG:Later;", "Later", "X"},
           {"CLS:PRINTER;garbage;", "", ""},
           {"", "", ""},
       }) {
    auto mm = ParseDeviceID(c.id);
    EXPECT_EQ(mm.maker, c.maker) << c.id;
    EXPECT_EQ(mm.model, c.model) << c.id;
  }
}

// Taken names are compared without regard to letter case: "epson_tm-t20iii" blocks the plain name
// and "_2" is in use, so the result ends in "_3". In the "-rf" row the leading dash and the
// closing quote vanish, and each run of other unusable characters becomes one underscore. Text
// with no usable character falls back to "Receipt_Printer", which is numbered like any other name,
// and 100 letters are cut to kMaxQueueName.
TEST(QueueNameFor, ValidAndUnique) {
  struct Case {
    std::string from;
    std::vector<std::string> taken;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{
           {"EPSON TM-T20III", {}, "EPSON_TM-T20III"},
           {"EPSON TM-T20III", {"epson_tm-t20iii", "EPSON_TM-T20III_2"}, "EPSON_TM-T20III_3"},
           {"-rf /; Star's \"TSP\"", {}, "rf_Star_s_TSP"},
           {"Чековый принтер", {}, "Receipt_Printer"},
           {"", {"Receipt_Printer"}, "Receipt_Printer_2"},
           {std::string(100, 'A'), {}, std::string(kMaxQueueName, 'A')},
       }) {
    std::string name = QueueNameFor(c.from, c.taken);
    EXPECT_EQ(name, c.want) << c.from;
    EXPECT_TRUE(ValidQueueName(name)) << name;
  }
}

TEST(QueueSetup, NamesAndDevicesChecked) {
  for (std::string bad : std::vector<std::string>{"", "-x", ".hidden", "a b", "a/b", "a'b", std::string(128, 'a')})
    EXPECT_FALSE(ValidQueueName(bad)) << bad;
  EXPECT_TRUE(ValidQueueName("Kitchen_2.old-one"));
  // Only ports of this computer count as attached, so network and file schemes are refused; a
  // blank or a single quote rules out even a usb URI.
  for (std::string bad : {"socket://127.0.0.1:9100", "file:///etc/passwd", "usb://a b", "usb://a'b", "ipp://x"})
    EXPECT_FALSE(AttachedURI(bad)) << bad;
  for (std::string good : {kEpsonURI, "serial:/dev/ttyS0?baud=115200", "parallel:/dev/lp0"})
    EXPECT_TRUE(AttachedURI(good)) << good;
}

TEST(QueueSetup, AdminCommandsQuoteWhatAShellWouldSplit) {
  auto commands = AdminCommands(kEpsonURI, "EPSON_TM-T20III");
  ASSERT_EQ(commands.size(), 2u);
  // The URI needs the quotes because "?" is a shell wildcard; the queue name has no such character
  // and stays bare.
  EXPECT_EQ(commands[0], "sudo lpadmin -p EPSON_TM-T20III -E -v 'usb://EPSON/TM-T20III?serial=A1' -m raw");
  EXPECT_TRUE(commands[1].starts_with("sudo usermod -a -G lpadmin ")) << commands[1];
  // Without a device and a name only one command is left.
  EXPECT_EQ(AdminCommands().size(), 1u);
}

class OnScheduler : public ::testing::Test {
 protected:
  void Start(std::string policy = "") {
    auto started = AttachedPrinters::Start(std::move(policy));
    ASSERT_TRUE(started) << started.error().Message();
    devices = std::move(*started);
    // Set only now because the scheduler's port is chosen while it starts; from here on the code
    // under test talks to the private scheduler.
    server.emplace("CUPS_SERVER", devices->Server());
  }

  std::unique_ptr<AttachedPrinters> devices;
  // Restores the test environment's dead address afterwards.
  std::optional<test_support::ScopedEnv> server;
};

// The Star printer gets a queue with the very URI its backend announces, so only the Epson may be
// offered, while the serial backend fails and the parallel one sleeps.
TEST_F(OnScheduler, ListsOnlyPrintersWithoutAQueueAndABadBackendCostsOnlyItsEntry) {
  Start();
  ASSERT_TRUE(devices->Cups().Tool({"lpadmin", "-p", "Star", "-E", "-v", kStarURI, "-m", "raw"}));

  auto began = std::chrono::steady_clock::now();
  auto found = FindAttached(Context::Background());
  auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(found) << found.error().Message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].uri, kEpsonURI);
  EXPECT_EQ((*found)[0].maker, "EPSON");
  EXPECT_EQ((*found)[0].model, "TM-T20III");
  EXPECT_EQ(AttachedName((*found)[0]), "EPSON TM-T20III");
  // The slow backend answers after 300 s; the failing one never.
  EXPECT_LT(took, 60s);
}

// Follows one printer through its whole course: the queue is created, a job reaches the device
// byte for byte, and discovery then stops offering it.
TEST_F(OnScheduler, SetUpQueueIsRawEnabledAndPassesJobsUnchanged) {
  Start();
  ASSERT_TRUE(AddRawQueue(Context::Background(), kEpsonURI, "EPSON_TM-T20III", "EPSON TM-T20III"));

  auto queues = QueueDevices(Context::Background());
  ASSERT_TRUE(queues) << queues.error().Message();
  ASSERT_EQ(queues->size(), 1u);
  EXPECT_EQ((*queues)[0].name, "EPSON_TM-T20III");
  EXPECT_EQ((*queues)[0].deviceURI, kEpsonURI);
  EXPECT_TRUE((*queues)[0].enabled);
  EXPECT_TRUE((*queues)[0].accepting);
  // No driver: nothing between the agent's bytes and the device.
  EXPECT_FALSE(std::filesystem::exists(devices->Cups().Dir() + "/ppd/EPSON_TM-T20III.ppd"));

  // The length is given because the data holds zero bytes, at which a plain C string would end.
  // Zero, 0xff and the line feed are bytes that a text filter in the path could drop or alter.
  const std::string escpos("\x1b@\x1dv0\x00\x02\x00\x01\x00\xff\x00\n\x1dV\x41\x03", 17);
  ASSERT_TRUE(Print("EPSON_TM-T20III", escpos, {}));
  // Printing only queues the job, so Received polls the backend's file until all 17 bytes are
  // there or its 30 s are over.
  EXPECT_EQ(devices->Received(escpos.size()), escpos);

  // The Epson now has a queue, so only the Star is left, the reverse of the listing test above.
  auto again = FindAttached(Context::Background());
  ASSERT_TRUE(again) << again.error().Message();
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ((*again)[0].uri, kStarURI);
}

// The policy limits just adding printers and listing devices, and both must come back as
// ErrNotAllowed rather than as a general failure.
TEST_F(OnScheduler, RefusedBySchedulerPolicy) {
  Start(kRefusingPolicy);
  auto added = AddRawQueue(Context::Background(), kEpsonURI, "EPSON_TM-T20III", "EPSON TM-T20III");
  ASSERT_FALSE(added);
  EXPECT_TRUE(added.error().Is(ErrNotAllowed())) << added.error().Message();
  auto found = FindAttached(Context::Background());
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().Is(ErrNotAllowed())) << found.error().Message();
  // Reading the queues is still allowed under this policy, and the empty list shows that the
  // refused AddRawQueue left nothing behind.
  auto queues = QueueDevices(Context::Background());
  ASSERT_TRUE(queues) << queues.error().Message();
  EXPECT_TRUE(queues->empty());
}

}  // namespace
}  // namespace vv::printer
