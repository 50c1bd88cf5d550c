/*
 * Runs the identity requests, the health store and the request splitter against a scripted printer
 * on a loopback socket. ScriptedPrinter serves connections on its own thread, takes the requests
 * off the stream with StatusRequests and answers each through a callback; what it recorded is read
 * under its mutex. Tests of AskIdentity compare both sides, what the asker concluded and what the
 * printer was asked. The health test uses a fake clock, so pauses and times do not depend on the
 * machine's speed.
 */
#include "printer/identity.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "base/net.h"
#include "printer/status_requests.h"

namespace vv::printer {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// A printer on loopback that answers each request with what answer says
// ("" for nothing), and records the requests.
class ScriptedPrinter {
 public:
  using Answer = std::function<std::string(const PrinterRequest&)>;
  explicit ScriptedPrinter(Answer answer) : answer_(std::move(answer)) {
    // Port 0 lets the system pick a free port. Listening starts before the thread does, so Addr is
    // valid and connecting works as soon as the constructor returns.
    listener_ = std::move(net::Listener::Listen("127.0.0.1:0").value());
    thread_ = std::jthread([this] {
      while (auto conn = listener_.Accept(ctx_)) serve(*conn);
    });
  }
  ~ScriptedPrinter() {
    // Cancel before joining: the thread waits in Accept on ctx_, and the join would not return
    // while it does.
    cancel_();
    thread_.join();
  }
  std::string Addr() const { return listener_.Addr(); }
  // Waits until the asker has closed its connection.
  void WaitServed() {
    std::unique_lock lk(mu_);
    // Bounded, so that a connection left open fails the checks after it instead of hanging the
    // test.
    cv_.wait_for(lk, 20s, [&] { return served_ > 0; });
  }
  std::vector<std::string> Requests() {
    std::lock_guard lk(mu_);
    return requests_;
  }
  std::string Job() {
    std::lock_guard lk(mu_);
    return job_;
  }

 private:
  void serve(net::Conn& conn) {
    StatusRequests split;
    std::string job;
    conn.SetTimeout(20s);
    while (auto chunk = conn.Read()) {
      for (const auto& r : split.TakeRequests(*chunk, job)) {
        {
          // The request is recorded before its answer goes out, and the lock is released before
          // answer_ and the write run.
          std::lock_guard lk(mu_);
          requests_.push_back((r.kind == PrinterRequest::Kind::Status ? "status " : "info ") + std::to_string(r.n));
        }
        if (std::string a = answer_(r); !a.empty()) (void)conn.WriteAll(a);
      }
    }
    // Finish comes once the asker has closed, so job_ holds all that was not a request. It is
    // filled under the same lock that counts served_, so whoever WaitServed wakes sees the whole
    // job.
    split.Finish(job);
    std::lock_guard lk(mu_);
    job_ += job;
    ++served_;
    cv_.notify_all();
  }

