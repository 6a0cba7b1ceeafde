#include "app/frame_stats.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

using namespace std::chrono_literals;

TEST(FrameStats, PercentilesByNearestRank) {
  std::vector<double> values;
  EXPECT_EQ(TFrameStats::Percentile(values, 50), 0);
  for (int i = 100; i >= 1; --i) values.push_back(i);
  EXPECT_EQ(TFrameStats::Percentile(values, 50), 50);
  EXPECT_EQ(TFrameStats::Percentile(values, 99), 99);
  EXPECT_EQ(TFrameStats::Percentile(values, 100), 100);
  std::vector<double> one = {7};
  EXPECT_EQ(TFrameStats::Percentile(one, 99), 7);
}

// A message's latency runs from its arrival to the end of the swap of the
// first frame drawn after it; the line sums up one second and starts again.
TEST(FrameStats, LatencyIsArrivalToTheNextSwap) {
  TFrameStats stats;
  const auto t = TFrameStats::TClock::now();
  stats.Report(t);
  stats.MessagesArrived(t + 10ms, 2);
  stats.MessagesArrived(t + 14ms, 1);
  stats.FrameDrawn(t + 15ms, t + 19ms);  // shows all three: 9, 9 and 5 ms
  stats.FrameDrawn(t + 40ms, t + 42ms);  // nothing waiting
  stats.MessagesArrived(t + 50ms, 1);
  stats.MessagesArrived(t + 52ms, 2, false);  // the view hidden: counted, not waited for
  stats.FrameDrawn(t + 60ms, t + 63ms);  // 13 ms
  EXPECT_EQ(stats.Report(t + 1s),
            "3.0 fps, frame 3.00 ms mean 4.00 ms max, 6 messages/s, latency p50 9.00 ms p99 13.00 ms max 13.00 ms");
  EXPECT_EQ(stats.Report(t + 2s), "0.0 fps, frame 0.00 ms mean 0.00 ms max, 0 messages/s, latency -");
}

}  // namespace
}  // namespace quillo
