/*
 * Plays whole payments through real temporary folders, with a shell script in the background as
 * the bank program. The script is started first and polls for the request; Pay then writes it and
 * polls for an answer, and the assertions look both at the Reply and at what is left in the
 * folders. Where the order of events matters more than real time, a fake clock's sleep hook either
 * writes the answer or holds the adapter until the script has done its part. The last tests call
 * the text parser and the folder check directly.
 */
#include "payment/file_exchange.h"

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/fs.h"
#include "base/log.h"
#include "payment/test_support.h"

namespace vv::payment {
namespace {

using namespace std::chrono_literals;
using testing::Background;
using testing::readFile;
using testing::TempDir;
using testing::waitForFile;
using testing::writeFile;
using testing::writeScript;

// The amount turns up again in the expected texts: 1250 gives the request line "1;1250" and the
// message "approved 1250 GEL".
const Request kReq{"op-1", "att-1", 1250, "GEL", "file_exchange"};

// A bank program: waits for the request in IN, copies it to OUT/seen.txt,
// then runs ANSWER (shell commands writing the answer into OUT).
std::string bankProgram(const TempDir& dir, const std::string& in, const std::string& out, const std::string& answer) {
  // The loop lets the script start before Pay has written anything. The request is copied before
  // the answer is written, so seen.txt is complete by the time Pay returns with an answer. Both
  // paths go into single quotes, so they must not contain one themselves; the answer commands can
  // use $IN and $OUT because they run after the assignments.
  return writeScript(dir, "bank.sh",
                     "IN='" + in + "'; OUT='" + out + "'\n"
                     "while [ ! -f \"$IN/input.txt\" ]; do sleep 0.02; done\n"
                     "cp \"$IN/input.txt\" \"$OUT/seen.txt\"\n" + answer + "\n");
}

// Covers the folder rules for a root with In and Out inside it, a root that is itself the input
// folder, a plain folder used for both directions, and a blank root.
TEST(FileExchangeFolders, Layouts) {
  TempDir t;
  std::filesystem::create_directories(t / "both/In");
  std::filesystem::create_directories(t / "both/Out");
  std::filesystem::create_directories(t / "in");
  std::filesystem::create_directories(t / "plain");
  EXPECT_EQ(inDir(t / "both"), t / "both/In");
  // A trailing slash on the root must not show up as a doubled slash in the result.
  EXPECT_EQ(outDir(t / "both/"), t / "both/Out");
  EXPECT_EQ(inDir(" " + t / "in" + " "), t / "in");
  // The folder's name is compared without regard to case, so "in" counts as In. No Out exists
  // beside it yet; the path is returned all the same, and creating the folder is left to Pay.
  EXPECT_EQ(outDir(t / "in"), t / "Out");
  EXPECT_EQ(inDir(t / "plain"), t / "plain");
  EXPECT_EQ(outDir(t / "plain"), t / "plain");
  // A blank root stays empty instead of turning into the current directory, which lets the callers
  // report NO_PATH.
  EXPECT_EQ(inDir("  "), "");
  EXPECT_EQ(outDir(""), "");
}

TEST(FileExchangeAdapterTest, InOutFoldersWithARealBankProgram) {
  TempDir t;
  std::string root = t / "exchange";
  std::filesystem::create_directories(root + "/In");
  std::filesystem::create_directories(root + "/Out");
  Background bank({bankProgram(t, root + "/In", root + "/Out", "printf '0;123456\\n' > \"$OUT/output.txt\"")});

  FileExchangeAdapter a(root, 10s);
  Reply r = a.Pay(Context::Background(), kReq);
  EXPECT_FALSE(r.error.has_value());
  // "0;123456" splits into the code 0, which means approved, and the transaction id 123456. No
  // slip follows the id, so the whole line serves as the slip text.
  EXPECT_EQ(r.result, (Result{"approved", "123456", "file_exchange", "0", "0", "approved 1250 GEL", "0;123456"}));
  // The leading 1 is the default operation code, as the adapter was given none. The amount is
  // written as a whole number of cents, without a decimal point.
  EXPECT_EQ(readFile(root + "/Out/seen.txt"), "1;1250\n");
  struct stat st{};
  ASSERT_EQ(::stat((root + "/In/input.txt").c_str(), &st), 0);
  // A bank program running under another account must be able to read the request, while only the
  // owner may change it.
  EXPECT_EQ(st.st_mode & 0777, 0644);
  // Neither file is removed after the answer is taken, and the status query
  // reads the same answer again.
  EXPECT_EQ(readFile(root + "/In/input.txt"), "1;1250\n");
  // The answer is newer than the request op-1 sent into this folder, so the status check accepts
  // it as op-1's own.
  Reply again = a.GetStatus(Context::Background(), kReq);
  EXPECT_EQ(again.result, r.result);
}

// The root is the input folder itself here, so the answer has to be looked for beside it and not
// inside it.
TEST(FileExchangeAdapterTest, RootNamedInAnswersIntoSiblingOut) {
  TempDir t;
  std::filesystem::create_directories(t / "in");
  // Out does not exist yet: Pay creates it before the bank program answers.
  Background bank({bankProgram(t, t / "in", t / "Out",
                               "printf 'APPROVED\\nCARD ****1234\\nTHANK YOU\\n' > \"$OUT/cheque.txt\"")});
  // The blanks around the operation code are trimmed, which is why the request line checked below
  // reads "7;1250".
  FileExchangeAdapter a(t / "in", 10s, " 7 ");
  Reply r = a.Pay(Context::Background(), kReq);
  EXPECT_EQ(r.result.Status, "approved");
  EXPECT_EQ(r.result.ResultCode, "APPROVED");
  // The first line gives the code and is cut off; only the lines after it form the slip.
  EXPECT_EQ(r.result.SlipText, "CARD ****1234\nTHANK YOU");
  EXPECT_EQ(readFile(t / "Out/seen.txt"), "7;1250\n");
}

// Both old files say approved. The bank program waits 0.4 s before it answers, so if Pay left
// either file in place, one of its early reads would find it and report the wrong payment as
// approved.
TEST(FileExchangeAdapterTest, StaleAnswerOfAnEarlierPaymentIsNeverTaken) {
  TempDir t;
  std::string root = t / "x";
  std::filesystem::create_directories(root);
  // An earlier payment was approved under a name other than output.txt.
  writeFile(root + "/cheque.txt", "0;999999\nOLD SLIP\n");
  writeFile(root + "/Output.txt", "APPROVED\n");
  // This payment is declined, answered a little later.
  Background bank({bankProgram(t, root, root, "sleep 0.4; printf 'ResponseCode=05\\nRRN=777\\n' > \"$OUT/result.txt\"")});
  FileExchangeAdapter a(root, 10s);
  Reply r = a.Pay(Context::Background(), kReq);
  EXPECT_EQ(r.result.Status, "declined");
  EXPECT_EQ(r.result.ProviderTransactionID, "777");
  // The old answer is deleted, not just passed over, so no later read can come across it.
  EXPECT_FALSE(std::filesystem::exists(root + "/cheque.txt"));
}

TEST(FileExchangeAdapterTest, AnswerStillBeingWrittenIsTakenWhole) {
  TempDir t;
  std::string answer = t / "output.txt";
  // The bank program writes its answer in pieces, one during each of the
  // adapter's pauses; the key that decides the outcome comes last.
  std::vector<std::string> pieces = {"RRN=4242\n"};
  // With the first line and the last one this makes 22 pieces. Until the last is written the text
  // holds an id but no code key, so an early read would take "RRN=4242" itself for the code.
  for (int i = 1; i <= 20; ++i) pieces.push_back("line " + std::to_string(i) + "\n");
  pieces.push_back("ResponseCode=00\n");
  size_t written = 0;
  FakeClock clock;
  // Each pause adds one piece, so the text differs from one read to the next. After 22 pauses the
  // hook does nothing, the file stops changing, and the adapter can take it as finished.
  clock.onSleep = [&] {
    if (written < pieces.size()) std::ofstream(answer, std::ios::app) << pieces[written++];
  };
  FileExchangeAdapter a(t.path(), 10s);
  a.Clock = &clock;
  Reply r = a.Pay(Context::Background(), kReq);
  // A smaller count would mean that Pay returned while the answer was still growing.
  EXPECT_EQ(written, pieces.size());
  EXPECT_EQ(r.result.Status, "approved");
  EXPECT_EQ(r.result.ResultCode, "00");
  EXPECT_EQ(r.result.ProviderTransactionID, "4242");
  EXPECT_THAT(r.result.SlipText, ::testing::HasSubstr("line 20"));
}

// A file holding only blanks and line feeds counts as no answer yet, so Pay goes on waiting until
// its limit.
TEST(FileExchangeAdapterTest, BlankAnswerIsNotTakenAndTimesOut) {
  TempDir t;
  Background bank({bankProgram(t, t.path(), t.path(),
                               "printf '  \\n\\n' > \"$OUT/output.txt\"; touch \"$OUT/answered\"")});
  // The limit passes only after the program has answered.
  FakeClock clock;
  // The script creates "answered" after the blank file, so holding the pause until then guarantees
  // that the adapter has a blank answer to read before the 700 ms of fake time are over.
  clock.onSleep = [&] { waitForFile(t / "answered"); };
  FileExchangeAdapter a(t.path(), 700ms);
  a.Clock = &clock;
  Reply r = a.Pay(Context::Background(), kReq);
  EXPECT_EQ(r.result, (Result{"unknown", "", "", "", "TIMEOUT", "no response from terminal software", ""}));
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->Message(), "file exchange timeout");
  EXPECT_EQ(readFile(t / "seen.txt"), "1;1250\n") << "the program did get the request";
  // The request is taken back at the limit, so that the bank program can't pick it up after the
  // payment was reported as timed out.
  EXPECT_FALSE(std::filesystem::exists(t / "input.txt")) << "an unanswered request stays behind";
}

TEST(FileExchangeAdapterTest, CancelledWhileWaiting) {
  TempDir t;
  auto [ctx, cancel] = WithCancel(Context::Background());
  // Cancelled once the request is out, while the answer is awaited.
  std::jthread stopper([&t, cancel] {
    // Waiting for the request file makes sure the cancel arrives during the wait for an answer and
    // not before the payment has begun.
    waitForFile(t / "input.txt");
    cancel();
  });
  // This runs on the real clock with a 30 s limit, so the cancel has to end the wait itself;
  // otherwise the code would be TIMEOUT.
  FileExchangeAdapter a(t.path(), 30s);
  Reply r = a.Pay(ctx, kReq);
  EXPECT_EQ(r.result.ResultCode, "CANCELLED");
  EXPECT_EQ(r.result.ResultMessage, "payment cancelled");
  ASSERT_TRUE(r.error.has_value());
  EXPECT_TRUE(r.error->Is(ErrCanceled()));
  EXPECT_FALSE(std::filesystem::exists(t / "input.txt")) << "a cancelled request stays behind";
}

TEST(FileExchangeAdapterTest, RequestTakenButNeverAnsweredIsLogged) {
  TempDir t;
  // The script moves the request away instead of copying it, so Pay finds nothing to take back
  // when its limit passes.
  Background bank({writeScript(t, "bank.sh", "while [ ! -f '" + t / "input.txt" + "' ]; do sleep 0.02; done\n"
                                            "mv '" + t / "input.txt" + "' '" + t / "taken.txt" + "'\n")});
  MemoryLogger log;
  // The limit passes only after the program has taken the request.
  FakeClock clock;
  clock.onSleep = [&] { waitForFile(t / "taken.txt"); };
  FileExchangeAdapter a(t.path(), 700ms);
  a.Logger = &log;
  a.Clock = &clock;
  EXPECT_EQ(a.Pay(Context::Background(), kReq).result.ResultCode, "TIMEOUT");
  // The missing request file shows that the bank program has it and may still act on it. The match
  // is exact: one line, and nothing else logged.
  EXPECT_THAT(log.Lines(), ::testing::ElementsAre("payment op-1 file exchange: " + t / "input.txt" +
                                                  " was already taken by the bank program"));
}

// The answer files carry no operation id, so the status check has to go by time: an answer counts
// only if it is newer than the request it is meant for.
TEST(FileExchangeAdapterTest, StatusCheckTakesOnlyAnAnswerToItsOwnRequest) {
  TempDir t;
  std::string root = t.path();
  const Request a{"op-A", "att-1", 1250, "GEL", ""}, b{"op-B", "att-1", 700, "GEL", ""};
  FileExchangeAdapter exchange(root, 10s);
  {
    Background bank({bankProgram(t, root, root, "printf '0;111\n' > \"$OUT/output.txt\"")});
    // The block ends the life of this script's object before the next one starts.
    ASSERT_EQ(exchange.Pay(Context::Background(), a).result.Status, "approved");
  }
  {
    Background bank({bankProgram(t, root, root, "printf '05\n' > \"$OUT/result.txt\"")});
    ASSERT_EQ(exchange.Pay(Context::Background(), b).result.Status, "declined");
  }
  // A's outcome was lost: the folder holds B's "declined", which is not A's.
  EXPECT_EQ(exchange.GetStatus(Context::Background(), a).result.ResultCode, "NO_OUTPUT");
  EXPECT_EQ(exchange.GetStatus(Context::Background(), b).result.Status, "declined");

  // With no request of this process to go by, the payment's start time decides.
  TempDir other;
  writeFile(other / "output.txt", "0;222\n");
  // The file's time is set with the file clock, which last_write_time takes, while PayStartedAt
  // uses the system clock; the adapter has to compare across the two.
  auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(other / "output.txt", hourAgo);
  // The answer is one hour old. For a payment started a minute ago it is too old and gives
  // NO_OUTPUT; for one started two hours ago it came afterwards and is read as approved.
  Request late = a;
  late.PayStartedAt = std::chrono::system_clock::now() - std::chrono::minutes(1);
  EXPECT_EQ(FileExchangeAdapter(other.path()).GetStatus(Context::Background(), late).result.ResultCode, "NO_OUTPUT");
  late.PayStartedAt = std::chrono::system_clock::now() - std::chrono::hours(2);
  EXPECT_EQ(FileExchangeAdapter(other.path()).GetStatus(Context::Background(), late).result.Status, "approved");
}

TEST(FileExchangeAdapterTest, SetupFailures) {
  TempDir t;
  Reply none = FileExchangeAdapter("  ").Pay(Context::Background(), kReq);
  EXPECT_EQ(none.result.ResultCode, "NO_PATH");
  EXPECT_EQ(none.result.ResultMessage, "exchange folder not set");
  ASSERT_TRUE(none.error.has_value());
  EXPECT_TRUE(none.error->Is(ErrAdapterNotConfigured()));

  // A folder can't be created below a regular file, so this setup fails on any account, root
  // included.
  writeFile(t / "file", "x");
  Reply io = FileExchangeAdapter(t / "file/sub").Pay(Context::Background(), kReq);
  EXPECT_EQ(io.result.Status, "unknown");
  EXPECT_EQ(io.result.ResultCode, "IO");
  ASSERT_TRUE(io.error.has_value());
  EXPECT_EQ(io.result.ResultMessage, io.error->Message());
}

TEST(FileExchangeAdapterTest, GetStatusReadsOnceWithoutWaiting) {
  TempDir t;
  Reply none = FileExchangeAdapter("").GetStatus(Context::Background(), kReq);
  EXPECT_EQ(none.result.ResultCode, "NO_PATH");
  EXPECT_FALSE(none.error.has_value());

  FileExchangeAdapter a(t.path());
  writeFile(t / "check.txt", "0");  // not a status answer
  // A blank output.txt is treated like a missing one. It is the normal state before an answer, so
  // no error comes with it.
  writeFile(t / "output.txt", " \n");
  Reply empty = a.GetStatus(Context::Background(), kReq);
  EXPECT_EQ(empty.result, (Result{"unknown", "", "", "", "NO_OUTPUT", "no output file yet", ""}));
  EXPECT_FALSE(empty.error.has_value());

  // The blank output.txt is still there, so it must not stop the search through the other names.
  // Nothing was sent into this folder and kReq sets no start time, so the answer's age isn't held
  // against it.
  writeFile(t / "result.txt", "N\nDECLINED BY ISSUER");
  Reply r = a.GetStatus(Context::Background(), kReq);
  EXPECT_EQ(r.result.Status, "declined");
  EXPECT_EQ(r.result.SlipText, "DECLINED BY ISSUER");
  EXPECT_FALSE(std::filesystem::exists(t / "In")) << "GetStatus creates no folders";
}

// The text is also printed when a case fails, to tell the cases apart.
struct ParseCase {
  std::string text;
  Result want;
};

TEST(ParseFileExchangeOutput, Shapes) {
  // Three shapes are told apart. A line with semicolons gives code, id and slip: "  1 ; 55 ; SLIP
  // A ; SLIP B " is trimmed field by field and the rest joined again as "SLIP A;SLIP B". Text with
  // a code key keeps all its lines as the slip, with CRLF turned into LF. Otherwise the first line
  // is the code. An unfamiliar code gives unknown, not declined.
  const ParseCase cases[] = {
      {"0;123456", {"approved", "123456", "file_exchange", "0", "0", "approved 1250 GEL", "0;123456"}},
      {"ResponseCode=05\r\nRRN=777\r\nreceipt line\r\n",
       {"declined", "777", "file_exchange", "05", "05", "file exchange: declined",
        "ResponseCode=05\nRRN=777\nreceipt line"}},
      {"APPROVED\nreceipt\n  line 2  ",
       {"approved", "", "file_exchange", "APPROVED", "APPROVED", "approved 1250 GEL", "receipt\n  line 2"}},
      {"  1 ; 55 ; SLIP A ; SLIP B ",
       {"declined", "55", "file_exchange", "1", "1", "file exchange: declined", "SLIP A;SLIP B"}},
      {"00;;\nslip", {"approved", "", "file_exchange", "00", "00", "approved 1250 GEL", "slip"}},
      // Keys: the last code line and the last rrn/auth line win.
      {"status=x\ncode=1\nAUTH=A1\nresult=0\nrrn=R9",
       {"approved", "R9", "file_exchange", "0", "0", "approved 1250 GEL", "status=x\ncode=1\nAUTH=A1\nresult=0\nrrn=R9"}},
      // No code key: the first line itself is the code.
      {"foo=bar", {"unknown", "", "file_exchange", "foo=bar", "foo=bar", "file exchange: unknown", "foo=bar"}},
      {"maybe", {"unknown", "", "file_exchange", "maybe", "maybe", "file exchange: unknown", "maybe"}},
      {" \r\n ", {"unknown", "", "", "", "EMPTY", "empty output", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseFileExchangeOutput(c.text, kReq), c.want) << c.text;
}

TEST(TestFileExchangeTest, Checks) {
  TempDir t;
  EXPECT_TRUE(TestFileExchange(" " + t.path() + " ").has_value());
  // The check writes a probe file to prove that the folder is writable, and must remove it again.
  EXPECT_FALSE(std::filesystem::exists(t / ".orvena_write_test"));

  auto blank = TestFileExchange(" ");
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().Message(), "exchange folder required");

  writeFile(t / "f", "x");
  auto file = TestFileExchange(t / "f");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().Message(), "not a directory");

  auto missing = TestFileExchange(t / "missing");
  ASSERT_FALSE(missing.has_value());
  // The system error is passed on with its kind intact, so callers can test for a missing folder
  // without matching text.
  EXPECT_TRUE(fs::IsNotExist(missing.error()));
  EXPECT_THAT(missing.error().Message(), ::testing::HasSubstr("no such file or directory"));
}

TEST(TestFileExchangeTest, ReadOnlyFolderFailsWithTheWriteError) {
  // Permission bits don't hold root back, so the write would succeed and the test would fail for
  // no reason.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir t;
  std::filesystem::create_directories(t / "ro");
  ::chmod((t / "ro").c_str(), 0555);
  auto r = TestFileExchange(t / "ro");
  ::chmod((t / "ro").c_str(), 0755);
  // The mode is restored before this line because a failed ASSERT leaves the function at once.
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().Message(), ::testing::HasSubstr("permission denied"));
}

}  // namespace
}  // namespace vv::payment
