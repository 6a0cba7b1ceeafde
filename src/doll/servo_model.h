// What the servos do with a motion: each track's curve held within its
// servo's min and max, then followed no faster than its speed and with its
// speed changing no faster than its accel (servo_limits.h), in steps of one
// millisecond from the motion's start, each servo starting at rest at its
// track's first position. Run once per motion (edit); sampled in constant
// time after that.
//
// Where a servo falls more than half a position behind (or away from) its
// curve, that stretch of time is a shortfall, said as the viewer's status line
// and `smdtool check` say it:
//   "motor 12 needs 310 positions/s at 1.20 s; its servo does 200"
//   "motor 12 needs 900 positions/s² at 1.20 s; its servo does 400"
//   "motor 12 needs position 300 at 1.20 s; its servo goes from 20 to 250"
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "doll/motion.h"
#include "doll/motor_map.h"
#include "doll/motor_recording.h"

namespace quillo {

struct TServoShortfall {
  enum class TKind : std::uint8_t { Range, Speed, Accel };
  std::uint32_t Motor = 0;
  std::size_t Track = 0;  // the track's index in the motion
  double Start = 0, End = 0;  // seconds: where the servo is off its curve
  double At = 0;              // seconds: where the curve asks most
  TKind Kind = TKind::Speed;
  double Needed = 0, Can = 0;  // positions, positions/s or positions/s²; for Range, Can is the nearer bound
  double Min = 0, Max = 0;     // Range: the servo's bounds
  bool Beyond = true;          // the curve asks more than the limits somewhere in it
  std::string Message() const;
};

class TServoMotion {
 public:
  static constexpr double kStep = 0.001;  // seconds between the model's steps
  static constexpr double kOff = 0.5;     // positions: off the curve beyond this
  static constexpr double kMaxSettle = 120;  // seconds after the motion's end the model waits for servos at most

  TServoMotion() = default;
  // Runs the model of `map`'s servos (defaults for motors it does not list:
  // no limits, centre 127) over `motion`. Allocates a double per track and step.
  TServoMotion(const TMotion& motion, const TMotorMap& map);

  std::size_t TrackCount() const { return FTracks.size(); }
  std::uint32_t Motor(std::size_t track) const { return FTracks[track].Motor; }
  // The servo's position on track `track` at `seconds` (held before 0 and
  // after the model's end); O(1), allocates nothing.
  double Position(std::size_t track, double seconds) const;
  // What is sent to the servo at `seconds`: Position with trim and invert,
  // a whole position (TServoLimits::Sent).
  std::int32_t Sent(std::size_t track, double seconds) const;
  // The servos' pose at `seconds`: a message per track with keys, its
  // position rounded to a whole one (WholePosition), into `out` (cleared first).
  void PoseAt(double seconds, std::vector<TMotorMessage>& out) const;
  // Seconds until every servo has arrived at its track's last position (at
  // least the motion's length; at most kMaxSettle beyond it).
  double Settled() const { return FSettled; }
  // Every stretch where a servo is off its curve, by track, then time.
  const std::vector<TServoShortfall>& Shortfalls() const { return FShortfalls; }
  // True when any stated limit is in play for some track (a model worth showing).
  bool AnyLimits() const { return FAnyLimits; }

 private:
  struct TTrack {
    std::uint32_t Motor = 0;
    double Centre = 127;
    TServoLimits Limits;
    std::vector<double> Positions;  // at k * kStep seconds
  };
  void Add(TServoShortfall shortfall);

  std::vector<TTrack> FTracks;
  std::vector<TServoShortfall> FShortfalls;
  double FSettled = 0;
  bool FAnyLimits = false;
};

// What a board sends for the motion: at 0, 1/rate, 2/rate ... seconds, up to
// and including the first such time at or after Settled(), a message for
// each motor whose sent position differs from what was sent before (every
// motor at 0). `rate` in updates per second, 1..1000.
std::vector<TTimedMotorMessage> ServoMessages(const TServoMotion& servos, double rate);

}  // namespace quillo
