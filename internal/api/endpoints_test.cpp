/*
 * Runs the real client against a local test server and checks both directions of the agent API.
 * One table-driven test records what each call sends: method, path, sorted JSON body and headers.
 * The other tests set a canned answer with server.Answer, make a call and look at the decoded
 * result or the error. An answer stays in force until the next Answer call, so it must be set
 * before the calls that depend on it.
 */
#include <gtest/gtest.h>

#include "api/client.h"
#include "api/test_server.h"

namespace vv::api {
namespace {

using testing::TestServer;

// A terminal with a few fields left empty, to show that empty strings are still sent. ID, Enabled
// and PaymentsEnabled are set although adding a terminal sends none of them, so a stray key would
// show up in the expected bodies.
PaymentTerminalConfig frontTerminal() {
  PaymentTerminalConfig t;
  t.ID = 7;
  t.Provider = "tbc";
  t.Name = "Front";
  t.Transport = "lan";
  t.Address = "10.0.0.5:10009";
  t.TerminalID = "T1";
  t.PrintSlip = true;
  t.Enabled = true;
  t.PaymentsEnabled = true;
  return t;
}

// GoogleTest builds a new fixture for each test, so recorded requests and canned answers do not
// carry over from one test to the next.
class EndpointsTest : public ::testing::Test {
 protected:
  TestServer server;
  // Must stay below server: members are initialized in declaration order and this one needs the
  // server's URL.
  Client client = New(server.URL(), "tok", "ua");
  Context ctx = Context::Background();
};

// The answer is the same throughout; what varies and is compared is the request the server
// received.
TEST_F(EndpointsTest, SendsEachRequestAsTheServerExpects) {
  // The call returns a bool so that methods with different result types fit one table. An empty
  // body means that no body may be sent, which differs from an expected "{}".
  struct Case {
    std::string name;
    std::function<bool(const Client&, const Context&)> call;
    std::string method, target, body;
  };
  // Sorted by key and without the braces. The update case spells its keys out in full, because
  // "enabled" falls between "cli_path" and "exchange_dir".
  const std::string terminalKeys =
      R"("address":"10.0.0.5:10009","cli_args":"","cli_path":"","exchange_dir":"","name":"Front",)"
      R"("print_slip":true,"provider":"tbc","terminal_id":"T1","transport":"lan")";
  // PrintingEnabled is set to false on purpose: the expected body has "printing_enabled":false, so
  // a set false is not treated as unset.
  SettingsRequest everything{"Bar", 80, false, true, frontTerminal(), false};
  SettingsRequest clearOnly;
  clearOnly.Clear = true;
  // Carries a terminal and the clear flag together. The expected body keeps "printer" and
  // "pay_clear" and has none of the terminal's keys.
  SettingsRequest clearWins{"Bar", std::nullopt, std::nullopt, std::nullopt, frontTerminal(), true};
  // The empty strings in the middle are expected to be left out of the JSON, unlike those of a
  // terminal.
  PaymentResultPayload approved{"a1", "approved", "tx9", "", "", "", "", "", true};
  // "attempt_id" is expected even when empty, while the unset optional parts, "pay_started" among
  // them, disappear.
  PaymentResultPayload bare{"", "unknown"};
  // Fifty bytes over the limit, so the expected text is 250 letters long.
  const std::string longError(300, 'x');
  const std::string cutInsideLetter = std::string(249, 'y') + "\xC3\xA9";

  Case cases[] = {
      {"pair", [](auto& c, auto& x) { return c.Pair(x, "ABC-123", "Bar <Main> & Co", "macos", "1.2.3").has_value(); },
       "POST", "/api/print-agent/pair",
       R"({"code":"ABC-123","name":"Bar \u003cMain\u003e \u0026 Co","os":"macos","version":"1.2.3"})"},
      {"heartbeat without printers", [](auto& c, auto& x) { return c.Heartbeat(x, {}, "macos", "1.2.3").has_value(); },
       "POST", "/api/print-agent/heartbeat", R"({"os":"macos","printers":[],"version":"1.2.3"})"},
      {"heartbeat", [](auto& c, auto& x) { return c.Heartbeat(x, {"Kitchen", "tcp://10.0.0.9:9100"}, "macos", "dev").has_value(); },
       "POST", "/api/print-agent/heartbeat",
       R"({"os":"macos","printers":["Kitchen","tcp://10.0.0.9:9100"],"version":"dev"})"},
      {"settings, everything", [&](auto& c, auto& x) { return c.Settings(x, everything).has_value(); },
       "POST", "/api/print-agent/settings",
       R"({"paper_width":80,"pay_address":"10.0.0.5:10009","pay_cli_args":"","pay_cli_path":"",)"
       R"("pay_exchange_dir":"","pay_name":"Front","pay_print_slip":true,"pay_provider":"tbc",)"
       R"("pay_terminal_id":"T1","pay_transport":"lan","payments_enabled":true,"printer":"Bar",)"
       R"("printing_enabled":false})"},
      {"settings, clear only", [&](auto& c, auto& x) { return c.Settings(x, clearOnly).has_value(); },
       "POST", "/api/print-agent/settings", R"({"pay_clear":true})"},
      {"settings, clear beats terminal", [&](auto& c, auto& x) { return c.Settings(x, clearWins).has_value(); },
       "POST", "/api/print-agent/settings", R"({"pay_clear":true,"printer":"Bar"})"},
      {"settings, nothing", [](auto& c, auto& x) { return c.Settings(x, {}).has_value(); },
       "POST", "/api/print-agent/settings", "{}"},
      {"list printers", [](auto& c, auto& x) { return c.ListPrinters(x).has_value(); },
       "GET", "/api/print-agent/printers", ""},
      {"add printer", [](auto& c, auto& x) { return c.AddPrinter(x, "tcp://10.0.0.9:9100", "kitchen", 80).has_value(); },
       "POST", "/api/print-agent/printers",
       R"({"paper_width":80,"purpose":"kitchen","system_name":"tcp://10.0.0.9:9100"})"},
      {"update printer",
       [](auto& c, auto& x) {
         // Listed out of order on purpose: the expected body begins with "auto_print", since the
         // map sorts its keys.
         std::map<std::string, json::Value> changes{{"purpose", json::Value::String("bar")},
                                                    {"paper_width", json::Value::Int(58)},
                                                    {"auto_print", json::Value::Bool(true)}};
         return c.UpdatePrinter(x, 42, changes).has_value();
       },
       "PUT", "/api/print-agent/printers/42", R"({"auto_print":true,"paper_width":58,"purpose":"bar"})"},
      {"delete printer", [](auto& c, auto& x) { return c.DeletePrinter(x, 42).has_value(); },
       "DELETE", "/api/print-agent/printers/42", ""},
      {"add terminal", [](auto& c, auto& x) { return c.AddPaymentTerminal(x, frontTerminal()).has_value(); },
       "POST", "/api/print-agent/payment-terminals", "{" + terminalKeys + "}"},
      {"update terminal", [](auto& c, auto& x) { return c.UpdatePaymentTerminal(x, 7, frontTerminal()).has_value(); },
       "PUT", "/api/print-agent/payment-terminals/7",
       R"({"address":"10.0.0.5:10009","cli_args":"","cli_path":"","enabled":true,"exchange_dir":"",)"
       R"("name":"Front","print_slip":true,"provider":"tbc","terminal_id":"T1","transport":"lan"})"},
      {"delete terminal", [](auto& c, auto& x) { return c.DeletePaymentTerminal(x, 7).has_value(); },
       "DELETE", "/api/print-agent/payment-terminals/7", ""},
      {"next job", [](auto& c, auto& x) { return c.NextJob(x).has_value(); },
       "GET", "/api/print-agent/jobs/next", ""},
      {"ack done", [](auto& c, auto& x) { return c.Ack(x, 9007199254740993, true, "ignored").has_value(); },
       "POST", "/api/print-agent/jobs/9007199254740993/ack", R"({"status":"done"})"},
      {"ack failed", [](auto& c, auto& x) { return c.Ack(x, 5, false, "paper out <&>").has_value(); },
       "POST", "/api/print-agent/jobs/5/ack", R"({"error":"paper out \u003c\u0026\u003e","status":"failed"})"},
      {"ack cut at 250 bytes", [&](auto& c, auto& x) { return c.Ack(x, 5, false, longError).has_value(); },
       "POST", "/api/print-agent/jobs/5/ack", R"({"error":")" + std::string(250, 'x') + R"(","status":"failed"})"},
      {"ack cut inside a letter", [&](auto& c, auto& x) { return c.Ack(x, 5, false, cutInsideLetter).has_value(); },
       "POST", "/api/print-agent/jobs/5/ack",
       R"({"error":")" + std::string(249, 'y') + R"(\ufffd","status":"failed"})"},
      {"goodbye", [](auto& c, auto& x) { return c.Goodbye(x).has_value(); },
       "POST", "/api/print-agent/goodbye", "{}"},
      {"unpair", [](auto& c, auto& x) { return c.Unpair(x).has_value(); },
       "POST", "/api/print-agent/unpair", "{}"},
      {"next operation", [](auto& c, auto& x) { return c.NextPaymentOperation(x).has_value(); },
       "GET", "/api/payment-agent/operations/next", ""},
      {"report result", [&](auto& c, auto& x) { return c.ReportPaymentResult(x, "op-1f2e", approved).has_value(); },
       "POST", "/api/payment-agent/operations/op-1f2e/result",
       R"({"attempt_id":"a1","status":"approved","provider_transaction_id":"tx9","pay_started":true})"},
      {"report result, odd id stays one segment",
       [&](auto& c, auto& x) { return c.ReportPaymentResult(x, "../x?y", bare).has_value(); },
       "POST", "/api/payment-agent/operations/..%2Fx%3Fy/result", R"({"attempt_id":"","status":"unknown"})"},
      {"report result, dot-dot id", [&](auto& c, auto& x) { return c.ReportPaymentResult(x, "..", bare).has_value(); },
       "POST", "/api/payment-agent/operations/%2E%2E/result", R"({"attempt_id":"","status":"unknown"})"},
  };
  // An empty object suits each call in the table: those that decode accept missing members, and
  // the rest do not read the body.
  server.Answer(200, "{}");
  for (const auto& c : cases) {
    // Adds the case's name to a failure message, as the checks below are shared by the whole
    // table.
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.call(client, ctx));
    auto req = server.Last();
    EXPECT_EQ(req.method, c.method);
    EXPECT_EQ(req.target, c.target);
    EXPECT_EQ(req.body, c.body);
    // The header must go with a body and be absent without one. The "{}" of goodbye and unpair
    // counts as a body.
    EXPECT_EQ(req.HasHeader("Content-Type"), !c.body.empty());
    EXPECT_EQ(req.Header("Authorization"), "Bearer tok");
  }
  // Exactly one request per case: a hidden retry or an extra call would make this count too high.
  EXPECT_EQ(server.Requests().size(), std::size(cases));
}

TEST_F(EndpointsTest, DecodesHeartbeatAndPairingAnswers) {
  // "new_member" is unknown to the client and must be skipped, so that a server can add members
  // without breaking older agents.
  server.Answer(200, R"({
    "config": {"printer": "Kitchen", "paper_width": 58, "poll_seconds": 3, "heartbeat_seconds": 60,
               "printing_enabled": true, "payments_enabled": true, "new_member": {"x": 1},
               "payment_terminals": [{"id": 7, "provider": "tbc", "name": "Front", "transport": "lan",
                                      "print_slip": true, "enabled": true}]},
    "printers": [{"id": 3, "name": "Bar", "system_name": "tcp://10.0.0.9:9100", "purpose": "bar",
                  "paper_width": 80, "auto_print": true, "open_drawer": false}],
    "venue": {"name": "Cafe", "logo_url": "https://cdn.example/logo.png"}})");
  auto hb = client.Heartbeat(ctx, {}, "macos", "dev");
  ASSERT_TRUE(hb.has_value()) << hb.error().Message();
  EXPECT_EQ(hb->Config.Printer, "Kitchen");
  EXPECT_EQ(hb->Config.PaperWidth, 58);
  EXPECT_EQ(hb->Config.PollSeconds, 3);
  EXPECT_EQ(hb->Config.HeartbeatSeconds, 60);
  EXPECT_TRUE(hb->Config.PrintingEnabled);
  EXPECT_TRUE(hb->Config.PaymentsEnabled);
  // The single terminal and the list are separate members: a filled list does not set the single
  // one.
  EXPECT_FALSE(hb->Config.PaymentTerminal.has_value());
  ASSERT_EQ(hb->Config.PaymentTerminals.size(), 1u);
  EXPECT_EQ(hb->Config.PaymentTerminals[0].ID, 7);
  EXPECT_EQ(hb->Config.PaymentTerminals[0].Provider, "tbc");
  EXPECT_TRUE(hb->Config.PaymentTerminals[0].PrintSlip);
  // The list is optional here, so its presence is checked before its size.
  ASSERT_TRUE(hb->Printers.has_value());
  ASSERT_EQ(hb->Printers->size(), 1u);
  // Compares the whole printer at once, including the false open_drawer.
  EXPECT_EQ((*hb->Printers)[0], (VenuePrinter{3, "Bar", "tcp://10.0.0.9:9100", "bar", 80, true, false}));
  EXPECT_EQ(hb->Venue, (Venue{"Cafe", "https://cdn.example/logo.png"}));

  // A pairing answer without a token still decodes; the token store refuses it later.
  server.Answer(200, R"({"device": {"id": 12, "name": "Till 1"}, "venue": {"name": "Cafe"},
                         "config": {"printer": "", "paper_width": 80,
                                    "payment_terminal": {"provider": "", "name": ""}}})");
  // Pairing happens before there is a token, so this client is built with an empty one.
  auto pair = New(server.URL(), "", "ua").Pair(ctx, "ABC", "Till 1", "macos", "dev");
  ASSERT_TRUE(pair.has_value()) << pair.error().Message();
  EXPECT_EQ(pair->Token, "");
  EXPECT_EQ(pair->Device, (Device{12, "Till 1"}));
  EXPECT_EQ(pair->Venue.Name, "Cafe");
  EXPECT_EQ(pair->Config.PaperWidth, 80);
  // A terminal object with empty strings still counts as present. Code that needs a usable
  // terminal has to look at Provider as well, not just at has_value.
  ASSERT_TRUE(pair->Config.PaymentTerminal.has_value());
  EXPECT_EQ(pair->Config.PaymentTerminal->Provider, "");
}

TEST_F(EndpointsTest, NextJobAndNextOperationMayFindNothing) {
  // Three ways to say that there is no work: no content, an explicit null and a missing member.
  // The null body names both members so that one answer serves both calls.
  for (auto [status, body] : {std::pair{204, ""}, {200, R"({"job":null,"operation":null})"}, {200, "{}"}}) {
    SCOPED_TRACE(body);
    server.Answer(status, body);
    auto job = client.NextJob(ctx);
    ASSERT_TRUE(job.has_value()) << job.error().Message();
    // The outer result says that the call worked, the inner optional whether there was a job.
    // Mixing them up would turn an idle server into an error.
    EXPECT_FALSE(job->has_value());
    auto op = client.NextPaymentOperation(ctx);
    ASSERT_TRUE(op.has_value()) << op.error().Message();
    EXPECT_FALSE(op->has_value());
  }
}

TEST_F(EndpointsTest, NextJobKeepsTheDocumentBytes) {
  const std::string document = R"({"blocks": [ {"t": "Caf\u00e9 <b>", "size": 2} ]})";
  server.Answer(200, R"({"job": {"id": 9007199254740993, "type": "receipt", "printer": "tcp://10.0.0.9",)"
                     R"( "paper_width": 58, "document": )" + document + "}}");
  auto job = client.NextJob(ctx);
  ASSERT_TRUE(job.has_value()) << job.error().Message();
  ASSERT_TRUE(job->has_value());
  // This is 2^53 + 1; read through a double it would come back as 9007199254740992.
  EXPECT_EQ((*job)->ID, 9007199254740993);
  EXPECT_EQ((*job)->Type, "receipt");
  EXPECT_EQ((*job)->Printer, "tcp://10.0.0.9");
  EXPECT_EQ((*job)->PaperWidth, 58);
  // The document must be the exact slice of the answer, with neither the surrounding space nor the
  // closing braces of the job.
  EXPECT_EQ((*job)->Document.bytes, document);
}

// Also covers the terminal nested in the operation, which arrives with only some of its members.
TEST_F(EndpointsTest, NextPaymentOperationDecodesTheOperation) {
  server.Answer(200, R"({"operation": {"id": "op-1", "attempt_id": "a-2", "order_id": 991, "status": "pending",
      "amount_cents": 123456789012, "currency": "GEL", "payment_method": "card", "provider": "tbc",
      "venue_payment_terminal_id": 7, "terminal": {"id": 7, "provider": "tbc", "cli_path": "/opt/bank/pay"}}})");
  auto op = client.NextPaymentOperation(ctx);
  ASSERT_TRUE(op.has_value()) << op.error().Message();
  ASSERT_TRUE(op->has_value());
  const PaymentOperation& o = **op;
  EXPECT_EQ(o.ID, "op-1");
  EXPECT_EQ(o.AttemptID, "a-2");
  EXPECT_EQ(o.OrderID, 991);
  // Larger than 32 bits can hold (4294967295 at most), so the amount needs a 64-bit field all the
  // way.
  EXPECT_EQ(o.AmountCents, 123456789012);
  EXPECT_EQ(o.Currency, "GEL");
  EXPECT_EQ(o.VenuePaymentTerminalID, 7);
  ASSERT_TRUE(o.Terminal.has_value());
  EXPECT_EQ(o.Terminal->CLIPath, "/opt/bank/pay");
}

