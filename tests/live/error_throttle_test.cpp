#include "live/error_throttle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillo {
namespace {

using std::chrono::milliseconds;

struct Throttle : ::testing::Test {
  TErrorThrottle throttle;
  TErrorThrottle::TClock::time_point start = TErrorThrottle::TClock::now();
  TErrorThrottle::TClock::time_point At(int ms) const { return start + milliseconds(ms); }
  // Every line printed for `message` reported at the given times, flushes included.
  std::vector<std::string> Lines(const std::string& message, const std::vector<int>& times) {
    std::vector<std::string> lines;
    for (int ms : times) {
      if (auto line = throttle.Report(message, At(ms))) lines.push_back(*line);
      for (const std::string& flushed : throttle.Flush(At(ms))) lines.push_back(flushed);
    }
    return lines;
  }
};

TEST_F(Throttle, AStormIsSaidOnceThenCountedAtMostOnceASecond) {
  std::vector<int> storm;
  for (int ms = 0; ms < 2000; ms += 2) storm.push_back(ms);  // 1,000 reports in 2 s
  std::vector<std::string> lines = Lines("Bone 25 has no entry", storm);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Bone 25 has no entry");
  EXPECT_EQ(lines[1], "Bone 25 has no entry (repeated 500 times)");  // the repeats of the first second
  // The storm ends: the rest is counted by the flush a second after that line.
  EXPECT_TRUE(throttle.Flush(At(1999)).empty());
  EXPECT_EQ(throttle.Flush(At(2000)), std::vector<std::string>{"Bone 25 has no entry (repeated 499 times)"});
  // Quiet for a second: said again in full.
  EXPECT_EQ(throttle.Report("Bone 25 has no entry", At(3100)), "Bone 25 has no entry");
}

TEST_F(Throttle, DifferentMessagesAreEachSaid) {
  EXPECT_EQ(throttle.Report("a", At(0)), "a");
  EXPECT_EQ(throttle.Report("b", At(1)), "b");
  EXPECT_FALSE(throttle.Report("a", At(2)));
  EXPECT_EQ(throttle.Report("a", At(1002)), "a (repeated 2 times)");
  EXPECT_EQ(throttle.Flush(At(1002)), std::vector<std::string>{});  // b never repeated
}

TEST_F(Throttle, NoAlertWhileOneIsUpOrSoonAfterTheSameWasDismissed) {
  EXPECT_TRUE(throttle.MayAlert("a", At(0)));
  throttle.AlertRaised();
  EXPECT_FALSE(throttle.MayAlert("a", At(10)));
  EXPECT_FALSE(throttle.MayAlert("b", At(10)));
  throttle.AlertDismissed("a", At(1000));
  EXPECT_FALSE(throttle.MayAlert("a", At(1000 + 4999)));
  EXPECT_TRUE(throttle.MayAlert("b", At(1001)));
  EXPECT_TRUE(throttle.MayAlert("a", At(1000 + 5000)));
}

}  // namespace
}  // namespace quillo
