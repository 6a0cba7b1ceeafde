/*
 * Holds the arithmetic of a timeline, without drawing. TTimeAxis turns seconds into pixels and
 * back from a start time and a visible span, and picks ruler steps whose labels do not collide.
 * TTimelineRows orders the motors and keeps the running sum of their heights in FTops, from which
 * heights, tops and hits are read. Place must therefore run after a change of order or size.
 */
#include "app/timeline_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillo {

// ---- Time

void TTimeAxis::Place(int left, int width) {
  FLeft = left;
  FWidth = std::max(1, width);
}

void TTimeAxis::Fit(double length) {
  FStart = 0;
  // Leaves a second free after the end and shows at least 2: a length of 10 gives 11, one of 0.5
  // gives 2.
  FSeconds = std::clamp(length + 1, 2.0, TMotion::kMaxLength + 1);
}

void TTimeAxis::ZoomAbout(int px, double factor) {
  // Written as a negation so that NaN is refused too.
  if (!(factor > 0) || !std::isfinite(factor)) return;
  // Taken before the span changes, so the time under px stays put. At 0.01 seconds a pixel, 100
  // pixels in from a start of 0, it is 1; halving the span moves the start to 0.5. ScrollTo may
  // clamp that start.
  const double at = FStart + (px - FLeft) * PerPixel();
  FSeconds = std::clamp(FSeconds * factor, kLeastSeconds, TMotion::kMaxLength + 1);
  ScrollTo(at - (px - FLeft) * PerPixel());
}

void TTimeAxis::ScrollTo(double seconds) {
  FStart = std::isfinite(seconds) ? std::clamp(seconds, 0.0, TMotion::kMaxLength) : 0;
}

void TTimeAxis::ScrollBy(int pixels) { ScrollTo(FStart + pixels * PerPixel()); }

int TTimeAxis::TimeX(double seconds) const {
  const double px = (seconds - FStart) / PerPixel();
  // Clamped before rounding, so a far-off time still fits an int.
  return FLeft + static_cast<int>(std::lround(std::clamp(px, -1e6, 1e6)));
}

double TTimeAxis::XTime(int px) const { return std::max(0.0, FStart + (px - FLeft) * PerPixel()); }

std::string TTimeAxis::LabelText(double seconds, double step) {
  // As many decimals as the step has.
  int decimals = 0;
  // A step of 0.5 gives one decimal and 0.02 gives two, up to three. The tolerance absorbs
  // floating-point error.
  while (decimals < 3 && std::fabs(step * std::pow(10, decimals) - std::round(step * std::pow(10, decimals))) > 1e-6)
    ++decimals;
  char text[48];
  if (seconds < 60 - 1e-9) {
    std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
  } else {
    // Rounded before splitting, or 119.96 with one decimal would read "1:60.0" instead of
    // "2:00.0".
    const double rounded = std::round(seconds * std::pow(10, decimals)) / std::pow(10, decimals);
    const long minutes = static_cast<long>(rounded / 60);
    const double rest = rounded - minutes * 60.0;
    // The width pads the seconds to two digits: 65.5 gives "1:05.5".
    std::snprintf(text, sizeof text, "%ld:%0*.*f", minutes, decimals > 0 ? decimals + 3 : 2, decimals, rest);
  }
  return text;
}

