// The frame loop's timing on the toolkit: one step at the time the frame
// clock says (frame_clock.h), as an idle callback when it is due at once
// (which lets every waiting event through first), else as a timeout; none
// when nothing is due. Never a zero timeout from inside a step, which the
// toolkit would run again before it ever waits for events.
#pragma once

#include <functional>

#include "app/frame_clock.h"

namespace quillo {

class TFramePacer {
 public:
  // `step` is the frame's work (it calls Schedule when done); `visible` says
  // whether the view is on screen. Both outlive the pacer.
  TFramePacer(TFrameClock& clock, std::function<bool()> visible, std::function<void()> step);
  ~TFramePacer();  // no step is left scheduled
  TFramePacer(const TFramePacer&) = delete;
  TFramePacer& operator=(const TFramePacer&) = delete;

  // Something changed: a frame is due.
  void Invalidate();
  // The next step where the clock puts it (replacing one scheduled).
  void Schedule();

 private:
  static void Callback(void* pacer);
  void Cancel();
  TFrameClock& FClock;
  std::function<bool()> FVisible;
  std::function<void()> FStep;
  bool FScheduled = false;
  bool FIdle = false;  // scheduled as an idle callback, not a timeout
};

}  // namespace quillo
