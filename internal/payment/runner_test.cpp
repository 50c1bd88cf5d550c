/*
 * Runs the real Runner and API client against a local HTTP service, with a real journal file in a
 * temporary home and mostly scripted terminals. A test queues offers, calls ProcessNext, Recover
 * or ResendDue itself, and then compares four traces: the requests the terminal saw, the report
 * bodies the service received, the journal entry and the log lines. Restarts are imitated by
 * closing and reopening the journal, and failing writes by a trigger in its database. Nothing
 * loops in the background, so each step happens when the test asks for it.
 */
#include "payment/runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <deque>
#include <thread>

#include "api/test_server.h"
#include "config/config.h"
#include "config/test_home.h"
#include "payment/devadapter.h"
#include "payment/test_support.h"

namespace vv::payment {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace pj = payjournal;

constexpr std::string_view kOpsNext = "/api/payment-agent/operations/next";

// The extra text is pasted inside the operation object as raw JSON, so it must begin with a comma.
// Nothing is escaped: ids and attempts have to be plain text.
std::string operationJSON(const std::string& id, const std::string& attempt, const std::string& extra = "") {
  return R"({"operation": {"id": ")" + id + R"(", "attempt_id": ")" + attempt +
         R"(", "amount_cents": 1250, "currency": "GEL", "provider": "cli")" + extra + "}}";
}

// The payment side of the service: hands out the queued operations one per
// poll and accepts (or refuses) result reports.
class FakeService {
 public:
  FakeService() : server_(oneRequestPerConnection()) {
    server_.OnRequest([this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on the server's thread while tests add offers from their own, so the
      // queue is locked on both sides.
      std::lock_guard lk(mu_);
      if (req.path == kOpsNext) {
        // Checked before the queue is touched, so a refused poll does not use up an offer.
        if (pollStatus != 200) {
          res.status = pollStatus;
          res.set_content(R"({"code": "x", "message": ""})", "application/json");
        } else if (offers_.empty()) {
          // An empty queue is answered with "no content", which the client turns into success
          // without an operation.
          res.status = 204;
        } else {
          res.set_content(offers_.front(), "application/json");
          // An offer is handed out once. A test that wants the same operation to come back must
          // queue it again.
          offers_.pop_front();
        }
        return;
      }
      // Whatever is not a poll is taken as a result report.
      res.status = resultStatus;
      res.set_content("{}", "application/json");
    });
  }
  void Offer(const std::string& id, const std::string& attempt = "att-1", const std::string& extra = "") {
    std::lock_guard lk(mu_);
    offers_.push_back(operationJSON(id, attempt, extra));
  }
  // Bodies of the result reports for one operation, in arrival order.
  std::vector<std::string> Reports(const std::string& id) const {
    // Read from the requests the server recorded, so reports it refused are included; resends can
    // be counted this way.
    std::vector<std::string> out;
    for (auto& r : server_.Requests())
      if (r.path == "/api/payment-agent/operations/" + id + "/result") out.push_back(r.body);
    return out;
  }
  size_t AllReports() const {
    size_t n = 0;
    // Adds one for every request that is not a poll. Zero therefore shows that nothing at all was
    // reported, under any operation id.
    for (auto& r : server_.Requests()) n += r.path != kOpsNext;
    return n;
  }
  std::string URL() const { return server_.URL(); }

  // The HTTP statuses given to polls and to reports. Tests change them between calls of the
  // runner, so the new value holds from the next request on.
  int pollStatus = 200;
  int resultStatus = 200;

 private:
  // A stopped service must not wait for idle kept-alive connections.
  static std::unique_ptr<httplib::Server> oneRequestPerConnection() {
    auto s = std::make_unique<httplib::Server>();
    s->set_keep_alive_max_count(1);
    return s;
  }

  api::testing::TestServer server_;
  std::mutex mu_;
  std::deque<std::string> offers_;
};

// A terminal that answers as the test says and counts what it was asked.
class ScriptedTerminal : public payment::Adapter {
 public:
  Reply GetStatus(const Context&, const Request& req) override {
    statusRequests.push_back(req);
    return statusReply;
  }
  Reply Pay(const Context&, const Request& req) override {
    payRequests.push_back(req);
    // Runs after the request is recorded and before the answer is given, which lets a test change
    // the surroundings in the middle of a payment.
    if (onPay) onPay();
    return payReply;
  }
  // The answers are not used up: repeated calls get the same one until the test replaces it.
  Reply payReply, statusReply;
  std::function<void()> onPay;
  std::vector<Request> payRequests, statusRequests;
};

// The common good answer, with every result field filled. Tests change one field of it, so
// whatever else differs in the report comes from the runner.
Reply approvedWithSlip(std::string slip = "SALE 12.50\nRRN 778899\n") {
  return Reply{payment::Result{.Status = "approved",
                               .ProviderTransactionID = "778899",
                               .ProviderReference = "cli",
                               .TerminalReference = "0",
                               .ResultCode = "0",
                               .ResultMessage = "cli approved",
                               .SlipText = std::move(slip)},
               std::nullopt};
}

