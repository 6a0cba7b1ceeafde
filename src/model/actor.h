// The animated mesh: a frame range, a current frame advanced with time in an
// animation mode, named animations and controllers that blend into its pose.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/actor_animation.h"
#include "model/base_mesh.h"

namespace quillo {

class TGLBaseAnimationControler;

enum TActorFrameInterpolation : std::uint8_t { afpNone = 0, afpLinear = 1 };

enum TActorAnimationMode : std::uint8_t {
  aamNone = 0,
  aamPlayOnce = 1,
  aamLoop = 2,
  aamBounceForward = 3,
  aamBounceBackward = 4,
  aamLoopBackward = 5
};

// TGLActor::Options bit: normalize normals when the skeleton poses the mesh.
inline constexpr std::uint8_t aoSkeletonNormalizeNormals = 1;

class TGLActor : public TGLBaseMesh {
 public:
  TGLActor();
  // Unlinks every controller.
  ~TGLActor() override;

  // Plain stored values.
  TActorAnimationReference Reference = aarMorph;
  float CurrentFrameDelta = 0;  // progress toward the following frame, in frames
  TActorFrameInterpolation FrameInterpolation = afpLinear;
  std::int32_t Interval = 100;  // milliseconds per frame
  TActorAnimationMode AnimationMode = aamNone;
  TNotifyEvent OnFrameChanged;
  TNotifyEvent OnEndFrameReached;
  TNotifyEvent OnStartFrameReached;

  TActorAnimations Animations{this};

  std::int32_t StartFrame() const { return FStartFrame; }
  std::int32_t EndFrame() const { return FEndFrame; }
  std::int32_t CurrentFrame() const { return FCurrentFrame; }
  std::uint8_t Options() const { return FOptions; }
  // Values outside 0..AvailableFrameCount-1 are ignored; the rest of the range follows.
  void SetStartFrame(std::int32_t value);
  void SetEndFrame(std::int32_t value);
  // Clamped to the available frames; switches play-once and bounce modes at
  // the range ends; fires OnFrameChanged when the frame changes.
  void SetCurrentFrame(std::int32_t value);
  void SetOptions(std::uint8_t value);
  void SetAnimations(const TActorAnimations& source) { Animations.Assign(source); }

  // Morph targets or skeleton frames, by Reference; 0 for aarNone.
  std::int32_t AvailableFrameCount() const;
  // The frame after the current one in the animation mode (or the pending
  // animation's first frame).
  std::int32_t FollowingFrameIndex() const;
  void StepFrames(std::int32_t count);
  void AdvanceTime(double deltaTime, double newTime) override;
  // What drawing does before the meshes are drawn: pushes the current frame
  // (or its interpolation or blend) into the morph targets or the skeleton.
  void ApplyFramePose();
  void AfterModelLoad() override;
  // Clears the animations first (for a name that is not empty).
  using TGLBaseMesh::LoadModelStream;
  TModelReadReport LoadModelStream(const std::string& fileName, std::istream& stream,
                                   const TModelReadOptions& options) override;

  // By name (ASCII case ignored) or animation; none does nothing. Smooth
  // switches at the next frame boundary; otherwise at once.
  void PlayAnimation(const std::string& name, bool smooth);
  void PlayAnimation(TActorAnimation* animation, bool smooth);
  // The animation of this Reference holding the current frame, or "".
  std::string ActiveAnimationName() const;
  TActorAnimation* PendingAnimation() const { return FPendingAnimation; }
  void ClearPendingAnimation() { FPendingAnimation = nullptr; }

  // Called by a controller's Actor setter only.
  void AddController(TGLBaseAnimationControler& controller);
  // Raises EAssertionFailed when the actor has no controllers.
  void RemoveController(TGLBaseAnimationControler& controller);
  int ControllerCount() const { return FControllers ? static_cast<int>(FControllers->size()) : 0; }
  // A controller's settings changed: redraw.
  void NotifyObjectChanged() { NotifyChange(); }

  void CopyFrom(const TGLBaseMesh& source) override;
  // Takes other's range, frame, delta, modes, pending animation (by name) and
  // pose, as far as this actor has such frames.
  void CopyAnimationStateFrom(const TGLActor* other);

 private:
  void Fire(const TNotifyEvent& event) {
    if (event) event(*this);
  }

  std::int32_t FStartFrame = 0;
  std::int32_t FEndFrame = 0;
  std::int32_t FCurrentFrame = 0;
  std::uint8_t FOptions = aoSkeletonNormalizeNormals;
  TActorAnimation* FPendingAnimation = nullptr;                           // an item of Animations, not owned
  std::unique_ptr<std::vector<TGLBaseAnimationControler*>> FControllers;  // none while empty
};

// When `owner` is an actor, names its skeleton frames first..last an
// animation `name` (what a reader does after adding an animation's frames);
// a mesh that is no actor keeps the frames without a name.
void NameSkeletonAnimation(TGLBaseMesh& owner, const std::string& name, std::int32_t first, std::int32_t last);

}  // namespace quillo
