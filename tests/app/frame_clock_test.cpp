#include "app/frame_clock.h"

#include <gtest/gtest.h>

#include "app/doll_scene.h"
#include "doll/motor_link.h"

namespace quillo {
namespace {

using namespace std::chrono_literals;
using TTime = TFrameClock::TTime;

const TTime t0 = TFrameClock::TClock::now();

// Idle: after the first frame nothing is due and no step is wanted at all.
TEST(FrameClock, IdleWantsNoSteps) {
  TFrameClock clock(60, t0);
  ASSERT_TRUE(clock.NextStep());
  EXPECT_TRUE(clock.Step(t0));  // the first frame
  EXPECT_FALSE(clock.NextStep());
  EXPECT_FALSE(clock.Step(t0 + 1s));  // a stray step draws nothing
  EXPECT_FALSE(clock.NextStep());
}

// A message: a frame at once when the last one is an interval old, else at
// the end of the interval; several messages in between make one frame.
TEST(FrameClock, AMessageDrawsAsSoonAsTheCapAllows) {
  TFrameClock clock(50, t0);  // 20 ms
  clock.Step(t0);
  clock.Invalidate();
  EXPECT_EQ(*clock.NextStep(), t0 + 20ms);
  EXPECT_FALSE(clock.Step(t0 + 5ms));  // too early: still due
  clock.Invalidate();
  EXPECT_EQ(*clock.NextStep(), t0 + 20ms);
  EXPECT_TRUE(clock.Step(t0 + 20ms));
  EXPECT_FALSE(clock.NextStep());
  clock.Invalidate();  // long after the last frame: at once
  EXPECT_LE(*clock.NextStep(), t0 + 1s);
  EXPECT_TRUE(clock.Step(t0 + 1s));
}

// Playing: a frame every interval while it plays, none after.
TEST(FrameClock, AnAnimationStepsEveryInterval) {
  TFrameClock clock(60, t0);
  clock.Step(t0);
  clock.SetPlaying(true);
  TTime now = t0;
  int frames = 0;
  for (int i = 0; i < 200; ++i) {
    now = *clock.NextStep();
    frames += clock.Step(now) ? 1 : 0;
  }
  EXPECT_EQ(frames, 200);  // every step it asks for draws
  EXPECT_NEAR(std::chrono::duration<double>(now - t0).count(), 200.0 / 60, 0.01);
  clock.SetPlaying(false);
  EXPECT_FALSE(clock.NextStep());
}

// Hidden: nothing drawn, nothing wanted; the frame that was due comes when shown.
TEST(FrameClock, HiddenDrawsNothingUntilShown) {
  TFrameClock clock(60, t0);
  clock.Step(t0);
  clock.SetVisible(false);
  clock.Invalidate();
  clock.SetPlaying(true);
  EXPECT_FALSE(clock.NextStep());
  EXPECT_FALSE(clock.Step(t0 + 1s));
  clock.SetVisible(true);
  ASSERT_TRUE(clock.NextStep());
  EXPECT_TRUE(clock.Step(t0 + 2s));
}

// No cap: every due frame at once, also back to back while playing.
TEST(FrameClock, WithoutACapFramesComeAtOnce) {
  TFrameClock clock(0, t0);
  clock.Step(t0);
  clock.Invalidate();
  EXPECT_EQ(*clock.NextStep(), t0);
  EXPECT_TRUE(clock.Step(t0 + 1ms));
  clock.SetPlaying(true);
  EXPECT_TRUE(clock.Step(t0 + 1ms));
  EXPECT_TRUE(clock.Step(t0 + 1ms));
}

// The state that hung: following a model that does not move. A step that
// draws nothing never leaves a step due at or before its own time, so steps
// cannot follow each other without a frame; once the followed model moves
// (a position motor), one frame shows it.
TEST(FrameClock, FollowingAStillModelWantsNoSteps) {
  TDollScene scene;
  TFrameClock clock(60, t0);
  clock.Step(t0);
  scene.SetFollow(true);
  TTime now = t0;
  for (int i = 0; i < 1000; ++i) {  // what the window's step does
    now += 1ms;
    if (scene.FollowStep()) clock.Invalidate();
    const bool drawn = clock.Step(now);
    const std::optional<TTime> next = clock.NextStep();
    ASSERT_TRUE(drawn || !next || *next > now) << "a step due again at once without a frame, step " << i;
  }
  EXPECT_FALSE(clock.NextStep());
  SetModelPosition(scene.Actor1, 0, 50);  // a position motor
  ASSERT_TRUE(scene.FollowStep());
  clock.Invalidate();
  EXPECT_TRUE(clock.Step(now + 1s));
  EXPECT_FALSE(scene.FollowStep());
  EXPECT_FALSE(clock.NextStep());
}

// The caption's rate: frames over the time measured, never above the cap.
TEST(FrameClock, TheRateIsFramesOverTimeAndNeverAboveTheCap) {
  TFrameClock clock(60, t0);
  clock.Step(t0 + 5ms);
  clock.Invalidate();
  clock.Step(t0 + 30ms);  // two frames 25 ms apart: no 80 FPS
  EXPECT_DOUBLE_EQ(clock.Rate(t0 + 1s), 2.0);
  clock.ResetRate(t0 + 1s);
  EXPECT_EQ(clock.Rate(t0 + 2s), 0.0);
  clock.SetPlaying(true);
  TTime now = t0 + 1s;
  while (now < t0 + 2s) {
    now = *clock.NextStep();
    clock.Step(now);
  }
  EXPECT_LE(clock.Rate(now), 60.0);
  EXPECT_GT(clock.Rate(now), 59.0);
}

}  // namespace
}  // namespace quillo