  Answer answer_;
  net::Listener listener_;
  // Declared before ctx_ and cancel_, which are initialised from it; members are built in order of
  // declaration.
  std::pair<Context, CancelFunc> ctxPair_ = WithCancel(Context::Background());
  Context ctx_ = ctxPair_.first;
  CancelFunc cancel_ = ctxPair_.second;
  std::mutex mu_;
  std::condition_variable cv_;
  int served_ = 0;
  std::vector<std::string> requests_;
  std::string job_;
  std::jthread thread_;
};

// Answers status as a printer in condition c, and the maker and model
// requests with the framed texts given ("" leaves them unanswered).
ScriptedPrinter::Answer printerSaying(Condition c, std::string maker, std::string model) {
  // Captures by copy, because the callback is called from the printer's thread long after the
  // arguments are gone.
  return [=](const PrinterRequest& r) -> std::string {
    if (r.kind == PrinterRequest::Kind::Status) return std::string(1, char(AnswerFor(c, r.n)));
    return r.n == kMakerRequest ? maker : r.n == kModelRequest ? model : "";
  };
}

// This is about what the printer said, not how long it may take: answers
// that come are waited for as long as a busy machine may need, answers that
// never come briefly.
const AnswerLimits kPatient{.status = 10s, .info = 10s};
// Only the info limit is short: the status answers do come, while the missing info answer has to
// be waited out in full.
const AnswerLimits kNoInfoAnswers{.status = 10s, .info = 300ms};
const AnswerLimits kSilent{.status = 300ms, .info = 300ms};

TEST(PrinterIdentity, WhatThePrinterSaysAboutItself) {
  struct Case {
    std::string label;
    ScriptedPrinter::Answer answer;
    std::string maker, model, described;
    std::vector<std::string> requests;
    AnswerLimits limits = kPatient;
  };
  // The full order of asking. The shorter lists below show where it stops: after info 66 when no
  // maker text comes, so info 67 is not sent, and after status 1 when the first status stays
  // unanswered.
  const std::vector<std::string> all = {"status 1", "status 2", "status 4", "info 66", "info 67"};
  // In the noise case the two bytes before "_" are skipped, 0x01 is dropped and the outer spaces
  // are trimmed, which leaves "EPSON". The model literal is split after \x07 because a hex escape
  // would otherwise take in the digits 143.
  for (const auto& c : std::vector<Case>{
           {"maker and model", printerSaying(Condition::OK, InfoAnswer("EPSON"), InfoAnswer("TM-T20III")), "EPSON",
            "TM-T20III", "EPSON TM-T20III · ready", all},
           {"the model names the maker", printerSaying(Condition::PaperEnd, InfoAnswer("EPSON"), InfoAnswer("EPSON TM-T88V")),
            "EPSON", "EPSON TM-T88V", "EPSON TM-T88V · out of paper", all},
           // Status bytes sent unasked before the frame, control bytes and
           // padding inside it.
           {"noise around the texts",
            printerSaying(Condition::NearEnd, "\x14\x00_ EP\x01SON \0"s, "_TSP\x07" "143\0"s), "EPSON", "TSP143",
            "EPSON TSP143 · paper low", all},
           {"status only", printerSaying(Condition::CoverOpen, "", ""), "", "", "model unknown · cover open",
            {"status 1", "status 2", "status 4", "info 66"}, kNoInfoAnswers},
           {"silent", [](const PrinterRequest&) { return std::string(); }, "", "", "model unknown", {"status 1"}, kSilent},
       }) {
    SCOPED_TRACE(c.label);
    ScriptedPrinter printer(c.answer);
    auto id = AskIdentity(Context::Background(), printer.Addr(), c.limits);
    ASSERT_TRUE(id) << id.error().Message();
    EXPECT_EQ(id->maker, c.maker);
    EXPECT_EQ(id->model, c.model);
    EXPECT_EQ(Describe(*id), c.described);
    // Requests and Job are compared only after this, since job_ is filled when the connection has
    // ended.
    printer.WaitServed();
    EXPECT_EQ(printer.Requests(), c.requests);
    EXPECT_EQ(printer.Job(), "") << "asking prints nothing";
  }
}

TEST(PrinterIdentity, ALongAnswerIsCutAndAnUnendedOneIsNotBelieved) {
  // Mark, 200 letters and NUL are 202 bytes, below the reader's bound of 4 * 64 = 256, so the
  // answer counts as complete and is cut to 64. It is still read up to its NUL, so the model's
  // answer starts clean.
  ScriptedPrinter longName(printerSaying(Condition::OK, InfoAnswer(std::string(200, 'M')), InfoAnswer("T20")));
  auto id = AskIdentity(Context::Background(), longName.Addr(), kPatient);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->maker, std::string(kMaxInfoText, 'M'));
  EXPECT_EQ(id->model, "T20");

  // Without a NUL the reader waits until the 300 ms run out and yields no text. The model is then
  // not asked for, although the script would answer "T20".
  ScriptedPrinter unended(printerSaying(Condition::OK, "_never ends", InfoAnswer("T20")));
  id = AskIdentity(Context::Background(), unended.Addr(), kNoInfoAnswers);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->maker, "");
  EXPECT_EQ(id->model, "");
}

