// When the viewer steps its scene and draws a frame, and the frame rate its
// caption shows: a pure class with an injected clock. The window asks it
// when to step next and schedules that one step; tests drive it through every
// state with made-up times.
//
// A frame is due when the screen is behind the scene (Invalidate: a motor
// message, a slider, the camera, the inspector, a followed model that moved)
// or while the scene moves by itself (SetPlaying: an actor plays). It comes as
// soon as the cap allows: at once when the last frame is one interval old,
// else when it is; with no cap (0), at once. Nothing is drawn while the view
// is hidden; the frame that was due comes when it is shown again. With no
// frame due, no step is wanted at all: an idle viewer does nothing. A step
// always either draws or leaves the next step in the future (or none), so
// steps never follow each other without a frame between them.
#pragma once

#include <chrono>
#include <optional>

namespace quillo {

class TFrameClock {
 public:
  using TClock = std::chrono::steady_clock;
  using TTime = TClock::time_point;

  // At most `maxFps` frames a second; 0: no cap.
  explicit TFrameClock(int maxFps, TTime now);

  // The screen is behind the scene: a frame is due.
  void Invalidate() { FDue = true; }
  // The scene moves by itself, so a frame is due at every interval.
  void SetPlaying(bool playing) { FPlaying = playing; }
  bool Playing() const { return FPlaying; }
  // The view can be seen (not iconified or unmapped).
  void SetVisible(bool visible) { FVisible = visible; }

  // When the next step is wanted (it may be now or past: at once), or none
  // (idle until something happens).
  std::optional<TTime> NextStep() const;
  // A step at `now`: true when a frame is to be drawn now (the frame then
  // counts as drawn at `now`), false when none is due yet or the view is hidden.
  bool Step(TTime now);

  // The frame rate since the last ResetRate: frames drawn over the time
  // measured, never above the cap; 0 before any frame or time.
  double Rate(TTime now) const;
  void ResetRate(TTime now);

 private:
  TClock::duration FInterval;  // zero: no cap
  double FCap;                 // frames a second; 0: none
  TTime FLastFrame;
  bool FAnyFrame = false;
  bool FDue = true;  // the first frame
  bool FPlaying = false;
  bool FVisible = true;
  TTime FRateSince;
  long long FRateFrames = 0;
};

}  // namespace quillo
