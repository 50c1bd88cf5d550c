/*
 * Pins down how reply text, program output and exchange codes map to outcomes, mostly as tables of
 * input and expected result. The cases concentrate on the borders: words inside longer words,
 * negative phrases that contain a positive word, and numbers with signs or stray characters. No
 * terminal or program is run, since the functions under test work on strings alone.
 */
#include "payment/reply_parse.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace vv::payment {
namespace {

// One row of the table; rrn is the expected transaction id, empty when the reply carries none.
struct ReplyCase {
  std::string reply;
  std::string status, code, rrn;
};

TEST(ParseTerminalReply, Table) {
  const ReplyCase cases[] = {
      {"APPROVED RRN=123456789012;AUTH=77", "approved", "0", "123456789012"},
      {"approved", "approved", "0", ""},
      {"  (APPROVED); ok  ", "approved", "0", ""},
      {"SUCCESS", "approved", "0", ""},
      {"RESULT=0", "approved", "0", ""},
      {"RESULT=05", "approved", "0", ""},
      {"Transaction NOT APPROVED", "declined", "NOT_APPROVED", ""},
      {"approved: no", "declined", "NOT_APPROVED", ""},
      {"UNAPPROVED rrn=55", "declined", "NOT_APPROVED", "55"},
      {"DECLINED 51", "declined", "1", ""},
      {"DECLINED ... APPROVED", "declined", "1", ""},
      {"failed", "declined", "1", ""},
      {"RESULT=10", "declined", "1", ""},
      {"CANCEL", "declined", "CANCELLED", ""},
      {"USER_CANCEL", "declined", "CANCELLED", ""},
      {"user cancel at pinpad", "declined", "CANCELLED", ""},
      {"aborted", "declined", "CANCELLED", ""},
      {"APPROVED RRN: 4455 AUTH 12", "approved", "0", "4455 AUTH 12"},
      {"APPROVED RRN=4455 AUTH 12", "approved", "0", "4455"},
      {"APPROVED rrn=aBc9\tX", "approved", "0", "aBc9"},
      {"APPROVED_1", "unknown", "BAD_REPLY", ""},
  };
  for (const auto& c : cases) {
    Result r = ParseTerminalReply(c.reply, "lan_ecr");
    EXPECT_EQ(r.Status, c.status) << c.reply;
    EXPECT_EQ(r.ResultCode, c.code) << c.reply;
    EXPECT_EQ(r.ProviderTransactionID, c.rrn) << c.reply;
    // An unknown reply gets a composed message and no provider reference, so these two checks
    // would fail for it; the next test covers that form.
    if (c.status != "unknown") {
      EXPECT_EQ(r.ProviderReference, "lan_ecr") << c.reply;
      EXPECT_EQ(r.ResultMessage, std::string(text::TrimSpace(c.reply))) << c.reply;
    }
    EXPECT_EQ(r.TerminalReference, "");
    EXPECT_EQ(r.SlipText, "");
  }
}

TEST(ParseTerminalReply, UnreadableRepliesAreUnknownWithoutGuessing) {
  for (auto [reply, message] : {std::pair{"PREAPPROVED", "unexpected LAN reply: PREAPPROVED"},
                                {"", "unexpected LAN reply: empty reply"},
                                {" \t\r\n", "unexpected LAN reply: empty reply"},
                                {"OK RRN=123", "unexpected LAN reply: OK RRN=123"}}) {
    Result r = ParseTerminalReply(reply, "lan_ecr");
    // Comparing the whole Result also proves that the RRN in "OK RRN=123" and the provider name
    // are left out of an unknown outcome.
    EXPECT_EQ(r, (Result{"unknown", "", "", "", "BAD_REPLY", message, ""})) << reply;
  }
}

TEST(TokenTest, WordsStandAloneOnlyBetweenNonTokenCharacters) {
  EXPECT_TRUE(hasToken("APPROVED;", "APPROVED"));
  EXPECT_TRUE(hasToken("PREAPPROVED APPROVED", "APPROVED")) << "a later occurrence may stand alone";
  // The literal is split because a hex escape takes in every hex digit after it: unsplit, the A of
  // APPROVED would become part of \x89.
  EXPECT_TRUE(hasToken("X\xC3\x89" "APPROVED", "APPROVED")) << "non-ASCII separates";
  EXPECT_FALSE(hasToken("PREAPPROVED", "APPROVED"));
  EXPECT_FALSE(hasToken("APPROVED2", "APPROVED"));
  EXPECT_FALSE(hasToken("", "APPROVED"));
}

TEST(CLIOutput, StatusAndRRN) {
  // An RRN line alone is no sign of success, so the status stays empty although findRRN finds a
  // value in the same output.
  EXPECT_EQ(StatusFromCLIOutput("Status: done\nrrn: 9988\n"), "");
  EXPECT_EQ(findRRN("Status: done\nrrn: 9988\n"), "9988");
  EXPECT_EQ(StatusFromCLIOutput("card ok\nAPPROVED\n"), "approved");
  EXPECT_EQ(StatusFromCLIOutput("DECLINED"), "declined");
  EXPECT_EQ(findRRN("  RRN=778899  \nrrn=111"), "778899") << "first line wins, marker in any case";
  EXPECT_EQ(findRRN("code rrn=1\nno marker here"), "") << "the marker must start the line";
  EXPECT_EQ(findRRN(""), "");
}

TEST(MapExchangeCode, Table) {
  // "0000" and "05" are not among the listed words and reach the numeric rule, giving 0 and 5. The
  // twenty nines do not fit in 64 bits, so they count as unreadable and not as a non-zero decline.
  const std::pair<std::string, std::string> cases[] = {
      {" ok ", "approved"}, {"0", "approved"},       {"000", "approved"},   {"0000", "approved"},
      {"y", "approved"},    {"Success", "approved"}, {"+0", "approved"},    {"-0", "approved"},
      {"05", "declined"},   {"-1", "declined"},      {"n", "declined"},     {"error", "declined"},
      {"42", "declined"},   {"X", "unknown"},        {"", "unknown"},       {"1.0", "unknown"},
      {"+-1", "unknown"},   {"99999999999999999999", "unknown"},           {"12ab", "unknown"},
  };
  for (const auto& [code, status] : cases) EXPECT_EQ(mapExchangeCode(code), status) << '"' << code << '"';
}

TEST(ErrUnexpectedReplyTest, CarriesTheTrimmedReply) {
  EXPECT_EQ(ErrUnexpectedReply("  READY\r\n").Message(), "unexpected lan reply: READY");
}

}  // namespace
}  // namespace vv::payment
