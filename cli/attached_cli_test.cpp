// Printers plugged into this computer from the command line: listing them,
// setting one up, printing through it, printing a kept picture again, and
// the refusal where this user may not add printers, against a private
// scheduler whose backends are stand-ins.
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/json.h"
#include "not_allowed.h"
#include "printer/attached_fixture.h"
#include "printer/raw_sink.h"
#include "test_process.h"

namespace vv::cli {
namespace {

using testing::Home;
using testing::RunCLI;

class AttachedCLI : public ::testing::Test {
 protected:
  void Start(std::string policy = "") {
    auto started = printer::AttachedPrinters::Start(std::move(policy));
    ASSERT_TRUE(started) << started.error().Message();
    devices = std::move(*started);
    env = home.Env();
    env.emplace_back("CUPS_SERVER", devices->Server());
  }

  Home home;
  std::vector<std::pair<std::string, std::string>> env;
  std::unique_ptr<printer::AttachedPrinters> devices;
};

TEST_F(AttachedCLI, ListSetUpPrintThroughItAndPrintAgain) {
  Start();
  auto listed = RunCLI({"printers", "--attached"}, env);
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(listed.out, std::string(printer::kEpsonURI) + "\tEPSON TM-T20III\n" + printer::kStarURI +
                            "\tStar TSP143IIIU\n");

  auto setup = RunCLI({"setup-printer", printer::kEpsonURI}, env);
  ASSERT_EQ(setup.exitCode, 0) << setup.err;
  EXPECT_EQ(setup.out,
            "EPSON_TM-T20III: EPSON TM-T20III · ready\n"
            "print the test page: vedadu-vevad-cli test-print --printer EPSON_TM-T20III\n");
  auto json = RunCLI({"printers", "--attached", "--json"}, env);
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out, std::string("[\n  {\n    \"uri\": \"") + printer::kStarURI +
                          "\",\n    \"name\": \"Star TSP143IIIU\",\n    \"maker\": \"Star\",\n"
                          "    \"model\": \"TSP143IIIU\"\n  }\n]\n");

  // A receipt through the new queue reaches the device byte for byte.
  std::string receipt = testing::SourceDir() + "/examples/receipt.json";
  std::string expected = home.Dir() + "/receipt.bin";
  ASSERT_EQ(RunCLI({"render", receipt, "--escpos", expected}, env).exitCode, 0);
  auto printed = RunCLI({"print", receipt, "--printer", "EPSON_TM-T20III"}, env);
  ASSERT_EQ(printed.exitCode, 0) << printed.err;
  std::string bytes = fs::ReadFile(expected).value_or("");
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(devices->Received(bytes.size()), bytes);

  // A kept picture goes out again to its printer with the same dots.
  printer::RawSink sink;
  std::string network = "tcp://" + sink.Addr();
  ASSERT_EQ(RunCLI({"test-print", "--printer", network}, env).exitCode, 0);
  auto first = sink.NextJob();
  ASSERT_TRUE(first);
  auto jobs = json::Parse(RunCLI({"jobs", "--json"}, env).out);
  ASSERT_TRUE(jobs && jobs->items.size() == 1);
  const json::Value* image = jobs->items[0].Find("image");
  ASSERT_TRUE(image);
  auto again = RunCLI({"print-again", image->text}, env);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "picture " + image->text + " sent again to " + network + "\n");
  EXPECT_EQ(sink.NextJob(), first);
  auto missing = RunCLI({"print-again", "7"}, env);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "print-again: picture 7 is not kept\n");
}

// The English words of the page's message, read from its text table.
std::string pageText(const std::string& key) {
  std::string table = fs::ReadFile(testing::SourceDir() + "/frontend/texts.js").value_or("");
  size_t en = table.find("\n  en: {");
  size_t at = table.find("\n    " + key + ": \"", en);
  if (en == std::string::npos || at == std::string::npos) return "";
  size_t begin = table.find('"', at) + 1;
  return table.substr(begin, table.find("\",\n", begin) - begin);
}

TEST_F(AttachedCLI, NotAllowedSaysWhatThePageSaysWithTheAdministratorsCommands) {
  Start(printer::kRefusingPolicy);
  ASSERT_EQ(pageText("err_not_allowed"), kNotAllowedText);

  auto setup = RunCLI({"setup-printer", printer::kEpsonURI}, env);
  EXPECT_EQ(setup.exitCode, 1);
  EXPECT_EQ(setup.err, std::string(kNotAllowedText) +
                           "\n  sudo lpadmin -p EPSON_TM-T20III -E -v 'usb://EPSON/TM-T20III?serial=A1' -m raw\n"
                           "  sudo usermod -a -G lpadmin root\n");
  auto listed = RunCLI({"printers", "--attached"}, env);
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_EQ(listed.err, std::string(kNotAllowedText) + "\n  sudo usermod -a -G lpadmin root\n");

  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
           {"setup-printer", "socket://127.0.0.1:9100"}, {"setup-printer", printer::kEpsonURI, "--name", "-rf"}})
    EXPECT_EQ(RunCLI(bad, env).exitCode, 2) << bad.back();
}

}  // namespace
}  // namespace vv::cli
