// Printers plugged into this computer through the application's commands,
// against a private scheduler whose backends are stand-ins.
#include <gtest/gtest.h>

#include "app/test_support.h"
#include "printer/attached_fixture.h"

namespace vv::app::testing {
namespace {

class AttachedAppTest : public AppTest {
 protected:
  // The order matters: CUPS_SERVER is what points the CUPS client library at the private
  // scheduler, so it is set before the application is made and can ask for printers. An empty
  // policy is the default, and a test passes another to have requests refused.
  void UseScheduler(std::string policy = "") {
    auto started = printer::AttachedPrinters::Start(std::move(policy));
    ASSERT_TRUE(started) << started.error().Message();
    devices = std::move(*started);
    setenv("CUPS_SERVER", devices->Server().c_str(), 1);
    MakeApp();
    app->attach(shell);
  }

  // Asks as the page does, every few seconds, until a discovery has ended.
  json::Value Discovered() {
    // Declared outside the lambda so that the last answer survives the wait. After a timeout the
    // caller still gets it and can print its error and detail.
    json::Value r;
    EXPECT_TRUE(Eventually(
        [&] {
          r = Call("AttachedPrinters");
          return !Flag(r, "searching");
        },
        std::chrono::seconds(60)));
    return r;
  }

  // Held by the fixture, because the scheduler has to outlive UseScheduler and serve the whole
  // test.
  std::unique_ptr<printer::AttachedPrinters> devices;
};

std::vector<std::string> uris(const json::Value& r) {
  std::vector<std::string> out;
  for (const auto& p : At(r, "printers").items) out.push_back(Text(p, "uri"));
  return out;
}

TEST_F(AttachedAppTest, FoundInTheBackgroundThenSetUpCheckedAndNoLongerOffered) {
  UseScheduler();
  json::Value first = Call("AttachedPrinters");
  EXPECT_TRUE(Flag(first, "ok"));
  EXPECT_TRUE(Flag(first, "searching")) << "the answer never waits for the backends";

  json::Value found = Discovered();
  ASSERT_TRUE(Flag(found, "ok")) << Text(found, "error") << " " << Text(found, "detail");
  // The vectors are compared as they stand, so the order of the two devices counts as well.
  ASSERT_EQ(uris(found), (std::vector<std::string>{printer::kEpsonURI, printer::kStarURI}));
  const json::Value& epson = At(found, "printers").items[0];
  EXPECT_EQ(Text(epson, "name"), "EPSON TM-T20III");
  EXPECT_EQ(Text(epson, "model"), "TM-T20III");

  // With an empty name the queue is named after the device: "EPSON TM-T20III" becomes
  // "EPSON_TM-T20III", and the answer's detail carries that name.
  json::Value r = Call("SetupPrinter", std::string("[\"") + printer::kEpsonURI + "\", \"\"]");
  ASSERT_TRUE(Flag(r, "ok")) << Text(r, "error") << " " << Text(r, "detail");
  EXPECT_EQ(Text(r, "detail"), "EPSON_TM-T20III");
  const json::Value& state = At(r, "state");
  EXPECT_EQ(Strings(At(state, "printers")), std::vector<std::string>{"EPSON_TM-T20III"});
  const json::Value& health = At(At(state, "printer_health"), "EPSON_TM-T20III");
  EXPECT_EQ(Text(health, "state"), "ok");
  EXPECT_TRUE(Flag(health, "checked"));
  EXPECT_EQ(Text(health, "maker"), "EPSON");
  // Setup drops the device from the cached list, so it is gone without waiting for another
  // discovery.
  EXPECT_EQ(uris(Call("AttachedPrinters")), std::vector<std::string>{printer::kStarURI});

  // A chosen name that is taken, or a device that is not on a port.
  struct Case {
    std::string args, error;
  };
  // The first name differs from the existing queue only in its letter case, the second begins with
  // a dash, and the third case is a network address instead of a plugged-in device.
  for (const auto& c : std::vector<Case>{
           {std::string("[\"") + printer::kStarURI + "\", \"epson_tm-t20iii\"]", "bad_name"},
           {std::string("[\"") + printer::kStarURI + "\", \"-x\"]", "bad_name"},
           {"[\"socket://127.0.0.1:9100\", \"\"]", "bad_device"},
       }) {
    json::Value refused = Call("SetupPrinter", c.args);
    EXPECT_FALSE(Flag(refused, "ok")) << c.args;
    EXPECT_EQ(Text(refused, "error"), c.error) << c.args << ": " << Text(refused, "detail");
  }
}

TEST_F(AttachedAppTest, NotAllowedNamesTheAdministratorsCommands) {
  UseScheduler(printer::kRefusingPolicy);
  // No discovery has run yet, so the queue name in the expected commands is worked out from the
  // address alone.
  json::Value r = Call("SetupPrinter", std::string("[\"") + printer::kEpsonURI + "\", \"\"]");
  EXPECT_FALSE(Flag(r, "ok"));
  EXPECT_EQ(Text(r, "error"), "not_allowed");
  EXPECT_EQ(Text(r, "detail"),
            "sudo lpadmin -p EPSON_TM-T20III -E -v 'usb://EPSON/TM-T20III?serial=A1' -m raw\n"
            "sudo usermod -a -G lpadmin root");
  EXPECT_TRUE(Strings(At(At(r, "state"), "printers")).empty());

  // The first answers carry no error, because the discovery that is refused runs in the
  // background. The loop asks until its error arrives.
  json::Value found = Call("AttachedPrinters");
  ASSERT_TRUE(Eventually([&] {
    found = Call("AttachedPrinters");
    return !Text(found, "error").empty();
  }, std::chrono::seconds(60)));
  EXPECT_EQ(Text(found, "error"), "not_allowed");
  // No device has been chosen here, so the lpadmin line is left out and just the group command
  // remains.
  EXPECT_EQ(Text(found, "detail"), "sudo usermod -a -G lpadmin root");
}

}  // namespace
}  // namespace vv::app::testing
