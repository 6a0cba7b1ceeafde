#include "app/frame_clock.h"

#include <algorithm>

namespace quillo {

TFrameClock::TFrameClock(int maxFps, TTime now)
    : FInterval(maxFps > 0 ? std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(1.0 / maxFps))
                           : TClock::duration::zero()),
      FCap(maxFps > 0 ? maxFps : 0),
      FRateSince(now) {}

std::optional<TFrameClock::TTime> TFrameClock::NextStep() const {
  if (!FVisible || !(FDue || FPlaying)) return std::nullopt;
  if (!FAnyFrame) return FRateSince;  // at once
  return FLastFrame + FInterval;
}

bool TFrameClock::Step(TTime now) {
  if (!FVisible || !(FDue || FPlaying)) return false;
  if (FAnyFrame && now < FLastFrame + FInterval) return false;  // the cap: NextStep says when
  FDue = false;
  FAnyFrame = true;
  FLastFrame = now;
  ++FRateFrames;
  return true;
}

double TFrameClock::Rate(TTime now) const {
  const double seconds = std::chrono::duration<double>(now - FRateSince).count();
  if (FRateFrames == 0 || !(seconds > 0)) return 0;
  const double rate = static_cast<double>(FRateFrames) / seconds;
  return FCap > 0 ? std::min(rate, FCap) : rate;
}

void TFrameClock::ResetRate(TTime now) {
  FRateSince = now;
  FRateFrames = 0;
}

}  // namespace quillo
