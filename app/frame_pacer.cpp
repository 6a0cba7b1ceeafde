#include "app/frame_pacer.h"

#include <FL/Fl.H>

#include <chrono>
#include <optional>

namespace quillo {

TFramePacer::TFramePacer(TFrameClock& clock, std::function<bool()> visible, std::function<void()> step)
    : FClock(clock), FVisible(std::move(visible)), FStep(std::move(step)) {}

TFramePacer::~TFramePacer() { Cancel(); }

void TFramePacer::Invalidate() {
  FClock.Invalidate();
  Schedule();
}

void TFramePacer::Cancel() {
  if (!FScheduled) return;
  Fl::remove_timeout(Callback, this);
  Fl::remove_idle(Callback, this);
  FScheduled = false;
}

void TFramePacer::Schedule() {
  FClock.SetVisible(FVisible());
  const std::optional<TFrameClock::TTime> next = FClock.NextStep();
  Cancel();
  if (!next) return;
  const double wait = std::chrono::duration<double>(*next - std::chrono::steady_clock::now()).count();
  FScheduled = true;
  FIdle = wait <= 0;
  if (FIdle)
    Fl::add_idle(Callback, this);
  else
    Fl::add_timeout(wait, Callback, this);
}

void TFramePacer::Callback(void* pacer) {
  auto* self = static_cast<TFramePacer*>(pacer);
  if (self->FIdle) Fl::remove_idle(Callback, pacer);
  self->FScheduled = false;
  self->FStep();
}

}  // namespace quillo
