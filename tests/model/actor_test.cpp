/*
 * Checks how an actor turns elapsed time into frame steps, events and a skeleton pose, and how
 * named animations and blend controllers feed into that. The fixture gives each frame an x
 * translation equal to its index, so a posed x tells which frames were mixed. AdvanceTime moves
 * the current frame and keeps the unused part of a step in CurrentFrameDelta; ApplyFramePose then
 * mixes from both, adds what the controllers supply and writes the skeleton's active frame. Frames
 * and reference have to be in place before AfterModelLoad, which derives the playable range from
 * them.
 */
#include "model/actor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/exceptions.h"
#include "model/animation_controller.h"
#include "model/skeleton_mesh_object.h"

namespace quillo {
namespace {

// An actor on `frames` one-entry skeleton frames (frame i translated by i),
// recording its events.
struct Actor : ::testing::Test {
  TGLActor actor;
  std::vector<std::string> events;

  void MakeFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
      auto* frame = new TSkeletonFrame(&actor.Skeleton.FrameList);
      frame->Translations.Add(static_cast<float>(i), 0, 0);
      frame->EulerAngles.Add(0, 0, 0);
    }
    auto* bone = new TSkeletonBone(&actor.Skeleton.RootBoneList);
    bone->BoneNumber = 0;
    actor.Reference = aarSkeleton;
    // With 10 skeleton frames the range becomes 0 to 9. The handlers are attached only after this
    // call, so nothing that happens during loading ends up in the events.
    actor.AfterModelLoad();
    actor.OnFrameChanged = [this](TGLWorldObject&) {
      events.push_back("frame " + std::to_string(actor.CurrentFrame()));
    };
    actor.OnEndFrameReached = [this](TGLWorldObject&) { events.push_back("end"); };
    actor.OnStartFrameReached = [this](TGLWorldObject&) { events.push_back("start"); };
  }
  TActorAnimation& AddAnimation(const std::string& name, int start, int end) {
    TActorAnimation& a = actor.Animations.Add();
    a.Name = name;
    // The reference goes first because the two range setters clamp against the frames of that
    // reference, here the skeleton frames.
    a.SetReference(aarSkeleton);
    a.SetStartFrame(start);
    a.SetEndFrame(end);
    return a;
  }
};

TEST_F(Actor, Defaults) {
  EXPECT_EQ(actor.Reference, aarMorph);
  EXPECT_EQ(actor.FrameInterpolation, afpLinear);
  EXPECT_EQ(actor.Interval, 100);
  EXPECT_EQ(actor.AnimationMode, aamNone);
  EXPECT_EQ(actor.Options(), aoSkeletonNormalizeNormals);
  EXPECT_NE(actor.ObjectStyle & osDirectDraw, 0);
  EXPECT_EQ(actor.ControllerCount(), 0);
}

TEST_F(Actor, LoopSteppingWithTheRemainder) {
  MakeFrames(10);
  actor.SetEndFrame(5);
  actor.SetStartFrame(2);
  // Starting on the end frame makes the first step the wrapping one: 5 goes to 2, which reports
  // the new frame and then the start, and the second step goes on to 3. Half a frame is left over.
  actor.SetCurrentFrame(5);
  actor.AnimationMode = aamLoop;
  events.clear();
  actor.AdvanceTime(0.25, 0);  // 2.5 frames
  EXPECT_EQ(events, (std::vector<std::string>{"frame 2", "start", "frame 3"}));
  EXPECT_EQ(actor.CurrentFrame(), 3);
  EXPECT_FLOAT_EQ(actor.CurrentFrameDelta, 0.5f);
}

// A step is taken only when the delta is above 1, not when it equals 1. At an interval of 100 ms,
// 0.1 s gives 1.0 and the actor stays on frame 0; another 0.01 s gives 1.1 and it moves to frame
// 1.
TEST_F(Actor, ExactlyOneFrameDoesNotStep) {
  MakeFrames(4);
  actor.AnimationMode = aamLoop;
  actor.AdvanceTime(0.1, 0);  // delta exactly 1.0
  EXPECT_EQ(actor.CurrentFrame(), 0);
  EXPECT_EQ(actor.CurrentFrameDelta, 1.0f);
  actor.AdvanceTime(0.01, 0);
  EXPECT_EQ(actor.CurrentFrame(), 1);
}

