#include "doll/key_reduction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace quillo {

namespace {

constexpr double kGrain = 0.001;  // positions are kept to this

// The double nearest the position in thousandths, written back as at most
// three decimals (a thousandth is no double: multiplying by it would not be).
double Kept(double position) { return std::round(position * 1000) / 1000; }

struct TPoint {
  double Time, Position;
};

// The keys of one motor's points (times increasing): swing door within
// `tolerance`, each key's position rounded to kGrain (the door is narrowed
// by a grain so that the rounding keeps every point within `tolerance`).
void Reduce(std::span<const TPoint> points, double tolerance, std::vector<TMotionKey>& keys) {
  const double door = std::max(0.0, tolerance - kGrain);
  TPoint anchor = {points[0].Time, Kept(points[0].Position)};
  keys.push_back({anchor.Time, anchor.Position, TMotionCurve::Linear});
  double low = -std::numeric_limits<double>::infinity(), high = std::numeric_limits<double>::infinity();
  std::size_t lastIn = 0;  // the last point the open segment covers
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double dt = points[i].Time - anchor.Time;
    const double newLow = std::max(low, (points[i].Position - door - anchor.Position) / dt);
    const double newHigh = std::min(high, (points[i].Position + door - anchor.Position) / dt);
    if (newLow <= newHigh) {
      low = newLow, high = newHigh, lastIn = i;
      continue;
    }
    // The door closes: a key at the last point the line still covers.
    const double slope = (low + high) / 2;
    anchor = {points[lastIn].Time, Kept(anchor.Position + slope * (points[lastIn].Time - anchor.Time))};
    keys.push_back({anchor.Time, anchor.Position, TMotionCurve::Linear});
    const double again = points[i].Time - anchor.Time;
    low = (points[i].Position - door - anchor.Position) / again;
    high = (points[i].Position + door - anchor.Position) / again;
    lastIn = i;
  }
  if (lastIn > 0 && points[lastIn].Time > anchor.Time) {
    const double slope = std::isfinite(low) && std::isfinite(high) ? (low + high) / 2 : 0;
    keys.push_back({points[lastIn].Time, Kept(anchor.Position + slope * (points[lastIn].Time - anchor.Time)),
                    TMotionCurve::Linear});
  }
}

}  // namespace

TMotion ReduceRecording(std::span<const TTimedMotorMessage> messages, double tolerance, const std::string& name) {
  return ReduceRecordingReport(messages, tolerance, name).Motion;
}

TReducedRecording ReduceRecordingReport(std::span<const TTimedMotorMessage> messages, double tolerance,
                                        const std::string& name) {
  TReducedRecording report;
  TMotion& motion = report.Motion;
  motion.Name = name;
  // Each motor's points in time order; of several at one time the last.
  std::map<std::uint32_t, std::size_t> trackOf;
  std::vector<std::vector<TPoint>> points;
  for (const TTimedMotorMessage& m : messages) {
    const auto [at, added] = trackOf.try_emplace(m.Message.Motor, points.size());
    if (added) {
      points.emplace_back();
      motion.Tracks.push_back({m.Message.Motor, "", {}});
    }
    points[at->second].push_back({m.Seconds, static_cast<double>(m.Message.Position)});
    motion.Length = std::max(motion.Length, m.Seconds);
  }
  std::vector<TPoint> ordered;
  for (std::size_t t = 0; t < points.size(); ++t) {
    std::vector<TPoint>& p = points[t];
    std::stable_sort(p.begin(), p.end(), [](const TPoint& a, const TPoint& b) { return a.Time < b.Time; });
    ordered.clear();
    for (const TPoint& point : p) {
      if (!ordered.empty() && ordered.back().Time == point.Time) {
        ordered.back() = point;
        ++report.Superseded;
      } else
        ordered.push_back(point);
    }
    Reduce(ordered, tolerance, motion.Tracks[t].Keys);
    report.Keys += motion.Tracks[t].Keys.size();
  }
  return report;
}

}  // namespace quillo
