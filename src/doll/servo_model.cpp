#include "doll/servo_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillo {

namespace {

constexpr double kStep = TServoMotion::kStep;

std::string Number(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The servo's velocity for the next step: the curve's own (from target
// `before` to `target`) plus a catch-up on what it was behind, no faster
// than it may brake to arrive at rest, then held within speed and within
// accel of `velocity`.
double NextVelocity(const TServoLimits& limits, double position, double velocity, double before, double target) {
  const double follow = (target - before) / kStep, behind = before - position;
  double catchUp = behind / kStep;
  if (std::isfinite(limits.Accel)) {
    // The fastest it may close the gap and still stop within it, slowing by
    // accel * kStep a step: v (v + a) / 2a * kStep <= gap.
    const double a = limits.Accel * kStep;
    const double brake = (std::sqrt(a * a + 8 * a * std::fabs(behind) / kStep) - a) / 2;
    catchUp = std::copysign(std::min(std::fabs(catchUp), brake), behind);
  }
  double wanted = std::clamp(follow + catchUp, -limits.Speed, limits.Speed);
  if (std::isfinite(limits.Accel))
    wanted = std::clamp(wanted, velocity - limits.Accel * kStep, velocity + limits.Accel * kStep);
  return wanted;
}

// Why track `track` is off its curve over steps first..last: the curve
// leaves the servo's range, asks more speed, or more acceleration than it has.
// `authored`: the curve at every step the model took (held beyond them).
TServoShortfall Explain(const TMotionTrack& curve, const std::vector<double>& authored, const TServoLimits& limits,
                        std::size_t track, std::size_t first, std::size_t last) {
  const auto at = [&authored](std::ptrdiff_t k) {
    return authored[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(k, 0, std::ssize(authored) - 1))];
  };
  TServoShortfall s;
  s.Motor = curve.Motor;
  s.Track = track;
  s.Start = static_cast<double>(first) * kStep;
  s.End = static_cast<double>(last) * kStep;
  s.Min = limits.Min;
  s.Max = limits.Max;
  const std::size_t from = first > 0 ? first - 1 : 0;
  // The range: the point farthest outside it.
  double outside = 0;
  for (std::size_t k = from; k <= last; ++k) {
    const double a = at(static_cast<std::ptrdiff_t>(k));
    const double beyond = a > limits.Max ? a - limits.Max : a < limits.Min ? limits.Min - a : 0;
    if (beyond > outside) {
      outside = beyond;
      s.Kind = TServoShortfall::TKind::Range;
      s.At = static_cast<double>(k) * kStep;
      s.Needed = a;
      s.Can = a > limits.Max ? limits.Max : limits.Min;
    }
  }
  s.Beyond = outside > 0;
  if (outside > 0) return s;
  // Speed and acceleration over 10 ms (ten steps): the most the curve asks,
  // from where it first asks more than the servo has.
  constexpr std::ptrdiff_t kSpan = 10;
  constexpr double kSeconds = kSpan * kStep;
  double fastest = 0, fastestAt = -1, hardest = 0, hardestAt = -1;
  for (std::size_t k = from; k <= last; ++k) {
    const double t = static_cast<double>(k) * kStep;
    const auto i = static_cast<std::ptrdiff_t>(k);
    const double speed = std::fabs(at(i + kSpan / 2) - at(i - kSpan / 2)) / kSeconds;
    const double accel = std::fabs(at(i + kSpan) - 2 * at(i) + at(i - kSpan)) / (kSeconds * kSeconds);
    fastest = std::max(fastest, speed);
    hardest = std::max(hardest, accel);
    if (fastestAt < 0 && speed > limits.Speed) fastestAt = t;
    if (hardestAt < 0 && accel > limits.Accel) hardestAt = t;
  }
  s.Beyond = fastest > limits.Speed || hardest > limits.Accel;
  if (fastest > limits.Speed || !std::isfinite(limits.Accel)) {
    s.Kind = TServoShortfall::TKind::Speed;
    s.At = fastestAt >= 0 ? fastestAt : s.Start;
    s.Needed = fastest;
    s.Can = limits.Speed;
  } else {
    s.Kind = TServoShortfall::TKind::Accel;
    s.At = hardestAt >= 0 ? hardestAt : s.Start;
    s.Needed = hardest;
    s.Can = limits.Accel;
  }
  return s;
}

}  // namespace

std::string TServoShortfall::Message() const {
  const std::string motor = "motor " + std::to_string(Motor), at = " at " + Number(At, 2) + " s";
  switch (Kind) {
    case TKind::Range:
      return motor + " needs position " + Number(Needed, 0) + at + "; its servo goes from " + Number(Min, 0) +
             " to " + Number(Max, 0);
    case TKind::Speed:
      return motor + " needs " + Number(Needed, 0) + " positions/s" + at + "; its servo does " + Number(Can, 0);
    case TKind::Accel:
      return motor + " needs " + Number(Needed, 0) + " positions/s²" + at + "; its servo does " + Number(Can, 0);
  }
  return motor;
}

TServoMotion::TServoMotion(const TMotion& motion, const TMotorMap& map) {
  const std::size_t length = static_cast<std::size_t>(std::ceil(std::max(0.0, motion.Length) / kStep)) + 1;
  const std::size_t most = length + static_cast<std::size_t>(kMaxSettle / kStep);
  std::size_t settled = length - 1;  // the last step's index
  FTracks.reserve(motion.Tracks.size());
  std::vector<double> authored;  // one track's curve at each step, reused
  std::vector<std::pair<std::size_t, std::size_t>> stretches;  // where it is off the curve
  for (std::size_t index = 0; index < motion.Tracks.size(); ++index) {
    const TMotionTrack& curve = motion.Tracks[index];
    TTrack& track = FTracks.emplace_back();
    track.Motor = curve.Motor;
    if (const TMotorMapEntry* entry = map.Find(curve.Motor)) {
      track.Limits = entry->Servo;
      track.Centre = static_cast<double>(entry->Centre);
    }
    FAnyLimits = FAnyLimits || track.Limits.Any();
    if (curve.Keys.empty()) continue;
    const TServoLimits& limits = track.Limits;
    const double last = limits.Clamp(curve.Keys.back().Position);
    double before = limits.Clamp(curve.Sample(0)), position = before, velocity = 0;
    track.Positions.reserve(length);
    track.Positions.push_back(position);
    std::size_t offFrom = 0, cursor = 0;
    bool off = false;
    authored.clear();
    authored.push_back(curve.Sample(0));
    stretches.clear();
    for (std::size_t k = 1;; ++k) {
      const double now = curve.SampleOnward(cursor, static_cast<double>(k) * kStep);
      authored.push_back(now);
      const double target = limits.Clamp(now);
      velocity = NextVelocity(limits, position, velocity, before, target);
      position += velocity * kStep;
      before = target;
      // Where it stops: the motion's end, once the servo is at rest where the curve ends.
      const bool arrived =
          std::fabs(position - last) <= 1e-6 && std::fabs(velocity) <= std::min(limits.Accel * kStep, 1e-3 / kStep);
      if (k >= length && (arrived || k >= most)) {
        if (arrived) position = last;
        track.Positions.push_back(position);
        settled = std::max(settled, k);
        if (off) stretches.emplace_back(offFrom, k);
        break;
      }
      track.Positions.push_back(position);
      const bool nowOff = std::fabs(position - now) > kOff;
      if (nowOff && !off) offFrom = k;
      if (!nowOff && off) stretches.emplace_back(offFrom, k - 1);
      off = nowOff;
    }
    for (const auto& [from, to] : stretches) Add(Explain(curve, authored, limits, index, from, to));
  }
  FSettled = std::max(static_cast<double>(settled) * kStep, motion.Length);
}

void TServoMotion::Add(TServoShortfall shortfall) {
  // A stretch where the curve asks nothing beyond the limits is the servo
  // still settling from the shortfall before it on the track: one place.
  if (!shortfall.Beyond && !FShortfalls.empty() && FShortfalls.back().Track == shortfall.Track) {
    FShortfalls.back().End = shortfall.End;
    return;
  }
  FShortfalls.push_back(shortfall);
}

double TServoMotion::Position(std::size_t track, double seconds) const {
  const std::vector<double>& positions = FTracks[track].Positions;
  if (positions.empty()) return std::numeric_limits<double>::quiet_NaN();
  const double at = seconds / kStep;
  if (!(at > 0)) return positions.front();
  if (at >= static_cast<double>(positions.size() - 1)) return positions.back();
  const std::size_t k = static_cast<std::size_t>(at);
  const double u = at - static_cast<double>(k);
  return positions[k] + (positions[k + 1] - positions[k]) * u;
}

void TServoMotion::PoseAt(double seconds, std::vector<TMotorMessage>& out) const {
  out.clear();
  for (std::size_t track = 0; track < FTracks.size(); ++track) {
    const double position = Position(track, seconds);
    if (!std::isnan(position)) out.push_back({FTracks[track].Motor, WholePosition(position)});
  }
}

std::int32_t TServoMotion::Sent(std::size_t track, double seconds) const {
  const TTrack& t = FTracks[track];
  return t.Limits.Sent(Position(track, seconds), t.Centre);
}

std::vector<TTimedMotorMessage> ServoMessages(const TServoMotion& servos, double rate) {
  std::vector<TTimedMotorMessage> messages;
  std::vector<std::int32_t> sent(servos.TrackCount());
  std::vector<bool> any(servos.TrackCount(), false);
  for (long tick = 0;; ++tick) {
    const double seconds = static_cast<double>(tick) / rate;
    for (std::size_t track = 0; track < servos.TrackCount(); ++track) {
      if (std::isnan(servos.Position(track, seconds))) continue;
      const std::int32_t position = servos.Sent(track, seconds);
      if (any[track] && sent[track] == position) continue;
      any[track] = true;
      sent[track] = position;
      messages.push_back({seconds, {servos.Motor(track), position}});
    }
    if (seconds >= servos.Settled()) break;
  }
  return messages;
}

}  // namespace quillo
