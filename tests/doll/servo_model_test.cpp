#include "doll/servo_model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillo {
namespace {

TMotorMap MapOf(const std::string& entries) { return ParseMotorMap("{\"motors\": [" + entries + "]}", "map.json"); }

TMotion OneTrack(std::uint32_t motor, std::initializer_list<TMotionKey> keys) {
  TMotion motion;
  motion.Tracks.push_back({motor, "", keys});
  motion.Length = motion.LastKeyTime();
  return motion;
}

// The first time (in model steps) from which track 0 stays at `position`.
double ArrivalTime(const TServoMotion& servo, double position) {
  double arrived = -1;
  for (double t = 0; t <= servo.Settled() + 0.01; t += TServoMotion::kStep / 2)
    if (std::fabs(servo.Position(0, t) - position) > 1e-6)
      arrived = -1;
    else if (arrived < 0)
      arrived = t;
  return arrived;
}

TEST(ServoModel, AStepAtSpeed100Takes255Seconds100ths) {
  const TServoMotion servo(OneTrack(12, {{0.5, 0, TMotionCurve::Step}, {1, 255, TMotionCurve::Step}}),
                           MapOf(R"({"motor": 12, "position": "x", "speed": 100})"));
  EXPECT_NEAR(ArrivalTime(servo, 255), 1 + 2.55, 0.0015);
  EXPECT_NEAR(servo.Position(0, 1 + 1.0), 100, 0.1 + 1e-9);  // a straight line at 100 positions/s, from 1 s
  EXPECT_NEAR(servo.Settled(), 3.55, 0.0015);
}

// Speed changes by at most accel each step: speeding up, cruising, braking to
// arrive at rest, never beyond the target.
TEST(ServoModel, AccelBoundsTheChangeOfSpeed) {
  const TServoMotion servo(OneTrack(12, {{0, 0, TMotionCurve::Step}, {0.2, 255, TMotionCurve::Step}}),
                           MapOf(R"({"motor": 12, "position": "x", "speed": 100, "accel": 200})"));
  constexpr double dt = TServoMotion::kStep;
  double before = 0, most = 0, fastest = 0;
  for (double t = dt; t <= servo.Settled() + 0.1; t += dt) {
    const double speed = (servo.Position(0, t) - servo.Position(0, t - dt)) / dt;
    EXPECT_LE(std::fabs(speed - before), 200 * dt + 1e-6) << "at " << t;
    fastest = std::max(fastest, speed);
    most = std::max(most, servo.Position(0, t));
    before = speed;
  }
  EXPECT_NEAR(fastest, 100, 1e-6);
  EXPECT_LE(most, 255 + 0.01);
  // Half a second to full speed, 2.05 s at it, half a second to stop.
  EXPECT_NEAR(ArrivalTime(servo, 255), 0.2 + 3.05, 0.01);
  EXPECT_NEAR(servo.Position(0, 0.2 + 0.5), 25, 0.2);
}

// A curve the servo can follow is followed to the position, and nothing is
// said; a motor the map does not list follows any curve at once.
TEST(ServoModel, ACurveWithinTheLimitsIsFollowed) {
  TMotion motion = OneTrack(12, {{0, 127, TMotionCurve::Ease}, {2, 200, TMotionCurve::Smooth}, {3, 150, TMotionCurve::Smooth}});
  motion.Tracks.push_back({7, "", {{0, 0, TMotionCurve::Step}, {1, 255, TMotionCurve::Linear}}});
  const TServoMotion servo(motion, MapOf(R"({"motor": 12, "position": "x", "speed": 200, "accel": 400})"));
  EXPECT_TRUE(servo.Shortfalls().empty()) << servo.Shortfalls().front().Message();
  for (double t = 0; t <= 3.2; t += 0.0137) {
    EXPECT_NEAR(servo.Position(0, t), motion.Tracks[0].Sample(t), TServoMotion::kOff) << t;
    EXPECT_NEAR(servo.Position(1, t), motion.Tracks[1].Sample(t), 1e-4) << t;
  }
  EXPECT_TRUE(servo.AnyLimits());
  EXPECT_FALSE(TServoMotion(motion, TMotorMap()).AnyLimits());
}

TEST(ServoModel, ShortfallsSayWhatTheCurveNeedsAndWhere) {
  const TMotorMap map = MapOf(R"({"motor": 12, "position": "x", "min": 20, "max": 250, "speed": 200, "accel": 5000})");
  {  // Beyond the range (at any acceleration: a corner of a linear curve needs more than any servo has).
    const TServoMotion servo(OneTrack(12, {{0, 127, TMotionCurve::Linear}, {1, 300, TMotionCurve::Linear}, {2, 127}}),
                             MapOf(R"({"motor": 12, "position": "x", "min": 20, "max": 250, "speed": 200})"));
    ASSERT_EQ(servo.Shortfalls().size(), 1u);
    const TServoShortfall& s = servo.Shortfalls()[0];
    EXPECT_EQ(s.Kind, TServoShortfall::TKind::Range);
    EXPECT_EQ(s.Message(), "motor 12 needs position 300 at 1.00 s; its servo goes from 20 to 250");
    EXPECT_NEAR(servo.Position(0, 1), 250, 1e-6);
  }
  {  // Faster than the servo: 310 positions/s from 1.0 s.
    const TServoMotion servo(OneTrack(12, {{0, 30, TMotionCurve::Linear}, {1, 30, TMotionCurve::Linear}, {1.5, 185}}), map);
    ASSERT_EQ(servo.Shortfalls().size(), 1u);
    const TServoShortfall& s = servo.Shortfalls()[0];
    EXPECT_EQ(s.Kind, TServoShortfall::TKind::Speed);
    EXPECT_NEAR(s.Needed, 310, 1e-6);
    EXPECT_EQ(s.Can, 200);
    EXPECT_GE(s.Start, 1.0);
    EXPECT_NEAR(s.At, 1.0, 0.01);
    EXPECT_EQ(s.Message().substr(0, 29), "motor 12 needs 310 positions/");
    EXPECT_GT(s.End, 1.5);  // it catches up after the curve has stopped
  }
  {  // A corner sharper than the servo speeds up.
    const TServoMotion servo(OneTrack(12, {{0, 30, TMotionCurve::Linear}, {1, 30, TMotionCurve::Linear}, {2, 230}}),
                             MapOf(R"({"motor": 12, "position": "x", "speed": 250, "accel": 100})"));
    ASSERT_EQ(servo.Shortfalls().size(), 1u);
    EXPECT_EQ(servo.Shortfalls()[0].Kind, TServoShortfall::TKind::Accel);
    EXPECT_NEAR(servo.Shortfalls()[0].At, 1.0, 0.01);
  }
  {  // Catching up after a shortfall, the servo passes the curve: the same place, not another.
    const TServoMotion servo(
        OneTrack(12, {{0, 127, TMotionCurve::Smooth}, {1, 200, TMotionCurve::Smooth}, {1.2, 100, TMotionCurve::Smooth},
                      {2, 127, TMotionCurve::Smooth}}),
        MapOf(R"({"motor": 12, "position": "x", "speed": 200, "accel": 2000})"));
    ASSERT_EQ(servo.Shortfalls().size(), 1u) << servo.Shortfalls().back().Message();
    EXPECT_EQ(servo.Shortfalls()[0].Kind, TServoShortfall::TKind::Speed);
    EXPECT_GT(servo.Shortfalls()[0].End, 1.5);
  }
  struct Case {
    TServoShortfall::TKind Kind;
    const char* Message;
  };
  for (const Case& c : {Case{TServoShortfall::TKind::Speed, "motor 12 needs 310 positions/s at 1.20 s; its servo does 200"},
                        Case{TServoShortfall::TKind::Accel, "motor 12 needs 310 positions/s² at 1.20 s; its servo does 200"},
                        Case{TServoShortfall::TKind::Range, "motor 12 needs position 310 at 1.20 s; its servo goes from 0 to 250"}}) {
    TServoShortfall s;
    s.Motor = 12, s.Kind = c.Kind, s.At = 1.2, s.Needed = 310.4, s.Can = 200, s.Min = 0, s.Max = 250;
    EXPECT_EQ(s.Message(), c.Message);
  }
}

// Trim and invert change what is sent, not the servo's position.
TEST(ServoModel, TrimAndInvertApplyWhenSending) {
  TServoLimits limits;
  EXPECT_FALSE(limits.Any());
  EXPECT_EQ(limits.Sent(99.5, 127), 100);
  limits.Trim = 5;
  EXPECT_EQ(limits.Sent(100, 127), 105);
  limits.Invert = true;
  EXPECT_EQ(limits.Sent(100, 127), 159);
  EXPECT_EQ(limits.Sent(0, 127.5), 260);
  EXPECT_EQ(limits.Sent(1e300, 127), std::numeric_limits<std::int32_t>::min());
  // Whole positions: the nearest, held within 32 bits.
  EXPECT_EQ(WholePosition(2.5), 3);
  EXPECT_EQ(WholePosition(-2.5), -3);
  EXPECT_EQ(WholePosition(1e12), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(WholePosition(std::nan("")), std::numeric_limits<std::int32_t>::min());
  EXPECT_TRUE(limits.Any());
  const TServoMotion servo(OneTrack(3, {{0, 100}}), MapOf(R"({"motor": 3, "position": "x", "trim": -7, "invert": true})"));
  EXPECT_EQ(servo.Position(0, 0), 100);
  EXPECT_EQ(servo.Sent(0, 0), 147);
}

// At most `rate` updates a second, a motor only when what it is sent changes,
// on until every servo has arrived.
TEST(ServoModel, MessagesAreChangesAtTheRateUntilTheServosArrive) {
  TMotion motion = OneTrack(1, {{0, 0, TMotionCurve::Step}, {0.1, 50, TMotionCurve::Step}});
  motion.Tracks.push_back({2, "", {{0, 127}}});
  const TServoMotion servo(motion, MapOf(R"({"motor": 1, "position": "x", "speed": 100})"));
  const std::vector<TTimedMotorMessage> messages = ServoMessages(servo, 50);
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0].Seconds, 0);
  EXPECT_EQ(messages[1].Seconds, 0);
  EXPECT_EQ(messages[1].Message.Motor, 2u);
  EXPECT_EQ(messages[1].Message.Position, 127);
  double before = 0;
  for (std::size_t i = 2; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].Message.Motor, 1u);  // motor 2 never changes
    EXPECT_GE(messages[i].Seconds - before, 0.02 - 1e-9);
    before = messages[i].Seconds;
  }
  EXPECT_EQ(messages.back().Message.Position, 50);
  EXPECT_NEAR(messages.back().Seconds, 0.6, 0.021);  // 0.1 s + 50 positions at 100/s
}

}  // namespace
}  // namespace quillo
