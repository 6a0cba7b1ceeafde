// Where things go on the timeline, apart from drawing: the time axis (what
// stretch of the motion the tracks show, zoom and scroll in time, the
// ruler's labels) and the rows (which track in which order, how tall, and
// scrolled how far). Plain arithmetic on pixels and seconds, tested without
// a window.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "doll/motion.h"

namespace quillo {

class TTimeAxis {
 public:
  static constexpr double kLeastSeconds = 0.05;  // the most zoomed in: 50 ms across

  // The axis runs from pixel `left`, `width` pixels wide (at least 1).
  void Place(int left, int width);
  int Left() const { return FLeft; }
  int Width() const { return FWidth; }

  // The whole motion in view: 0 to its length and a second beyond (where
  // new keys go), at least two seconds.
  void Fit(double length);
  // Zoomed by `factor` (< 1: in, > 1: out) about pixel `px`, whose time
  // stays where it is; held between kLeastSeconds across and a day.
  void ZoomAbout(int px, double factor);
  // Scrolled so that the view starts at `seconds` (held at 0 or later).
  void ScrollTo(double seconds);
  // Scrolled by `pixels` (a tenth of the view a wheel step, for example).
  void ScrollBy(int pixels);

  double Start() const { return FStart; }
  double Seconds() const { return FSeconds; }  // across the view
  double End() const { return FStart + FSeconds; }
  int TimeX(double seconds) const;
  // The time at pixel `px`, not before 0.
  double XTime(int px) const;
  // Seconds per pixel.
  double PerPixel() const { return FSeconds / FWidth; }

  // The ruler: ticks every Step seconds, labelled every Label seconds (a
  // 1/2/5 x 10^k number of seconds, or whole minutes past a minute), spaced
  // so that no label reaches the next one (`width`: a label's pixels).
  struct TRuler {
    double Step = 1, Label = 1;
  };
  TRuler Ruler(const std::function<double(const std::string&)>& width) const;
  // A ruler label: "0.5", "12", "1:05", "1:05.5", "61:00" (minutes past 60 s).
  static std::string LabelText(double seconds, double step);

 private:
  int FLeft = 0, FWidth = 1;
  double FStart = 0, FSeconds = 2;
};

class TTimelineRows {
 public:
  enum class TSize : std::uint8_t { Folded, Normal, Tall };
  static constexpr int kFolded = 8, kNormal = 20, kTall = 84;

  // The rows for a motion: the tracks with keys first, then the rest; each
  // part in the map's order (`motors`), then the motion's tracks the map
  // does not list in their order.
  void Order(const std::vector<std::uint32_t>& motors, const TMotion& motion);
  const std::vector<std::uint32_t>& Motors() const { return FMotors; }

  TSize Size(std::uint32_t motor) const;
  void SetSize(std::uint32_t motor, TSize size);
  // Normal, then tall, then folded, then normal again.
  void CycleSize(std::uint32_t motor);
  int Height(std::size_t row) const;
  // All rows' heights together.
  int Total() const;

  // Scrolled `offset` pixels down (held so that the last row ends at the
  // bottom of a `view` pixels high area, or at 0 when all fit).
  void ScrollTo(int offset, int view);
  int Offset() const { return FOffset; }
  // The top of a row (relative to the first row's top, scrolled), and the
  // row at `y` (same measure), or -1.
  int Top(std::size_t row) const;
  int RowAt(int y) const;

 private:
  std::vector<std::uint32_t> FMotors;
  std::vector<int> FTops;  // each row's top, unscrolled, and the end
  std::map<std::uint32_t, TSize> FSizes;
  int FOffset = 0;
  void Place();
};

}  // namespace quillo