TTimeAxis::TRuler TTimeAxis::Ruler(const std::function<double(const std::string&)>& width) const {
  // The steps labels may take, from a millisecond up: 1/2/5 x 10^k seconds
  // below a minute, whole minutes above.
  static const std::vector<std::pair<double, int>> kSteps = [] {
    std::vector<std::pair<double, int>> steps;  // label step, ticks per label
    for (double decade = 0.001; decade < 60; decade *= 10)
      for (const auto& [m, ticks] : {std::pair{1.0, 5}, std::pair{2.0, 4}, std::pair{5.0, 5}})
        if (m * decade < 60) steps.emplace_back(m * decade, ticks);
    for (const auto& [minutes, ticks] : {std::pair{1.0, 6}, std::pair{2.0, 4}, std::pair{5.0, 5}, std::pair{10.0, 5},
                                         std::pair{20.0, 4}, std::pair{30.0, 6}, std::pair{60.0, 6}, std::pair{120.0, 4},
                                         std::pair{300.0, 5}, std::pair{600.0, 5}, std::pair{1440.0, 6}})
      steps.emplace_back(minutes * 60, ticks);
    return steps;
  }();
  constexpr double kGap = 10;  // pixels at least between a label's end and the next label
  for (const auto& [step, ticks] : kSteps) {
    const double apart = step / PerPixel();
    // The widest label in view: the times in view grow, so the last is widest or the first.
    const double first = std::floor(FStart / step) * step, last = std::ceil(End() / step) * step;
    const double widest = std::max(width(LabelText(first, step)), width(LabelText(last, step)));
    // The first step that fits is the finest. At 0.01 seconds a pixel, with labels 20 wide, 0.2 is
    // 20 pixels and too tight; 0.5 is 50 and fits, with ticks each 0.1.
    if (apart >= widest + kGap) return {step / ticks, step};
  }
  // If nothing fits, the largest step is used, with no ticks between labels.
  return {kSteps.back().first, kSteps.back().first};
}

// ---- Rows

void TTimelineRows::Order(const std::vector<std::uint32_t>& motors, const TMotion& motion) {
  const auto keyed = [&motion](std::uint32_t motor) {
    const TMotionTrack* track = motion.Find(motor);
    return track != nullptr && !track->Keys.empty();
  };
  std::vector<std::uint32_t> all = motors;
  for (const TMotionTrack& track : motion.Tracks)
    if (std::find(all.begin(), all.end(), track.Motor) == all.end()) all.push_back(track.Motor);
  FMotors.clear();
  // Two passes put motors with keys first and keep the order within both groups: motors 1, 2, 3
  // with keys for 2 and 7 give 2, 7, 1, 3.
  for (const std::uint32_t motor : all)
    if (keyed(motor)) FMotors.push_back(motor);
  for (const std::uint32_t motor : all)
    if (!keyed(motor)) FMotors.push_back(motor);
  Place();
}

TTimelineRows::TSize TTimelineRows::Size(std::uint32_t motor) const {
  const auto at = FSizes.find(motor);
  return at == FSizes.end() ? TSize::Normal : at->second;
}

void TTimelineRows::SetSize(std::uint32_t motor, TSize size) {
  // Stored by motor and not by row, so a size survives reordering.
  FSizes[motor] = size;
  Place();
}

void TTimelineRows::CycleSize(std::uint32_t motor) {
  switch (Size(motor)) {
    case TSize::Normal: SetSize(motor, TSize::Tall); break;
    case TSize::Tall: SetSize(motor, TSize::Folded); break;
    case TSize::Folded: SetSize(motor, TSize::Normal); break;
  }
}

void TTimelineRows::Place() {
  // FTops has one entry more than there are rows; the last is the total height.
  FTops.assign(1, 0);
  for (const std::uint32_t motor : FMotors) {
    const TSize size = Size(motor);
    FTops.push_back(FTops.back() + (size == TSize::Folded ? kFolded : size == TSize::Tall ? kTall : kNormal));
  }
}

int TTimelineRows::Height(std::size_t row) const { return FTops[row + 1] - FTops[row]; }

int TTimelineRows::Total() const { return FTops.back(); }

// Stops where the last row meets the view's bottom, or at 0 when the rows fit. Place does not
// adjust the offset, so scroll again after heights change.
void TTimelineRows::ScrollTo(int offset, int view) { FOffset = std::clamp(offset, 0, std::max(0, Total() - view)); }

int TTimelineRows::Top(std::size_t row) const { return FTops[row] - FOffset; }

int TTimelineRows::RowAt(int y) const {
  const int at = y + FOffset;
  if (at < 0 || at >= Total()) return -1;
  // Finds the first top beyond the point and steps back one. With tops 0, 20, 60, a point at 20
  // belongs to row 1.
  return static_cast<int>(std::upper_bound(FTops.begin(), FTops.end(), at) - FTops.begin()) - 1;
}

}  // namespace quillo
