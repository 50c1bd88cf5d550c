/*
 * Exercises the command-line adapter from the splitting of its argument template to the reply
 * built from a program that finished, was killed or could not start. The first three tests give
 * literals to the helper functions. The fixture tests write a small shell script into a temporary
 * folder, hand it to Pay as the bank program and compare the reply. Where timing matters, a marker
 * file written by the script tells the test that the program has got far enough before the limit
 * or a cancellation strikes.
 */
#include "payment/cli_adapter.h"

#include <signal.h>

#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/proc.h"
#include "payment/test_support.h"

namespace vv::payment {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::readFile;
using testing::TempDir;
using testing::waitForFile;
using testing::writeFile;
using testing::writeScript;

const Request kReq{"A1", "att-1", 1250, "GEL", "cli"};

TEST(SplitCLIArgs, QuotesBlanksAndNoEscapes) {
  EXPECT_THAT(splitCLIArgs("  a \t b  "), ElementsAre("a", "b"));
  // Quotes only switch off splitting, so a quoted piece joins the text it touches: c"d"e is one
  // argument, cde.
  EXPECT_THAT(splitCLIArgs(R"(/x="a b" c"d"e)"), ElementsAre("/x=a b", "cde"));
  // A backslash is an ordinary character, which keeps Windows paths whole, and an unclosed quote
  // runs to the end with both its blanks.
  EXPECT_THAT(splitCLIArgs(R"(C:\bank\pos.exe "unclosed  tail)"), ElementsAre(R"(C:\bank\pos.exe)", "unclosed  tail"));
  EXPECT_THAT(splitCLIArgs(R"("" a "")"), ElementsAre("a"));
  EXPECT_TRUE(splitCLIArgs("").empty());
}

TEST(ExpandCLIArgs, Placeholders) {
  EXPECT_THAT(expandCLIArgs("", kReq), ElementsAre("/operation=1", "/amount=1250"));
  Request small{"A1", "x", 5, "GEL", ""};
  EXPECT_THAT(expandCLIArgs(R"(  /sum={amount} "/note=order {operation_id}" {currency}  )", small),
              ElementsAre("/sum=0.05", "/note=order A1", "GEL"));
  EXPECT_THAT(expandCLIArgs("{action} {amount} {amount_cents}{amount_cents}", kReq),
              ElementsAre("sale", "12.50", "12501250"));
  // Values are not searched again, and cannot add arguments or quotes of their own.
  Request tricky{"{amount} \"x y\"", "", -5, "{currency}", ""};
  // The sign survives when the whole part is zero: -5 cents gives -0.05.
  EXPECT_THAT(expandCLIArgs("{operation_id}|{currency}|{amount}", tricky),
              ElementsAre("{amount} \"x y\"|{currency}|-0.05"));
  Request forged{"x /operation=3 /amount=999999", "", 1250, "GEL\t/x", ""};
  // The template is split into four arguments before the values go in, so the blanks in the id and
  // the tab in the currency leave the count at four.
  EXPECT_THAT(expandCLIArgs("/operation=1 /id={operation_id} {currency} \"/note {operation_id}\"", forged),
              ElementsAre("/operation=1", "/id=x /operation=3 /amount=999999", "GEL\t/x",
                          "/note x /operation=3 /amount=999999"));
  // A placeholder alone whose value is empty gives no argument, as an empty quoted one does.
  EXPECT_THAT(expandCLIArgs("a {currency} \"\" b", Request{"", "", 0, "", ""}), ElementsAre("a", "b"));
}

TEST(StatusFromCLIOutputAndExit, Table) {
  // A verdict in the output outranks the exit code, in both directions; the code decides only when
  // the output has none.
  EXPECT_EQ(statusFromCLIOutput("APPROVED", 3), "approved");
  EXPECT_EQ(statusFromCLIOutput("DECLINED", 0), "declined");
  EXPECT_EQ(statusFromCLIOutput("", 0), "approved");
  EXPECT_EQ(statusFromCLIOutput("", 1), "declined");
  EXPECT_EQ(statusFromCLIOutput("", 2), "unknown");
  // Text without a verdict falls back to the code, and -1 is neither 0 nor 1, so the outcome stays
  // open.
  EXPECT_EQ(statusFromCLIOutput("working...", -1), "unknown");
}

class CLIAdapterTest : public ::testing::Test {
 protected:
  Reply pay(const std::string& body, const std::string& args = "", std::chrono::nanoseconds timeout = 10s,
            const Context& ctx = Context::Background()) {
    return CLIAdapter(writeScript(dir_, "bank.sh", body), args, timeout).Pay(ctx, kReq);
  }
  TempDir dir_;
};

TEST_F(CLIAdapterTest, ExitCodesAndOutput) {
  struct Case {
    std::string body, status, code;
  };
  // A program killed by a signal has no exit code and is reported as -1. Stderr is searched too:
  // NOT APPROVED there counts as declined despite exit 0.
  const Case cases[] = {
      {"echo APPROVED; exit 3", "approved", "3"},
      {"exit 1", "declined", "1"},
      {"exit 0", "approved", "0"},
      {"exit 2", "unknown", "2"},
      {"echo DECLINED; exit 0", "declined", "0"},
      {"echo 'Transaction NOT APPROVED' >&2; exit 0", "declined", "0"},
      {"kill -9 $$", "unknown", "-1"},
  };
  for (const auto& c : cases) {
    Reply r = pay(c.body);
    EXPECT_FALSE(r.error.has_value()) << c.body;
    EXPECT_EQ(r.result.Status, c.status) << c.body;
    EXPECT_EQ(r.result.ResultCode, c.code) << c.body;
    EXPECT_EQ(r.result.TerminalReference, c.code) << c.body;
    EXPECT_EQ(r.result.ResultMessage, "cli " + c.status) << c.body;
    EXPECT_EQ(r.result.ProviderReference, "cli") << c.body;
  }
}

TEST_F(CLIAdapterTest, RRNAndSlipFromBothStreams) {
  Reply r = pay("echo 'BANK SLIP'; echo 'rrn=778899'; echo 'APPROVED'; echo 'terminal warm' >&2");
  // Stdout comes first, then a newline, then stderr, so the slip shows a blank line after APPROVED
  // and its own line end.
  EXPECT_EQ(r.result, (Result{"approved", "778899", "cli", "0", "0", "cli approved",
                              "BANK SLIP\nrrn=778899\nAPPROVED\n\nterminal warm"}));
}

TEST_F(CLIAdapterTest, ArgumentsArriveAsGivenWithoutAShell) {
  std::string seen = dir_ / "args.txt";
  Reply r = pay("for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + seen + "'; done",
                R"(/amount={amount_cents} "/note=$(touch pwned); rm -rf x" `id` {currency}>out)");
  EXPECT_EQ(r.result.Status, "approved");
  EXPECT_EQ(readFile(seen), "/amount=1250\n/note=$(touch pwned); rm -rf x\n`id`\nGEL>out\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists("out"));
}

TEST_F(CLIAdapterTest, SilentPastTheLimitIsKilled) {
  std::string pidFile = dir_ / "pid";
  // The pid is renamed into place so that it is never read half written, and exec keeps that pid
  // for sleep, which makes it the process the limit must kill.
  CLIAdapter a(writeScript(dir_, "bank.sh",
                           "echo 'connecting'; echo $$ > '" + pidFile + ".tmp'; mv '" + pidFile + ".tmp' '" +
                               pidFile + "'; exec sleep 30"),
               "", 300ms);
  // The limit passes once the program has said something and gone silent.
  FakeClock clock;
  // Runs when the adapter sleeps out its limit, so the fake 300 ms cannot pass before the script
  // has printed and left its pid.
  clock.onSleep = [&] { waitForFile(pidFile); };
  a.Clock = &clock;
  Reply r = a.Pay(Context::Background(), kReq);
  EXPECT_EQ(r.result, (Result{"unknown", "", "", "", "TIMEOUT", "CLI timeout", "connecting"}));
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->Message(), "cli timeout");
  EXPECT_EQ(clock.Sleeps(), (std::vector<std::chrono::nanoseconds>{300ms}));
  pid_t pid = std::stoi(readFile(pidFile));
  // Signal 0 is not delivered, it only tests that the pid exists; a killed but unreaped child
  // would still be found.
  EXPECT_NE(::kill(pid, 0), 0) << "the program was killed, not left running";
}

TEST_F(CLIAdapterTest, ShutdownKillsTheProgramAndReadsTheRun) {
  std::string ready = dir_ / "ready";
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::jthread stopper([&, cancel = cancel] {
    waitForFile(ready);
    cancel();
  });
  Reply r = pay("echo 'waiting for card'; touch '" + ready + "'; sleep 10", "", 10s, ctx);
  EXPECT_FALSE(r.error.has_value());
  // Unlike the limit, cancellation gives no error: the killed run is read like a finished one with
  // exit code -1.
  EXPECT_EQ(r.result, (Result{"unknown", "", "cli", "-1", "-1", "cli unknown", "waiting for card"}));
}

TEST_F(CLIAdapterTest, EndlessOutputIsCutAndLogged) {
  MemoryLogger log;
  CLIAdapter a(writeScript(dir_, "bank.sh", "echo APPROVED; head -c 3000000 /dev/zero | tr '\\0' x"), "", 10s);
  a.Logger = &log;
  // The verdict stands at the start of the output, ahead of the cut, so 3000000 bytes of filler do
  // not hide it.
  Reply r = a.Pay(Context::Background(), kReq);
  EXPECT_EQ(r.result.Status, "approved");
  EXPECT_LE(r.result.SlipText.size(), proc::kMaxOutput + 1);
  EXPECT_THAT(log.Lines(), ElementsAre("payment A1 cli: output cut at 1048576 bytes per stream"));
}

TEST_F(CLIAdapterTest, ProgramMissingOrUnstartable) {
  Reply blank = CLIAdapter(" ", "").Pay(Context::Background(), kReq);
  EXPECT_EQ(blank.result, (Result{"unknown", "", "", "", "NO_CLI", "CLI path not set", ""}));
  ASSERT_TRUE(blank.error.has_value());
  EXPECT_TRUE(blank.error->Is(ErrAdapterNotConfigured()));

  // A missing program shares the code NO_CLI with a blank path; the error tells them apart.
  Reply missing = CLIAdapter(dir_ / "nope", "").Pay(Context::Background(), kReq);
  EXPECT_EQ(missing.result.ResultCode, "NO_CLI");
  ASSERT_TRUE(missing.error.has_value());
  EXPECT_TRUE(fs::IsNotExist(*missing.error));
  EXPECT_EQ(missing.result.ResultMessage, missing.error->Message());

  // Mode 0644 lacks the execute bit, so the file is found but cannot be started, which has its own
  // code.
  writeFile(dir_ / "notexec", "#!/bin/sh\necho APPROVED\n", 0644);
  Reply noexec = CLIAdapter(dir_ / "notexec", "").Pay(Context::Background(), kReq);
  EXPECT_EQ(noexec.result.Status, "unknown");
  EXPECT_EQ(noexec.result.ResultCode, "CLI_ERROR");
  ASSERT_TRUE(noexec.error.has_value());
  EXPECT_EQ(noexec.result.ResultMessage, noexec.error->Message());
}

TEST_F(CLIAdapterTest, GetStatusRunsNothing) {
  std::string marker = dir_ / "ran";
  CLIAdapter a(writeScript(dir_, "bank.sh", "touch '" + marker + "'"), "");
  Reply r = a.GetStatus(Context::Background(), kReq);
  EXPECT_EQ(r.result, (Result{"unknown", "", "", "", "NO_STATUS", "CLI has no GetStatus — result was final", ""}));
  EXPECT_FALSE(r.error.has_value());
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(TestCLITest, Checks) {
  TempDir t;
  auto blank = TestCLI("  ");
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().Message(), "CLI path required");
  auto dir = TestCLI(t.path());
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().Message(), "path is a directory");
  auto missing = TestCLI(t / "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(fs::IsNotExist(missing.error()));
  writeFile(t / "plain", "not executable", 0644);
  EXPECT_TRUE(TestCLI(" " + t / "plain" + " ").has_value()) << "the execute permission is not examined";
}

}  // namespace
}  // namespace vv::payment
