// Printer, settings and terminal commands against the sandbox service and
// network printers listening on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/sandbox_support.h"
#include "base/time.h"
#include "config/config.h"

namespace vv::app::testing {
namespace {

using namespace std::chrono_literals;

// The body of the last agent request with this method and path prefix.
std::string LastRequestBody(sandbox::testing::Sandbox& sb, const std::string& method, const std::string& prefix) {
  auto requests = sb.Admin("GET", "requests").json.Find("requests")->items;
  for (auto it = requests.rbegin(); it != requests.rend(); ++it)
    if (Text(*it, "method") == method && Text(*it, "path").starts_with(prefix)) return Text(*it, "body");
  return "<none>";
}


// Changes one setting after another and checks the answer, the state that comes with it, the
// stored configuration and what was sent to the service. Later steps rely on the printer added
// earlier, so their order matters.
TEST_F(PairedAppTest, SettingsOnTheServer) {
  StartPaired();
  agent::testing::TestPrinter receipt;
  std::string addr = receipt.Name().substr(6);

  // A width the service does not accept comes back as an ordinary failure, with the reason in
  // detail.
  json::Value r = Call("SetPaperWidth", "[70]");
  EXPECT_EQ(Text(r, "error"), "save_failed");
  EXPECT_EQ(Text(r, "detail"), "invalid paper width");

  // Earlier events are dropped, so that the two counted below come from this command.
  shell.Clear();
  r = Call("SetPaperWidth", "[58]");
  EXPECT_TRUE(Flag(r, "ok"));
  EXPECT_EQ(Text(At(r, "state"), "paper_width"), "58");
  EXPECT_TRUE(shell.WaitFor([](auto& ev) { return ev.size() >= 2; }, 5s))
      << "one event from waking the runner, one after the answer";

  r = Call("SetPrinter", R"(["Nope"])");
  EXPECT_EQ(Text(r, "error"), "save_failed");
  EXPECT_EQ(Text(r, "detail"), "printer not found");
  EXPECT_TRUE(log.Contains("set printer \"Nope\": printer not found"));

  // The first call adds the address and has no detail. The second names the same printer with its
  // prefix, which is still a success but adds no second entry.
  EXPECT_EQ(Text(Call("AddNetworkPrinter", "[\"" + addr + "\"]"), "detail"), "");
  r = Call("AddNetworkPrinter", "[\"tcp://" + addr + "\"]");
  EXPECT_TRUE(Flag(r, "ok"));
  EXPECT_EQ(Text(r, "detail"), "already_added");
  EXPECT_EQ(Strings(At(At(r, "state"), "network_printers")), std::vector<std::string>{addr});
  EXPECT_EQ(Text(Call("AddNetworkPrinter", R"(["host:notaport"])"), "error"), "bad_addr");

  r = Call("SetPrinter", "[\"" + receipt.Name() + "\"]");
  EXPECT_TRUE(Flag(r, "ok")) << Text(r, "detail");
  EXPECT_EQ(config::Load()->Printer, receipt.Name());

  r = Call("SetPrintingEnabled", "[false]");
  EXPECT_TRUE(Flag(r, "ok"));
  EXPECT_FALSE(Flag(At(r, "state"), "printing_enabled")) << "the runner's record follows at once";
  // The body holds the changed setting alone, so saving one switch cannot overwrite another.
  EXPECT_EQ(LastRequestBody(sandbox, "POST", "/api/print-agent/settings"), R"({"printing_enabled":false})");

  // The fault covers the settings path only, and the network printer commands further down still
  // succeed with it in place.
  sandbox.Admin("POST", "faults", R"({"status":500,"path_prefix":"/api/print-agent/settings"})");
  r = Call("SetPaymentsEnabled", "[true]");
  EXPECT_EQ(Text(r, "error"), "server_error");
  EXPECT_NE(Text(r, "detail"), "");

  // Added without a port and removed with prefix and port: both forms mean the same printer,
  // because 9100 is filled in when the port is left out.
  ASSERT_TRUE(Flag(Call("AddNetworkPrinter", R"(["10.0.0.3"])"), "ok"));
  r = Call("RemoveNetworkPrinter", R"(["tcp://10.0.0.3:9100"])");
  EXPECT_TRUE(Flag(r, "ok"));
  EXPECT_EQ(Strings(At(At(r, "state"), "network_printers")), std::vector<std::string>{addr});
  // An IPv6 address without its closing bracket cannot be read as an address.
  EXPECT_EQ(Text(Call("RemoveNetworkPrinter", R"(["[::1"])"), "error"), "bad_addr");
}

// Follows one assignment through adding, changing and removal. The width 0 in the first call asks
// for the default, which comes back as 80.
TEST_F(PairedAppTest, VenuePrinters) {
  StartPaired();
  json::Value r = Call("AddVenuePrinter", R"(["tcp://10.0.0.5:9100", "kitchen", 0])");
  ASSERT_TRUE(Flag(r, "ok")) << Text(r, "detail");
  auto printers = At(At(r, "state"), "venue_printers").items;
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(Text(printers[0], "paper_width"), "80");
  // The id is pasted into the later argument lists without quotes, because the commands take it as
  // an integer and refuse a string.
  std::string id = Text(printers[0], "id");

  // An empty purpose and the width 70 are left out of the request, so the first case sends
  // auto_print alone. The bodies are compared as text, so the order of the keys counts too.
  struct Case {
    std::string args, body;
  } patches[] = {
      {"[" + id + R"(, "", 70, true])", R"({"auto_print":true})"},
      {"[" + id + R"(, "bar", 58, false])", R"({"auto_print":false,"paper_width":58,"purpose":"bar"})"},
  };
  for (const auto& p : patches) {
    r = Call("UpdateVenuePrinter", p.args);
    EXPECT_TRUE(Flag(r, "ok")) << Text(r, "detail");
    EXPECT_EQ(LastRequestBody(sandbox, "PUT", "/api/print-agent/printers/"), p.body);
  }
  // Here r is the answer to the last patch, which set the purpose to "bar".
  EXPECT_EQ(Text(At(At(r, "state"), "venue_printers").items.at(0), "purpose"), "bar");

  r = Call("RemoveVenuePrinter", "[" + id + "]");
  EXPECT_TRUE(Flag(r, "ok"));
  // An empty list is left out of the state altogether, so the key itself must be missing.
  EXPECT_EQ(At(r, "state").Find("venue_printers"), nullptr);

  // An id that the service does not know is its error to report, and the log line names the id.
  r = Call("RemoveVenuePrinter", "[424242]");
  EXPECT_EQ(Text(r, "error"), "server_error");
  EXPECT_TRUE(log.Contains("remove venue printer #424242: "));
}

// One printer twice for the same purpose would print each ticket twice;
// for another purpose it is a second assignment like any other.
TEST_F(PairedAppTest, TheSamePrinterTwiceForOnePurposeIsRefused) {
  StartPaired();
  ASSERT_TRUE(Flag(Call("AddVenuePrinter", R"(["Kitchen-1", "kitchen", 80])"), "ok"));
  // Another paper width does not make it another assignment: printer and purpose alone decide.
  json::Value r = Call("AddVenuePrinter", R"(["Kitchen-1", "kitchen", 58])");
  EXPECT_EQ(Text(r, "error"), "already_assigned");
  EXPECT_EQ(At(At(r, "state"), "venue_printers").items.size(), 1u);

  r = Call("AddVenuePrinter", R"(["Kitchen-1", "bar", 80])");
  ASSERT_TRUE(Flag(r, "ok")) << Text(r, "detail");
  auto printers = At(At(r, "state"), "venue_printers").items;
  ASSERT_EQ(printers.size(), 2u);
  // The order of the two assignments is not relied on, so the one for the bar is looked up by its
  // purpose.
  const json::Value& bar = Text(printers[0], "purpose") == "bar" ? printers[0] : printers[1];
  r = Call("UpdateVenuePrinter", "[" + Text(bar, "id") + R"(, "kitchen", 80, true])");
  EXPECT_EQ(Text(r, "error"), "already_assigned") << "nor by changing the purpose of the other";
  // The entry being changed must not be compared with itself, or no assignment could be edited
  // without giving it a new purpose.
  r = Call("UpdateVenuePrinter", "[" + Text(bar, "id") + R"(, "bar", 58, false])");
  EXPECT_TRUE(Flag(r, "ok")) << "its own purpose is no conflict";
}

// Checks the connection while the service answers, while it fails and after unpairing, and sets
// CheckServer, which reports a failure, against RefreshPrinters, which only logs it.
TEST_F(PairedAppTest, ConnectionChecks) {
  StartPaired();
  json::Value r = Call("CheckServer");
  EXPECT_TRUE(Flag(r, "ok"));
  const json::Value& s = At(r, "state");
  EXPECT_TRUE(ParseRFC3339(Text(s, "started_at"))) << Text(s, "started_at");
  EXPECT_NE(Text(s, "payment_mode"), "");
  EXPECT_TRUE(Flag(s, "online") && Flag(s, "running"));

  // The runner's next poll is held at the server, so that nothing the
  // runner finds itself (an answer already under way when the fault comes)
  // can tell the state before the check does.
  sandbox.Admin("POST", "faults", R"({"delay_ms":600000,"count":1,"path_prefix":"/api/print-agent/jobs/next"})");
  // The fault leaves the list once a request has used it up, so an empty list shows that the poll
  // has arrived and is being held.
  ASSERT_TRUE(Eventually([&] { return sandbox.Admin("GET", "faults").json.Find("faults")->items.empty(); }))
      << "the runner's poll is held";
  // Only now does the rest of the interface begin to fail. Had this fault come first, the poll
  // could have met it and changed the state by itself.
  sandbox.Admin("POST", "faults", R"({"status":503,"count":100,"path_prefix":"/api/print-agent/"})");
  r = Call("CheckServer");
  EXPECT_EQ(Text(r, "error"), "offline");
  EXPECT_NE(Text(r, "detail"), "");
  EXPECT_FALSE(Flag(At(r, "state"), "online"));
  EXPECT_EQ(Text(At(r, "state"), "error"), Text(r, "detail")) << "the runner is told";
  EXPECT_TRUE(log.Contains("check server: "));

  r = Call("RefreshPrinters");
  EXPECT_TRUE(Flag(r, "ok")) << "a refresh never reports a network failure";
  EXPECT_TRUE(log.Contains("refresh ping: "));
  EXPECT_TRUE(log.Contains("refresh printers: "));
  // The faults have to go first, or the refresh below would fail quietly and bring no printers.
  sandbox.Admin("DELETE", "faults");

  // Refresh takes the venue's printers from the server.
  sandbox.Admin("POST", "printers", R"({"system_name":"Bar-1","purpose":"bar"})");
  r = Call("RefreshPrinters");
  EXPECT_EQ(Text(At(At(r, "state"), "venue_printers").items.at(0), "system_name"), "Bar-1");

  ASSERT_TRUE(Flag(Call("Unpair"), "ok"));
  // Without a pairing there is no server to check, which is an error of its own and not "offline".
  // A refresh still succeeds.
  EXPECT_EQ(Text(Call("CheckServer"), "error"), "not_paired");
  EXPECT_TRUE(Flag(Call("RefreshPrinters"), "ok"));
}

// Test prints to a named printer and to the one the application picks, each followed into the
// journal. The three printers listen on loopback, so what reached each of them can be counted.
TEST_F(PairedAppTest, TestPrints) {
  StartPaired();
  agent::testing::TestPrinter known, kitchen, receipt;
  std::string knownAddr = known.Name().substr(6);
  ASSERT_TRUE(Flag(Call("AddNetworkPrinter", "[\"" + knownAddr + "\"]"), "ok"));

  // A known network printer named without its prefix.
  json::Value r = Call("TestPrinter", "[\"" + knownAddr + "\", \"kitchen\"]");
  ASSERT_TRUE(Flag(r, "ok")) << Text(r, "detail");
  EXPECT_EQ(known.Received().size(), 1u);
  auto jobs = At(At(r, "state"), "jobs").items;
  ASSERT_FALSE(jobs.empty());
  EXPECT_EQ(Text(jobs[0], "type"), "test");
  EXPECT_EQ(Text(jobs[0], "purpose"), "kitchen");
  EXPECT_TRUE(Flag(jobs[0], "ok"));
  EXPECT_EQ(Text(jobs[0], "printer"), known.Name()) << "the row names the printer it went to";

  EXPECT_EQ(Text(Call("TestPrinter", R"(["Nope", ""])"), "error"), "no_printer");
  // A name made of blanks counts as no name.
  EXPECT_EQ(Text(Call("TestPrinter", R"(["  ", ""])"), "error"), "no_printer");

  // A failed test print is in the journal too.
  r = Call("TestPrinter", R"(["tcp://127.0.0.1:1", "bar"])");
  EXPECT_EQ(Text(r, "error"), "print_failed");
  EXPECT_NE(Text(r, "detail"), "");
  jobs = At(At(r, "state"), "jobs").items;
  EXPECT_EQ(Text(jobs.at(0), "purpose"), "bar");
  EXPECT_FALSE(Flag(jobs.at(0), "ok"));
  EXPECT_NE(Text(jobs.at(0), "error"), "");
  EXPECT_TRUE(log.Contains("test print on \"tcp://127.0.0.1:1\" (bar): "));
  // The address was never added by hand: the test itself stored it, without its prefix, behind the
  // one already known.
  EXPECT_EQ(config::Load()->NetworkPrinterList(), (std::vector<std::string>{knownAddr, "127.0.0.1:1"}))
      << "the network printer stays known after the failure";

  // No default printer: the venue's receipt printer wins over the first one.
  ASSERT_TRUE(config::Update([](config::Config& c) { c.Printer = ""; }).ok());
  sandbox.Admin("POST", "printers", R"({"system_name":")" + kitchen.Name() + R"(","purpose":"kitchen"})");
  // The receipt printer is added second on purpose, so that picking simply the first entry would
  // fail the test.
  sandbox.Admin("POST", "printers", R"({"system_name":")" + receipt.Name() + R"(","purpose":"receipt","paper_width":58})");
  // The printers were added at the service behind the application's back, so it learns of them
  // only through this refresh.
  ASSERT_EQ(At(At(Call("RefreshPrinters"), "state"), "venue_printers").items.size(), 2u);
  r = Call("TestPrint");
  ASSERT_TRUE(Flag(r, "ok")) << Text(r, "detail");
  EXPECT_EQ(receipt.Received().size(), 1u);
  EXPECT_EQ(Text(At(At(r, "state"), "jobs").items.at(0), "purpose"), "receipt") << "taken from the venue printer";

  // A configured queue that the printing system does not list is still
  // tried: the real error is shown and the attempt is in the journal.
  ASSERT_TRUE(config::Update([](config::Config& c) { c.Printer = "Ghost"; }).ok());
  r = Call("TestPrint");
  EXPECT_EQ(Text(r, "error"), "print_failed");
  EXPECT_NE(Text(r, "detail"), "");
  jobs = At(At(r, "state"), "jobs").items;
  EXPECT_FALSE(Flag(jobs.at(0), "ok"));
  EXPECT_EQ(Text(jobs.at(0), "error"), Text(r, "detail"));
  EXPECT_TRUE(log.Contains("test print: ")) << "logged as the main tab's test";
}

// Without a pairing the terminals live in the local configuration alone. The test covers refused
// input, tidying of the values, adding, replacing, switching and removing.
TEST_F(AppTest, PaymentTerminalsOnAnUnpairedComputer) {
  MakeApp();
  struct Bad {
    std::string args, error;
  } bad[] = {
      {R"([0, "", "lan", "", "", "", "", "", "", true])", "invalid_provider"},
      {R"([0, "acme", "lan", "", "", "", "", "", "", true])", "invalid_provider"},
      {R"([0, "cli", "usb", "", "", "", "   ", "", "", true])", "need_cli"},
      {R"([0, "lan_ecr", "lan", " ", "", "", "", "", "", true])", "need_address"},
      {R"([0, "file_exchange", "usb", "", "", "", "", "", "", true])", "need_exchange_dir"},
  };
  for (const auto& b : bad) {
    json::Value r = Call("SavePaymentTerminal", b.args);
    EXPECT_EQ(Text(r, "error"), b.error) << b.args;
    // These refusals come from the input itself, so there is no underlying error to show as
    // detail.
    EXPECT_EQ(Text(r, "detail"), "");
  }
  EXPECT_TRUE(config::Load()->PaymentTerminals.empty()) << "nothing stored";

  // Loads the configuration anew on each call, so the checks see what was stored and not an
  // earlier copy.
  auto terminals = [] { return config::Load()->PaymentTerminals; };
  // The values are tidied on the way: the id -1 becomes 0, "USB " becomes "usb", and the path
  // loses its blanks. The last argument is stored inverted, so false gives NoSlip = true.
  ASSERT_TRUE(Flag(Call("SavePaymentTerminal", R"([-1, "cli", "USB ", "", "T1", "", " /opt/bank ", "-x", "Front", false])"), "ok"));
  ASSERT_EQ(terminals().size(), 1u);
  EXPECT_EQ(terminals()[0], (config::PaymentTerminalEntry{.ID = 0, .Provider = "cli", .Name = "Front", .Transport = "usb",
                                                          .TerminalID = "T1", .CLIPath = "/opt/bank", .CLIArgs = "-x",
                                                          .NoSlip = true, .Enabled = true}));
  EXPECT_EQ(config::Load()->PayCLIPath, "/opt/bank") << "the primary mirror follows";

  // The id 0 means a new terminal, so these two are appended although the provider is the same. An
  // unknown id such as 42 is appended as well and keeps its number.
  ASSERT_TRUE(Flag(Call("SavePaymentTerminal", R"([0, "lan_ecr", "serial", "10.0.0.7", "", "", "", "", "", true])"), "ok"));
  ASSERT_TRUE(Flag(Call("SavePaymentTerminal", R"([0, "lan_ecr", "lan", "10.0.0.8", "", "", "", "", "", true])"), "ok"));
  ASSERT_TRUE(Flag(Call("SavePaymentTerminal", R"([42, "lan_ecr", "lan", "10.0.0.9", "", "", "", "", "", true])"), "ok"));
  auto list = terminals();
  ASSERT_EQ(list.size(), 4u);
  // This one was sent with the transport "serial", which is stored as "lan" for this provider.
  EXPECT_EQ(list[1].Transport, "lan");
  EXPECT_EQ(list[3].ID, 42);

  // Switched off, then edited: editing switches it on again.
  ASSERT_TRUE(Flag(Call("SetPaymentTerminalEnabled", "[42, false]"), "ok"));
  EXPECT_FALSE(terminals()[3].Enabled);
  ASSERT_TRUE(Flag(Call("SavePaymentTerminal", R"([42, "lan_ecr", "lan", "10.0.0.10", "", "", "", "", "", true])"), "ok"));
  EXPECT_TRUE(terminals()[3].Enabled);
  EXPECT_EQ(terminals()[3].Address, "10.0.0.10");
  // A known id replaces its entry, so there are still four.
  EXPECT_EQ(terminals().size(), 4u);

  ASSERT_TRUE(Flag(Call("ClearPaymentTerminal", "[42]"), "ok"));
  EXPECT_EQ(terminals().size(), 3u);
  ASSERT_TRUE(Flag(Call("ClearPaymentTerminal", "[7]"), "ok")) << "no match removes nothing";
  EXPECT_EQ(terminals().size(), 3u);
  // The three entries left were all saved under the id 0, so this one call removes them together.
  // The mirrored primary provider is emptied with them.
  ASSERT_TRUE(Flag(Call("ClearPaymentTerminal", "[0]"), "ok"));
  EXPECT_TRUE(terminals().empty());
  EXPECT_EQ(config::Load()->PayProvider, "");
  EXPECT_TRUE(Flag(Call("SetPaymentTerminalEnabled", "[0, true]"), "ok")) << "an empty list is fine";
  EXPECT_TRUE(terminals().empty());
}

TEST_F(AppTest, TerminalTestsAndProviders) {
  MakeApp();
  // A refused connection on loopback stands for a terminal that cannot be reached, and its cause
  // is passed on in detail.
  json::Value r = Call("TestPaymentTerminal", R"(["lan_ecr", "lan", "127.0.0.1:1", "", ""])");
  EXPECT_EQ(Text(r, "error"), "unreachable");
  EXPECT_NE(Text(r, "detail"), "");

  std::string folder = home.Dir() + "/exchange";
  // The folder has to exist for the test to find it reachable.
  std::filesystem::create_directories(folder);
  // The provider is accepted in mixed case and without a transport.
  r = Call("TestPaymentTerminal", "[\"File_Exchange\", \"\", \"\", \"" + folder + "\", \"\"]");
  EXPECT_TRUE(Flag(r, "ok")) << Text(r, "detail");
  EXPECT_EQ(Text(r, "detail"), "reachable");
  EXPECT_TRUE(config::Load()->PaymentTerminals.empty()) << "a test saves nothing";

  json::Value providers = Call("PaymentProviders");
  std::vector<std::string> ids;
  for (auto& p : providers.items) ids.push_back(Text(p, "id"));
  // The order of the list is part of the check.
  EXPECT_EQ(ids, (std::vector<std::string>{"file_exchange", "cli", "lan_ecr"}));
}

TEST_F(PairedAppTest, PaymentTerminalsReachTheServer) {
  StartPaired();
  json::Value r = Call("SavePaymentTerminal", R"([0, "cli", "usb", "", "", "", "/opt/bank", "", "Front", true])");
  ASSERT_TRUE(Flag(r, "ok"));
  // Asks the service on each call and reads the device listed last, so every check sees what the
  // service holds at that moment.
  auto serverTerminals = [&] {
    auto devices = sandbox.Admin("GET", "devices").json.Find("devices")->items;
    return At(At(devices.back(), "config"), "payment_terminals").items;
  };
  ASSERT_EQ(serverTerminals().size(), 1u);
  EXPECT_EQ(Text(serverTerminals()[0], "cli_path"), "/opt/bank");

  // A second terminal is added on its own and comes back with its id.
  ASSERT_TRUE(Flag(Call("SavePaymentTerminal", R"([0, "lan_ecr", "lan", "10.0.0.7:2000", "", "", "", "", "Back", true])"), "ok"));
  ASSERT_EQ(serverTerminals().size(), 2u);
  auto local = config::Load()->PaymentTerminals;
  ASSERT_EQ(local.size(), 2u);
  // It was sent with the id 0, so a positive one shows that the id given by the service was
  // written back to the local entry. The steps below address the terminal by it.
  ASSERT_GT(local[1].ID, 0);
  std::string id = std::to_string(local[1].ID);

  ASSERT_TRUE(Flag(Call("SetPaymentTerminalEnabled", "[" + id + ", false]"), "ok"));
  EXPECT_FALSE(config::Load()->PaymentTerminals[1].Enabled);
  EXPECT_FALSE(Flag(serverTerminals()[1], "enabled"));

  // Removing by id leaves the first terminal in place on both sides.
  ASSERT_TRUE(Flag(Call("ClearPaymentTerminal", "[" + id + "]"), "ok"));
  EXPECT_EQ(config::Load()->PaymentTerminals.size(), 1u);
  EXPECT_EQ(serverTerminals().size(), 1u);
}

}  // namespace
}  // namespace vv::app::testing
