#include "model/actor.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/exceptions.h"
#include "model/animation_controller.h"

namespace quillo {

TGLActor::TGLActor() { ObjectStyle |= osDirectDraw; }

TGLActor::~TGLActor() {
  while (FControllers) FControllers->back()->SetActor(nullptr);  // each unregisters itself
  Animations.Clear();
}

std::int32_t TGLActor::AvailableFrameCount() const {
  switch (Reference) {
    case aarMorph: return MeshObjects.MorphTargetCount();
    case aarSkeleton: return Skeleton.FrameList.Count();
    case aarNone: return 0;
  }
  return 0;
}

void TGLActor::SetCurrentFrame(std::int32_t value) {
  if (value == FCurrentFrame) return;
  const std::int32_t n = AvailableFrameCount();
  if (value > n - 1)
    FCurrentFrame = n - 1;
  else if (value < 0)
    FCurrentFrame = 0;
  else
    FCurrentFrame = value;
  CurrentFrameDelta = 0;
  switch (AnimationMode) {
    case aamPlayOnce:
      if (FCurrentFrame == FEndFrame) AnimationMode = aamNone;
      break;
    case aamBounceForward:
      if (FCurrentFrame == FEndFrame) AnimationMode = aamBounceBackward;
      break;
    case aamBounceBackward:
      if (FCurrentFrame == FStartFrame) AnimationMode = aamBounceForward;
      break;
    default: break;
  }
  NotifyStructureChange();
  Fire(OnFrameChanged);
}

void TGLActor::SetStartFrame(std::int32_t value) {
  if (value >= 0 && value < AvailableFrameCount() && value != FStartFrame) FStartFrame = value;
  if (FStartFrame > FEndFrame) FEndFrame = FStartFrame;
  if (FStartFrame > FCurrentFrame) SetCurrentFrame(FStartFrame);
}

void TGLActor::SetEndFrame(std::int32_t value) {
  if (value >= 0 && value < AvailableFrameCount() && value != FEndFrame) FEndFrame = value;
  if (FEndFrame < FCurrentFrame) SetCurrentFrame(FEndFrame);
}

void TGLActor::SetOptions(std::uint8_t value) {
  if (value == FOptions) return;
  FOptions = value;
  NotifyStructureChange();
}

std::int32_t TGLActor::FollowingFrameIndex() const {
  if (FPendingAnimation != nullptr) return FPendingAnimation->StartFrame();
  // 64 bits: frame numbers near the ends of the 32-bit range do not overflow.
  long long r;
  switch (AnimationMode) {
    case aamLoop:
    case aamBounceForward:
      r = static_cast<long long>(FCurrentFrame) + 1;
      if (r > FEndFrame) {
        r = FStartFrame + (r - FEndFrame - 1);
        if (r > FEndFrame) r = FEndFrame;
      }
      break;
    case aamBounceBackward:
    case aamLoopBackward:
      r = static_cast<long long>(FCurrentFrame) - 1;
      if (r < FStartFrame) {
        r = FEndFrame - (FStartFrame - r - 1);
        if (r < FStartFrame) r = FStartFrame;
      }
      break;
    default:  // aamNone, aamPlayOnce
      r = static_cast<long long>(FCurrentFrame) + 1;
      if (r > FEndFrame) r = FEndFrame;
      break;
  }
  return static_cast<std::int32_t>(r);
}

void TGLActor::StepFrames(std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    SetCurrentFrame(FollowingFrameIndex());
    if (FCurrentFrame == FEndFrame) Fire(OnEndFrameReached);
    if (FCurrentFrame == FStartFrame) Fire(OnStartFrameReached);
  }
}

void TGLActor::AdvanceTime(double deltaTime, double newTime) {
  TGLBaseMesh::AdvanceTime(deltaTime, newTime);
  if (AnimationMode == aamNone || Interval <= 0 || FStartFrame == FEndFrame || AvailableFrameCount() <= 1) return;
  CurrentFrameDelta = static_cast<float>(CurrentFrameDelta + static_cast<long double>(deltaTime) * 1000 / Interval);
  if (CurrentFrameDelta > 1) {
    if (FPendingAnimation != nullptr) {
      PlayAnimation(FPendingAnimation, false);
      FPendingAnimation = nullptr;
    }
    const float whole = std::trunc(CurrentFrameDelta);
    const float remainder = CurrentFrameDelta - whole;
    // A delta beyond the 32-bit range steps as far as a count can say.
    const std::int32_t steps = whole >= static_cast<float>(INT_MAX) ? INT_MAX : static_cast<std::int32_t>(whole);
    StepFrames(steps);
    CurrentFrameDelta = remainder;
    NotifyStructureChange();
  } else if (FrameInterpolation == afpLinear) {
    NotifyStructureChange();
  }
}

