// Controllers that blend a named animation of an actor into its skeleton pose.
#pragma once

#include <string>

#include "model/skeleton.h"

namespace quillo {

class TGLActor;

class TGLBaseAnimationControler {
 public:
  TGLBaseAnimationControler() = default;
  TGLBaseAnimationControler(const TGLBaseAnimationControler&) = delete;
  TGLBaseAnimationControler& operator=(const TGLBaseAnimationControler&) = delete;
  // Unlinks from the actor.
  virtual ~TGLBaseAnimationControler();

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  // The linked actor (not owned); linking registers with it, unlinking unregisters.
  TGLActor* Actor() const { return FActor; }
  void SetActor(TGLActor* actor);

  // Asks the linked actor to redraw.
  virtual void NotifyActorChanged();
  // Fills one blend entry (already zeroed); true when it is to be used.
  virtual bool FillBlendEntry(TFrameBlendEntry& entry);

 private:
  bool FEnabled = true;
  TGLActor* FActor = nullptr;
};

class TGLAnimationControler : public TGLBaseAnimationControler {
 public:
  const std::string& AnimationName() const { return FAnimationName; }
  void SetAnimationName(const std::string& name);
  float Ratio() const { return FRatio; }
  // Compared before clamping to 0..1: setting 1.5 again while 1 is stored notifies again.
  void SetRatio(float value);

  void NotifyActorChanged() override;
  // The frames at Ratio within the named animation; the second frame never
  // lies past the animation's end.
  bool FillBlendEntry(TFrameBlendEntry& entry) override;

 private:
  std::string FAnimationName;
  float FRatio = 0;
};

}  // namespace quillo