TEST_F(Actor, PlayOnceStopsAtTheEnd) {
  MakeFrames(3);
  actor.AnimationMode = aamPlayOnce;
  actor.SetCurrentFrame(1);
  events.clear();
  // At 3.5 frames the first step goes from 1 to 2 and reports both the frame and the end. The
  // other two steps do not change the frame, so they report the end alone.
  actor.AdvanceTime(0.35, 0);  // three steps: the last two land on the end again
  EXPECT_EQ(actor.AnimationMode, aamNone);
  EXPECT_EQ(events, (std::vector<std::string>{"frame 2", "end", "end", "end"}));
  events.clear();
  // The mode has dropped to aamNone, in which time no longer steps the actor, so even ten
  // intervals raise no event.
  actor.AdvanceTime(1.0, 0);
  EXPECT_TRUE(events.empty());
}

TEST_F(Actor, BounceModesTurnAtTheEnds) {
  MakeFrames(3);
  actor.AnimationMode = aamBounceForward;
  // Two steps go 0, 1, 2. The mode turns on arrival at the end frame, not on the step after it, so
  // the following frame is already 1.
  actor.StepFrames(2);
  EXPECT_EQ(actor.CurrentFrame(), 2);
  EXPECT_EQ(actor.AnimationMode, aamBounceBackward);
  EXPECT_EQ(actor.FollowingFrameIndex(), 1);
  actor.StepFrames(2);
  EXPECT_EQ(actor.CurrentFrame(), 0);
  EXPECT_EQ(actor.AnimationMode, aamBounceForward);
  // From frame 0 a backward loop wraps to the end of the range, which is 2 with three frames.
  actor.AnimationMode = aamLoopBackward;
  EXPECT_EQ(actor.FollowingFrameIndex(), 2);
}

TEST_F(Actor, SettersClampAndIgnore) {
  MakeFrames(10);
  events.clear();
  actor.SetCurrentFrame(0);  // unchanged: nothing fires
  EXPECT_TRUE(events.empty());
  actor.SetCurrentFrame(100);
  EXPECT_EQ(actor.CurrentFrame(), 9);
  EXPECT_EQ(events, (std::vector<std::string>{"frame 9"}));
  actor.SetCurrentFrame(-4);
  // A negative index is clamped to 0, just as 100 was clamped to the last frame, 9. The start
  // frame setter differs: it drops a value out of range.
  EXPECT_EQ(actor.CurrentFrame(), 0);
  actor.SetStartFrame(12);  // out of range: ignored
  EXPECT_EQ(actor.StartFrame(), 0);
  actor.SetStartFrame(4);  // pulls the current frame along
  EXPECT_EQ(actor.CurrentFrame(), 4);
  // The start stays at 4, so the range may run backwards, and callers cannot rely on start being
  // at most end.
  actor.SetEndFrame(2);  // below the start is allowed; the current frame follows
  EXPECT_EQ(actor.EndFrame(), 2);
  EXPECT_EQ(actor.CurrentFrame(), 2);
  EXPECT_EQ(actor.StartFrame(), 4);
}

TEST_F(Actor, PlayAnimationSmoothAndAtOnce) {
  MakeFrames(10);
  AddAnimation("walk", 4, 7);
  AddAnimation("rest", 0, 1);
  // Names match without regard to case. Without smoothing the range and the current frame change
  // within the call, and a name that is not found leaves the actor as it was.
  actor.PlayAnimation("WALK", false);
  EXPECT_EQ(actor.StartFrame(), 4);
  EXPECT_EQ(actor.EndFrame(), 7);
  EXPECT_EQ(actor.CurrentFrame(), 4);
  EXPECT_EQ(actor.ActiveAnimationName(), "walk");
  actor.PlayAnimation("nothing", false);
  EXPECT_EQ(actor.CurrentFrame(), 4);

  // The smooth switch below happens on a frame step, so the actor needs a mode that lets time
  // advance.
  actor.AnimationMode = aamLoop;
  actor.PlayAnimation("rest", true);
  EXPECT_EQ(actor.PendingAnimation(), &actor.Animations.Items(1));
  EXPECT_EQ(actor.FollowingFrameIndex(), 0);  // leads toward the pending start
  actor.AdvanceTime(0.05, 0);
  EXPECT_EQ(actor.CurrentFrame(), 4);  // not yet
  // The delta is now 0.5 + 0.6 = 1.1, enough for one step. That step takes up the pending
  // animation instead of going to frame 5: its range replaces the old one and its first frame
  // becomes current.
  actor.AdvanceTime(0.06, 0);
  EXPECT_EQ(actor.PendingAnimation(), nullptr);
  EXPECT_EQ(actor.StartFrame(), 0);
  EXPECT_EQ(actor.CurrentFrame(), 0);

  actor.PlayAnimation("walk", true);
  // The pending animation is a pointer to an item of this collection, so deleting the item has to
  // clear it or it would dangle.
  actor.Animations.Delete(0);  // the pending animation goes away with it
  EXPECT_EQ(actor.PendingAnimation(), nullptr);
}