void TGLActor::ApplyFramePose() {
  const std::int32_t next = FollowingFrameIndex();
  if (Reference == aarMorph) {
    // Without targets there is nothing to morph: the frame numbers may be an
    // animation's, paused for the motors, and the active frame is theirs.
    if (MeshObjects.MorphTargetCount() == 0) return;
    if (next >= 0) {
      if (FrameInterpolation == afpLinear)
        MeshObjects.BlendMorphTargets(FCurrentFrame, next, CurrentFrameDelta);
      else
        MeshObjects.ApplyMorphTarget(FCurrentFrame);
    }
    return;
  }
  if (Reference != aarSkeleton || Skeleton.FrameList.Count() == 0) return;
  if (FControllers) {
    std::vector<TFrameBlendEntry> entries(FControllers->size() + 1);
    if (next >= 0 && FrameInterpolation == afpLinear)
      entries[0] = {FCurrentFrame, next, CurrentFrameDelta, 1.0f, nullptr, nullptr, nullptr};
    else
      entries[0] = {FCurrentFrame, FCurrentFrame, 0.0f, 1.0f, nullptr, nullptr, nullptr};
    std::size_t k = 1;
    for (TGLBaseAnimationControler* controller : *FControllers)
      if (controller->FillBlendEntry(entries[k])) ++k;
    Skeleton.BlendFrames(std::span(entries.data(), k), static_cast<std::int32_t>(k) - 1);
  } else if (next >= 0) {
    if (FrameInterpolation == afpLinear) {
      Skeleton.InterpolateFrames(FCurrentFrame, next, CurrentFrameDelta);
    } else {
      if (FCurrentFrame < 0 || FCurrentFrame >= Skeleton.FrameList.Count())
        throw EListError::IndexOutOfBounds(FCurrentFrame);
      Skeleton.SetActiveFrame(*Skeleton.FrameList.Items(FCurrentFrame));
    }
  }
  Skeleton.ApplyPose((FOptions & aoSkeletonNormalizeNormals) != 0);
}

void TGLActor::AfterModelLoad() {
  FStartFrame = 0;
  FEndFrame = AvailableFrameCount() - 1;
  FCurrentFrame = 0;
  Fire(OnFrameChanged);
  TGLBaseMesh::AfterModelLoad();
}

TModelReadReport TGLActor::LoadModelStream(const std::string& fileName, std::istream& stream,
                                           const TModelReadOptions& options) {
  if (fileName.empty()) return {};
  Animations.Clear();
  return TGLBaseMesh::LoadModelStream(fileName, stream, options);
}

void TGLActor::PlayAnimation(const std::string& name, bool smooth) {
  PlayAnimation(Animations.FindByName(name), smooth);
}

void TGLActor::PlayAnimation(TActorAnimation* animation, bool smooth) {
  if (animation == nullptr) return;
  if (smooth) {
    FPendingAnimation = animation;
    CurrentFrameDelta = 0;
    return;
  }
  Reference = animation->Reference();
  SetStartFrame(animation->StartFrame());
  SetEndFrame(animation->EndFrame());
  SetCurrentFrame(FStartFrame);
}

std::string TGLActor::ActiveAnimationName() const {
  const TActorAnimation* animation = Animations.FindByFrame(FCurrentFrame, Reference);
  return animation != nullptr ? animation->Name : std::string();
}

void TGLActor::AddController(TGLBaseAnimationControler& controller) {
  if (!FControllers) FControllers = std::make_unique<std::vector<TGLBaseAnimationControler*>>();
  FControllers->push_back(&controller);
}

void TGLActor::RemoveController(TGLBaseAnimationControler& controller) {
  QUILLO_ASSERT(FControllers != nullptr);
  std::erase(*FControllers, &controller);
  if (FControllers->empty()) FControllers.reset();
}

void TGLActor::CopyFrom(const TGLBaseMesh& source) {
  TGLBaseMesh::CopyFrom(source);
  if (const auto* actor = dynamic_cast<const TGLActor*>(&source)) {
    Animations.Assign(actor->Animations);
    AnimationMode = actor->AnimationMode;
    CopyAnimationStateFrom(actor);
  }
}

void TGLActor::CopyAnimationStateFrom(const TGLActor* other) {
  if (other == nullptr || other == this) return;
  if (other->FStartFrame < AvailableFrameCount()) FStartFrame = other->FStartFrame;
  if (other->FEndFrame < AvailableFrameCount()) FEndFrame = other->FEndFrame;
  Reference = other->Reference;
  if (other->FCurrentFrame < AvailableFrameCount()) FCurrentFrame = other->FCurrentFrame;
  CurrentFrameDelta = other->CurrentFrameDelta;
  AnimationMode = other->AnimationMode;
  FrameInterpolation = other->FrameInterpolation;
  FPendingAnimation =
      other->FPendingAnimation != nullptr ? Animations.FindByName(other->FPendingAnimation->Name) : nullptr;
  if (Skeleton.FrameList.Count() > 0 && other->Skeleton.FrameList.Count() > 0)
    Skeleton.CopyPoseFrom(const_cast<TSkeleton&>(other->Skeleton));
}

void NameSkeletonAnimation(TGLBaseMesh& owner, const std::string& name, std::int32_t first, std::int32_t last) {
  auto* actor = dynamic_cast<TGLActor*>(&owner);
  if (actor == nullptr) return;
  TActorAnimation& animation = actor->Animations.Add();
  animation.Name = name;
  animation.SetReference(aarSkeleton);
  animation.SetStartFrame(first);
  animation.SetEndFrame(last);
}

}  // namespace quillo