struct PayEvent {
  std::string id, status, currency, message;
  int64_t amount;
};

class PaymentRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.set("ORVENA_PAY_DEV", std::nullopt);
    openJournal();
  }

  // A function of its own because reopening needs it too. It returns void, as ASSERT macros
  // require.
  void openJournal() {
    auto j = pj::Journal::Open(home_.appDir());
    ASSERT_TRUE(j) << j.error().Message();
    journal_ = std::move(*j);
  }
  // What a restart of the agent does to the journal: the file is closed and
  // opened again.
  void reopenJournal() {
    // The old journal object is replaced, and a runner holds a plain pointer to it, so a test must
    // make a new runner after this call.
    ASSERT_TRUE(journal_->Close());
    openJournal();
  }

  std::unique_ptr<Runner> newRunner(const FakeService& svc, std::shared_ptr<payment::Adapter> adapter) {
    // The runner borrows the journal and owns nothing of the fixture; it must not be used after
    // either journal_ or log_ has been replaced.
    auto r = std::make_unique<Runner>(api::New(svc.URL(), "orv_" + std::string(40, 'a'), "test"), journal_.get());
    r->Adapter = std::move(adapter);
    r->Logger = log_.get();
    r->OnPay = [this](const std::string& id, const std::string& status, int64_t amount, const std::string& currency,
                      const std::string& message, WallTime) {
      // Follows the field order of PayEvent, where the amount comes last, and not the order of the
      // callback's arguments.
      events_.push_back({id, status, currency, message, amount});
    };
    return r;
  }

  pj::Entry entry(const std::string& id) {
    auto e = journal_->Get(id);
    // EXPECT and not ASSERT, because this function returns a value; on failure the test goes on
    // with an empty entry.
    EXPECT_TRUE(e) << e.error().Message();
    return e ? *e : pj::Entry{};
  }

  // Leaves the journal as a crash right after the move to "pay_started"
  // would: the terminal may have been asked, no outcome stored.
  void crashedAfterPayStarted(const std::string& id) {
    ASSERT_TRUE(journal_->EnsureReceived(id, "att-1"));
    ASSERT_TRUE(journal_->MarkPayStarted(id));
    reopenJournal();
  }

  void setStatusByHand(const std::string& id, const std::string& status) {
    // Goes around the journal with a second connection to its file, since this is a status the
    // runner's own steps do not write.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((home_.appDir() + "/" + std::string(pj::kFileName)).c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE payment_agent_journal SET status = ?1 WHERE operation_id = ?2", -1,
                                 &stmt, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(stmt, 1, status.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, id.c_str(), -1, SQLITE_TRANSIENT);
    // SQLITE_DONE is what a finished UPDATE returns, even one that matched no row, so the entry
    // must exist before this is called.
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }

  // Makes the journal file refuse every change of an entry that `when` (an
  // SQL condition on OLD and NEW) matches, as a full or failing disk would;
  // an empty condition lifts the refusal.
  void refuseJournalUpdates(const std::string& when) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((home_.appDir() + "/" + std::string(pj::kFileName)).c_str(), &db), SQLITE_OK);
    // The old trigger is dropped first, so each call replaces the condition of the one before. A
    // trigger is part of the database file, which is why it also stops writes made through the
    // journal's own connection.
    std::string sql = "DROP TRIGGER IF EXISTS refuse";
    if (!when.empty())
      sql += "; CREATE TRIGGER refuse BEFORE UPDATE ON payment_agent_journal WHEN " + when +
             " BEGIN SELECT RAISE(ABORT, 'write refused'); END";
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    // The message belongs to the caller once sqlite3_exec has set it; freeing a null pointer does
    // nothing.
    sqlite3_free(err);
    sqlite3_close(db);
  }

  // Declared first and so destroyed last: the journal file is closed before its directory goes
  // away.
  config::testing::TempHome home_;
  std::unique_ptr<pj::Journal> journal_;
  std::unique_ptr<MemoryLogger> log_ = std::make_unique<MemoryLogger>();
  std::vector<PayEvent> events_;
};