TEST_F(Actor, TheDollNeverAdvancesNorTouchesTheSkeleton) {
  MakeFrames(2);
  actor.Reference = aarMorph;  // no morph targets
  // Loading again makes the range follow the new reference. With no morph targets it is empty,
  // written as start 0 and end -1, and no mode may step through it.
  actor.AfterModelLoad();
  EXPECT_EQ(actor.StartFrame(), 0);
  EXPECT_EQ(actor.EndFrame(), -1);
  for (TActorAnimationMode mode : {aamNone, aamPlayOnce, aamLoop, aamBounceForward, aamLoopBackward}) {
    actor.AnimationMode = mode;
    actor.AdvanceTime(5.0, 0);
    EXPECT_EQ(actor.CurrentFrame(), 0);
  }
  actor.Skeleton.ActiveFrame().Translations[0].y = 42;  // an edit by the motor link
  actor.ApplyFramePose();
  EXPECT_EQ(actor.Skeleton.ActiveFrame().Translations[0].y, 42);
  // The range 0 to 1 covers the current frame 0, but the animation belongs to the skeleton
  // reference and the actor is on morph, so no name is found.
  AddAnimation("walkhm", 0, 1);
  EXPECT_EQ(actor.ActiveAnimationName(), "");
}

// Pausing an animation hands its frame to the motors: the actor goes back to
// morph reference (no targets) on whatever frame it was, and posing leaves
// the active frame as the motors edit it.
TEST_F(Actor, APausedAnimationLeavesTheActiveFrameToTheMotors) {
  MakeFrames(4);
  actor.MeshObjects.Make<TSkeletonMeshObject>();  // morphable, no targets
  actor.PlayAnimation(&AddAnimation("walk", 1, 3), false);
  actor.AnimationMode = aamLoop;
  // 1.5 frames from the start of the animation: one step from 1 to 2. Ending on a frame other than
  // 0 matters here, since frame 2 has no morph target behind it when the reference changes.
  actor.AdvanceTime(0.15, 0);
  ASSERT_EQ(actor.CurrentFrame(), 2);
  actor.AnimationMode = aamNone;
  actor.Reference = aarMorph;
  actor.Skeleton.ActiveFrame().Translations[0].y = 42;
  EXPECT_NO_THROW(actor.ApplyFramePose());
  EXPECT_EQ(actor.Skeleton.ActiveFrame().Translations[0].y, 42);
}

TEST_F(Actor, SkeletonPosePush) {
  MakeFrames(3);
  // Frame 0 is at x = 0 and the following one at x = 1, so a quarter of the way gives 0 + 0.25 * 1
  // = 0.25. The mode is still aamNone, which does not keep the pose from interpolating.
  actor.CurrentFrameDelta = 0.25f;
  actor.ApplyFramePose();  // interpolates toward the following frame
  EXPECT_FLOAT_EQ(actor.Skeleton.ActiveFrame().Translations[0].x, 0.25f);
  actor.FrameInterpolation = afpNone;
  actor.SetCurrentFrame(2);
  actor.ApplyFramePose();
  EXPECT_FLOAT_EQ(actor.Skeleton.ActiveFrame().Translations[0].x, 2.0f);
}

