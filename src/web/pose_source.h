// The poses a model goes through as motor messages move it, as frames for
// the web view's stream (pose_stream.h): the bones of its active frame in
// the order our glTF writer writes them, its position, and the last position
// of every motor. Also what the stream's "hello" says of the model.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "doll/motor_link.h"
#include "web/pose_stream.h"

namespace quillo {

class TGLBaseMesh;
class TMotorMap;

class TPoseSource {
 public:
  // For `model`'s skeleton as it is now (its bones do not change after)
  // and the motors `map` lists.
  TPoseSource(const TGLBaseMesh& model, const TMotorMap& map);

  // Remembers the positions `messages` set (for the page's sliders), for
  // the map's motors only: the others are counted in Dropped and never kept,
  // so what a sender names cannot grow the pose messages.
  void Moved(std::span<const TMotorMessage> messages);
  std::uint64_t Dropped() const { return FDropped; }
  // The model's pose now, numbered after the previous one; `arrival` is when
  // the newest message behind it was read.
  std::shared_ptr<const TPoseFrame> Frame(const TGLBaseMesh& model, std::optional<TWebClock::time_point> arrival);

  // {"bones":[NAME,...],"motors":[{"motor":M,"label":L},...]}: the bones in
  // the stream's order, the map's motors with their labels.
  std::string Figure(const TGLBaseMesh& model, const TMotorMap& map) const;

 private:
  std::vector<std::int32_t> FBones;
  std::map<std::uint32_t, std::int32_t> FMotors;
  std::set<std::uint32_t> FMapMotors;
  std::uint64_t FSeq = 0, FDropped = 0;
};

}  // namespace quillo