TEST_F(PaymentRunnerTest, PaysOnceReportsAndIgnoresTheSameOperationOnceResolved) {
  FakeService svc;
  auto terminal = std::make_shared<ScriptedTerminal>();
  terminal->payReply = approvedWithSlip();
  auto runner = newRunner(svc, terminal);
  std::vector<std::string> slips;
  // A value no count here can reach, so that the later check for 0 also proves the printer ran.
  size_t reportsAtSlipTime = 99;
  runner->SlipPrinter = [&](const Context&, const std::string& slip) -> vv::Result<> {
    slips.push_back(slip);
    reportsAtSlipTime = svc.Reports("op-1").size();
    return {};
  };
  svc.Offer("op-1");
  // The same operation twice: the second offer finds the entry resolved and must lead to no
  // payment, report or event.
  svc.Offer("op-1");

  EXPECT_TRUE(runner->ProcessNext(Context::Background()));
  EXPECT_TRUE(runner->ProcessNext(Context::Background()));
  // Both offers are used up, so this poll finds nothing. The second one above still returned true,
  // because the result says whether an operation was handed out and not whether it was paid.
  EXPECT_FALSE(runner->ProcessNext(Context::Background()));

  ASSERT_EQ(terminal->payRequests.size(), 1u);
  const Request& asked = terminal->payRequests[0];
  EXPECT_EQ(asked.OperationID, "op-1");
  EXPECT_EQ(asked.AttemptID, "att-1");
  EXPECT_EQ(asked.AmountCents, 1250);
  EXPECT_EQ(asked.Currency, "GEL");
  EXPECT_EQ(asked.Provider, "cli");
  // Compared as text, so key order counts too. The correlation id is empty and therefore missing
  // from the body.
  EXPECT_THAT(svc.Reports("op-1"),
              ::testing::ElementsAre(
                  R"({"attempt_id":"att-1","status":"approved","provider_transaction_id":"778899",)"
                  R"("provider_reference":"cli","terminal_reference":"0","result_code":"0",)"
                  R"("result_message":"cli approved","pay_started":true})"));
  // The slip goes out untrimmed, before the report.
  EXPECT_THAT(slips, ::testing::ElementsAre("SALE 12.50\nRRN 778899\n"));
  EXPECT_EQ(reportsAtSlipTime, 0u);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].id, "op-1");
  EXPECT_EQ(events_[0].status, "approved");
  EXPECT_EQ(events_[0].amount, 1250);
  EXPECT_EQ(events_[0].currency, "GEL");
  EXPECT_EQ(events_[0].message, "cli approved");
  auto e = entry("op-1");
  EXPECT_EQ(e.Status, "resolved");
  EXPECT_EQ(e.ProviderTransactionID, "778899");
  // The streamed line is evaluated only when the check fails, and then there is one to show.
  EXPECT_TRUE(log_->Lines().empty()) << log_->Lines()[0];
}

// How the terminal's answer is turned into the stored and reported outcome.
TEST_F(PaymentRunnerTest, TerminalAnswersAreNormalised) {
  struct Case {
    std::string name;
    Reply reply;
    std::string wantBody;
    std::string wantLastError;
    std::string wantLog;  // empty: nothing is logged
  };
  // A status that is no outcome, in an otherwise complete answer: the status alone becomes
  // unknown, and 778899 must survive.
  Reply pending = approvedWithSlip();
  pending.result.Status = "pending";
  // With no status the whole result is replaced, so the reference "x" must not appear in the
  // report.
  Reply lost{payment::Result{.ProviderReference = "x"}, Error::New("terminal went away")};
  Reply approvedButUnconfigured = approvedWithSlip();
  // Wrapped on purpose: the runner has to recognise the error by its identity under the added
  // prefix, not by its full text.
  approvedButUnconfigured.error = Error::Wrap(ErrAdapterNotConfigured(), "cli");
  std::vector<Case> cases = {
      {"odd status keeps the other fields", pending,
       R"({"attempt_id":"att-1","status":"unknown","provider_transaction_id":"778899","provider_reference":"cli",)"
       R"("terminal_reference":"0","result_code":"0","result_message":"cli approved","pay_started":true})",
       "", ""},
      {"empty status", lost,
       R"({"attempt_id":"att-1","status":"unknown","result_code":"PAY_ERROR",)"
       R"("result_message":"payment result unknown","pay_started":true})",
       "terminal went away", "payment op-1 pay: terminal went away"},
      {"stub", StubAdapter().Pay(Context::Background(), {}),
       R"({"attempt_id":"att-1","status":"unknown","result_code":"ADAPTER_NOT_CONFIGURED",)"
       R"("result_message":"Payment terminal (ECR) is not connected","pay_started":true})",
       "payment adapter not configured", ""},
      {"not configured wins over approved", approvedButUnconfigured,
       R"({"attempt_id":"att-1","status":"unknown","provider_transaction_id":"778899","provider_reference":"cli",)"
       R"("terminal_reference":"0","result_code":"0","result_message":"cli approved","pay_started":true})",
       "cli: payment adapter not configured", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Log, service and runner are new for each case, but the journal is shared, so every case
    // needs an operation id of its own.
    log_ = std::make_unique<MemoryLogger>();
    FakeService svc;
    auto terminal = std::make_shared<ScriptedTerminal>();
    terminal->payReply = c.reply;
    auto runner = newRunner(svc, terminal);
    bool slipPrinted = false;
    runner->SlipPrinter = [&](const Context&, const std::string&) -> vv::Result<> {
      slipPrinted = true;
      return {};
    };
    // The position of the case in the vector, which works because c is a reference into it:
    // "op-0", "op-1" and so on.
    std::string id = "op-" + std::to_string(&c - cases.data());
    svc.Offer(id);
    // The expected lines name op-1; give each case its own id but the same text.
    std::string wantLog = c.wantLog;
    if (auto at = wantLog.find("op-1"); at != std::string::npos) wantLog.replace(at, 4, id);

    EXPECT_TRUE(runner->ProcessNext(Context::Background()));
    EXPECT_THAT(svc.Reports(id), ::testing::ElementsAre(c.wantBody));
    // Every case ends as unknown, so the approved-looking answers with slip text must not print
    // either.
    EXPECT_FALSE(slipPrinted);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].status, "unknown");
    // The events belong to the fixture and would otherwise add up from case to case.
    events_.clear();
    if (wantLog.empty())
      EXPECT_TRUE(log_->Lines().empty()) << log_->Lines()[0];
    else
      EXPECT_THAT(log_->Lines(), ::testing::ElementsAre(wantLog));

    // The last error is kept while the report is unaccepted; check it on a
    // second operation with the same answer whose report the server refuses.
    svc.resultStatus = 503;
    svc.Offer(id + "-b");
    EXPECT_TRUE(runner->ProcessNext(Context::Background()));
    auto e = entry(id + "-b");
    // Still the outcome and not "resolved", because the report was refused.
    EXPECT_EQ(e.Status, "unknown");
    EXPECT_EQ(e.LastError, c.wantLastError);
    events_.clear();
  }
}