TEST_F(Actor, ControllersBlendIntoThePose) {
  MakeFrames(10);
  AddAnimation("wave", 4, 8);
  TGLAnimationControler controller;
  controller.SetAnimationName("wave");
  // The animation spans 4 to 8, so half of it lies at 4 + 0.5 * 4 = 6, exactly on a frame.
  controller.SetRatio(0.5f);  // frames 6 and 7, fraction 0
  controller.SetActor(&actor);
  EXPECT_EQ(actor.ControllerCount(), 1);
  actor.FrameInterpolation = afpNone;
  actor.SetCurrentFrame(1);
  actor.ApplyFramePose();
  // Translations add up: frame 1 plus frame 6.
  EXPECT_FLOAT_EQ(actor.Skeleton.ActiveFrame().Translations[0].x, 7.0f);
  // A disabled controller stays linked to the actor but adds nothing, which leaves frame 1 alone.
  controller.SetEnabled(false);
  actor.ApplyFramePose();
  EXPECT_FLOAT_EQ(actor.Skeleton.ActiveFrame().Translations[0].x, 1.0f);
  controller.SetActor(nullptr);
  EXPECT_EQ(actor.ControllerCount(), 0);
  // The link is already gone, and removing a controller the actor does not hold is an assertion
  // failure, not a silent no-op.
  EXPECT_THROW(actor.RemoveController(controller), EAssertionFailed);
}

// A controller that keeps the entry it was handed, as it was handed.
class TPeekingControler : public TGLBaseAnimationControler {
 public:
  std::vector<TFrameBlendEntry> Seen;
  // Returning false declines the entry, so it takes no part in the blend. Seen holds copies
  // because the actor hands the same slot to the next controller.
  bool FillBlendEntry(TFrameBlendEntry& entry) override {
    Seen.push_back(entry);
    return false;
  }
};

TEST_F(Actor, ControllersAreHandedAZeroEntry) {
  MakeFrames(3);
  TPeekingControler first, second;
  first.SetActor(&actor);
  second.SetActor(&actor);
  actor.SetCurrentFrame(1);
  // Halfway from frame 1 to frame 2 is x = 1.5, the value the pose must keep when both controllers
  // decline.
  actor.CurrentFrameDelta = 0.5f;
  actor.ApplyFramePose();
  ASSERT_EQ(first.Seen.size(), 1u);
  ASSERT_EQ(second.Seen.size(), 1u);  // the slot the first one declined, handed on
  for (const TFrameBlendEntry& e : {first.Seen[0], second.Seen[0]}) {
    EXPECT_EQ(e.FirstFrame, 0);
    EXPECT_EQ(e.SecondFrame, 0);
    EXPECT_EQ(e.Fraction, 0.0f);
    EXPECT_EQ(e.Weight, 0.0f);
    EXPECT_EQ(e.ExtraTranslations, nullptr);
    EXPECT_EQ(e.ExtraEulerAngles, nullptr);
    EXPECT_EQ(e.ExtraOrientations, nullptr);
  }
  // The actor's own entry still carries its full weight.
  EXPECT_FLOAT_EQ(actor.Skeleton.ActiveFrame().Translations[0].x, 1.5f);
}

TEST_F(Actor, LinksEndWithEitherSide) {
  // Held by pointer so that the test chooses when it dies. The actor goes first in one half and
  // the controller first in the other, and the survivor must not keep a pointer to the dead side.
  auto controller = std::make_unique<TGLAnimationControler>();
  {
    TGLActor shortLived;
    controller->SetActor(&shortLived);
    EXPECT_EQ(shortLived.ControllerCount(), 1);
  }
  EXPECT_EQ(controller->Actor(), nullptr);
  controller->SetActor(&actor);
  controller.reset();
  EXPECT_EQ(actor.ControllerCount(), 0);
}

TEST_F(Actor, AnimationRangesClampAndDisplay) {
  MakeFrames(5);
  // Five frames end at index 4, so both 7 and 9 are clamped to 4.
  TActorAnimation& a = AddAnimation("walk", 7, 9);
  EXPECT_EQ(a.StartFrame(), 4);
  EXPECT_EQ(a.EndFrame(), 4);
  a.SetStartFrame(-3);
  EXPECT_EQ(a.StartFrame(), 0);
  a.SetEndFrame(2);
  // The text is made of the index in the collection, the name and the range. The range includes
  // its end: frame 2 is found below and frame 3 is not.
  EXPECT_EQ(a.DisplayText(), "0 - walk [0 - 2]");
  EXPECT_EQ(actor.Animations.FindByFrame(2, aarSkeleton), &a);
  EXPECT_EQ(actor.Animations.FindByFrame(3, aarSkeleton), nullptr);
  EXPECT_EQ(actor.Animations.FindByName("WaLk"), &a);
  // The lookup ignores case but does not trim, so a trailing space makes it another name.
  EXPECT_EQ(actor.Animations.FindByName("walk "), nullptr);
  EXPECT_THROW(a.SetReference(aarNone), EAssertionFailed);
}

