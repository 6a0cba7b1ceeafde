/*
 * Links controllers to an actor and turns a named animation plus a ratio into two frames and a
 * fraction for the skeleton's blending. Setters store the new state before they notify the actor,
 * and the named controller sends no notice while its name is empty. FillBlendEntry looks the
 * animation up by name on each call, so a deleted or renamed one just yields false.
 */
#include "model/animation_controller.h"

#include <cmath>

#include "model/actor.h"

namespace quillo {

// A null actor skips the notifying branch of SetActor, so the destructor only unregisters.
TGLBaseAnimationControler::~TGLBaseAnimationControler() { SetActor(nullptr); }

void TGLBaseAnimationControler::SetEnabled(bool value) {
  if (value != FEnabled) FEnabled = value;
  if (FActor != nullptr) NotifyActorChanged();
}

void TGLBaseAnimationControler::SetActor(TGLActor* actor) {
  if (actor == FActor) return;
  if (FActor != nullptr) FActor->RemoveController(*this);
  FActor = actor;
  if (actor != nullptr) {
    actor->AddController(*this);
    NotifyActorChanged();
  }
}

void TGLBaseAnimationControler::NotifyActorChanged() {
  if (FActor != nullptr) FActor->NotifyObjectChanged();
}

bool TGLBaseAnimationControler::FillBlendEntry(TFrameBlendEntry&) { return false; }

void TGLAnimationControler::SetAnimationName(const std::string& name) {
  if (name == FAnimationName) return;
  FAnimationName = name;
  NotifyActorChanged();
}

void TGLAnimationControler::SetRatio(float value) {
  if (value == FRatio) return;
  FRatio = value < 0 ? 0.0f : (value > 1 ? 1.0f : value);
  NotifyActorChanged();
}

void TGLAnimationControler::NotifyActorChanged() {
  if (!FAnimationName.empty()) TGLBaseAnimationControler::NotifyActorChanged();
}

bool TGLAnimationControler::FillBlendEntry(TFrameBlendEntry& entry) {
  if (!Enabled() || Actor() == nullptr) return false;
  const TActorAnimation* animation = Actor()->Animations.FindByName(FAnimationName);
  if (animation == nullptr) return false;
  // The two ends bypass the interpolation, so ratios 0 and 1 give exactly the range's first and
  // last frame.
  if (FRatio == 0.0f) {
    entry.FirstFrame = entry.SecondFrame = animation->StartFrame();
    entry.Fraction = 0;
  } else if (FRatio == 1.0f) {
    entry.FirstFrame = entry.SecondFrame = animation->EndFrame();
    entry.Fraction = 0;
  } else {
    // Frames 10 to 20 at ratio 0.25 give f = 12.5, hence frames 12 and 13 with fraction 0.5.
    const float f = static_cast<float>(
        (static_cast<long double>(animation->EndFrame()) - animation->StartFrame()) * FRatio + animation->StartFrame());
    const float whole = std::trunc(f);
    entry.FirstFrame = static_cast<std::int32_t>(whole);
    // One frame on at most, and never past the animation's last frame.
    entry.SecondFrame = entry.FirstFrame < animation->EndFrame() ? entry.FirstFrame + 1 : animation->EndFrame();
    entry.Fraction = f - whole;
  }
  entry.Weight = 1.0f;
  entry.ExtraEulerAngles = nullptr;
  entry.ExtraOrientations = nullptr;
  return true;
}

}  // namespace quillo
