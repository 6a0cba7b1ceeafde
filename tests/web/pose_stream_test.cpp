// The pose stream's coalescing, its rate and its bounded queue, with a clock
// of the test's own.
#include "web/pose_stream.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quillo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::shared_ptr<const TPoseFrame> Frame(std::uint64_t seq, float angle, std::int32_t motor = 127,
                                        std::optional<TWebClock::time_point> arrival = std::nullopt) {
  auto frame = std::make_shared<TPoseFrame>();
  frame->Seq = seq;
  frame->Arrival = arrival;
  frame->Bones = {{{0, 0, 0}, {0, 0, 0, 1}}, {{1, 0, 0}, {0, 0, angle, 1}}, {{0, 2, 0}, {0, 0, 0, 1}}};
  frame->Motors = {{3, motor}};
  return frame;
}

TEST(PoseStream, FirstEverythingThenWhatChanged) {
  TPoseStream stream(60);
  const TWebClock::time_point t0{};
  stream.AddClient(1);
  EXPECT_FALSE(stream.Next(1, t0));  // nothing published yet
  stream.Publish(Frame(1, 0));
  const json first = json::parse(*stream.Next(1, t0));
  EXPECT_EQ(first["seq"], 1);
  EXPECT_EQ(first["bones"].size(), 3u);
  EXPECT_EQ(first["position"], json::array({0, 0, 0}));
  EXPECT_EQ(first["motors"], json::parse("[[3,127]]"));
  stream.Written(1, t0);
  EXPECT_FALSE(stream.Next(1, t0 + 1s));  // up to date
  stream.Publish(Frame(2, 0.5f, 200));
  const json second = json::parse(*stream.Next(1, t0 + 1s));
  ASSERT_EQ(second["bones"].size(), 1u);  // bone 1 alone moved
  EXPECT_EQ(second["bones"][0][0], 1);
  EXPECT_FLOAT_EQ(second["bones"][0][6].get<float>(), 0.5f);
  EXPECT_FALSE(second.contains("position"));  // unchanged
  EXPECT_EQ(second["motors"], json::parse("[[3,200]]"));
}

TEST(PoseStream, AtMostMaxRateAMessage) {
  TPoseStream stream(60);
  const TWebClock::time_point t0{};
  stream.AddClient(7);
  stream.Publish(Frame(1, 0));
  ASSERT_TRUE(stream.Next(7, t0));
  stream.Written(7, t0);
  stream.Publish(Frame(2, 0.1f));
  EXPECT_FALSE(stream.Next(7, t0 + 10ms));  // a sixtieth of a second has not passed
  const std::optional<TWebClock::time_point> due = stream.Due(7);
  ASSERT_TRUE(due);
  const double waited = std::chrono::duration<double, std::milli>(*due - t0).count();
  EXPECT_NEAR(waited, 1000.0 / 60, 0.01);
  EXPECT_TRUE(stream.Next(7, *due));
}

// A client that does not finish writing gets nothing more; when it does, the
// newest pose, with every change of the poses it missed, and no queue built up.
TEST(PoseStream, ASlowClientGetsTheLatestPoseOnly) {
  TPoseStream stream(60);
  TWebClock::time_point now{};
  stream.AddClient(1);
  stream.AddClient(2);
  stream.Publish(Frame(1, 0));
  ASSERT_TRUE(stream.Next(1, now));
  ASSERT_TRUE(stream.Next(2, now));
  stream.Written(2, now);  // client 1 stays busy
  int sentToFast = 0;
  for (std::uint64_t seq = 2; seq <= 100; ++seq) {
    now += 20ms;
    stream.Publish(Frame(seq, 0.01f * static_cast<float>(seq), static_cast<std::int32_t>(seq)));
    EXPECT_FALSE(stream.Next(1, now));  // its message is still being written: nothing waits for it
    EXPECT_FALSE(stream.Due(1));
    if (stream.Next(2, now)) {
      ++sentToFast;
      stream.Written(2, now);
    }
  }
  EXPECT_EQ(sentToFast, 99);  // 50 a second is below the rate: every pose
  stream.Written(1, now);
  const json caughtUp = json::parse(*stream.Next(1, now));
  EXPECT_EQ(caughtUp["seq"], 100);
  ASSERT_EQ(caughtUp["bones"].size(), 1u);
  EXPECT_FLOAT_EQ(caughtUp["bones"][0][6].get<float>(), 1.0f);
  EXPECT_EQ(caughtUp["motors"], json::parse("[[3,100]]"));
  stream.RemoveClient(1);
  EXPECT_EQ(stream.Clients(), 1u);
}

