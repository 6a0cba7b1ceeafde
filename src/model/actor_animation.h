// Named frame ranges of an actor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillo {

class TActorAnimations;
class TGLActor;

enum TActorAnimationReference : std::uint8_t {
  aarMorph = 0,     // frames are the mesh objects' morph targets
  aarSkeleton = 1,  // frames are the skeleton's frames
  aarNone = 2       // no frames
};

class TActorAnimation {
 public:
  explicit TActorAnimation(TActorAnimations& collection) : FCollection(collection) {}
  TActorAnimation(const TActorAnimation&) = delete;
  TActorAnimation& operator=(const TActorAnimation&) = delete;
  // Clears the actor's pending reference to this animation.
  ~TActorAnimation();

  TActorAnimations& Collection() const { return FCollection; }
  TGLActor* Actor() const;
  // Position in the collection.
  int Index() const;

  std::string Name;

  std::int32_t StartFrame() const { return FStartFrame; }
  std::int32_t EndFrame() const { return FEndFrame; }
  TActorAnimationReference Reference() const { return FReference; }
  // Clamped to the frames available under Reference (EAssertionFailed for
  // aarNone); the other end follows so that StartFrame <= EndFrame.
  void SetStartFrame(std::int32_t value);
  void SetEndFrame(std::int32_t value);
  // Set before the range: the range is clamped again against the new count.
  void SetReference(TActorAnimationReference value);
  // Frames available under Reference: morph targets or skeleton frames.
  std::int32_t AvailableFrameCount() const;
  // "<index> - <name> [<start> - <end>]".
  std::string DisplayText() const;
  // Copies name, range and reference as they are (no clamping).
  void CopyFrom(const TActorAnimation& source);

 private:
  TActorAnimations& FCollection;
  std::int32_t FStartFrame = 0;
  std::int32_t FEndFrame = 0;
  TActorAnimationReference FReference = aarMorph;
};

// The actor's animations in insertion order; owns them.
class TActorAnimations {
 public:
  explicit TActorAnimations(TGLActor* owner) : FOwner(owner) {}
  TActorAnimations(const TActorAnimations&) = delete;
  TActorAnimations& operator=(const TActorAnimations&) = delete;
  ~TActorAnimations();

  TGLActor* Owner() const { return FOwner; }
  TActorAnimation& Add();
  int Count() const { return static_cast<int>(FItems.size()); }
  TActorAnimation& Items(int i) const { return *FItems[static_cast<std::size_t>(i)]; }
  int IndexOf(const TActorAnimation& animation) const;
  void Delete(int i);
  void Clear();
  // Replaces the items by copies of source's.
  void Assign(const TActorAnimations& source);

  // The first animation whose name equals `name` with ASCII letters compared
  // without regard to case; none when there is none.
  TActorAnimation* FindByName(const std::string& name) const;
  // The first animation of that reference whose range holds `frame`.
  TActorAnimation* FindByFrame(std::int32_t frame, TActorAnimationReference reference) const;

 private:
  TGLActor* FOwner;
  std::vector<std::unique_ptr<TActorAnimation>> FItems;
};

}  // namespace quillo
