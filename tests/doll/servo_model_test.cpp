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

// The model as it is defined, a step at a time with every step kept: what
// the model's strides over followable stretches must agree with.
std::vector<double> SteppedPositions(const TMotionTrack& curve, const TServoLimits& limits, std::size_t steps) {
  constexpr double dt = TServoMotion::kStep;
  std::vector<double> positions;
  double before = limits.Clamp(curve.Sample(0)), position = before, velocity = 0;
  positions.push_back(position);
  for (std::size_t k = 1; k < steps; ++k) {
    const double target = limits.Clamp(curve.Sample(static_cast<double>(k) * dt));
    const double follow = (target - before) / dt, behind = before - position;
    double catchUp = behind / dt;
    if (std::isfinite(limits.Accel)) {
      const double a = limits.Accel * dt;
      catchUp = std::copysign(std::min(std::fabs(catchUp), (std::sqrt(a * a + 8 * a * std::fabs(behind) / dt) - a) / 2), behind);
    }
    double wanted = std::clamp(follow + catchUp, -limits.Speed, limits.Speed);
    if (std::isfinite(limits.Accel))
      wanted = std::clamp(wanted, velocity - limits.Accel * dt, velocity + limits.Accel * dt);
    velocity = wanted;
    position += velocity * dt;
    before = target;
    positions.push_back(position);
  }
  return positions;
}