TEST_F(PaymentRunnerTest, SlipRules) {
  struct Case {
    std::string name;
    Reply reply;
    vv::Result<> printerAnswer;
    std::vector<std::string> wantSlips;
    std::string wantLog;
  };
  // Keeps its slip text, so it is the status alone that stops the printing.
  Reply declined = approvedWithSlip();
  declined.result.Status = "declined";
  std::vector<Case> cases = {
      {"approved", approvedWithSlip(" A\r\nB \n"), {}, {" A\r\nB \n"}, ""},
      {"declined prints nothing", declined, {}, {}, ""},
      {"blank slip prints nothing", approvedWithSlip(" \n\t\n"), {}, {}, ""},
      {"no slip text", approvedWithSlip(""), {}, {}, ""},
      {"printer error is logged", approvedWithSlip(), vv::Fail("no receipt printer"), {"SALE 12.50\nRRN 778899\n"},
       "payment slip print: no receipt printer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_ = std::make_unique<MemoryLogger>();
    FakeService svc;
    auto terminal = std::make_shared<ScriptedTerminal>();
    terminal->payReply = c.reply;
    auto runner = newRunner(svc, terminal);
    std::vector<std::string> slips;
    // Hands back the scripted answer after recording the slip, so a failed print still shows what
    // was to be printed.
    runner->SlipPrinter = [&](const Context&, const std::string& slip) {
      slips.push_back(slip);
      return c.printerAnswer;
    };
    std::string id = "slip-" + std::to_string(&c - cases.data());
    svc.Offer(id);
    EXPECT_TRUE(runner->ProcessNext(Context::Background()));
    EXPECT_EQ(slips, c.wantSlips);
    // One report in every case, also after a printer error: a slip that cannot be printed must not
    // hold back the outcome.
    EXPECT_EQ(svc.Reports(id).size(), 1u);
    if (c.wantLog.empty())
      EXPECT_TRUE(log_->Lines().empty());
    else
      EXPECT_THAT(log_->Lines(), ::testing::ElementsAre(c.wantLog));
  }
}

TEST_F(PaymentRunnerTest, RestartAfterPayStartedReportsUnknownWithoutAskingTheTerminal) {
  crashedAfterPayStarted("op-1");
  FakeService svc;
  // The refusal keeps the entry unresolved, so the outcome and the last error can be read and the
  // next start has something to send.
  svc.resultStatus = 500;
  auto terminal = std::make_shared<ScriptedTerminal>();
  // An approval is ready, so if the terminal were asked by mistake, the report would differ as
  // well as the request count.
  terminal->payReply = approvedWithSlip();
  auto runner = newRunner(svc, terminal);

  runner->Recover(Context::Background());
  const std::string want =
      R"({"attempt_id":"att-1","status":"unknown","result_code":"RESTART_AFTER_PAY_STARTED","pay_started":true})";
  EXPECT_THAT(svc.Reports("op-1"), ::testing::ElementsAre(want));
  auto e = entry("op-1");
  EXPECT_EQ(e.Status, "unknown");
  EXPECT_EQ(e.LastError, "restarted after pay_started");
  EXPECT_EQ(e.ResultPayload, want);
  EXPECT_THAT(log_->Lines(), ::testing::ElementsAre(HasSubstr("payment op-1 report: server error 500")));

  // The next start sends the very same body; once accepted it is final.
  reopenJournal();
  svc.resultStatus = 200;
  newRunner(svc, terminal)->Recover(Context::Background());
  EXPECT_THAT(svc.Reports("op-1"), ::testing::ElementsAre(want, want));
  EXPECT_EQ(entry("op-1").Status, "resolved");
  // A third start finds the entry resolved and sends nothing, so the count stays at two.
  newRunner(svc, terminal)->Recover(Context::Background());
  EXPECT_EQ(svc.Reports("op-1").size(), 2u);

  EXPECT_TRUE(terminal->payRequests.empty());
  EXPECT_TRUE(terminal->statusRequests.empty());
  // Recover reports without calling OnPay, since resume does not pass through finish.
  EXPECT_TRUE(events_.empty());
}

// Storing the outcome failed earlier in this run, so the entry is still
// "pay_started" when the server offers the operation again: the terminal
// is asked what became of the payment, never asked to pay.
TEST_F(PaymentRunnerTest, OfferedAgainWhilePayStartedAsksForTheStatus) {
  // Both entries are set up without reopening the journal and without Recover, which would have
  // settled them as unknown before the offers arrive.
  ASSERT_TRUE(journal_->EnsureReceived("op-1", "att-1"));
  ASSERT_TRUE(journal_->MarkPayStarted("op-1"));
  ASSERT_TRUE(journal_->EnsureReceived("op-2", "att-1"));
  ASSERT_TRUE(journal_->MarkPayStarted("op-2"));
  FakeService svc;
  svc.Offer("op-1");
  svc.Offer("op-2");
  auto terminal = std::make_shared<DevAdapter>("recover_approved", log_.get());
  auto runner = newRunner(svc, terminal);

  EXPECT_TRUE(runner->ProcessNext(Context::Background()));
  ASSERT_EQ(svc.Reports("op-1").size(), 1u);
  auto body = json::Parse(svc.Reports("op-1")[0]);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->Find("status")->text, "approved");
  EXPECT_EQ(body->Find("result_code")->text, "DEV_RECOVER_APPROVED");
  // The one log line shows that GetStatus was called and Pay was not, as this terminal keeps no
  // list of requests.
  EXPECT_THAT(log_->Lines(), ::testing::ElementsAre("[pay-dev] dev GetStatus op=op-1 scenario=recover_approved"));

  // A status check that fails is reported as unknown, its error kept.
  auto failing = std::make_shared<ScriptedTerminal>();
  // The answer says approved but carries an error, so the runner must drop the approval and report
  // unknown.
  failing->statusReply = Reply{payment::Result{.Status = "approved"}, Error::New("no link")};
  // op-2 stays unresolved while its report is refused, so its last error can still be checked.
  svc.resultStatus = 503;
  EXPECT_TRUE(newRunner(svc, failing)->ProcessNext(Context::Background()));
  EXPECT_TRUE(failing->payRequests.empty());
  ASSERT_EQ(failing->statusRequests.size(), 1u);
  EXPECT_EQ(failing->statusRequests[0].PayStartedAt, entry("op-2").PayStartedAt) << "the terminal learns when it began";
  EXPECT_THAT(svc.Reports("op-2"),
              ::testing::ElementsAre(R"({"attempt_id":"att-1","status":"unknown","result_code":"RECOVER_UNKNOWN",)"
                                     R"("result_message":"status check required","pay_started":true})"));
  EXPECT_EQ(entry("op-2").LastError, "no link");
}

