/*
 * Checks the frame text, then drives the hub through its public calls: open streams, publish, and
 * read what Next returns. The timeouts given to Next are upper limits, so a stream with a frame
 * waiting, or one that has ended, answers at once.
 */
#include "webui/event_hub.h"

#include <gtest/gtest.h>

#include <thread>

namespace vv::webui {
namespace {

using namespace std::chrono_literals;

TEST(EventFrame, OneDataLinePerPayloadLine) {
  EXPECT_EQ(EventFrame("state", R"({"a":1})"), "event: state\ndata: {\"a\":1}\n\n");
  EXPECT_EQ(EventFrame("navigate", "a\r\nb\nc"), "event: navigate\ndata: a\ndata: b\ndata: c\n\n");
  EXPECT_EQ(EventFrame("x", ""), "event: x\ndata: \n\n");
}

TEST(EventHub, EveryStreamGetsEveryEventInOrder) {
  EventHub hub;
  auto a = hub.Open(), b = hub.Open();
  hub.Publish("state", "1");
  hub.Publish("state", "2");
  for (auto& s : {a, b}) EXPECT_EQ(s->Next(1s), "event: state\ndata: 1\n\nevent: state\ndata: 2\n\n");
  EXPECT_EQ(a->Next(10ms), "") << "nothing new: the wait times out";
}

TEST(EventHub, WhatIsPublishedWhenAStreamOpensReachesIt) {
  EventHub hub;
  auto early = hub.Open();
  // Set after early opened, so it runs once, for late; early receives the event as well because
  // Publish reaches all open streams.
  hub.OnOpen([&] { hub.Publish("navigate", "\"about\""); });
  auto late = hub.Open();
  EXPECT_EQ(late->Next(1s), "event: navigate\ndata: \"about\"\n\n");
  EXPECT_EQ(early->Next(1s), "event: navigate\ndata: \"about\"\n\n");
}

TEST(EventHub, AWaitingStreamWakesForAnEvent) {
  EventHub hub;
  auto s = hub.Open();
  std::thread later([&] {
    std::this_thread::sleep_for(20ms);
    hub.Publish("navigate", "\"home\"");
  });
  // Passes in either order: a frame published before the wait begins satisfies its condition at
  // once.
  EXPECT_EQ(s->Next(5s), "event: navigate\ndata: \"home\"\n\n");
  later.join();
}

TEST(EventHub, StalledAndSurplusStreamsAreEndedOthersGoOn) {
  EventHub hub;
  auto stalled = hub.Open();
  auto reader = hub.Open();
  // Runs 257 times: 256 frames fill the stalled queue and the last one ends it, while reader
  // empties its own each round.
  for (size_t i = 0; i <= EventHub::kMaxQueued; ++i) {
    hub.Publish("state", std::to_string(i));
    ASSERT_TRUE(reader->Next(1s).has_value());
  }
  EXPECT_EQ(stalled->Next(1s), std::nullopt) << "a page that stopped reading is cut off";

  hub.Drop(stalled);
  std::vector<std::shared_ptr<EventHub::Stream>> more;
  // Seven more streams join reader to make eight, leaving reader the oldest and so the one that
  // the next Open ends.
  for (size_t i = 1; i < EventHub::kMaxStreams; ++i) more.push_back(hub.Open());
  EXPECT_EQ(hub.Streams(), EventHub::kMaxStreams);
  auto newest = hub.Open();
  EXPECT_EQ(hub.Streams(), EventHub::kMaxStreams);
  EXPECT_EQ(reader->Next(1s), std::nullopt) << "the oldest stream makes room";
  hub.Publish("state", "x");
  EXPECT_EQ(newest->Next(1s), "event: state\ndata: x\n\n");

  hub.Close();
  EXPECT_EQ(newest->Next(1s), std::nullopt);
  EXPECT_EQ(hub.Open(), nullptr);
}

}  // namespace
}  // namespace vv::webui
