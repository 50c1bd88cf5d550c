// The agent's side of the sandbox over real HTTP on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "base/build_settings.h"
#include "sandbox/test_support.h"

namespace vv::sandbox {
namespace {

using testing::Answer;
using testing::At;
using testing::Sandbox;

// Follows one code through its whole life: it pairs once, is refused afterwards, and leaves behind
// a listed device that does not show its token.
TEST(Pairing, GoodCodeGivesTokenDeviceVenueAndConfigOnce) {
  Sandbox sb;
  // People type codes in any case and with spaces around them.
  Answer a = sb.Call("POST", "/api/print-agent/pair",
                     R"({"code":" abc123 ","name":"Front till","os":"linux","version":"1.2.3"})");
  ASSERT_EQ(a.status, 200) << a.body;
  // The whole token has to match: the build's prefix and then exactly 40 letters or digits.
  EXPECT_TRUE(std::regex_match(a.Text("token"), std::regex(std::string(build::kTokenPrefix) + "[A-Za-z0-9]{40}")))
      << a.Text("token");
  // Numbers are compared as text here and in the tests below, because a parsed value gives its
  // number through the text member.
  EXPECT_EQ(At(a.json, {"device", "id"})->text, "1");
  EXPECT_EQ(At(a.json, {"device", "name"})->text, "Front till");
  EXPECT_EQ(At(a.json, {"venue", "name"})->text, "Sandbox Café");
  // Only the presence of the key is required, so an empty logo address passes.
  ASSERT_NE(At(a.json, {"venue", "logo_url"}), nullptr);
  EXPECT_EQ(At(a.json, {"config", "paper_width"})->text, "80");

  // Three ways to fail share one answer: a code that the call above has used up, one that was
  // never opened, and an empty one.
  for (const char* code : {"ABC123", "ZZZ999", ""}) {
    Answer again = sb.Call("POST", "/api/print-agent/pair", std::string(R"({"code":")") + code + R"("})");
    EXPECT_EQ(again.status, 422) << code;
    EXPECT_EQ(again.Text("code"), "bad_code") << code;
    EXPECT_FALSE(again.Text("message").empty());
  }

  // A second device gets its own number and token.
  std::string second = sb.Pair("Bar till");
  EXPECT_NE(second, a.Text("token"));
  Answer devices = sb.Admin("GET", "devices");
  // This is an ASSERT because the next line reads the first item, which must not happen on an
  // empty list.
  ASSERT_EQ(devices.json.Find("devices")->items.size(), 2u);
  const json::Value& listed = devices.json.Find("devices")->items[0];
  EXPECT_EQ(listed.Find("os")->text, "linux");
  EXPECT_EQ(listed.Find("version")->text, "1.2.3");
  // The token itself is never kept or shown again.
  EXPECT_EQ(devices.body.find(a.Text("token")), std::string::npos);
}

// The agent sends what was typed as "XXXX-XXXX"; a code opened either way
// matches the other, and only letters and digits count.
TEST(Pairing, CodesMatchWithOrWithoutTheHyphen) {
  struct Case {
    const char *opened, *typed;
    bool pairs;
  };
  // Each row gets a sandbox of its own, so a code used in one row cannot affect the next. The
  // refused rows are a wrong last digit, a dot where the hyphen belongs, and a lone hyphen with no
  // letters or digits at all.
  for (const Case& c : {Case{"ABCD-1234", "abcd1234", true}, Case{"ABCD1234", "ABCD-1234", true},
                        Case{"ABCD-1234", " abcd-1234 ", true}, Case{"ABCD-1234", "ABCD-1235", false},
                        Case{"ABCD-1234", "ABCD.1234", false}, Case{"ABCD-1234", "-", false}}) {
    Sandbox sb;
    sb.Admin("POST", "codes", std::string(R"({"code":")") + c.opened + R"("})");
    Answer a = sb.Call("POST", "/api/print-agent/pair", std::string(R"({"code":")") + c.typed + R"(","name":"x"})");
    EXPECT_EQ(a.status, c.pairs ? 200 : 422) << c.opened << " / " << c.typed;
  }
}

TEST(Pairing, MalformedBodyIsABadRequest) {
  Sandbox sb;
  // Text that is not JSON gives 400, while sound JSON with a number where text is expected gives
  // 422 on the next line.
  EXPECT_EQ(sb.Call("POST", "/api/print-agent/pair", "{not json").status, 400);
  EXPECT_EQ(sb.Call("POST", "/api/print-agent/pair", R"({"code": 123456})").status, 422);
}

struct Endpoint {
  const char* method;
  const char* path;
};
// Lists the routes that RegisterAgentAPI puts behind a token, which is each one but pairing. The
// list is kept by hand, so a new route has to be added here to be covered. The ids need not exist,
// because the token is checked before they are looked up.
const Endpoint kAuthenticated[] = {
    {"POST", "/api/print-agent/heartbeat"},        {"GET", "/api/print-agent/jobs/next"},
    {"POST", "/api/print-agent/jobs/1/ack"},       {"POST", "/api/print-agent/goodbye"},
    {"POST", "/api/print-agent/settings"},         {"GET", "/api/print-agent/printers"},
    {"POST", "/api/print-agent/printers"},         {"PUT", "/api/print-agent/printers/1"},
    {"DELETE", "/api/print-agent/printers/1"},     {"POST", "/api/print-agent/payment-terminals"},
    {"PUT", "/api/print-agent/payment-terminals/1"}, {"DELETE", "/api/print-agent/payment-terminals/1"},
    {"GET", "/api/payment-agent/operations/next"}, {"POST", "/api/payment-agent/operations/op-1/result"},
    {"POST", "/api/print-agent/unpair"},
};

// Both the status and the code are checked, since all refusals are 401 and only the code tells an
// unknown token from a revoked one.
void expectAllRefused(Sandbox& sb, const std::string& token, const std::string& code) {
  for (const auto& e : kAuthenticated) {
    Answer a = sb.Call(e.method, e.path, "{}", token);
    EXPECT_EQ(a.status, 401) << e.method << " " << e.path;
    EXPECT_EQ(a.Text("code"), code) << e.method << " " << e.path;
  }
}

TEST(Auth, EveryAgentEndpointNeedsALiveToken) {
  Sandbox sb;
  expectAllRefused(sb, "", "unauthorized");
  // This token has the right form but belongs to no device, so it has to be refused by the lookup
  // and not for its shape.
  expectAllRefused(sb, std::string(build::kTokenPrefix) + std::string(40, 'x'), "unauthorized");

  std::string token = sb.Pair();
  // Shows that the token works before it is revoked, so the refusals further down can be put down
  // to the revocation. 204 means that the token was accepted and no job is waiting.
  EXPECT_EQ(sb.Call("GET", "/api/print-agent/jobs/next", "", token).status, 204);
  // Extra blanks in front of the token are trimmed away.
  EXPECT_EQ(sb.Call("GET", "/api/print-agent/jobs/next", "", "  " + token).status, 204);

  ASSERT_EQ(sb.Admin("POST", "revoke", "{}").status, 200);
  // A revoked device keeps its digest and is recognised, hence "revoked" and not "unauthorized".
  expectAllRefused(sb, token, "revoked");
  EXPECT_EQ(sb.Admin("GET", "devices").json.Find("devices")->items[0].Find("status")->text, "revoked");
}

TEST(Auth, UnpairEndsTheToken) {
  Sandbox sb;
  std::string token = sb.Pair();
  Answer a = sb.Call("POST", "/api/print-agent/unpair", "{}", token);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{}");
  // Unpairing clears the digest, so the old token now looks like one that was never given out.
  // This is the difference from a revoked device above.
  expectAllRefused(sb, token, "unauthorized");
}

// Sets up the device, the venue and a printer through the admin side, then checks that one
// heartbeat brings all of it to the agent and is itself recorded.
TEST(Heartbeat, IsRecordedAndAnswersTheDeviceSettingsPrintersAndVenue) {
  Sandbox sb;
  std::string token = sb.Pair();
  ASSERT_EQ(sb.Admin("POST", "config", R"({"printer":"Kitchen-Q","paper_width":58,"poll_seconds":45,
      "heartbeat_seconds":3,"payments_enabled":true,
      "terminals":[{"provider":"tbc","name":"Desk","transport":"lan","address":"10.0.0.5","print_slip":true}]})")
                .status,
            200);
  ASSERT_EQ(sb.Admin("POST", "venue", R"({"name":"Café <Tbilisi>","logo_url":"https://x.example/l.png"})").status, 200);
  ASSERT_EQ(sb.Admin("POST", "printers", R"({"name":"Kitchen","system_name":"Kitchen-Q","purpose":"kitchen"})").status,
            200);

  // The printer list holds both a queue name and a network address, and the record is checked for
  // the second one below.
  std::string body = R"({"os":"linux","printers":["Kitchen-Q","tcp://10.0.0.9:9100"],"version":"1.2.3"})";
  Answer a = sb.Call("POST", "/api/print-agent/heartbeat", body, token);
  ASSERT_EQ(a.status, 200) << a.body;
  const json::Value& config = *a.json.Find("config");
  EXPECT_EQ(config.Find("printer")->text, "Kitchen-Q");
  EXPECT_EQ(config.Find("paper_width")->text, "58");
  EXPECT_EQ(config.Find("poll_seconds")->text, "45");  // the agent clamps, not the server
  EXPECT_EQ(config.Find("heartbeat_seconds")->text, "3");
  EXPECT_TRUE(config.Find("payments_enabled")->boolean);
  ASSERT_EQ(config.Find("payment_terminals")->items.size(), 1u);
  const json::Value& terminal = config.Find("payment_terminals")->items[0];
  EXPECT_EQ(terminal.Find("provider")->text, "tbc");
  // The terminal was set up without an id, so a value other than 0 shows that the server gave it a
  // number.
  EXPECT_NE(terminal.Find("id")->text, "0");
  // Older agents read the single-terminal member.
  EXPECT_EQ(At(config, {"payment_terminal", "address"})->text, "10.0.0.5");
  ASSERT_EQ(a.json.Find("printers")->items.size(), 1u);
  EXPECT_EQ(a.json.Find("printers")->items[0].Find("purpose")->text, "kitchen");
  EXPECT_EQ(At(a.json, {"venue", "name"})->text, "Café <Tbilisi>");
  // The raw body is searched because parsing undoes the escapes: the line above sees the plain
  // name, and this one sees how it was sent.
  EXPECT_NE(a.body.find("\\u003cTbilisi\\u003e"), std::string::npos) << "standard escaping";

  Answer beats = sb.Admin("GET", "heartbeats");
  ASSERT_EQ(beats.json.Find("heartbeats")->items.size(), 1u);
  // Reads the recorded body and not the answer, so it shows that what the agent sent was kept.
  EXPECT_EQ(At(beats.json.Find("heartbeats")->items[0], {"body", "printers"})->items[1].text, "tcp://10.0.0.9:9100");
  const json::Value& device = beats.json.Find("heartbeats")->items[0];
  EXPECT_EQ(device.Find("device_id")->text, "1");
}

// Takes two jobs through the queue. The first is fetched twice and fails, the second is fetched
// once and succeeds, and the records are checked at the end.
TEST(Jobs, QueueHandsOutInOrderReoffersUntilAckedAndRecordsAcks) {
  Sandbox sb;
  std::string token = sb.Pair();
  // An empty queue answers 204, and this call must not count as an offer for the jobs added later.
  EXPECT_EQ(sb.Call("GET", "/api/print-agent/jobs/next", "", token).status, 204);

  // This job uses a built-in sample with its own printer and width, while the next one brings its
  // own document and type.
  Answer queued = sb.Admin("POST", "jobs", R"({"sample":"receipt","printer":"tcp://127.0.0.1:9100","paper_width":58})");
  ASSERT_EQ(queued.status, 200) << queued.body;
  ASSERT_EQ(sb.Admin("POST", "jobs", R"({"type":"bar","document":{"v":1,"blocks":[{"t":"text","text":"Mojito"}]}})").status,
            200);

  Answer first = sb.Call("GET", "/api/print-agent/jobs/next", "", token);
  ASSERT_EQ(first.status, 200);
  const json::Value& job = *first.json.Find("job");
  EXPECT_EQ(job.Find("id")->text, "1");
  EXPECT_EQ(job.Find("type")->text, "receipt");
  EXPECT_EQ(job.Find("printer")->text, "tcp://127.0.0.1:9100");
  EXPECT_EQ(job.Find("paper_width")->text, "58");
  EXPECT_EQ(At(job, {"document", "v"})->text, "1");
  // The exact content of the sample is left open, and it only has to have more than three blocks.
  EXPECT_GT(At(job, {"document", "blocks"})->items.size(), 3u);

  // Not acknowledged yet: the same job again.
  EXPECT_EQ(At(sb.Call("GET", "/api/print-agent/jobs/next", "", token).json, {"job", "id"})->text, "1");

  // Long enough to show that the error text is stored whole and not shortened: all 300 characters
  // are compared below.
  std::string longError(300, 'e');
  Answer ack = sb.Call("POST", "/api/print-agent/jobs/1/ack", R"({"error":")" + longError + R"(","status":"failed"})", token);
  EXPECT_EQ(ack.status, 200);
  EXPECT_EQ(ack.body, "{}");

  Answer second = sb.Call("GET", "/api/print-agent/jobs/next", "", token);
  EXPECT_EQ(At(second.json, {"job", "id"})->text, "2");
  EXPECT_EQ(At(second.json, {"job", "type"})->text, "bar");
  EXPECT_EQ(At(second.json, {"job", "document", "blocks"})->items[0].Find("text")->text, "Mojito");
  EXPECT_EQ(sb.Call("POST", "/api/print-agent/jobs/2/ack", R"({"status":"done"})", token).status, 200);
  // Both jobs are acknowledged now, one failed and one done, and neither is offered again.
  EXPECT_EQ(sb.Call("GET", "/api/print-agent/jobs/next", "", token).status, 204);

  // auto makes a copy of the items here. A reference would point into the temporary answer, which
  // is gone at the end of the statement.
  auto acks = sb.Admin("GET", "acks").json.Find("acks")->items;
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(acks[0].Find("job_id")->text, "1");
  EXPECT_EQ(acks[0].Find("status")->text, "failed");
  EXPECT_EQ(acks[0].Find("error")->text, longError);
  EXPECT_EQ(acks[1].Find("status")->text, "done");
  auto jobs = sb.Admin("GET", "jobs").json.Find("jobs")->items;
  EXPECT_EQ(jobs[0].Find("status")->text, "failed");
  // Job 1 was handed out by two calls before its acknowledgement, so the count is 2. Later calls
  // pass it over and do not raise it.
  EXPECT_EQ(jobs[0].Find("offers")->text, "2");
  EXPECT_EQ(jobs[1].Find("status")->text, "done");
}

// The single job belongs to device two, so each refusal below has a different cause: the wrong
// device, an unknown job, or a status that is not allowed.
TEST(Jobs, AckErrorsAndJobsOfOtherDevices) {
  Sandbox sb;
  std::string one = sb.Pair("one");
  std::string two = sb.Pair("two");
  // Without a device id the job goes to the device paired last.
  ASSERT_EQ(sb.Admin("POST", "jobs", R"({"sample":"kitchen"})").status, 200);
  // Device one sees an empty queue although a job is waiting for device two.
  EXPECT_EQ(sb.Call("GET", "/api/print-agent/jobs/next", "", one).status, 204);
  // The job exists, but for device one it is answered just like a number that was never used.
  EXPECT_EQ(sb.Call("POST", "/api/print-agent/jobs/1/ack", R"({"status":"done"})", one).status, 404);
  EXPECT_EQ(sb.Call("POST", "/api/print-agent/jobs/99/ack", R"({"status":"done"})", two).status, 404);
  EXPECT_EQ(sb.Call("POST", "/api/print-agent/jobs/1/ack", R"({"status":"printed"})", two).status, 422);
  // The refused acknowledgements must not have closed the job, so its owner still gets it, and the
  // acks list checked next is empty.
  EXPECT_EQ(At(sb.Call("GET", "/api/print-agent/jobs/next", "", two).json, {"job", "type"})->text, "kitchen");
  EXPECT_TRUE(sb.Admin("GET", "acks").json.Find("acks")->items.empty());
}

// Follows one operation from the queue through repeated offers and two identical reports to a new
// attempt.
TEST(Payments, OperationIsOfferedUntilAResultAndEveryReportIsKeptVerbatim) {
  Sandbox sb;
  std::string token = sb.Pair();
  EXPECT_EQ(sb.Call("GET", "/api/payment-agent/operations/next", "", token).status, 204);
  ASSERT_EQ(sb.Admin("POST", "config", R"({"terminals":[{"provider":"cli","name":"Pinpad","cli_path":"/opt/pay"}]})").status,
            200);
  // The terminal's number is read back from the device list because the server chose it. The text
  // is copied out before the temporary answer goes away.
  std::string terminalID = At(sb.Admin("GET", "devices").json.Find("devices")->items[0],
                              {"config", "payment_terminals"})->items[0].Find("id")->text;

  // The terminal number is put in without quotes, since the field is a number in the JSON.
  Answer queued = sb.Admin("POST", "operations",
                           R"({"amount_cents":2850,"currency":"GEL","venue_payment_terminal_id":)" + terminalID + "}");
  ASSERT_EQ(queued.status, 200) << queued.body;

  Answer offered = sb.Call("GET", "/api/payment-agent/operations/next", "", token);
  ASSERT_EQ(offered.status, 200);
  const json::Value& op = *offered.json.Find("operation");
  std::string id = op.Find("id")->text;
  EXPECT_FALSE(id.empty());
  EXPECT_FALSE(op.Find("attempt_id")->text.empty());
  EXPECT_EQ(op.Find("amount_cents")->text, "2850");
  EXPECT_EQ(op.Find("currency")->text, "GEL");
  // The request named only the terminal's number, so the provider here and the terminal's cli_path
  // below come from the stored terminal.
  EXPECT_EQ(op.Find("provider")->text, "cli");
  EXPECT_EQ(op.Find("venue_payment_terminal_id")->text, terminalID);
  EXPECT_EQ(At(op, {"terminal", "cli_path"})->text, "/opt/pay");
  // No result has been reported yet, so a second call gives the same operation.
  EXPECT_EQ(At(sb.Call("GET", "/api/payment-agent/operations/next", "", token).json, {"operation", "id"})->text, id);

  // The body exactly as an agent might send it, odd spacing included.
  std::string report = "{\"attempt_id\":\"" + op.Find("attempt_id")->text +
                       "\",\"status\":\"approved\",  \"result_code\":\"00\",\"pay_started\":true}";
  std::string path = "/api/payment-agent/operations/" + id + "/result";
  // Sends the same report twice, as an agent would if the first answer was lost. Both calls
  // succeed, and the list checked below must then have two entries.
  for (int i = 0; i < 2; ++i) {
    Answer a = sb.Call("POST", path, report, token);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "{}");
  }
  EXPECT_EQ(sb.Call("GET", "/api/payment-agent/operations/next", "", token).status, 204);

  auto results = sb.Admin("GET", "payment-results").json.Find("payment_results")->items;
  ASSERT_EQ(results.size(), 2u);
  for (const auto& r : results) {
    EXPECT_EQ(r.Find("operation_id")->text, id);
    // Compared as text, so the double blank in the report has to survive. A body that had been
    // parsed and written out again would fail here.
    EXPECT_EQ(r.Find("body")->text, report);
  }

  // Offered again under a new attempt, as after a retry on the website.
  Answer again = sb.Admin("POST", "operations/reoffer", R"({"operation_id":")" + id + R"("})");
  ASSERT_EQ(again.status, 200) << again.body;
  Answer reoffered = sb.Call("GET", "/api/payment-agent/operations/next", "", token);
  EXPECT_EQ(At(reoffered.json, {"operation", "id"})->text, id);
  // The id stays the same while the attempt changes, so it is the attempt_id that tells the retry
  // from the first run.
  EXPECT_NE(At(reoffered.json, {"operation", "attempt_id"})->text, op.Find("attempt_id")->text);
  EXPECT_EQ(sb.Admin("POST", "operations/reoffer", R"({"operation_id":"op-999"})").status, 404);

  EXPECT_EQ(sb.Call("POST", "/api/payment-agent/operations/op-999/result", report, token).status, 404);
  // "[1]" is valid JSON but not an object, and that alone is enough for a 400.
  EXPECT_EQ(sb.Call("POST", path, "[1]", token).status, 400);
}

TEST(Payments, AdminRefusesBadOperations) {
  Sandbox sb;
  // This must come before Pair(), because the 404 depends on there being no device to give the
  // operation to.
  EXPECT_EQ(sb.Admin("POST", "operations", R"({"amount_cents":100})").status, 404) << "no device yet";
  sb.Pair();
  // The three refusals have different causes: an amount of zero, a terminal the device does not
  // have, and an amount sent as text.
  EXPECT_EQ(sb.Admin("POST", "operations", R"({"amount_cents":0})").status, 422);
  EXPECT_EQ(sb.Admin("POST", "operations", R"({"amount_cents":100,"venue_payment_terminal_id":7})").status, 422);
  EXPECT_EQ(sb.Admin("POST", "operations", R"({"amount_cents":"100"})").status, 422);
}

TEST(Settings, ChangesPrinterWidthSwitchesAndTheFirstTerminal) {
  Sandbox sb;
  std::string token = sb.Pair();
  // The device has no terminal yet, so the pay_* keys create the first one here. The next request
  // changes that same terminal.
  Answer a = sb.Call("POST", "/api/print-agent/settings",
                     R"({"paper_width":58,"pay_address":"10.0.0.7:10009","pay_cli_args":"","pay_cli_path":"",
                         "pay_exchange_dir":"","pay_name":"Front","pay_print_slip":true,"pay_provider":"lan_ecr",
                         "pay_terminal_id":"T1","pay_transport":"lan","printer":"Q1","printing_enabled":false})",
                     token);
  ASSERT_EQ(a.status, 200) << a.body;
  const json::Value& c = *a.json.Find("config");
  EXPECT_EQ(c.Find("printer")->text, "Q1");
  EXPECT_EQ(c.Find("paper_width")->text, "58");
  EXPECT_FALSE(c.Find("printing_enabled")->boolean);
  ASSERT_EQ(c.Find("payment_terminals")->items.size(), 1u);
  const json::Value& t = c.Find("payment_terminals")->items[0];
  EXPECT_EQ(t.Find("address")->text, "10.0.0.7:10009");
  EXPECT_TRUE(t.Find("print_slip")->boolean);
  EXPECT_NE(t.Find("id")->text, "");
  std::string id = t.Find("id")->text;

  // The flat keys change the same first terminal; only given values change.
  Answer b = sb.Call("POST", "/api/print-agent/settings", R"({"pay_name":"Front desk"})", token);
  const json::Value& t2 = At(b.json, {"config", "payment_terminals"})->items[0];
  // An unchanged id shows that the terminal was edited in place and not replaced by a new one.
  EXPECT_EQ(t2.Find("id")->text, id);
  EXPECT_EQ(t2.Find("name")->text, "Front desk");
  EXPECT_EQ(t2.Find("address")->text, "10.0.0.7:10009");
  EXPECT_EQ(At(b.json, {"config", "printer"})->text, "Q1");

  Answer cleared = sb.Call("POST", "/api/print-agent/settings", R"({"pay_clear":true})", token);
  EXPECT_TRUE(At(cleared.json, {"config", "payment_terminals"})->items.empty());
  // With no terminals left, the single-terminal key must be missing altogether, so the lookup
  // gives a null pointer.
  EXPECT_EQ(At(cleared.json, {"config", "payment_terminal"}), nullptr);

  EXPECT_EQ(sb.Call("POST", "/api/print-agent/settings", R"({"paper_width":70})", token).status, 422);
  EXPECT_EQ(sb.Call("POST", "/api/print-agent/settings", R"({"printing_enabled":"yes"})", token).status, 422);
  // An empty body changes nothing and so serves to read the settings. The width is still 58, so
  // the refused 70 was not stored.
  EXPECT_EQ(At(sb.Call("POST", "/api/print-agent/settings", "{}", token).json, {"config", "paper_width"})->text, "58");
}

// Takes one printer through adding, changing and deleting, and checks the list that comes back
// each time.
TEST(VenuePrinters, AddUpdateDeleteAnswerTheListAndConfig) {
  Sandbox sb;
  std::string token = sb.Pair();
  Answer added = sb.Call("POST", "/api/print-agent/printers",
                         R"({"paper_width":58,"purpose":"bar","system_name":"tcp://10.0.0.9:9100"})", token);
  ASSERT_EQ(added.status, 200) << added.body;
  ASSERT_NE(added.json.Find("config"), nullptr);
  ASSERT_EQ(added.json.Find("printers")->items.size(), 1u);
  std::string id = At(added.json, {"printer", "id"})->text;
  // No name was sent, so the printer takes its system name.
  EXPECT_EQ(At(added.json, {"printer", "name"})->text, "tcp://10.0.0.9:9100");

  Answer updated = sb.Call("PUT", "/api/print-agent/printers/" + id,
                           R"({"auto_print":true,"paper_width":80,"purpose":"kitchen"})", token);
  ASSERT_EQ(updated.status, 200) << updated.body;
  const json::Value& p = updated.json.Find("printers")->items[0];
  EXPECT_TRUE(p.Find("auto_print")->boolean);
  EXPECT_EQ(p.Find("purpose")->text, "kitchen");
  EXPECT_EQ(p.Find("paper_width")->text, "80");
  // Still one entry, so the update changed the printer and did not add a second.
  EXPECT_EQ(sb.Call("GET", "/api/print-agent/printers", "", token).json.Find("printers")->items.size(), 1u);

  // An unknown purpose is refused, and so is a new printer without a system name on the next line.
  EXPECT_EQ(sb.Call("PUT", "/api/print-agent/printers/" + id, R"({"purpose":"toilet"})", token).status, 422);
  EXPECT_EQ(sb.Call("POST", "/api/print-agent/printers", R"({"purpose":"bar"})", token).status, 422);
  EXPECT_EQ(sb.Call("PUT", "/api/print-agent/printers/99", R"({"auto_print":true})", token).status, 404);

  Answer deleted = sb.Call("DELETE", "/api/print-agent/printers/" + id, "", token);
  EXPECT_EQ(deleted.status, 200);
  EXPECT_TRUE(deleted.json.Find("printers")->items.empty());
  // The second delete of the same id finds nothing and gives 404.
  EXPECT_EQ(sb.Call("DELETE", "/api/print-agent/printers/" + id, "", token).status, 404);
}

TEST(PaymentTerminals, AddUpdateDeleteAnswerTheListAndConfig) {
  Sandbox sb;
  std::string token = sb.Pair();
  // All nine keys that describe a terminal, some of them empty. These are the pay_* settings keys
  // without their prefix.
  std::string nine = R"({"address":"","cli_args":"--amount {amount}","cli_path":"/opt/pinpad","exchange_dir":"",
                         "name":"Pinpad","print_slip":true,"provider":"cli","terminal_id":"","transport":"usb"})";
  Answer added = sb.Call("POST", "/api/print-agent/payment-terminals", nine, token);
  ASSERT_EQ(added.status, 200) << added.body;
  std::string id = At(added.json, {"payment_terminal", "id"})->text;
  EXPECT_EQ(added.json.Find("payment_terminals")->items.size(), 1u);
  EXPECT_EQ(At(added.json, {"config", "payment_terminals"})->items[0].Find("cli_args")->text, "--amount {amount}");

  Answer updated = sb.Call("PUT", "/api/print-agent/payment-terminals/" + id,
                           R"({"provider":"cli","name":"Pinpad 2","enabled":false})", token);
  ASSERT_EQ(updated.status, 200) << updated.body;
  const json::Value& t = updated.json.Find("payment_terminals")->items[0];
  EXPECT_EQ(t.Find("name")->text, "Pinpad 2");
  EXPECT_FALSE(t.Find("enabled")->boolean);
  // cli_path was not in the update and keeps its value, so a PUT changes only the keys it carries.
  EXPECT_EQ(t.Find("cli_path")->text, "/opt/pinpad");

  // A new terminal has to name its provider.
  EXPECT_EQ(sb.Call("POST", "/api/print-agent/payment-terminals", R"({"name":"no provider"})", token).status, 422);
  // The body is the one accepted above, so the 404 can only come from the unknown number.
  EXPECT_EQ(sb.Call("PUT", "/api/print-agent/payment-terminals/99", nine, token).status, 404);
  Answer deleted = sb.Call("DELETE", "/api/print-agent/payment-terminals/" + id, "", token);
  EXPECT_EQ(deleted.status, 200);
  EXPECT_TRUE(deleted.json.Find("payment_terminals")->items.empty());
}

TEST(Goodbye, IsRecordedOnTheDevice) {
  Sandbox sb;
  std::string token = sb.Pair();
  EXPECT_EQ(sb.Call("POST", "/api/print-agent/goodbye", "{}", token).body, "{}");
  // The time depends on the clock, so the test only asks that one was written.
  EXPECT_FALSE(sb.Admin("GET", "devices").json.Find("devices")->items[0].Find("goodbye_at")->text.empty());
}

}  // namespace
}  // namespace vv::sandbox