TEST_F(PaymentRunnerTest, UnreachableServerGetsTheSameBodyAtTheNextStart) {
  // Held in an optional so that it can be destroyed in the middle of the test, which closes its
  // port.
  std::optional<FakeService> svc(std::in_place);
  svc->Offer("op-1");
  auto terminal = std::make_shared<ScriptedTerminal>();
  terminal->payReply = approvedWithSlip();
  std::string firstURL = svc->URL();
  terminal->onPay = [&] { svc.reset(); };  // the service goes away while the card is charged
  auto runner = newRunner(*svc, terminal);

  EXPECT_TRUE(runner->ProcessNext(Context::Background()));
  auto stored = entry("op-1");
  // The outcome was stored before the report was tried, so the approval survives the lost service.
  EXPECT_EQ(stored.Status, "approved");
  EXPECT_THAT(log_->Lines(), ::testing::ElementsAre(HasSubstr("payment op-1 report: ")));

  reopenJournal();
  FakeService back;
  // A new service at another address stands in for the server's return, and the new runner takes
  // its URL from there.
  newRunner(back, terminal)->Recover(Context::Background());
  EXPECT_THAT(back.Reports("op-1"), ::testing::ElementsAre(stored.ResultPayload));
  EXPECT_EQ(entry("op-1").Status, "resolved");
  EXPECT_EQ(terminal->payRequests.size(), 1u);
  EXPECT_EQ(events_.size(), 1u);  // the agent is told once, not again on the re-send
}