// Striding over what the servo can follow changes nothing: every step is
// where stepping puts it, for each curve kind, with and without limits that
// bite, and what is kept grows with the keys, not with the length.
TEST(ServoModel, StridesAgreeWithStepping) {
  TMotion motion;
  const TMotionCurve kinds[] = {TMotionCurve::Linear, TMotionCurve::Smooth, TMotionCurve::Ease, TMotionCurve::Step};
  for (std::uint32_t motor = 0; motor < 4; ++motor) {
    TMotionTrack& track = motion.Track(motor);
    for (int k = 0; k < 40; ++k)  // uneven times and sizes
      track.Keys.push_back({0.3 + k * 0.5 + (k % 3) * 0.11, 127 + ((k * 37 + static_cast<int>(motor) * 11) % 90) - 45.0,
                            kinds[(k + motor) % 4]});
  }
  // Keys a tenth of a second apart, whose times in steps round either way,
  // "step" curves jumping at each: a stride never reaches into a key's step.
  TMotionTrack& tenths = motion.Track(4);
  for (int k = 0; k < 400; ++k) tenths.Keys.push_back({0.1 * k, k % 2 ? 60.0 : 190.0, TMotionCurve::Step});
  motion.Length = motion.LastKeyTime() + 0.5;
  const TMotorMap map = MapOf(R"({"motor": 0, "position": "x", "speed": 150, "accel": 3000},
                                 {"motor": 4, "position": "x", "speed": 30000, "accel": 3e6},
                                 {"motor": 1, "position": "x", "speed": 90},
                                 {"motor": 2, "position": "x", "min": 100, "max": 150, "accel": 800})");
  const TServoMotion servo(motion, map);
  std::size_t agree = 0;
  for (std::size_t track = 0; track < motion.Tracks.size(); ++track) {
    const TMotorMapEntry* entry = map.Find(motion.Tracks[track].Motor);
    const TServoLimits limits = entry != nullptr ? entry->Servo : TServoLimits{};
    const std::vector<double> stepped =
        SteppedPositions(motion.Tracks[track], limits, static_cast<std::size_t>(servo.Settled() / TServoMotion::kStep));
    for (std::size_t k = 0; k < stepped.size(); ++k) {
      const double model = servo.Position(track, static_cast<double>(k) * TServoMotion::kStep);
      ASSERT_NEAR(model, stepped[k], 1e-6) << "track " << track << " step " << k;
      ++agree;
    }
  }
  EXPECT_GT(agree, 5 * 20'000u);
  // Steps on the curves are not kept: fewer kept than stepped, limits biting.
  EXPECT_LT(servo.KeptSamples(), agree / 2);
  EXPECT_GT(servo.KeptSamples(), 0u);
}

// A long motion costs its keys: an hour of 22 tracks, a key every 3 s each,
// within limits the curves keep to, keeps nothing but the curves.
TEST(ServoModel, AnHourLongMotionKeepsItsKeysNotItsMilliseconds) {
  TMotion motion;
  for (std::uint32_t motor = 0; motor < 22; ++motor) {
    TMotionTrack& track = motion.Track(motor);
    for (int k = 0; k <= 1200; ++k) track.Keys.push_back({k * 3.0, 127 + ((k * 29 + static_cast<int>(motor)) % 60) - 30.0, TMotionCurve::Smooth});
  }
  motion.Length = 3600;
  std::string entries;
  for (int motor = 0; motor < 22; ++motor)
    entries += (motor ? "," : "") + std::string(R"({"motor": )") + std::to_string(motor) + R"(, "position": "x", "speed": 200, "accel": 1000})";
  const TServoMotion servo(motion, MapOf(entries));
  EXPECT_TRUE(servo.Shortfalls().empty()) << servo.Shortfalls().front().Message();
  EXPECT_LT(servo.KeptSamples(), 22 * 1200u);  // a per-millisecond model keeps 79 million
  EXPECT_NEAR(servo.Position(5, 1800.7), motion.Tracks[5].Sample(1800.7), 1e-9);
}

// An edit runs again only the tracks it changed; the result is the same as
// a model run afresh.
TEST(ServoModel, AnUpdateRunsOnlyTheTracksThatChanged) {
  TMotion motion = OneTrack(1, {{0, 0, TMotionCurve::Step}, {0.5, 200}});
  motion.Tracks.push_back({2, "", {{0, 100}, {1, 50}}});
  motion.Tracks.push_back({3, "", {{0, 10}, {0.2, 250}}});
  const TMotorMap map = MapOf(R"({"motor": 1, "position": "x", "speed": 100}, {"motor": 3, "position": "x", "speed": 300})");
  TServoMotion servo(motion, map);
  motion.Tracks[1].Keys[1].Position = 60;
  EXPECT_EQ(servo.Update(motion, map), 1u);
  EXPECT_EQ(servo.Update(motion, map), 0u);
  std::swap(motion.Tracks[0], motion.Tracks[2]);  // reordered: nothing to run
  EXPECT_EQ(servo.Update(motion, map), 0u);
  const TServoMotion fresh(motion, map);
  ASSERT_EQ(servo.Shortfalls().size(), fresh.Shortfalls().size());
  for (std::size_t i = 0; i < fresh.Shortfalls().size(); ++i) {
    EXPECT_EQ(servo.Shortfalls()[i].Message(), fresh.Shortfalls()[i].Message());
    EXPECT_EQ(servo.Shortfalls()[i].Track, fresh.Shortfalls()[i].Track);
  }
  for (double t = 0; t < fresh.Settled(); t += 0.0173)
    for (std::size_t track = 0; track < 3; ++track) EXPECT_EQ(servo.Position(track, t), fresh.Position(track, t)) << t;
  EXPECT_EQ(servo.Settled(), fresh.Settled());
}

// The time said is where the curve asks most; a stretch that asks too much
// in two ways says both; a one-sided range says the side it has.
TEST(ServoModel, AShortfallSaysItsPeakAndEveryWayItFallsShort) {
  {  // An ease from 0 to 200 in 1 s is fastest (300/s) half-way, past 200/s from 0.21 s.
    const TServoMotion servo(OneTrack(4, {{0, 0, TMotionCurve::Ease}, {1, 200}}), MapOf(R"({"motor": 4, "position": "x", "speed": 200})"));
    ASSERT_EQ(servo.Shortfalls().size(), 1u);
    EXPECT_NEAR(servo.Shortfalls()[0].At, 0.5, 0.006);
    EXPECT_EQ(servo.Shortfalls()[0].Message(), "motor 4 needs 300 positions/s at 0.50 s; its servo does 200");
  }
  {  // Past the top and faster than the servo, in one stretch.
    const TServoMotion servo(OneTrack(4, {{0, 100, TMotionCurve::Linear}, {0.5, 400}, {2, 400}}),
                             MapOf(R"({"motor": 4, "position": "x", "max": 250, "speed": 200})"));
    ASSERT_EQ(servo.Shortfalls().size(), 2u);
    EXPECT_EQ(servo.Shortfalls()[0].Message(), "motor 4 needs position 400 at 0.50 s; its servo goes up to 250");
    EXPECT_EQ(servo.Shortfalls()[1].Kind, TServoShortfall::TKind::Speed);
    EXPECT_EQ(servo.Shortfalls()[0].Start, servo.Shortfalls()[1].Start);
  }
  struct Case {
    double Min, Max;
    const char* Message;
  };
  constexpr double kNone = TServoLimits::kNone;
  for (const Case& c : {Case{-kNone, 230, "motor 12 needs position 310 at 1.20 s; its servo goes up to 230"},
                        Case{20, kNone, "motor 12 needs position 310 at 1.20 s; its servo goes down to 20"},
                        Case{20, 230, "motor 12 needs position 310 at 1.20 s; its servo goes from 20 to 230"}}) {
    TServoShortfall s;
    s.Motor = 12, s.Kind = TServoShortfall::TKind::Range, s.At = 1.2, s.Needed = 310, s.Min = c.Min, s.Max = c.Max;
    EXPECT_EQ(s.Message(), c.Message);
  }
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