TEST_F(Actor, CopyAnimationState) {
  MakeFrames(6);
  AddAnimation("walk", 1, 4);
  actor.AnimationMode = aamLoop;
  actor.SetEndFrame(4);
  actor.SetCurrentFrame(3);
  actor.CurrentFrameDelta = 0.5f;
  actor.PlayAnimation("walk", true);
  TGLActor copy;
  copy.CopyFrom(actor);
  EXPECT_EQ(copy.Animations.Count(), 1);
  EXPECT_EQ(copy.AnimationMode, aamLoop);
  EXPECT_EQ(copy.Reference, aarSkeleton);
  EXPECT_EQ(copy.CurrentFrame(), 3);
  // The range was tested against the copy's frames under its own reference
  // (morph: none) before it took the other's reference, so it kept its own.
  EXPECT_EQ(copy.EndFrame(), 0);
  // The pending animation is carried over as the copy's own item, not as a pointer into the
  // source, which may be destroyed earlier.
  EXPECT_EQ(copy.PendingAnimation(), &copy.Animations.Items(0));
  EXPECT_EQ(copy.Skeleton.FrameList.Count(), 6);
}

TEST(AnimationControler, RatioAndEntries) {
  TGLAnimationControler controller;
  controller.SetRatio(1.5f);
  EXPECT_EQ(controller.Ratio(), 1.0f);
  controller.SetRatio(-0.2f);
  EXPECT_EQ(controller.Ratio(), 0.0f);

  TGLActor actor;
  for (int i = 0; i < 10; ++i) {
    auto* frame = new TSkeletonFrame(&actor.Skeleton.FrameList);
    frame->Translations.Add(0, 0, 0);
    frame->EulerAngles.Add(0, 0, 0);
  }
  TActorAnimation& a = actor.Animations.Add();
  a.Name = "wave";
  a.SetReference(aarSkeleton);
  a.SetEndFrame(8);
  a.SetStartFrame(4);
  TActorAnimation& single = actor.Animations.Add();
  single.Name = "pose";
  single.SetReference(aarSkeleton);
  single.SetEndFrame(9);
  single.SetStartFrame(9);
  controller.SetActor(&actor);

  struct Case {
    const char* Name;
    float Ratio;
    std::int32_t First, Second;
    float Fraction;
  };
  // The position is start + ratio * (end - start): 0.6 gives 4 + 0.6 * 4 = 6.4, so frames 6 and 7
  // with fraction 0.4. At ratio 0 or 1, or with a single frame, both indices name the same frame.
  // For 0.99999994 the sum is exactly halfway between 8 and the float below it, and rounding picks
  // 8.
  for (const Case& c :
       {Case{"wave", 0.5f, 6, 7, 0}, Case{"wave", 0.6f, 6, 7, 0.4f}, Case{"wave", 0, 4, 4, 0}, Case{"wave", 1, 8, 8, 0},
        Case{"wave", 0.99999994f, 8, 8, 0},  // rounds to frame 8: the next would be past the end
        Case{"pose", 0.5f, 9, 9, 0}}) {
    controller.SetAnimationName(c.Name);
    controller.SetRatio(c.Ratio);
    // Starts zeroed, so the weight of 1 checked below must have been written by the controller.
    TFrameBlendEntry entry{};
    ASSERT_TRUE(controller.FillBlendEntry(entry)) << c.Name << " " << c.Ratio;
    EXPECT_EQ(entry.FirstFrame, c.First) << c.Ratio;
    EXPECT_EQ(entry.SecondFrame, c.Second) << c.Ratio;  // never past the animation's end
    EXPECT_NEAR(entry.Fraction, c.Fraction, 1e-5f) << c.Ratio;
    EXPECT_EQ(entry.Weight, 1.0f);
  }
  // A name the actor does not have makes the controller decline instead of throwing.
  controller.SetAnimationName("missing");
  TFrameBlendEntry entry{};
  EXPECT_FALSE(controller.FillBlendEntry(entry));
}

}  // namespace
}  // namespace quillo