// A stored report body that a re-encoding would change (key order, a key
// this version does not know): it must still go out byte for byte.
struct OlderPayload {
  std::string Status = "declined";
  std::string Extra = "kept";
  std::string AttemptID = "att-9";
  static auto jsonFields() {
    return std::tuple{json::F("status", &OlderPayload::Status), json::F("extra", &OlderPayload::Extra),
                      json::F("attempt_id", &OlderPayload::AttemptID)};
  }
};

TEST_F(PaymentRunnerTest, FailedReportsAreSentAgainWhileRunningOnABackOff) {
  FakeService svc;
  svc.Offer("op-1");
  svc.resultStatus = 503;
  ASSERT_TRUE(journal_->EnsureReceived("op-2", "att-9"));
  ASSERT_TRUE(journal_->SaveResult("op-2", "declined", "", OlderPayload{}, ""));
  auto terminal = std::make_shared<ScriptedTerminal>();
  terminal->payReply = approvedWithSlip();
  auto runner = newRunner(svc, terminal);
  // Time moves only when the test advances it, so 100 minutes of waiting pass at once.
  FakeClock clock;
  runner->Clock = &clock;
  // This failure makes the resend due one minute later. The failed report of op-1 follows at the
  // same clock time and must not move it.
  runner->Recover(Context::Background());  // op-2 fails to report
  EXPECT_TRUE(runner->ProcessNext(Context::Background()));  // op-1 pays, its report fails
  // op-3 has no stored outcome (storing it failed): nothing to send, and the
  // terminal is not asked again.
  ASSERT_TRUE(journal_->EnsureReceived("op-3", "att-1"));
  ASSERT_TRUE(journal_->MarkPayStarted("op-3"));
  // Taken before any resend, to prove later that every repeated body equals the stored one.
  std::string stored1 = entry("op-1").ResultPayload, stored2 = entry("op-2").ResultPayload;
  ASSERT_EQ(svc.Reports("op-1"), std::vector<std::string>{stored1});

  // The loop calls in every turn; one minute per turn here.
  std::vector<int> retriedAt;
  for (int minute = 1; minute <= 100; ++minute) {
    clock.Advance(std::chrono::minutes(1));
    // Falls between two rounds, at 45 and 60. The wait is not cut short when the server returns,
    // so delivery happens at 60.
    if (minute == 50) svc.resultStatus = 200;  // the server is back
    size_t before = svc.Reports("op-1").size();
    runner->ResendDue(Context::Background());
    if (svc.Reports("op-1").size() > before) retriedAt.push_back(minute);
  }
  // After the first minute the waits are 2, 4, 8 and then 15 minutes each: 1, 3, 7, 15, 30, 45,
  // 60. From then on nothing is owed, so minutes 61 to 100 stay quiet.
  EXPECT_EQ(retriedAt, (std::vector<int>{1, 3, 7, 15, 30, 45, 60}));
  // Eight reports: the first failed one and the seven resends.
  EXPECT_EQ(svc.Reports("op-1"), std::vector<std::string>(8, stored1));
  EXPECT_EQ(svc.Reports("op-2"), std::vector<std::string>(8, stored2));
  EXPECT_EQ(stored2, R"({"status":"declined","extra":"kept","attempt_id":"att-9"})");
  EXPECT_TRUE(svc.Reports("op-3").empty());
  EXPECT_EQ(entry("op-1").Status, "resolved");
  EXPECT_EQ(entry("op-2").Status, "resolved");
  EXPECT_EQ(terminal->payRequests.size(), 1u);
  EXPECT_TRUE(terminal->statusRequests.empty());
  auto lines = log_->Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "payment op-1 report retry"), 7);
}

TEST_F(PaymentRunnerTest, PollFailures) {
  struct Case {
    int status;
    std::string wantLog;
  };
  for (const auto& c : std::vector<Case>{{429, "payment poll rate-limited"},
                                         {500, "payment poll: server error 500"},
                                         {204, ""}}) {
    SCOPED_TRACE(c.status);
    FakeService svc;
    svc.pollStatus = c.status;
    log_ = std::make_unique<MemoryLogger>();
    // False in all three cases, since no operation was handed out; the log is what tells them
    // apart.
    EXPECT_FALSE(newRunner(svc, std::make_shared<ScriptedTerminal>())->ProcessNext(Context::Background()));
    if (c.wantLog.empty())
      EXPECT_TRUE(log_->Lines().empty());
    else
      EXPECT_THAT(log_->Lines(), ::testing::ElementsAre(HasSubstr(c.wantLog)));
  }
}

struct ForeignPayload {
  // A number where the runner's payload has a string. The stored text is valid JSON, yet it does
  // not decode as a report.
  int Status = 5;
  static auto jsonFields() { return std::tuple{json::F("status", &ForeignPayload::Status)}; }
};

