// The read budget of a peer, on a clock of the test's own.
#include "web/rate_budget.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

using namespace std::chrono_literals;
using TClock = TRateBudget::TClock;

TEST(RateBudget, ABurstOfRateThenRateASecond) {
  const TClock::time_point t0{};
  TRateBudget budget(10, t0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(budget.Take(t0), TClock::duration::zero()) << i;
  EXPECT_EQ(budget.Take(t0), 100ms);  // the 11th waits a tenth of a second
  EXPECT_EQ(budget.Take(t0 + 100ms), 100ms);  // and so does each one after
  // A quiet second fills it again, to the burst and no more.
  const TClock::time_point later = t0 + 10s;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(budget.Take(later), TClock::duration::zero()) << i;
  EXPECT_GT(budget.Take(later), TClock::duration::zero());
}

}  // namespace
}  // namespace quillo