TEST_F(EndpointsTest, ChangeAnswersCarryListsAndMaybeAConfig) {
  // The config names just two members; a partial one is accepted.
  server.Answer(200, R"({"config": {"printer": "P1", "paper_width": 80}})");
  auto settings = client.Settings(ctx, {});
  ASSERT_TRUE(settings.has_value()) << settings.error().Message();
  ASSERT_TRUE(settings->has_value());
  EXPECT_EQ((*settings)->Printer, "P1");

  // An answer without a config is a success with an empty optional, not an error. The caller must
  // not read it as an empty config.
  server.Answer(200, R"({"ok": true})");
  settings = client.Settings(ctx, {});
  ASSERT_TRUE(settings.has_value()) << settings.error().Message();
  EXPECT_FALSE(settings->has_value());

  // The single "printer" beside the list must not disturb the decoding of "printers", whose order
  // is kept.
  server.Answer(200, R"({"printers": [{"id": 1, "name": "A"}, {"id": 2, "name": "B"}],
                         "printer": {"id": 2, "name": "B"}, "config": {"paper_width": 58}})");
  auto printers = client.AddPrinter(ctx, "B", "receipt", 58);
  ASSERT_TRUE(printers.has_value()) << printers.error().Message();
  ASSERT_EQ(printers->Printers.size(), 2u);
  EXPECT_EQ(printers->Printers[1].Name, "B");
  ASSERT_TRUE(printers->Config.has_value());
  EXPECT_EQ(printers->Config->PaperWidth, 58);

  // Deleting the last printer leaves an empty list, which is a valid answer. The variable is
  // reused, so the config check below also shows that nothing of the previous answer remains.
  server.Answer(200, R"({"printers": []})");
  printers = client.DeletePrinter(ctx, 2);
  ASSERT_TRUE(printers.has_value()) << printers.error().Message();
  EXPECT_TRUE(printers->Printers.empty());
  EXPECT_FALSE(printers->Config.has_value());

  // As with printers, the changed terminal comes beside the full list, and the list is what gets
  // checked.
  server.Answer(200, R"({"payment_terminal": {"id": 7}, "payment_terminals": [{"id": 7, "provider": "tbc"}],
                         "config": {"payments_enabled": true}})");
  auto terminals = client.AddPaymentTerminal(ctx, frontTerminal());
  ASSERT_TRUE(terminals.has_value()) << terminals.error().Message();
  ASSERT_EQ(terminals->PaymentTerminals.size(), 1u);
  EXPECT_EQ(terminals->PaymentTerminals[0].Provider, "tbc");
  ASSERT_TRUE(terminals->Config.has_value());
  EXPECT_TRUE(terminals->Config->PaymentsEnabled);
}