TEST_F(PaymentRunnerTest, StoredPayloadThatDoesNotDecodeStaysUnresolved) {
  ASSERT_TRUE(journal_->EnsureReceived("op-1", "att-1"));
  ASSERT_TRUE(journal_->SaveResult("op-1", "approved", "", ForeignPayload{}, ""));
  FakeService svc;
  svc.Offer("op-1");
  auto terminal = std::make_shared<ScriptedTerminal>();
  auto runner = newRunner(svc, terminal);

  runner->Recover(Context::Background());
  // The journal already holds "approved", so this offer takes the same path through resume as
  // Recover did and fails in the same way, without a payment.
  EXPECT_TRUE(runner->ProcessNext(Context::Background()));
  const std::string line =
      "payment op-1 bad stored payload: json: cannot unmarshal number 5 into field status of type string";
  // One line from Recover and one from the offer.
  EXPECT_THAT(log_->Lines(), ::testing::ElementsAre(line, line));
  EXPECT_EQ(svc.AllReports(), 0u);
  EXPECT_EQ(entry("op-1").Status, "approved");
  EXPECT_TRUE(terminal->payRequests.empty());
}

TEST_F(PaymentRunnerTest, JournalStatusDecidesWhateverAttemptTheServerNowSends) {
  FakeService svc;
  auto terminal = std::make_shared<ScriptedTerminal>();
  terminal->payReply = approvedWithSlip();

  // Crash after the first sighting: nothing to recover, the next offer pays.
  ASSERT_TRUE(journal_->EnsureReceived("seen", "att-1"));
  reopenJournal();
  auto runner = newRunner(svc, terminal);
  // An entry still at "received" has no outcome to report, so the start sends nothing.
  runner->Recover(Context::Background());
  EXPECT_EQ(svc.AllReports(), 0u);
  svc.Offer("seen", "att-2");
  EXPECT_TRUE(runner->ProcessNext(Context::Background()));
  ASSERT_EQ(terminal->payRequests.size(), 1u);
  // The payment carries the attempt now offered, while the journal keeps the one it saw first.
  EXPECT_EQ(terminal->payRequests[0].AttemptID, "att-2");
  EXPECT_EQ(entry("seen").AttemptID, "att-1");
  EXPECT_EQ(entry("seen").Status, "resolved");

  // Resolved: a new attempt is neither paid nor reported.
  svc.Offer("seen", "att-3");
  EXPECT_TRUE(runner->ProcessNext(Context::Background()));
  EXPECT_EQ(terminal->payRequests.size(), 1u);
  EXPECT_EQ(svc.Reports("seen").size(), 1u);

  // Outcome stored but not accepted: the stored body goes out unchanged.
  svc.resultStatus = 502;
  svc.Offer("kept", "att-1");
  EXPECT_TRUE(runner->ProcessNext(Context::Background()));
  svc.resultStatus = 200;
  svc.Offer("kept", "att-2");
  EXPECT_TRUE(runner->ProcessNext(Context::Background()));
  auto reports = svc.Reports("kept");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], reports[1]);
  // The stored body names the first attempt, although the second offer came with att-2.
  EXPECT_THAT(reports[1], HasSubstr(R"("attempt_id":"att-1")"));
  // One payment each for "seen" and "kept"; the repeated offers added none.
  EXPECT_EQ(terminal->payRequests.size(), 2u);
  EXPECT_EQ(events_.size(), 2u);
}

TEST_F(PaymentRunnerTest, UnexpectedLocalStatusIsLoggedAndLeftAlone) {
  ASSERT_TRUE(journal_->EnsureReceived("op-1", "att-1"));
  setStatusByHand("op-1", "weird");
  FakeService svc;
  svc.Offer("op-1");
  auto terminal = std::make_shared<ScriptedTerminal>();
  // True although nothing was done, since the server did hand out an operation.
  EXPECT_TRUE(newRunner(svc, terminal)->ProcessNext(Context::Background()));
  EXPECT_THAT(log_->Lines(), ::testing::ElementsAre("payment op-1 unexpected local status weird"));
  EXPECT_TRUE(terminal->payRequests.empty());
  EXPECT_EQ(svc.AllReports(), 0u);
}

