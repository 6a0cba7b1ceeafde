// What the servos do with a motion: each track's curve held within its
// servo's min and max, then followed no faster than its speed and with its
// speed changing no faster than its accel (servo_limits.h), in steps of one
// millisecond from the motion's start, each servo starting at rest at its
// track's first position. Run once per motion and brought up to date after
// an edit (the tracks that changed only); sampled in O(log keys) after that.
//
// Where the servo follows its curve exactly, nothing is kept but the curve:
// stretches between keys that ask no more than the servo has are passed in
// one stride, and memory grows with the keys and with the stretches where
// the servo is off its curve, not with the motion's length.
//
// Where a servo falls more than half a position behind (or away from) its
// curve, that stretch of time is a shortfall, said as the viewer's status line
// and `smdtool check` say it, once for each way the curve asks too much:
//   "motor 12 needs 310 positions/s at 1.20 s; its servo does 200"
//   "motor 12 needs 900 positions/s² at 1.20 s; its servo does 400"
//   "motor 12 needs position 300 at 1.20 s; its servo goes from 20 to 250"
//   "motor 12 needs position 300 at 1.20 s; its servo goes up to 250"  (no min)
// The time is where the curve asks most within the stretch.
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
  // no limits, centre 127) over `motion`. Keeps a copy of each track's keys.
  TServoMotion(const TMotion& motion, const TMotorMap& map);
  // Brings the model up to date with `motion` and `map`: a track whose keys,
  // motor and servo are as they were modelled is kept, the rest run again.
  // Returns how many tracks were run. Pointers into Shortfalls() are stale after.
  std::size_t Update(const TMotion& motion, const TMotorMap& map);

  std::size_t TrackCount() const { return FTracks.size(); }
  std::uint32_t Motor(std::size_t track) const { return FTracks[track].Curve.Motor; }
  // The servo's position on track `track` at `seconds` (held before 0 and
  // after the model's end; NaN for a track without keys); O(log keys +
  // log stretches), allocates nothing.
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
  // Every stretch where a servo is off its curve, by track, then time; a
  // stretch where the curve asks too much in more than one way has one entry
  // for each (range, then speed or else accel; the same Start and End).
  const std::vector<TServoShortfall>& Shortfalls() const { return FShortfalls; }
  // The doubles kept for the tracks' stretches off their curves (memory: 8
  // bytes each), for measuring.
  std::size_t KeptSamples() const;
  // True when any stated limit is in play for some track (a model worth showing).
  bool AnyLimits() const { return FAnyLimits; }

 private:
  // A run of steps from First to the next run's First: on the curve (its
  // positions are the clamped curve's), or kept, from Kept[Offset] on.
  struct TRun {
    static constexpr std::size_t kOnCurve = static_cast<std::size_t>(-1);
    std::size_t First = 0, Offset = kOnCurve;
  };
  struct TTrack {
    TMotionTrack Curve;  // as modelled
    double Centre = 127;
    TServoLimits Limits;
    std::vector<TRun> Runs;
    std::vector<double> Kept;
    std::size_t Last = 0;  // the last step modelled; held after it
    double Final = 0;      // the position there
    std::vector<TServoShortfall> Shortfalls;
  };
  static void Run(TTrack& track, std::size_t index);
  static std::vector<TRun>::const_iterator RunAt(const TTrack& track, std::size_t step);
  double AtStep(const TTrack& track, std::size_t step) const;

  std::vector<TTrack> FTracks;
  std::vector<TServoShortfall> FShortfalls;
  double FSettled = 0;
  bool FAnyLimits = false;
};

// The motion's motors whose servos `map` says nothing of (it does not list
// them, or lists them without min, max, speed or accel), as a line:
// "motors 30 and 31 are not in the motor map; motor 5 has no limits in it:
// nothing is checked for them". Empty when every motor has limits. Lists
// at most 8 numbers of each kind ("and 12 more").
std::string UncheckedMotorsText(const TMotion& motion, const TMotorMap& map);

// What a board sends for the motion: at 0, 1/rate, 2/rate ... seconds, up to
// and including the first such time at or after Settled(), a message for
// each motor whose sent position differs from what was sent before (every
// motor at 0). `rate` in updates per second, 1..1000.
std::vector<TTimedMotorMessage> ServoMessages(const TServoMotion& servos, double rate);

}  // namespace quillo
