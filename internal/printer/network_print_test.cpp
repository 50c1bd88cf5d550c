#include "printer/network_print.h"

#include <gtest/gtest.h>

#include "printer/raw_sink.h"

namespace vv::printer {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

const std::string kJob = "\x1B@receipt\n\x1DV\x01"s;
// The test's printer answers from a thread of its own, which a busy machine
// may run late: where the printer does answer, it is given time to.
constexpr auto kPatient = std::chrono::minutes(1);

TEST(PrintNetwork, PrintsOnlyWhenThePrinterCanPrint) {
  struct Case {
    Condition condition;
    std::string error;  // empty: printed
  };
  for (const auto& c : std::vector<Case>{{Condition::OK, ""},
                                         {Condition::NearEnd, ""},
                                         {Condition::PaperEnd, "printer out of paper"},
                                         {Condition::CoverOpen, "printer cover is open"},
                                         {Condition::Error, "printer reports an error"}}) {
    SCOPED_TRACE(ConditionWord(c.condition));
    FakeClock clock;
    HealthStore health(clock);
    RawSink printer(c.condition);
    auto r = PrintNetwork(Context::Background(), printer.Addr(), kJob, health, kPatient);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(printer.NextJob(), kJob);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.error);
      EXPECT_EQ(printer.NextJob(), "") << "nothing but the status requests reached the printer";
    }
    EXPECT_EQ(printer.RequestsSeen(), 3u);
    auto all = health.All();
    ASSERT_EQ(all.count("tcp://" + printer.Addr()), 1u);
    EXPECT_EQ(all["tcp://" + printer.Addr()].condition, c.condition);
    EXPECT_EQ(all["tcp://" + printer.Addr()].seen, clock.Now());
  }
}

TEST(PrintNetwork, APrinterThatDoesNotAnswerIsAskedOnceInTenMinutes) {
  FakeClock clock;
  HealthStore health(clock);
  RawSink silent(std::nullopt);
  const std::string name = "tcp://" + silent.Addr();
  auto print = [&] {
    auto r = PrintNetwork(Context::Background(), silent.Addr(), kJob, health);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(silent.NextJob(), kJob);
  };

  print();
  EXPECT_EQ(silent.RequestsSeen(), 1u) << "no further requests after the first went unanswered";
  EXPECT_EQ(health.All()[name].condition, Condition::Unknown);

  clock.Advance(kSilentPause - 1s);
  print();
  EXPECT_EQ(silent.RequestsSeen(), 1u) << "not asked again within the pause";

  clock.Advance(1s);
  print();
  EXPECT_EQ(silent.RequestsSeen(), 2u) << "asked again once the pause is over";
  // Another printer is not affected by the pause of this one.
  RawSink other;
  ASSERT_TRUE(PrintNetwork(Context::Background(), other.Addr(), kJob, health, kPatient));
  EXPECT_EQ(other.RequestsSeen(), 3u);
}

TEST(PrintNetwork, RecoveryIsSeenOnTheNextPrint) {
  FakeClock clock;
  HealthStore health(clock);
  RawSink printer(Condition::PaperEnd);
  const std::string name = "tcp://" + printer.Addr();
  ASSERT_FALSE(PrintNetwork(Context::Background(), printer.Addr(), kJob, health, kPatient));
  EXPECT_EQ(health.All()[name].condition, Condition::PaperEnd);
  clock.Advance(1min);
  printer.SetAnswers(Condition::OK);  // paper loaded
  ASSERT_TRUE(PrintNetwork(Context::Background(), printer.Addr(), kJob, health, kPatient));
  EXPECT_EQ(health.All()[name].condition, Condition::OK);
  EXPECT_EQ(health.All()[name].seen, clock.Now());
}

// A printer that nobody answers for is said to be unreachable, not in the
// condition it had before; the next print that reaches it ends that.
TEST(PrintNetwork, APrinterThatCannotBeReachedIsKeptAsUnreachable) {
  FakeClock clock;
  HealthStore health(clock);
  RawSink printer(Condition::OK);
  const std::string name = "tcp://" + printer.Addr();
  ASSERT_TRUE(PrintNetwork(Context::Background(), printer.Addr(), kJob, health, kPatient));
  std::string closed;
  {
    auto l = net::Listener::Listen("127.0.0.1:0");
    ASSERT_TRUE(l);
    closed = l->Addr();
  }
  clock.Advance(1min);
  ASSERT_FALSE(PrintNetwork(Context::Background(), closed, kJob, health, kPatient));
  Health h = health.All()["tcp://" + closed];
  EXPECT_TRUE(h.unreachable);
  EXPECT_EQ(h.condition, Condition::Unknown);
  EXPECT_EQ(h.seen, clock.Now());
  EXPECT_FALSE(health.All()[name].unreachable);

  health.RecordUnreachable(name);
  ASSERT_TRUE(PrintNetwork(Context::Background(), printer.Addr(), kJob, health, kPatient));
  EXPECT_FALSE(health.All()[name].unreachable);
  EXPECT_EQ(health.All()[name].condition, Condition::OK);
}

// A printer that hangs up is never reported as having printed: one that
// closes the connection at the first status request (whatever the job's
// size), and one that closes it once the job starts to arrive (the job
// larger than what the connection holds unread, so the writer learns of it).
TEST(PrintNetwork, APrinterThatHangsUpFailsThePrint) {
  struct Case {
    RawSink::HangUp at;
    std::string job;
  };
  for (const auto& c : {Case{RawSink::HangUp::AtTheFirstStatusRequest, kJob},
                        Case{RawSink::HangUp::OnceTheJobStarts, kJob + std::string(32 << 20, 'x')}}) {
    SCOPED_TRACE(static_cast<int>(c.at));
    FakeClock clock;
    HealthStore health(clock);
    RawSink printer;
    printer.SetHangUp(c.at);
    auto r = PrintNetwork(Context::Background(), printer.Addr(), c.job, health, kPatient);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message().rfind("write " + printer.Addr() + ": ", 0), 0u) << r.error().Message();
  }
}

}  // namespace
}  // namespace vv::printer
