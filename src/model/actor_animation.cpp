#include "model/actor_animation.h"

#include "base/ascii_text.h"
#include "base/exceptions.h"
#include "model/actor.h"

namespace quillo {

// ---- TActorAnimation

TActorAnimation::~TActorAnimation() {
  if (TGLActor* actor = Actor(); actor != nullptr && actor->PendingAnimation() == this) actor->ClearPendingAnimation();
}

TGLActor* TActorAnimation::Actor() const { return FCollection.Owner(); }

int TActorAnimation::Index() const { return FCollection.IndexOf(*this); }

std::int32_t TActorAnimation::AvailableFrameCount() const {
  const TGLActor* actor = Actor();
  switch (FReference) {
    case aarMorph: return actor != nullptr ? actor->MeshObjects.MorphTargetCount() : 0;
    case aarSkeleton: return actor != nullptr ? actor->Skeleton.FrameList.Count() : 0;
    case aarNone: break;
  }
  QUILLO_ASSERT_FAIL();
}

namespace {

// A frame number clamped to the animation's available frames (a negative one
// is 0 without asking for the count).
std::int32_t ClampFrame(const TActorAnimation& animation, std::int32_t value) {
  if (value < 0) return 0;
  const std::int32_t n = animation.AvailableFrameCount();
  return value < n ? value : n - 1;
}

}  // namespace

void TActorAnimation::SetStartFrame(std::int32_t value) {
  FStartFrame = ClampFrame(*this, value);
  if (FStartFrame > FEndFrame) FEndFrame = FStartFrame;
}

void TActorAnimation::SetEndFrame(std::int32_t value) {
  FEndFrame = ClampFrame(*this, value);
  if (FEndFrame < FStartFrame) FStartFrame = FEndFrame;
}

void TActorAnimation::SetReference(TActorAnimationReference value) {
  if (value == FReference) return;
  FReference = value;
  SetStartFrame(FStartFrame);
  SetEndFrame(FEndFrame);
}

std::string TActorAnimation::DisplayText() const {
  return Format("%d - %s [%d - %d]", Index(), Name.c_str(), FStartFrame, FEndFrame);
}

void TActorAnimation::CopyFrom(const TActorAnimation& source) {
  Name = source.Name;
  FStartFrame = source.FStartFrame;
  FEndFrame = source.FEndFrame;
  FReference = source.FReference;
}

// ---- TActorAnimations

TActorAnimations::~TActorAnimations() { Clear(); }

TActorAnimation& TActorAnimations::Add() {
  FItems.push_back(std::make_unique<TActorAnimation>(*this));
  return *FItems.back();
}

int TActorAnimations::IndexOf(const TActorAnimation& animation) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == &animation) return static_cast<int>(i);
  return -1;
}

void TActorAnimations::Delete(int i) {
  std::unique_ptr<TActorAnimation> gone = std::move(FItems[static_cast<std::size_t>(i)]);
  FItems.erase(FItems.begin() + i);
}

void TActorAnimations::Clear() {
  while (!FItems.empty()) Delete(Count() - 1);
}

void TActorAnimations::Assign(const TActorAnimations& source) {
  if (&source == this) return;
  Clear();
  for (const auto& item : source.FItems) Add().CopyFrom(*item);
}

TActorAnimation* TActorAnimations::FindByName(const std::string& name) const {
  for (const auto& item : FItems)
    if (SameTextIgnoringAsciiCase(item->Name, name)) return item.get();
  return nullptr;
}

TActorAnimation* TActorAnimations::FindByFrame(std::int32_t frame, TActorAnimationReference reference) const {
  for (const auto& item : FItems)
    if (item->StartFrame() <= frame && frame <= item->EndFrame() && item->Reference() == reference) return item.get();
  return nullptr;
}

}  // namespace quillo