// Pages at the same pose are sent one text, made once; a page that joins
// later is sent everything, and one that missed a pose every change since.
TEST(PoseStream, PagesAtTheSamePoseShareOneMessage) {
  TPoseStream stream(60);
  TWebClock::time_point now{};
  for (int page = 1; page <= 3; ++page) stream.AddClient(page);
  stream.Publish(Frame(1, 0));
  for (int page = 1; page <= 3; ++page) {
    ASSERT_TRUE(stream.Next(page, now));
    stream.Written(page, now);
  }
  now += 20ms;
  stream.Publish(Frame(2, 0.5f, 200));
  const std::shared_ptr<const std::string> one = stream.Next(1, now), two = stream.Next(2, now);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one.get(), two.get());  // the same text, not a copy
  EXPECT_EQ(json::parse(*one)["bones"].size(), 1u);
  stream.AddClient(4);  // joins now: everything
  const json joined = json::parse(*stream.Next(4, now));
  EXPECT_EQ(joined["bones"].size(), 3u);
  EXPECT_TRUE(joined.contains("position"));
  // Page 3 skipped pose 2; pose 3 changes bone 1 back and the motor again.
  stream.Written(1, now);
  now += 20ms;
  stream.Publish(Frame(3, 0, 127));
  const json fromTwo = json::parse(*stream.Next(1, now));
  const json fromOne = json::parse(*stream.Next(3, now));
  EXPECT_EQ(fromTwo["bones"].size(), 1u);
  EXPECT_EQ(fromTwo["motors"], json::parse("[[3,127]]"));
  EXPECT_EQ(fromOne["bones"].size(), 0u);  // pose 3 is pose 1 again for page 3
  EXPECT_FALSE(fromOne.contains("motors"));
}

// Sends client `page` the newest pose at `now` and finishes writing it.
void SendAt(TPoseStream& stream, int page, TWebClock::time_point now) {
  ASSERT_TRUE(stream.Next(page, now));
  stream.Written(page, now);
}

TEST(PoseStream, LatencyFromTheDatagramToTheScreen) {
  TPoseStream stream(60);
  const TWebClock::time_point t0{};
  stream.AddClient(1, t0);
  stream.Publish(Frame(1, 0, 127, t0));
  SendAt(stream, 1, t0 + 1ms);
  EXPECT_NEAR(*stream.Shown(1, 1, t0 + 20ms), 20.0, 1e-9);
  stream.Publish(Frame(2, 0.1f, 127));  // from a page's slider: no datagram behind it...
  SendAt(stream, 1, t0 + 21ms);
  EXPECT_FALSE(stream.Shown(1, 2, t0 + 30ms));  // ... so no latency
  EXPECT_FALSE(stream.Shown(1, 99, t0 + 30ms));  // a pose never published
  stream.Publish(Frame(3, 0.2f, 127, t0 + 5ms));
  SendAt(stream, 1, t0 + 40ms);
  EXPECT_NEAR(*stream.Shown(1, 3, t0 + 45ms), 40.0, 1e-9);
  EXPECT_EQ(stream.ShownLatency().Size(), 2u);
  EXPECT_NEAR(stream.ShownLatency().Percentile(0), 20.0, 1e-9);
  EXPECT_NEAR(stream.ShownLatency().Percentile(100), 40.0, 1e-9);
}

