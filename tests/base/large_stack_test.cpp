#include "base/large_stack.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace quillo {
namespace {

// Recursion `depth` deep with a kilobyte on each frame.
int Deep(int depth) {
  volatile char frame[1024];
  frame[0] = 1;
  if (depth == 0) return 0;
  const int below = Deep(depth - 1);
  return below + frame[0];  // the frame is read after the call: no tail call
}

// 200 MB of frames: far past a thread's usual 8 MiB, within the large stack;
// on its own thread; what it throws is thrown to the caller.
TEST(LargeStack, DeepRecursionRunsAndErrorsComeBack) {
  int result = -1;
  std::thread::id ran;
  RunOnLargeStack([&] {
    ran = std::this_thread::get_id();
    result = Deep(200000);
  });
  EXPECT_EQ(result, 200000);
  EXPECT_NE(ran, std::this_thread::get_id());
  EXPECT_THROW(RunOnLargeStack([] { throw std::runtime_error("from the reader"); }), std::runtime_error);
}

}  // namespace
}  // namespace quillo
