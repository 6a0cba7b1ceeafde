/*
 * Turns keyed node animations into skeleton frames sampled at a fixed rate. Each animation's
 * usable channels become tracks; for every sample time the nodes start from rest, the tracks
 * overwrite what they move, and the rig turns the resulting world matrices into one frame. Frames
 * of all animations go to the end of the owner's one list, so each animation is named by its range
 * there.
 */
#include "formats/gltf_animations.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/exceptions.h"
#include "model/actor.h"
#include "model/key_track.h"

namespace quillo {

namespace {

using gltf::TChannel;
using gltf::TNode;
using gltf::TPath;

constexpr double kSamplesPerSecond = 10;  // the actor's default 100 ms per frame
constexpr std::size_t kMaxFrames = 100000;
// Frames times nodes an animation may cost to sample (each frame walks every node).
constexpr double kMaxSampledNodes = 50e6;
// Relative to the rest value: a rest scale of 2 allows a drift of about 0.002, a rest of 0 none.
constexpr float kScaleTolerance = 1e-3f;

// Whether a scale channel only ever holds its node's rest scale (as
// exporters write for every bone): nothing is lost by passing it over.
bool ScaleStaysAtRest(const TChannel& channel) {
  const std::vector<float> values = gltf::ReadFloats(*channel.Sampler->Output);
  const TAffineVector& rest = channel.Node->Scale;
  // Values lie flat as x, y, z triples, so index 4 is compared with the rest y.
  for (std::size_t i = 0; i < values.size(); ++i)
    if (std::fabs(values[i] - rest[static_cast<int>(i % 3)]) >
        kScaleTolerance * std::fabs(rest[static_cast<int>(i % 3)]))
      return false;
  return true;
}

gltf::TInterpolation Interpolation(const TChannel& channel) { return channel.Sampler->Interpolation; }

TKeyInterpolation KeyInterpolation(gltf::TInterpolation interpolation) {
  switch (interpolation) {
    case gltf::TInterpolation::Step: return TKeyInterpolation::Step;
    case gltf::TInterpolation::CubicSpline: return TKeyInterpolation::CubicSpline;
    // Linear leaves the switch for the last return, which a value outside the enum would reach
    // too.
    case gltf::TInterpolation::Linear: break;
  }
  return TKeyInterpolation::Linear;
}

// One channel's keys, read out of the document.
struct TTrack {
  const TNode* Node;
  bool Rotation;
  std::vector<float> Times, Values;
  TKeyTrack Keys;
  TKeyCursor Cursor;
};

}  // namespace

void BuildGltfAnimations(const TGltfRig& rig, TGLBaseMesh& owner, const std::string& sourceName,
                         TModelReadReport& report) {
  if (rig.BoneCount() == 0) return;
  const gltf::TDocument& document = rig.Document();
  TSkeleton& skeleton = owner.Skeleton;
  std::vector<TMatrix> world;
  std::vector<TAffineVector> translation(document.Nodes.size());
  std::vector<TQuaternion> rotation(document.Nodes.size());
  // Channels of one animation come together, so comparing with the last name is enough to list it
  // once.
  std::vector<std::string> morphing;  // the animations with morph weights, said once for all
  for (const gltf::TAnimation& animation : document.Animations) {
    std::vector<TTrack> tracks;
    float end = 0;
    for (const TChannel& channel : animation.Channels) {
      if (channel.Path == TPath::Scale || channel.Path == TPath::Weights) {
        if (channel.Path == TPath::Weights) {
          if (morphing.empty() || morphing.back() != animation.Name) morphing.push_back(animation.Name);
        } else if (!ScaleStaysAtRest(channel))
          report.WarnOnce("animation \"" + animation.Name + "\": scale animation is not read");
        continue;
      }
      TTrack track{channel.Node,
                   channel.Path == TPath::Rotation,
                   gltf::ReadFloats(*channel.Sampler->Input),
                   gltf::ReadFloats(*channel.Sampler->Output),
                   {},
                   {}};
      track.Keys = {track.Times, track.Values, track.Rotation ? 4 : 3, KeyInterpolation(Interpolation(channel))};
      // The longest track sets the length; shorter ones are sampled up to it as well.
      end = std::max(end, track.Times.back());
      tracks.push_back(std::move(track));
    }
    // An animation with only scale or weight channels adds no frames and gets no name.
    if (tracks.empty()) continue;
    // Set again once the tracks have their final places in the vector; add none after this.
    for (TTrack& track : tracks) track.Keys = {track.Times, track.Values, track.Keys.Width, track.Keys.Interpolation};
    const auto frames = static_cast<double>(SamplesToCover(end, kSamplesPerSecond));
    if (frames > static_cast<double>(kMaxFrames))
      throw Exception("animation " + animation.Name + ": " + std::to_string(end) + " seconds is more than " +
                      std::to_string(kMaxFrames) + " frames");
    // Both limits are tested before this animation adds a frame. With 500 nodes and bones
    // together, 100000 frames come to exactly 50e6 and pass; with 501 they are refused.
    if (frames * static_cast<double>(document.Nodes.size() + rig.BoneCount()) > kMaxSampledNodes)
      throw Exception("animation " + animation.Name + ": " + std::to_string(static_cast<std::size_t>(frames)) +
                      " frames of " + std::to_string(document.Nodes.size()) + " nodes is more than is sampled");
    const int first = skeleton.FrameList.Count();
    for (std::size_t f = 0; f < static_cast<std::size_t>(frames); ++f) {
      // Computed from the frame number, so rounding does not build up: frame 7 is at 0.7 seconds.
      const float t = static_cast<float>(static_cast<double>(f) / kSamplesPerSecond);
      // The nodes no channel moves keep their rest transforms.
      for (const TNode& node : document.Nodes) {
        // The arrays outlive the animation, so without this reset one animation's pose would carry
        // over into the next.
        translation[node.Index] = node.Translation;
        rotation[node.Index] = node.Rotation;
      }
      for (TTrack& track : tracks) {
        // Room for a quaternion; a translation fills three, and the fourth is not read.
        float value[4];
        SampleKeys(track.Keys, t, track.Cursor, value);
        if (track.Rotation)
          rotation[track.Node->Index] = {value[0], value[1], value[2], value[3]};
        else
          translation[track.Node->Index] = {value[0], value[1], value[2]};
      }
      rig.Worlds(
          [&](const TNode& node) {
            // A node given as a matrix uses it unchanged, so tracks on such a node have no effect.
            return node.HasMatrix ? node.Matrix
                                  : ComposeMatrix(translation[node.Index], rotation[node.Index], node.Scale);
          },
          world);
      TSkeletonFrame& frame = skeleton.FrameList.Make();
      frame.FrameName = sourceName + " " + animation.Name + " time " + std::to_string(f);
      rig.FillFrame(frame, world);
    }
    // Both ends are inclusive: 11 frames added after 5 existing ones are named 5 to 15.
    NameSkeletonAnimation(owner, animation.Name, first, skeleton.FrameList.Count() - 1);
  }
  if (!morphing.empty())
    report.WarnOnce("animation \"" + morphing[0] + "\"" +
                    (morphing.size() > 1 ? " and " + std::to_string(morphing.size() - 1) + " more" : "") +
                    ": morph weight animation is not read");
}

}  // namespace quillo