// What a page reports cannot move the figures: a pose it was not sent, one
// reported again, a report for a client that left, and a pose older than
// the page (its first message may carry a pose from long ago) are not taken.
TEST(PoseStream, OnlyPosesAPageWasSentCountOnceEachAndOnlySinceItJoined) {
  TPoseStream stream(60);
  const TWebClock::time_point t0{};
  stream.AddClient(1, t0);
  stream.Publish(Frame(1, 0, 127, t0));
  stream.Publish(Frame(2, 0.1f, 127, t0 + 1ms));  // never sent to anyone
  SendAt(stream, 1, t0 + 2ms);                    // client 1 gets pose 2
  EXPECT_FALSE(stream.Shown(1, 1, t0 + 3ms));     // not sent to it
  EXPECT_FALSE(stream.Shown(2, 2, t0 + 3ms));     // no such client
  EXPECT_TRUE(stream.Shown(1, 2, t0 + 3ms));
  for (int again = 0; again < 1000; ++again) EXPECT_FALSE(stream.Shown(1, 2, t0 + 10s));  // once only
  EXPECT_EQ(stream.ShownLatency().Size(), 1u);

  // A page that joins 10 s after the last datagram: its first pose is old.
  stream.AddClient(3, t0 + 10s);
  SendAt(stream, 3, t0 + 10s);
  EXPECT_FALSE(stream.Shown(3, 2, t0 + 10s + 5ms));
  EXPECT_EQ(stream.SentLatency().Size(), 1u);  // client 1's write alone
  stream.Publish(Frame(3, 0.2f, 127, t0 + 10s + 10ms));
  SendAt(stream, 3, t0 + 10s + 20ms);
  EXPECT_NEAR(*stream.Shown(3, 3, t0 + 10s + 30ms), 20.0, 1e-6);
  EXPECT_LT(stream.ShownLatency().Percentile(100), 100.0);
}

// A page that never reports keeps at most a few poses waiting: the oldest go.
TEST(PoseStream, UnreportedPosesAreBounded) {
  TPoseStream stream(60);
  TWebClock::time_point now{};
  stream.AddClient(1, now);
  for (std::uint64_t seq = 1; seq <= 100; ++seq) {
    stream.Publish(Frame(seq, 0.01f * static_cast<float>(seq), 127, now));
    SendAt(stream, 1, now);
    now += 20ms;
  }
  EXPECT_FALSE(stream.Shown(1, 100 - TPoseStream::kUnshown, now));  // forgotten
  EXPECT_TRUE(stream.Shown(1, 100 - TPoseStream::kUnshown + 1, now));
  EXPECT_FALSE(stream.Shown(1, 100 - TPoseStream::kUnshown + 1, now));
  EXPECT_TRUE(stream.Shown(1, 100, now));
}

// The server's share: from the datagram to the pose written to the socket.
TEST(PoseStream, LatencyFromTheDatagramToTheSocket) {
  TPoseStream stream(60);
  const TWebClock::time_point t0{};
  stream.AddClient(1);
  stream.Publish(Frame(1, 0, 127, t0));
  ASSERT_TRUE(stream.Next(1, t0 + 1ms));
  stream.Written(1, t0 + 3ms);
  stream.Publish(Frame(2, 0.5f, 127));  // no datagram behind it: no sample
  ASSERT_TRUE(stream.Next(1, t0 + 20ms));
  stream.Written(1, t0 + 21ms);
  stream.Written(5, t0 + 21ms);  // a client that left meanwhile
  EXPECT_EQ(stream.SentLatency().Size(), 1u);
  EXPECT_NEAR(stream.SentLatency().Percentile(50), 3.0, 1e-9);
  EXPECT_EQ(stream.ShownLatency().Size(), 0u);
}

TEST(LatencyWindow, PercentilesOfTheLastSamples) {
  TLatencyWindow window;
  EXPECT_EQ(window.Percentile(99), 0.0);  // none yet
  for (int ms = 1; ms <= 10050; ++ms) window.Add(ms);
  EXPECT_EQ(window.Size(), 10000u);  // the oldest 50 gone
  EXPECT_EQ(window.Percentile(0), 51.0);
  EXPECT_EQ(window.Percentile(100), 10050.0);
  EXPECT_NEAR(window.Percentile(50), 5050.0, 1.0);
  EXPECT_EQ(window.Percentile(250), 10050.0);  // clamped
}

}  // namespace
}  // namespace quillo