// A step the journal cannot store stops the operation there: without the
// move to "pay_started" the terminal is never asked, and an outcome that
// was not stored is neither printed, told nor reported.
TEST_F(PaymentRunnerTest, JournalThatRefusesAWriteStopsTheOperation) {
  struct Case {
    std::string id;
    // NEW.status stops the move to "pay_started", and OLD.status stops the move away from it,
    // which is where the outcome is stored.
    std::string refused;  // which change of the entry the journal refuses
    size_t terminalAsked;
    std::string statusLeft;
    std::string logged;
  } cases[] = {
      {"op-1", "NEW.status = 'pay_started'", 0, "received", "payment op-1 mark pay_started: "},
      {"op-2", "OLD.status = 'pay_started'", 1, "pay_started", "payment op-2 save result: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    refuseJournalUpdates(c.refused);
    FakeService svc;
    svc.Offer(c.id);
    auto terminal = std::make_shared<ScriptedTerminal>();
    terminal->payReply = approvedWithSlip();
    auto runner = newRunner(svc, terminal);
    size_t slips = 0;
    runner->SlipPrinter = [&](const Context&, const std::string&) -> vv::Result<> {
      ++slips;
      return {};
    };

    EXPECT_TRUE(runner->ProcessNext(Context::Background()));
    EXPECT_EQ(terminal->payRequests.size(), c.terminalAsked);
    EXPECT_EQ(slips, 0u);
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(svc.AllReports(), 0u);
    EXPECT_EQ(entry(c.id).Status, c.statusLeft);
    auto lines = log_->Lines();
    // One line means that the operation ended at the refused write: no later step ran far enough
    // to log anything.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::StartsWith(c.logged));
    EXPECT_THAT(lines[0], HasSubstr("write refused"));
    log_ = std::make_unique<MemoryLogger>();
    // Lifts the refusal, so the next case begins with a journal that accepts writes.
    refuseJournalUpdates("");
  }
}

// A shutdown during the payment cancels the terminal call; its outcome is
// still stored and reported through the detached report limit.
TEST_F(PaymentRunnerTest, ShutdownDuringPaymentStillReports) {
  FakeService svc;
  svc.Offer("op-1");
  // The shutdown comes once the slow terminal has been asked.
  struct ShutdownOnPay : DevAdapter {
    using DevAdapter::DevAdapter;
    Reply Pay(const Context& ctx, const Request& req) override {
      // Cancelling before the base class is called hands the slow scenario a context that has
      // already ended, so the test need not wait or use a second thread.
      shutdown();
      return DevAdapter::Pay(ctx, req);
    }
    std::function<void()> shutdown;
  };
  auto terminal = std::make_shared<ShutdownOnPay>("slow", nullptr);
  auto [ctx, cancel] = WithCancel(Context::Background());
  // The terminal gets the cancel function of the very context that ProcessNext runs under.
  terminal->shutdown = cancel;
  auto runner = newRunner(svc, terminal);
  EXPECT_TRUE(runner->ProcessNext(ctx));
  // The report arrived although that context was cancelled, which works because sendResult
  // detaches from it.
  ASSERT_EQ(svc.Reports("op-1").size(), 1u);
  EXPECT_THAT(svc.Reports("op-1")[0], HasSubstr(R"("status":"unknown")"));
  EXPECT_THAT(svc.Reports("op-1")[0], HasSubstr(R"("result_code":"DEV_CANCELLED")"));
  EXPECT_THAT(log_->Lines(), ::testing::ElementsAre("payment op-1 pay: context canceled"));
  EXPECT_EQ(entry("op-1").Status, "resolved");
}

// Without a fixed adapter the operation's own terminal, else the configured
// terminal it names, serves it.
TEST_F(PaymentRunnerTest, AdapterFollowsTheOperationWhenNoneIsFixed) {
  testing::TempDir dir;
  auto script = [&](const std::string& name) {
    // Each script appends its name to one shared file and prints APPROVED, so the file records
    // which program ran and in which order.
    return testing::writeScript(dir, name, "echo " + name + " >> " + dir / "ran" + "\necho APPROVED\n");
  };
  std::string first = script("first"), second = script("second"), own = script("own");
  auto u = config::Update([&](config::Config& c) {
    c.PaymentTerminals = {{.ID = 1, .Provider = "cli", .CLIPath = first, .Enabled = true},
                          {.ID = 2, .Provider = "cli", .CLIPath = second, .Enabled = true}};
  });
  ASSERT_TRUE(u.ok());
  FakeService svc;
  svc.Offer("by-id", "att-1", R"(, "venue_payment_terminal_id": 2)");
  // Names a configured terminal and brings one of its own as well; its own must win.
  svc.Offer("own", "att-1",
            R"(, "venue_payment_terminal_id": 2, "terminal": {"provider": "cli", "cli_path": ")" + own + R"("})");
  // Names no terminal, so the default selection serves it, which here comes to the first
  // configured one.
  svc.Offer("primary");
  // The null adapter makes the runner choose one for each operation, which the other tests avoid
  // by fixing it.
  auto runner = newRunner(svc, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(runner->ProcessNext(Context::Background()));
  // In the order of the offers: id 2 ran "second", the supplied terminal ran "own", and the
  // default ran "first".
  EXPECT_EQ(testing::readFile(dir / "ran"), "second\nown\nfirst\n");
  ASSERT_EQ(events_.size(), 3u);
  for (auto& e : events_) EXPECT_EQ(e.status, "approved");
}

}  // namespace
}  // namespace vv::payment