TEST(PrinterIdentity, ACheckIsKeptUntilTheNextCheckAndAPrintKeepsTheModel) {
  FakeClock clock;
  HealthStore health(clock);
  ScriptedPrinter epson(printerSaying(Condition::OK, InfoAnswer("EPSON"), InfoAnswer("TM-T20III")));
  const std::string name = "tcp://" + epson.Addr();
  ASSERT_TRUE(CheckNetworkPrinter(Context::Background(), epson.Addr(), health, kPatient));
  Health h = health.All()[name];
  EXPECT_TRUE(h.checked);
  EXPECT_EQ(h.condition, Condition::OK);
  EXPECT_EQ(h.maker + " " + h.model, "EPSON TM-T20III");

  // Moves the time on, so that the seen compared below can only come from Record and not from the
  // check.
  clock.Advance(1min);
  health.Record(name, Condition::PaperEnd);  // what a print saw
  // All returns a copy, so h has to be fetched again after each change.
  h = health.All()[name];
  EXPECT_EQ(h.condition, Condition::PaperEnd);
  EXPECT_EQ(h.model, "TM-T20III");
  EXPECT_EQ(h.seen, clock.Now());

  // A check that finds nobody answering replaces it and pauses status
  // requests before prints; an answered check ends the pause.
  ScriptedPrinter silent([](const PrinterRequest&) { return std::string(); });
  const std::string silentName = "tcp://" + silent.Addr();
  // Succeeds although nothing is answered: connecting and writing worked, and only the condition
  // stays empty.
  ASSERT_TRUE(CheckNetworkPrinter(Context::Background(), silent.Addr(), health, kSilent));
  EXPECT_TRUE(health.All()[silentName].checked);
  EXPECT_EQ(health.All()[silentName].model, "");
  EXPECT_FALSE(health.ShouldAsk(silentName));
  // Recorded directly, since the scripted printer stays silent. The clock has not moved, so only
  // the answer can have ended the pause.
  health.RecordCheck(silentName, Condition::OK, "STAR", "TSP143");
  EXPECT_TRUE(health.ShouldAsk(silentName));

  // Nobody listening: the check fails and is kept as unanswered.
  std::string closed;
  {
    // Listening briefly yields a real port; the listener is gone at the end of the block, so
    // connecting there is refused.
    auto l = net::Listener::Listen("127.0.0.1:0");
    closed = l->Addr();
  }
  auto refused = CheckNetworkPrinter(Context::Background(), closed, health, kSilent);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("connect " + closed), std::string::npos);
  EXPECT_EQ(health.All()["tcp://" + closed].condition, Condition::Unknown);
  EXPECT_TRUE(health.All()["tcp://" + closed].checked);
  EXPECT_TRUE(health.All()["tcp://" + closed].unreachable);
  EXPECT_FALSE(health.All()[silentName].unreachable) << "a printer that answers nothing is still there";
}

TEST(StatusRequests, InformationRequestsAreTakenOffTheJobInAnyChunking) {
  const std::string job = "\x1B@\x1DI\x42text\x1DV\x01"s;  // a GS I inside the job stays there
  const std::string stream = StatusRequest(1) + InfoRequest(66) + InfoRequest(67) + job;
  // Tries each split point, both ends included, where one part is empty. A cut one byte into
  // InfoRequest(66) leaves a lone 0x1D at the end of the first part, which must be held until "I"
  // and 66 arrive and must not slip into the job.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    StatusRequests split;
    std::string got;
    std::vector<std::string> requests;
    for (auto part : {stream.substr(0, cut), stream.substr(cut)})
      for (const auto& r : split.TakeRequests(part, got))
        requests.push_back((r.kind == PrinterRequest::Kind::Status ? "s" : "i") + std::to_string(r.n));
    split.Finish(got);
    ASSERT_EQ(got, job) << cut;
    ASSERT_EQ(requests, (std::vector<std::string>{"s1", "i66", "i67"})) << cut;
  }
  // A printer that knows only status requests drops the others unanswered.
  StatusRequests split;
  std::string got;
  EXPECT_EQ(split.Take(InfoRequest(66) + StatusRequest(2), got), (std::vector<uint8_t>{2}));
  EXPECT_EQ(got, "");
}

}  // namespace
}  // namespace vv::printer