// Reporting a result is stricter than acknowledging a job: the answer is decoded, so a success
// status alone is not enough.
TEST_F(EndpointsTest, ReportPaymentResultNeedsAnObjectOrNothing) {
  // An empty body is fine with 204, which promises no content, but fails with 200. null passes,
  // while an array or a string is valid JSON of the wrong kind and fails.
  struct Case {
    int status;
    std::string body;
    bool ok;
  } cases[] = {{200, "{}", true},  {204, "", true},   {200, "null", true},  {201, R"({"accepted":true})", true},
               {200, "", false},   {200, "[]", false}, {200, "\"ok\"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    server.Answer(c.status, c.body);
    auto r = client.ReportPaymentResult(ctx, "op-1", {"a", "approved"});
    EXPECT_EQ(r.has_value(), c.ok);
    if (!r) {
      // The prefix shows that the call failed on decoding the answer, not on the connection or the
      // status.
      EXPECT_TRUE(r.error().Message().starts_with("bad server response: ")) << r.error().Message();
    }
  }
}

TEST_F(EndpointsTest, PassesTheClientErrorsThrough) {
  // The 401 carries a code, and the error must still be recognizable as ErrRevoked after passing
  // through call and Fail.
  server.Answer(401, R"({"code":"revoked"})");
  auto job = client.NextJob(ctx);
  ASSERT_FALSE(job.has_value());
  EXPECT_TRUE(job.error().Is(ErrRevoked()));

  // Told apart by IsRateLimited, not by the message text, so callers can react to the kind of
  // error.
  server.Answer(429, R"({"message":"too many"})");
  auto hb = client.Heartbeat(ctx, {}, "macos", "dev");
  ASSERT_FALSE(hb.has_value());
  EXPECT_TRUE(IsRateLimited(hb.error()));

  server.Answer(500, R"({"message":"boom"})");
  auto ack = client.Ack(ctx, 1, true, "");
  ASSERT_FALSE(ack.has_value());
  // The text joins the status with the "message" member of the body. Ack goes through toResult
  // instead of call, so this covers the other error path.
  EXPECT_EQ(ack.error().Message(), "server error 500: boom");

  // The acknowledgement's answer is not read, so any body is fine.
  server.Answer(200, "not json");
  EXPECT_TRUE(client.Ack(ctx, 1, true, "").has_value());
  EXPECT_TRUE(client.Goodbye(ctx).has_value());
}

}  // namespace
}  // namespace vv::api
