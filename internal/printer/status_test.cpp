#include "printer/status.h"

#include <gtest/gtest.h>

#include "printer/status_requests.h"

namespace vv::printer {
namespace {

using namespace std::string_literals;

TEST(Status, DecodesEveryDefinedBitAndRejectsBrokenFixedBits) {
  struct Case {
    uint8_t request, answer;
    StatusAnswer want;
  };
  const StatusAnswer valid{.valid = true};
  auto with = [&](auto set) {
    StatusAnswer a = valid;
    set(a);
    return a;
  };
  for (const auto& c : std::vector<Case>{
           // Printer status: only offline matters; drawer pin, recovery wait and feed button do not.
           {1, 0x12, valid},
           {1, 0x1A, with([](auto& a) { a.offline = true; })},
           {1, 0x16, valid},
           {1, 0x32, valid},
           {1, 0x52, valid},
           // Offline cause.
           {2, 0x12, valid},
           {2, 0x16, with([](auto& a) { a.coverOpen = true; })},
           {2, 0x1A, valid},  // paper being fed by the button
           {2, 0x32, with([](auto& a) { a.paperEnd = true; })},
           {2, 0x52, with([](auto& a) { a.error = true; })},
           {2, 0x76, with([](auto& a) { a.coverOpen = a.paperEnd = a.error = true; })},
           // Roll paper sensor: two bits per sensor.
           {4, 0x12, valid},
           {4, 0x1E, with([](auto& a) { a.nearEnd = true; })},
           {4, 0x72, with([](auto& a) { a.paperEnd = true; })},
           {4, 0x7E, with([](auto& a) { a.nearEnd = a.paperEnd = true; })},
           {4, 0x16, {}},  // the two near-end bits disagree
           {4, 0x32, {}},  // the two paper-end bits disagree
           // Fixed bits broken: bit 0 set, bit 1 clear, bit 4 clear, bit 7 set.
           {1, 0x13, {}},
           {2, 0x10, {}},
           {4, 0x02, {}},
           {2, 0x92, {}},
           {1, 0x00, {}},
           {4, 0xFF, {}},
           // A request the agent does not send.
           {3, 0x12, {}},
       }) {
    StatusAnswer got = DecodeStatus(c.request, c.answer);
    SCOPED_TRACE(testing::Message() << "request " << int(c.request) << " answer " << std::hex << int(c.answer));
    EXPECT_EQ(got.valid, c.want.valid);
    EXPECT_EQ(got.offline, c.want.offline);
    EXPECT_EQ(got.coverOpen, c.want.coverOpen);
    EXPECT_EQ(got.paperEnd, c.want.paperEnd);
    EXPECT_EQ(got.nearEnd, c.want.nearEnd);
    EXPECT_EQ(got.error, c.want.error);
  }
}

TEST(Status, SummaryPutsTheWorstFirstAndDistrustsNonsense) {
  auto answers = [](uint8_t a1, uint8_t a2, uint8_t a4) {
    return Summarize({DecodeStatus(1, a1), DecodeStatus(2, a2), DecodeStatus(4, a4)});
  };
  EXPECT_EQ(answers(0x12, 0x12, 0x12), Condition::OK);
  EXPECT_EQ(answers(0x12, 0x12, 0x1E), Condition::NearEnd);
  EXPECT_EQ(answers(0x1A, 0x32, 0x7E), Condition::PaperEnd);
  EXPECT_EQ(answers(0x12, 0x12, 0x72), Condition::PaperEnd);  // the sensor alone is enough
  EXPECT_EQ(answers(0x1A, 0x36, 0x7E), Condition::CoverOpen);
  EXPECT_EQ(answers(0x1A, 0x52, 0x12), Condition::Error);
  EXPECT_EQ(answers(0x1A, 0x12, 0x12), Condition::OK);  // offline with no cause given
  EXPECT_EQ(answers(0x12, 0xFF, 0x12), Condition::Unknown);
  EXPECT_EQ(answers(0xFF, 0x16, 0xFF), Condition::CoverOpen);
  EXPECT_EQ(Summarize({}), Condition::Unknown);
}

TEST(Status, SimulatedAnswersDecodeToTheirCondition) {
  for (Condition c : {Condition::OK, Condition::NearEnd, Condition::PaperEnd, Condition::CoverOpen,
                      Condition::Error}) {
    std::vector<StatusAnswer> answers;
    for (uint8_t n : kStatusRequests) answers.push_back(DecodeStatus(n, AnswerFor(c, n)));
    EXPECT_EQ(Summarize(answers), c) << ConditionWord(c);
    EXPECT_EQ(ConditionFromWord(ConditionWord(c)), c);
  }
  EXPECT_EQ(ConditionFromWord("silent"), std::nullopt);
  EXPECT_EQ(StatusRequest(4), "\x10\x04\x04"s);
}

TEST(StatusRequests, LeadingRequestsAreTakenOffTheJobInAnyChunking) {
  const std::string job = "\x1B@\x10\x04\x01text\x1DV\x01"s;  // a DLE EOT inside the job stays there
  const std::string stream = StatusRequest(1) + StatusRequest(2) + StatusRequest(4) + job;
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    for (size_t cut2 = cut; cut2 <= stream.size(); cut2 += 3) {
      StatusRequests split;
      std::string got;
      std::vector<uint8_t> requests;
      for (auto part : {stream.substr(0, cut), stream.substr(cut, cut2 - cut), stream.substr(cut2)})
        for (uint8_t n : split.Take(part, got)) requests.push_back(n);
      split.Finish(got);
      ASSERT_EQ(got, job) << cut << " " << cut2;
      ASSERT_EQ(requests, (std::vector<uint8_t>{1, 2, 4})) << cut << " " << cut2;
    }
  }
  // A connection that ends inside a request keeps its bytes.
  StatusRequests split;
  std::string got;
  EXPECT_EQ(split.Take("\x10\x04\x01\x10"s, got), (std::vector<uint8_t>{1}));
  split.Finish(got);
  EXPECT_EQ(got, "\x10");
}

}  // namespace
}  // namespace vv::printer
